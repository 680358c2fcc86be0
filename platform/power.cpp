#include "platform/power.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");

QString ErrorText(const QDBusError& error) {
    if (!error.message().isEmpty())
        return error.message();
    if (!error.name().isEmpty())
        return error.name();
    return QStringLiteral("The login manager did not answer.");
}

} // namespace

bool platform::RequestPowerAction(PowerAction action, QString* error) {
    QString method;
    QVariantList arguments;
    // Power actions pass interactive=false: nobody may be asked for a password
    // on a station, so logind decides from its policy alone.
    switch (action) {
    case PowerAction::PowerOff:
        method = QStringLiteral("PowerOff");
        arguments << false;
        break;
    case PowerAction::Reboot:
        method = QStringLiteral("Reboot");
        arguments << false;
        break;
    case PowerAction::Hibernate:
        method = QStringLiteral("Hibernate");
        arguments << false;
        break;
    case PowerAction::LogOff:
        // "auto" makes logind find the session itself from the caller's
        // credentials on the bus: the session this process runs in, or, for a
        // program started outside it by the user's service manager, the user's
        // graphical session. Nothing we pass (a PID, an environment variable)
        // can point it at another session.
        method = QStringLiteral("TerminateSession");
        arguments << QStringLiteral("auto");
        break;
    }

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        if (error)
            *error = ErrorText(bus.lastError());
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(loginService, loginPath, managerInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        if (error)
            error->clear();
        return true;
    }
    if (error)
        *error = ErrorText(QDBusError(reply));
    return false;
}
