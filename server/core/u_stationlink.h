#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QSocketNotifier;
class tcomputer;
struct tlinkshared;

// The server end of the station protocol: one TCP connection per station,
// enciphered text lines "word blank argument" ended by CR LF in both
// directions.
//
// Threads: the listener accepts on the main thread. Every connection has a
// reader thread that blocks on its socket, cuts lines, deciphers them, takes
// an XHKEY as its own receive key and hands every other line to the main
// thread with a blocking queued call (it waits until the main thread has
// handled it). The main thread owns all computer state and writes every line
// itself, never waiting: what a socket cannot take at once waits in the
// connection's bounded queue until the socket is writable.
//
// A connection is never ended for being quiet: a station, or this console,
// may be slow, busy or stopped for minutes while its kernel still answers.
// The kernel watches every connection instead (WatchLinkLiveness): a peer
// that no longer acknowledges anything is gone within LinkDeadAfterMs, and
// its reader then sees the end.

// The longest line content accepted (after one CR before the LF is dropped),
// and the most bytes buffered without an LF before the connection is ended.
inline constexpr int MaxLineLength = 16384;
inline constexpr int MaxBufferedWithoutLF = MaxLineLength + 1;
// The longest plain text SendCommand writes (its hexadecimal line is twice
// as long, so the station's line limit holds).
inline constexpr int MaxPlainLength = MaxLineLength / 2;
// The most bytes a connection holds that its socket could not take yet; a
// send that would queue more ends the connection.
inline constexpr qsizetype MaxPendingBytes = 256 * 1024;

enum class tlinestatus {
    Line,     // a complete line was taken off the buffer
    NeedMore, // no complete line yet; read more
    TooLong,  // the line, or the data without LF, is over the limit
};

// Takes the next line off the front of buffer: the bytes up to the first LF,
// one CR before it dropped, into line. Without an LF, NeedMore while at most
// MaxBufferedWithoutLF bytes wait, TooLong beyond. A line whose content is
// over MaxLineLength is TooLong (it is still taken off the buffer).
tlinestatus TakeLine(QByteArray& buffer, QByteArray& line);

// The state of one station connection.
class tthreadext {
public:
    tthreadext(int socket, const QByteArray& fixedKey);
    ~tthreadext(); // closes the socket
    tthreadext(const tthreadext&) = delete;
    tthreadext& operator=(const tthreadext&) = delete;

    // The command word and argument of the line being handled; written by
    // the reader before it hands the line over.
    QString LastCommand;
    QString LastArgument;
    // The computer that NAME bound to this connection, or null. Main thread.
    tcomputer* BoundComputer = nullptr;
    // Set when this connection named a computer that a station at another
    // address holds: the name, and the holder's address. Such a connection
    // stays locked and unbound. Main thread.
    QString TwinName;
    QString TwinOf;
    // The key received lines are deciphered with; the reader's own.
    QByteArray ReceiveKey;
    // The key sent lines are enciphered with. Main thread.
    QByteArray SendKey;
    // The argument of a STAMP line: it numbers the line that follows it on
    // this connection (a page count or a logout). Main thread.
    QString Stamp;

    // The peer's IPv4 address as dotted text.
    QString PeerAddress() const { return m_peerAddress; }
    int Socket() const { return m_socket; }
    // Ends the connection (both directions); its reader then sees the end.
    void Disconnect();

    // Writes bytes without waiting (main thread): what the socket cannot
    // take at once is queued and written when it becomes writable. False
    // when the connection is ended, on a write error, and when the queue
    // would grow over MaxPendingBytes (the connection is then ended).
    bool Write(const QByteArray& bytes);
    // Bytes queued and not written yet.
    qsizetype PendingBytes() const { return m_pending.size() - m_pendingStart; }

private:
    friend class tstationserver;
    // Sends what the socket takes at once: the count sent, -1 on an error.
    qsizetype SendNow(const char* bytes, qsizetype size);
    void Flush();
    void Fail();
    void StopWriting(); // drops the queue and its notifier (main thread)

    int m_socket = -1;
    QString m_peerAddress;
    std::thread m_reader;
    bool m_ended = false;  // the reader saw the end; main thread
    bool m_failed = false; // a write failed or the queue overflowed; main thread
    QByteArray m_pending;  // from m_pendingStart on: queued bytes; main thread
    qsizetype m_pendingStart = 0;
    std::unique_ptr<QSocketNotifier> m_writable; // armed while bytes wait
};

// Takes one received line (without its line end) on the reader's side:
// deciphers it under the receive key, takes an XHKEY as the new receive key,
// and otherwise puts its word and argument into LastCommand and LastArgument.
// True when there is a command to hand to the main thread.
bool TakeCommand(tthreadext& connection, const QByteArray& line);

// What the session engine does for the commands of a bound station. Each
// entry is called on the main thread with the connection's bound computer;
// an unset entry makes the dispatcher ignore the command.
struct tstationcommands {
    // LOGINREQ: a login without discount, limit, name or cards, now.
    std::function<void(tcomputer&)> LoginRequest;
    // LOGOUT: ends the session and shows the bill.
    std::function<void(tcomputer&)> LogoutRequest;
    // PRINTPAGESMONO / PRINTPAGESCOLOR with the reported count.
    std::function<void(tcomputer&, int32_t)> PrintedPagesMono;
    std::function<void(tcomputer&, int32_t)> PrintedPagesColor;
    // A PRINTPAGESMONO, PRINTPAGESCOLOR or LOGOUT line that a STAMP line
    // numbered: the stamp, the word and the line's count (0 for LOGOUT).
    std::function<void(tcomputer&, const QString&, const QString&, int32_t)> StampedLine;
};
extern tstationcommands StationCommands;

// Set by the main window when the server closes: connections that end from
// then on leave the computers as they are.
extern bool ClosingFlag;

// The TCP command server (the main window's tcpserver).
class tstationserver : public QTcpServer {
    Q_OBJECT
public:
    // fixedKey: the key every connection starts with (the CIPHERKEY setting).
    explicit tstationserver(const QByteArray& fixedKey, QObject* parent = nullptr);
    ~tstationserver() override;

    // Listens on every local IPv4 address (backlog 15); port 0 takes a free
    // port. Raises std::runtime_error with the reason when it cannot.
    void Activate(uint16_t port);
    // Stops listening, ends every connection and waits for their readers.
    // Computers keep their state; none is left pointing to a freed
    // connection.
    void Deactivate();
    bool IsActive() const { return isListening(); }
    uint16_t Port() const { return serverPort(); }

    QByteArray FixedKey() const { return m_fixedKey; }
    // The live connections, oldest first.
    QList<tthreadext*> Connections() const;

    // Clears BoundComputer in every live connection bound to the computer.
    void UnbindComputer(const tcomputer& computer);

signals:
    // A station connected (the console stops its waiting animation).
    void StationConnected();
    // Stations at different addresses began or ceased to share a name
    // (NameClashText tells it).
    void NameClashChanged();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    static void ReaderLoop(std::shared_ptr<tthreadext> connection, std::shared_ptr<tlinkshared> link,
                           tstationserver* server);
    void Deliver(const std::shared_ptr<tthreadext>& connection);
    void Closed(const std::shared_ptr<tthreadext>& connection);
    void Reap(const std::shared_ptr<tthreadext>& connection);
    void ClearReferences(tthreadext* connection);

    QByteArray m_fixedKey;
    std::shared_ptr<tlinkshared> m_link;
    std::vector<std::shared_ptr<tthreadext>> m_connections;
    std::vector<tthreadext*> m_delivering; // connections whose lines are being handled
};

// The running server, or null; the computer registry reaches connections
// through it.
extern tstationserver* StationServer;

// Sends a new session key (XHKEY) under the connection's current send key,
// the fixed key, then takes it as the connection's send key.
void AnnounceSessionKey(tthreadext& connection);
// Handles the connection's LastCommand and LastArgument (main thread).
void DispatchCommand(tthreadext& connection);
// What the console tells the operator about stations at different
// addresses that use one name (one sentence per name); empty when there are
// none.
QString NameClashText();
// Marks the computers of an ended connection offline, then announces the
// change; nothing while ClosingFlag is set.
void ConnectionClosed(tthreadext& connection);

// Writes "word blank argument" enciphered under the connection's send key,
// without waiting (see tthreadext::Write). False without a connection, for
// a plain text over MaxPlainLength bytes (nothing is written), on any write
// error and when the connection's queue overflows (it is then ended).
bool SendCommand(tthreadext* connection, const QString& word, const QString& argument = {});
// The same to a computer's live connection; false when it is offline.
bool SendCommand(const tcomputer& computer, const QString& word, const QString& argument = {});
// MESSAGE with the server's computer name, CR LF and the text.
bool SendTextMessage(const tcomputer& computer, const QString& text);
bool SendShutdown(const tcomputer& computer);
bool SendReboot(const tcomputer& computer);
bool SendSuspend(const tcomputer& computer);
bool SendKill(const tcomputer& computer);
