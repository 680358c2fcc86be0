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
class MockLogind {
public:
    MockLogind();
    ~MockLogind();
    MockLogind(const MockLogind&) = delete;
    MockLogind& operator=(const MockLogind&) = delete;

    // False (with the reason in Error) when dbus-daemon or python3-dbusmock is
    // missing or did not start.
    bool Ready() const;
    QString Error() const;

    // True when this process's system bus connection is the private bus.
    bool SystemBusIsPrivate() const;

    // The calls of the mock since the last ClearCalls: method name and
    // arguments (variants unwrapped).
    QList<QPair<QString, QVariantList>> Calls() const;
    void ClearCalls();

    // Makes a method of org.freedesktop.login1.Manager fail with an access
    // error from now on (signature: its argument types, "b" for PowerOff).
    bool Refuse(const QString& method, const QString& signature);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace testsupport
