#pragma once

#include <QString>
#include <QVector>
#include <memory>

// Firewall exceptions for the installed programs: four rules (inbound and
// outbound, TCP and UDP) under the role's name, reached through a backend:
// firewalld where it runs, a rule file below the system root when the
// installer runs under one (tests), nothing otherwise.

struct FirewallRule {
    QString name;
    QString description;
    QString applicationName;
    int direction = 1; // 1 inbound, 2 outbound
    int protocol = 6;  // 6 TCP, 17 UDP
    bool enabled = true;
    int profiles = 7; // domain, private and public
    int action = 1;   // allow
};

class FirewallBackend {
public:
    virtual ~FirewallBackend() = default;
    // Each raises std::runtime_error on failure.
    virtual void AddRule(const FirewallRule& rule) = 0;
    virtual bool HasRule(const QString& name) = 0;
    virtual void RemoveRule(const QString& name) = 0; // one rule of that name
    // The number of rules of that name (for telling a removal that removed
    // nothing).
    virtual int CountRules(const QString& name) = 0;
};

// The rule file of the file backend: a JSON array of the rules' properties.
class FileFirewall : public FirewallBackend {
public:
    explicit FileFirewall(const QString& file);
    void AddRule(const FirewallRule& rule) override;
    bool HasRule(const QString& name) override;
    void RemoveRule(const QString& name) override;
    int CountRules(const QString& name) override;
    QVector<FirewallRule> Rules() const;

private:
    void Store(const QVector<FirewallRule>& rules);
    QString m_file;
};

// firewalld over D-Bus: an exception becomes a permanent service of that name
// carrying the station protocol's port for each inbound protocol, enabled in
// the default zone. Outbound traffic is allowed by firewalld anyway.
class FirewalldFirewall : public FirewallBackend {
public:
    explicit FirewalldFirewall(int port);
    static bool Running();
    void AddRule(const FirewallRule& rule) override;
    bool HasRule(const QString& name) override;
    void RemoveRule(const QString& name) override;
    int CountRules(const QString& name) override;

private:
    int m_port;
};

// The rule file under the system root.
QString FirewallRuleFile();

// The backend of this run: the rule file under a system root (or firewalld
// when LUMORA_FIREWALL=firewalld and a private system bus is set), firewalld
// when it runs on the system bus, otherwise none.
std::shared_ptr<FirewallBackend> MakeFirewallBackend();

// Test seam: the backend MakeFirewallBackend hands out until reset (null).
void SetFirewallBackendForTesting(std::shared_ptr<FirewallBackend> backend);

void AddFirewallException(const QString& path, const QString& name);
void RemoveFirewallException(const QString& path, const QString& name);
