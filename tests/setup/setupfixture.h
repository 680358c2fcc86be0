#pragma once

// What the installer's tests share: a temporary system root with the
// registry below it, an installation medium (a folder holding copies of the
// real built programs and language modules, the installer among them), the
// user who started the installer, and readers of what an installation leaves
// behind.
#include "common/qklang.h"
#include "platform/database/database.h"
#include "setup/qkinstall.h"
#include "setup/schema/schema.h"
#include "setup/u_install.h"
#include "setup/u_setupdb.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setuptest {

inline bool WriteAll(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// The permission bits (with sticky bit) of a file or folder, not following a
// link; -1 when missing.
inline int Mode(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// Owner and group of a file or folder, not following a link.
inline std::pair<uid_t, gid_t> Owner(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {uid_t(-1), gid_t(-1)};
    return {st.st_uid, st.st_gid};
}

// Runs a system tool; true when it succeeded.
inline bool RunTool(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(tool, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A name for an account or group of this test process, unique on the
// machine while it runs.
inline QString AccountName(const char* kind) {
    static int serial = 0;
    return QStringLiteral("lt%1%2x%3").arg(QLatin1String(kind)).arg(::getpid()).arg(++serial);
}

// A system account of its own for a test, removed (with its own group) when
// the test ends.
class TestUser {
public:
    TestUser()
        : m_name(AccountName("u")) {
        // Only root adds accounts; the tests that need one skip otherwise.
        if (testsupport::IsRoot())
            RunTool(QStringLiteral("useradd"),
                    {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                     QStringLiteral("--user-group"), QStringLiteral("--shell"),
                     QStringLiteral("/usr/sbin/nologin"), m_name});
        if (const passwd* pw = ::getpwnam(QFile::encodeName(m_name).constData())) {
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
        }
    }
    ~TestUser() {
        if (Exists())
            RunTool(QStringLiteral("userdel"), {m_name});
    }
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    bool Exists() const { return m_uid != 0; }
    QString Name() const { return m_name; }
    uid_t Uid() const { return m_uid; }
    gid_t Gid() const { return m_gid; }

private:
    QString m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

inline ino_t Inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A temporary system root with the programs' medium. Nobody started the
// installer through sudo or pkexec unless a test says so. The installations
// made in it give their operators a group of their own, which goes again
// with the root.
class SetupRoot {
public:
    SetupRoot()
        : m_dir(testsupport::TempRoot() + QStringLiteral("/sysroot-XXXXXX"))
        , m_group(AccountName("g")) {
        qputenv("LUMORA_OPERATOR_GROUP", QFile::encodeName(m_group));
        m_savedRegistry = qgetenv("LUMORA_REGISTRY_ROOT");
        for (const char* variable : {"SUDO_UID", "PKEXEC_UID"}) {
            m_savedInvoker << qgetenv(variable);
            qunsetenv(variable);
        }
        m_root = m_dir.path();
        qputenv("LUMORA_SYSROOT", QFile::encodeName(m_root));
        qputenv("LUMORA_REGISTRY_ROOT", QFile::encodeName(m_root + QStringLiteral("/etc/lumora/registry")));
        QDir().mkpath(Media());
        QDir().mkpath(Desktop());
        // The desktop that stands in for the common one.
        registry::Key key(registry::Root::LocalMachine, ShellFoldersKey, true);
        key.WriteString(QStringLiteral("Common Desktop"), Desktop());
    }
    ~SetupRoot() {
        if (m_opened)
            ::chmod(QFile::encodeName(testsupport::TempRoot()).constData(), 0700);
        SetProgramPathForTesting({});
        qunsetenv("LUMORA_OPERATOR_GROUP");
        if (::getgrnam(QFile::encodeName(m_group).constData()))
            RunTool(QStringLiteral("groupdel"), {m_group});
        qunsetenv("LUMORA_SYSROOT");
        qputenv("LUMORA_REGISTRY_ROOT", m_savedRegistry);
        for (const char* variable : {"SUDO_UID", "PKEXEC_UID"}) {
            const QByteArray saved = m_savedInvoker.takeFirst();
            if (saved.isNull())
                qunsetenv(variable);
            else
                qputenv(variable, saved);
        }
    }
    SetupRoot(const SetupRoot&) = delete;
    SetupRoot& operator=(const SetupRoot&) = delete;

    QString Root() const { return m_root; }
    // The operators' group of the installations (made by the installer).
    QString Group() const { return m_group; }
    gid_t GroupId() const {
        const group* gr = ::getgrnam(QFile::encodeName(m_group).constData());
        return gr ? gr->gr_gid : gid_t(-1);
    }
    QString Path(const QString& absolute) const { return m_root + absolute; }
    QString Media() const { return m_root + QStringLiteral("/media/"); }
    QString Desktop() const { return m_root + QStringLiteral("/home/op/Desktop/"); }
    QString Installed(const QString& name) const { return m_root + QStringLiteral("/opt/lumora/") + name; }
    QString SetupCopy(const QString& name) const {
        return m_root + QStringLiteral("/usr/local/lib/lumora-setup/") + name;
    }

    // Puts the real programs and their language modules on the medium.
    bool CopyMedia() const {
        for (const char* program : {"lumorasrv", "lumora", "setup"}) {
            for (const char* suffix : {"", ".eng", ".csy"}) {
                const QString name = QLatin1String(program) + QLatin1String(suffix);
                const QString source = testsupport::BinDir() + QLatin1Char('/') + name;
                QFile::remove(Media() + name);
                if (!QFileInfo::exists(source)) {
                    if (*suffix == '\0')
                        return false; // the programs themselves must be built
                    // A module not built yet: a stand-in of the same name.
                    if (!WriteAll(Media() + name, QByteArrayLiteral("module")))
                        return false;
                } else if (!QFile::copy(source, Media() + name)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Drops the debugging sections of the programs on the medium (their
    // version block stays): tests that install many times copy a tenth.
    bool StripMedia() const {
        QStringList programs;
        for (const char* program : {"lumorasrv", "lumora", "setup"})
            programs << Media() + QLatin1String(program);
        return RunTool(QStringLiteral("strip"), QStringList{QStringLiteral("--strip-debug")} + programs);
    }

    // The installer state as the program on the medium sets it at start.
    void InitState() const {
        SetProgramPathForTesting(Media() + QStringLiteral("setup"));
        InitInstallerState();
    }

    // Lets the account of uid (a real one, such as nobody) stand for the user
    // who started the installer: its home below the root belongs to it and
    // names the desktop folder "Plocha" in its XDG settings, the root lets it
    // pass, and the store names no desktop of its own. The caller sets
    // SUDO_UID or PKEXEC_UID. Returns that desktop folder (with "/"), or ""
    // when there is no such account.
    QString MakeInvokingUser(uid_t uid) const {
        const passwd* pw = ::getpwuid(uid);
        if (!pw)
            return {};
        const QString home = Path(QFile::decodeName(pw->pw_dir));
        if (!WriteAll(home + QStringLiteral("/.config/user-dirs.dirs"),
                      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Plocha\"\n"))
            return {};
        for (const QString& path : QStringList{home, home + QStringLiteral("/.config"),
                                               home + QStringLiteral("/.config/user-dirs.dirs")}) {
            if (::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) != 0)
                return {};
        }
        for (const QString& folder : QStringList{testsupport::TempRoot(), m_root})
            ::chmod(QFile::encodeName(folder).constData(), 0711);
        m_opened = true;
        registry::Key(registry::Root::LocalMachine, ShellFoldersKey, true)
            .DeleteValue(QStringLiteral("Common Desktop"));
        return home + QStringLiteral("/Plocha/");
    }

    QStringList PendingList() const {
        QStringList list;
        ReadRegMultiSz(registry::Root::LocalMachine, SessionManagerKey, PendingValueName, list);
        return list;
    }

    QString RunValue(const QString& name) const {
        return ReadRegString(registry::Root::LocalMachine, RunKey, name);
    }

private:
    QTemporaryDir m_dir;
    QString m_group;
    QString m_root;
    QByteArray m_savedRegistry;
    QByteArrayList m_savedInvoker;
    mutable bool m_opened = false; // the test folder lets the invoking user pass
};

// The schema as an older version had it: BILL without CURRENCY2 and its
// IPTIME index, PRICELIST.PRICE without NOT NULL, and a table ZOLD that the
// current schema dropped.
inline QString OldScript() {
    QString script = DatabaseSchema();
    const auto replace = [&script](const char* from, const char* to) {
        const QString f = QString::fromLatin1(from);
        EXPECT_TRUE(script.contains(f)) << from;
        script.replace(f, QString::fromLatin1(to));
    };
    replace("  RATE FLOAT MINVALUE 0,\r\n  CURRENCY2 VARCHAR(3), \r\n", "  RATE FLOAT MINVALUE 0, \r\n");
    replace("  INDEX IUSERNAME (USERNAME), \r\n  INDEX IPTIME (PTIME)\r\n",
            "  INDEX IUSERNAME (USERNAME)\r\n");
    replace("  PRICE FLOAT NOT NULL MINVALUE 0,\r\n  VAT BYTE DEFAULT 2",
            "  PRICE FLOAT MINVALUE 0,\r\n  VAT BYTE DEFAULT 2");
    return QStringLiteral("CREATE TABLE ZOLD (\r\n  ZID INTEGER NOT NULL,\r\n  ZTEXT VARCHAR(10), \r\n"
                          "  PRIMARY KEY PZID (ZID)\r\n);\r\n\r\n") +
           script;
}

// A table for a database of the older schema (OldScript) that the rebuild
// cannot carry over: made as the programs make tables, under a name the new
// schema gives an index (an index and a table cannot share it).
inline const char* const UncopiableTable = "CREATE TABLE \"BILL.IPTIME\" (\"A\" INTEGER)";

// Runs SQL on the database file through the engine itself, without the
// program's layer and its checks, as any tool of an operator can; the first
// column of every row the SQL returns. A failure fails the test.
inline QStringList RawSql(const QString& file, const QByteArray& password, const QString& sql) {
    QStringList rows;
    sqlite3* handle = nullptr;
    char* error = nullptr;
    const QByteArray text = "PRAGMA journal_mode=TRUNCATE; " + sql.toUtf8();
    const auto row = [](void* list, int, char** values, char**) {
        *static_cast<QStringList*>(list) << QString::fromUtf8(values[0] ? values[0] : "<null>");
        return 0;
    };
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK ||
        sqlite3_key(handle, password.constData(), int(password.size())) != SQLITE_OK ||
        sqlite3_exec(handle, text.constData(), row, &rows, &error) != SQLITE_OK)
        ADD_FAILURE() << sql.toStdString() << ": " << (error ? error : sqlite3_errmsg(handle));
    sqlite3_free(error);
    sqlite3_close(handle);
    if (!rows.isEmpty())
        rows.removeFirst(); // the journal mode
    return rows;
}

// The rows of a table as text, in key order, for comparing databases.
inline QStringList TableRows(db::Database& database, const QString& table, const QString& order) {
    QStringList rows;
    db::Query query(database, QStringLiteral("select * from %1 order by %2").arg(table, order));
    query.Open();
    while (!query.Eof()) {
        QStringList cells;
        for (const QString& field : query.FieldNames())
            cells << (query.IsNull(field) ? QStringLiteral("<null>") : query.Text(field));
        rows << cells.join(QLatin1Char('|'));
        query.Next();
    }
    return rows;
}

} // namespace setuptest
