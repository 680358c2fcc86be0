#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpSocket>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class tthreadext;

namespace testsupport {

// The command words of protocol lines: each line up to its first blank.
QList<QByteArray> WordsOf(const QList<QByteArray>& lines);
// Words or whole lines written as literals, to compare with what was read.
QList<QByteArray> Words(std::initializer_list<const char*> words);

// A station on loopback written from the protocol: announces its own key
// under the fixed key, reads the server's XHKEY under the fixed key and every
// later line under the server's key.
class TestStation {
public:
    // from: the loopback address it connects from (127.0.0.1 unless set),
    // so that stations can come from addresses of their own.
    explicit TestStation(uint16_t port, const QHostAddress& from = {});
    // Connects and says Hello with the name.
    TestStation(uint16_t port, const QByteArray& name);
    TestStation(const TestStation&) = delete;
    TestStation& operator=(const TestStation&) = delete;

    void Raw(const QByteArray& plain); // one enciphered line
    void Send(const char* word, const QByteArray& argument = {});
    void SendKey(const QByteArray& key); // XHKEY, then sends under the key
    void Bytes(const QByteArray& bytes); // written as they are
    // The station's usual start: its key, then its name.
    void Hello(const QByteArray& name);
    bool WaitLines(int count);
    // Waits for a line starting with the word.
    bool WaitFor(const QByteArray& word);
    QList<QByteArray> Words() const; // the command words of the lines
    QList<QByteArray> Take();        // the lines, which it empties
    bool WaitClosed();
    void Close();

    QByteArray firstLine;    // the server's first line, deciphered under the fixed key
    QList<QByteArray> lines; // every later plain line

private:
    void Read();

    QTcpSocket m_socket;
    QByteArray m_buffer;
    QByteArray m_sendKey;
    QByteArray m_receiveKey;
};

// A station connection over a socket pair: the server writes through the
// tthreadext, the test reads the deciphered lines at the other end.
class StationPeer {
public:
    StationPeer();
    ~StationPeer();
    StationPeer(const StationPeer&) = delete;
    StationPeer& operator=(const StationPeer&) = delete;

    QList<QByteArray> Take();  // every line written since the last call
    QList<QByteArray> Words(); // the command words of Take()
    int Pending() const;       // bytes written and not read yet
    bool Closed();             // reads everything; true when the stream then ends

    std::unique_ptr<tthreadext> link;

private:
    int m_far = -1;
    QByteArray m_buffer;
};

// The computer of the name (registered first when it is not) connected
// through a new peer kept in peers (nothing sent yet).
StationPeer& ConnectPeer(std::vector<std::unique_ptr<StationPeer>>& peers, const QString& name);

} // namespace testsupport
