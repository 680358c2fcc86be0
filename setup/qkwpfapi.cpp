/*
 * Keeps firewall exceptions through interchangeable backends. FileFirewall holds the rules as one
 * JSON array and rewrites the whole file on every change. FirewalldFirewall turns a rule name into
 * a permanent firewalld service carrying one port, enables it in the default zone, then reloads.
 * MakeFirewallBackend returns the test backend if one is set; otherwise, when Sysroot() is not
 * empty, the rule file or firewalld on a private bus; otherwise firewalld if it is registered,
 * else null. AddFirewallException first clears every rule of the name, then adds four rules, one
 * per direction and protocol.
 */
#include "setup/qkwpfapi.h"

#include "common/u_shared.h"
#include "platform/durable.h"
#include "setup/qkinstall.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <stdexcept>

namespace {

// While non-null, MakeFirewallBackend hands out this same instance, so a test can inspect the
// rules the installer added.
std::shared_ptr<FirewallBackend> testBackend;

// A removal loop ends at the latest after this many rules of one name.
constexpr int maxRemovals = 64;

// The message becomes what(), which CallIgnoringState searches for firewalld's state names.
[[noreturn]] void Fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

} // namespace

// --- file backend ---

FileFirewall::FileFirewall(const QString& file)
    : m_file(file) {}

// A file that is missing or cannot be opened gives no rules, and unparsable JSON does too. Missing
// keys read as 0, empty or false rather than FirewallRule's defaults, so an entry without
// "Enabled" comes back disabled.
QVector<FirewallRule> FileFirewall::Rules() const {
    QVector<FirewallRule> rules;
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return rules;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject o = value.toObject();
        FirewallRule rule;
        rule.name = o.value(QStringLiteral("Name")).toString();
        rule.description = o.value(QStringLiteral("Description")).toString();
        rule.applicationName = o.value(QStringLiteral("Applicationname")).toString();
        rule.direction = o.value(QStringLiteral("Direction")).toInt();
        rule.protocol = o.value(QStringLiteral("Protocol")).toInt();
        rule.enabled = o.value(QStringLiteral("Enabled")).toBool();
        rule.profiles = o.value(QStringLiteral("Profiles")).toInt();
        rule.action = o.value(QStringLiteral("Action")).toInt();
        rules << rule;
    }
    return rules;
}

// Each change stores the whole list. The folders are made first, because QSaveFile cannot open a
// file in a folder that does not exist. A failed open or commit raises, and an uncommitted
// QSaveFile leaves the previous file in place.
void FileFirewall::Store(const QVector<FirewallRule>& rules) {
    QJsonArray array;
    for (const FirewallRule& rule : rules)
        array.append(QJsonObject{{QStringLiteral("Name"), rule.name},
                                 {QStringLiteral("Description"), rule.description},
                                 {QStringLiteral("Applicationname"), rule.applicationName},
                                 {QStringLiteral("Direction"), rule.direction},
                                 {QStringLiteral("Protocol"), rule.protocol},
                                 {QStringLiteral("Enabled"), rule.enabled},
                                 {QStringLiteral("Profiles"), rule.profiles},
                                 {QStringLiteral("Action"), rule.action}});
    durable::MakeFolders(QFileInfo(m_file).absolutePath());
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly))
        Fail(m_file + QStringLiteral(": ") + file.errorString());
    file.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    if (!durable::Commit(file))
        Fail(m_file + QStringLiteral(": ") + file.errorString());
}

// Duplicate names are not checked, so several rules may share a name; that is why CountRules
// exists.
void FileFirewall::AddRule(const FirewallRule& rule) {
    QVector<FirewallRule> rules = Rules();
    rules << rule;
    Store(rules);
}

bool FileFirewall::HasRule(const QString& name) {
    return CountRules(name) > 0;
}

int FileFirewall::CountRules(const QString& name) {
    int count = 0;
    for (const FirewallRule& rule : Rules())
        count += rule.name == name ? 1 : 0;
    return count;
}

// Only the first matching rule goes, and the file is written only when a match is found. With
// three rules named X, the file takes three calls to empty.
void FileFirewall::RemoveRule(const QString& name) {
    QVector<FirewallRule> rules = Rules();
    for (qsizetype i = 0; i < rules.size(); ++i) {
        if (rules.at(i).name == name) {
            rules.remove(i);
            Store(rules);
            return;
        }
    }
}

// --- firewalld backend ---

namespace {

const QString firewalldService = QStringLiteral("org.fedoraproject.FirewallD1");
const QString firewalldPath = QStringLiteral("/org/fedoraproject/FirewallD1");
const QString configPath = QStringLiteral("/org/fedoraproject/FirewallD1/config");
const QString configInterface = QStringLiteral("org.fedoraproject.FirewallD1.config");

QDBusConnection SystemBus() {
    return QDBusConnection::systemBus();
}

// Calls a method and returns its reply, raising the bus error.
QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(firewalldService, path, interface, method);
    message.setArguments(arguments);
    // The call blocks for up to 10 seconds. An error reply or a timeout is not a ReplyMessage, so
    // it raises as "errorName: errorMessage".
    const QDBusMessage reply = SystemBus().call(message, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        Fail(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
    return reply;
}

QString FirstString(const QDBusMessage& reply) {
    return reply.arguments().value(0).toString();
}

QString FirstPath(const QDBusMessage& reply) {
    return qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
}

QStringList ServiceNames() {
    return Call(configPath, configInterface, QStringLiteral("getServiceNames"))
        .arguments()
        .value(0)
        .toStringList();
}

QString DefaultZonePath() {
    // The daemon's main interface has the same name as its bus service, so firewalldService is
    // used here as the interface name.
    const QString zone = FirstString(Call(firewalldPath, firewalldService, QStringLiteral("getDefaultZone")));
    return FirstPath(Call(configPath, configInterface, QStringLiteral("getZoneByName"), {zone}));
}

// Runs a call whose "already so" answer is no failure.
void CallIgnoringState(const QString& path, const QString& interface, const QString& method,
                       const QVariantList& arguments) {
    try {
        Call(path, interface, method, arguments);
    } catch (const std::runtime_error& e) {
        const QString text = QString::fromUtf8(e.what());
        // Adding a port or service that is already there, or removing one that is absent, counts
        // as done. Any other error is raised again unchanged.
        if (!text.contains(QStringLiteral("ALREADY_ENABLED")) &&
            !text.contains(QStringLiteral("NOT_ENABLED")))
            throw;
    }
}

} // namespace

FirewalldFirewall::FirewalldFirewall(int port)
    : m_port(port) {}

bool FirewalldFirewall::Running() {
    const QDBusConnection bus = SystemBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(firewalldService);
}

void FirewalldFirewall::AddRule(const FirewallRule& rule) {
    // The port comes from m_port, not from the rule. Protocol 17 maps to "udp" and anything else
    // to "tcp".
    if (rule.direction != 1)
        return; // firewalld lets outbound traffic pass
    // The first inbound rule creates the service. The second, for UDP, finds the service and only
    // adds its port.
    if (!ServiceNames().contains(rule.name)) {
        QVariantMap settings;
        settings.insert(QStringLiteral("short"), rule.name);
        settings.insert(QStringLiteral("description"), rule.description);
        Call(configPath, configInterface, QStringLiteral("addService2"), {rule.name, settings});
    }
    const QString service =
        FirstPath(Call(configPath, configInterface, QStringLiteral("getServiceByName"), {rule.name}));
    CallIgnoringState(
        service, QStringLiteral("org.fedoraproject.FirewallD1.config.service"), QStringLiteral("addPort"),
        {QString::number(m_port), rule.protocol == 17 ? QStringLiteral("udp") : QStringLiteral("tcp")});
    CallIgnoringState(DefaultZonePath(), QStringLiteral("org.fedoraproject.FirewallD1.config.zone"),
                      QStringLiteral("addService"), {rule.name});
    // The changes go to the permanent configuration; the reload makes them take effect in the
    // running firewall.
    Call(firewalldPath, firewalldService, QStringLiteral("reload"));
}

bool FirewalldFirewall::HasRule(const QString& name) {
    return ServiceNames().contains(name);
}

// Service names are unique, so the count is 0 or 1. One RemoveRule deletes the service, so the
// removal loop ends after a single pass.
int FirewalldFirewall::CountRules(const QString& name) {
    return HasRule(name) ? 1 : 0;
}

// The service is taken out of the zone before it is deleted. If the service does not exist,
// getServiceByName raises and the reload is skipped.
void FirewalldFirewall::RemoveRule(const QString& name) {
    CallIgnoringState(DefaultZonePath(), QStringLiteral("org.fedoraproject.FirewallD1.config.zone"),
                      QStringLiteral("removeService"), {name});
    const QString service =
        FirstPath(Call(configPath, configInterface, QStringLiteral("getServiceByName"), {name}));
    Call(service, QStringLiteral("org.fedoraproject.FirewallD1.config.service"), QStringLiteral("remove"));
    Call(firewalldPath, firewalldService, QStringLiteral("reload"));
}

// --- choosing the backend ---

QString FirewallRuleFile() {
    return SystemPath(QStringLiteral("/etc/lumora/firewall.json"));
}

void SetFirewallBackendForTesting(std::shared_ptr<FirewallBackend> backend) {
    testBackend = std::move(backend);
}

// The return type is std::shared_ptr, so the std::make_unique results below convert to it.
std::shared_ptr<FirewallBackend> MakeFirewallBackend() {
    if (testBackend)
        return testBackend;
    if (!Sysroot().isEmpty()) {
        // Under a system root the machine's firewall is never touched: only
        // a private system bus may stand in for firewalld.
        if (qEnvironmentVariable("LUMORA_FIREWALL") == QStringLiteral("firewalld") &&
            !qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"))
            return std::make_unique<FirewalldFirewall>(DefaultServerPort);
        return std::make_unique<FileFirewall>(FirewallRuleFile());
    }
    if (FirewalldFirewall::Running())
        return std::make_unique<FirewalldFirewall>(DefaultServerPort);
    return nullptr;
}

void RemoveFirewallException(const QString& path, const QString& name) {
    const QString program = path.trimmed();
    const QString rule = name.trimmed();
    if (program.isEmpty() || rule.isEmpty())
        return;
    try {
        const std::shared_ptr<FirewallBackend> firewall = MakeFirewallBackend();
        if (!firewall)
            return;
        // Every rule of that name goes, whoever added it; a removal that
        // removes nothing ends the loop instead of repeating for ever.
        for (int i = 0; i < maxRemovals; ++i) {
            // With three file rules of the name, the counts go 3→2, 2→1 and 1→0, and the fourth
            // pass stops at before == 0. A backend whose count does not fall stops the loop at
            // once.
            const int before = firewall->CountRules(rule);
            if (before == 0)
                break;
            firewall->RemoveRule(rule);
            if (firewall->CountRules(rule) >= before)
                break;
        }
    } catch (...) {
        // A firewall that cannot be reached leaves the exception as it is.
    }
}

void AddFirewallException(const QString& path, const QString& name) {
    const QString program = path.trimmed();
    const QString rule = name.trimmed();
    if (program.isEmpty() || rule.isEmpty())
        return;
    // Clearing first keeps a repeated installation from piling up rules. The file backend would
    // otherwise gain four more rules on every install.
    RemoveFirewallException(program, rule);
    try {
        const std::shared_ptr<FirewallBackend> firewall = MakeFirewallBackend();
        if (!firewall)
            return;
        // Pairs are (direction, protocol): 1 inbound or 2 outbound, 6 TCP or 17 UDP. All other
        // fields keep FirewallRule's defaults.
        for (const auto& [direction, protocol] : {std::pair{1, 6}, {1, 17}, {2, 6}, {2, 17}}) {
            try {
                FirewallRule r;
                r.name = rule;
                r.description = rule;
                r.applicationName = program;
                r.direction = direction;
                r.protocol = protocol;
                firewall->AddRule(r);
            } catch (...) {
                // One rule that fails does not keep the others out.
            }
        }
    } catch (...) {
    }
}
