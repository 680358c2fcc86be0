#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

class QImage;

// Readable failure output for Qt types.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << b.toStdString() << '"';
}
QT_END_NAMESPACE

// Skips the running test (from its body or its fixture's SetUp) when the
// process is not root, saying what for: tests that need root skip for an
// ordinary user instead of failing, and run in full as root.
#define SKIP_UNLESS_ROOT(what)                                                                               \
    if (!::testsupport::IsRoot())                                                                            \
    GTEST_SKIP() << "needs root: " << what

namespace testsupport {

// A private folder for this test process, removed when it ends. The test
// main points the registry root, the runtime folder (local endpoints) and the
// configuration folder below it, so no test touches the real user.
QString TempRoot();

QString SourceDir(); // the repository root
QString BinDir();    // build/bin: programs, language modules, tools

// A port free for both TCP and UDP on every IPv4 address (the server
// listens on both), outside the range the kernel gives out by itself.
uint16_t FreePort();

// True when the process runs as root (effective user id 0): what adding
// users, network namespaces, mounts and the installer's own file rights need.
bool IsRoot();

// Runs work in a child process whose address space may grow by no more than
// headroom bytes beyond what it holds when it starts: work that reads a file
// whole instead of a piece at a time runs out of memory there. The child's
// exit code: 0 when work returned true, 1 when false, 2 when it threw (a
// failed allocation), 3 when the limit could not be set; -1 when it died of
// a signal.
int RunWithLittleMemory(qint64 headroom, const std::function<bool()>& work);

// Spins the event loop until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Saves a picture of the widget as build/tests/artifacts/<name> (a PNG name)
// for a person to look at; false when it cannot be written.
bool SaveArtifact(QWidget* widget, const QString& name);
bool SaveArtifact(const QImage& picture, const QString& name);

// The whole file, empty when it cannot be read.
QByteArray ReadFile(const QString& path);
// A file's content, owner and mode as one text, or "missing": what a step
// could have changed about a file that must stay as it was.
QString FileSnapshot(const QString& path);

// What the database engine writes at the end of a journal whose transaction
// spans several databases: the name of the super-journal, its length and the
// sum of its bytes (32 bits, big-endian), and the journal's magic number. A
// journal holding only this counts as hot.
inline QByteArray SuperJournalRecord(const QByteArray& name) {
    QByteArray record = name;
    uint32_t sum = 0;
    for (const char c : name)
        sum += static_cast<uint32_t>(static_cast<signed char>(c));
    for (const uint32_t value : {static_cast<uint32_t>(name.size()), sum}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            record.append(static_cast<char>((value >> shift) & 0xff));
    }
    return record + QByteArray::fromHex("d9d505f920a163d7");
}

// The process runs in the time zone (an IANA name, as TZ gives it to the C
// library and to Qt) while this lives, then in the former one again.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_wasSet = false;
    QByteArray m_former;
};

// The texts of the message boxes shown since the last call (they are taken,
// as msgbox::TakeShown takes them).
QStringList BoxTexts();

// Runs f on the next modal dialog of class T once it runs; another kind of
// dialog fails the test and is closed.
template <class T> void WhenModalShown(std::function<void(T&)> f) {
    QTimer::singleShot(0, [f] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no dialog of the expected kind";
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        f(*dialog);
    });
}

} // namespace testsupport
