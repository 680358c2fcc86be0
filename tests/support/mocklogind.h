#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <memory>

namespace testsupport {

// A private dbus-daemon that stands in for the system bus, with the logind
// template of python3-dbusmock owning org.freedesktop.login1 on it. The
// constructor points DBUS_SYSTEM_BUS_ADDRESS of this process at the private
// bus; both processes are ended when the object goes (and by the kernel
// should the test program die first).
//
// Qt connects to "the system bus" once per process and keeps that connection,
// so a test program makes one MockLogind before its first power request and
// keeps it for all its tests (a static of the test suite, for example).
// StopLogind and StartLogind take the mock off the bus and put a fresh one on
// it, for tests that want logind missing or a mock without earlier changes.
class MockLogind {
public:
    enum class Start {
        BusAndLogind, // the private bus with the mock logind on it
        BusOnly,      // the private bus alone: StartLogind puts the mock on it
    };
    explicit MockLogind(Start start = Start::BusAndLogind);
    ~MockLogind();
    MockLogind(const MockLogind&) = delete;
    MockLogind& operator=(const MockLogind&) = delete;

    // False (with the reason in Error) when dbus-daemon or python3-dbusmock is
    // missing or did not start; the reason starts with "needs" when missing.
    bool Ready() const;
    QString Error() const;

    // Starts a fresh mock logind (ending one that runs): no calls logged, no
    // refusals. True once it owns org.freedesktop.login1; false (with the
    // reason in Error) when it did not start.
    bool StartLogind();
    // Ends the mock logind and waits until the bus has dropped its name.
    bool StopLogind();
    // True when org.freedesktop.login1 has an owner on the private bus.
    bool LogindOnBus() const;

    // True when this process's system bus connection is the private bus.
    bool SystemBusIsPrivate() const;

    // The calls of the mock since the last ClearCalls: method name and
    // arguments (variants unwrapped).
    QList<QPair<QString, QVariantList>> Calls() const;
    void ClearCalls();

    // Makes a method of org.freedesktop.login1.Manager fail with an access
    // error ("Refused by the test") until the next StartLogind (signature: its
    // argument types, "b" for PowerOff). False, with the reason in Error, when
    // the mock did not take it.
    bool Refuse(const QString& method, const QString& signature);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace testsupport
