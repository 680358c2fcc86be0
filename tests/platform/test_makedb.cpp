// The makedb tool: a real run of the built program.
#include "common/qkxh2.h"
#include "common/u_dbpassword.h"
#include "platform/database/database.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the built makedb as a child process, then reopens the database it wrote through
// db::Database. Each test therefore checks the file on disk and not only the tool's exit code.
class MakedbTest : public ::testing::Test {
protected:
    // Uses testsupport::BinDir() when it is set. When it is empty, the binary is looked for in
    // ../bin, relative to the folder of this test executable.
    static QString Program() {
        QString bin = testsupport::BinDir();
        if (bin.isEmpty()) // run outside ctest: build/tests beside build/bin
            bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
        return bin + QStringLiteral("/makedb");
    }

    // Start and wait failures go through EXPECT, so the calling test goes on and fails at its own
    // check. A crashed or killed child gives -1, which no normal exit code in 0..255 can be.
    static int Run(const QStringList& arguments) {
        QProcess process;
        process.start(Program(), arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << process.errorString().toStdString();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The CONFIG rows as "key=value".
    static QStringList Config(const QString& file, const QByteArray& password) {
        // A wrong password makes Open() throw db::Error, as the settings-file test shows. The
        // exception then fails the calling test at this point.
        db::Database database;
        database.SetFile(file);
        database.SetPassword(password);
        database.Open();
        // A database with any table count other than 15 fails here, before its CONFIG rows are
        // compared.
        EXPECT_EQ(database.TableNames().size(), 15);
        // Ordering by CKEY makes the result one fixed list: Company sorts before Password.
        db::Query query(database, QStringLiteral("select CKEY, CVALUE from CONFIG order by CKEY"));
        QStringList rows;
        for (query.Open(); !query.Eof(); query.Next())
            rows << query.Text(QStringLiteral("CKEY")) + QLatin1Char('=') +
                        query.Text(QStringLiteral("CVALUE"));
        return rows;
    }

    QString Path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // Each test gets a fresh folder under the test root, removed with the fixture, so settings
    // files and databases never leak between tests.
    QTemporaryDir m_dir{testsupport::TempRoot() + QStringLiteral("/makedb-XXXXXX")};
};

TEST_F(MakedbTest, CreatesTheDatabaseUnderTheBuiltInPassword) {
    ASSERT_TRUE(QFile::exists(Program())) << Program().toStdString();
    const QString file = Path(QStringLiteral("lumorasrv.cdb"));
    // The padded arguments show that the company name is trimmed ("  Café Lumen  " becomes "Café
    // Lumen"). The password " pa'ss " is stored exactly, spaces and quote included.
    ASSERT_EQ(Run({file, QStringLiteral("  Café Lumen  "), QStringLiteral(" pa'ss ")}), 0);
    // With no settings file beside the database, the tool uses the built-in key pair, so the test
    // derives the same password the same way.
    const QByteArray password = Decipher(QByteArray(DefaultDatabaseKey), QByteArray(DefaultCipherKey));
    EXPECT_EQ(Config(file, password),
              (QStringList{QStringLiteral("Company=Café Lumen"), QStringLiteral("Password= pa'ss ")}));

    // A second run replaces the file.
    ASSERT_EQ(Run({file, QStringLiteral("Other"), QStringLiteral("x")}), 0);
    EXPECT_EQ(Config(file, password),
              (QStringList{QStringLiteral("Company=Other"), QStringLiteral("Password=x")}));
}

TEST_F(MakedbTest, UsesTheSettingsFileBesideTheDatabase) {
    const QByteArray password("a password of this installation");
    QFile ini(Path(QStringLiteral("lumorasrv.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The settings file carries its own cipher key and a DBKEY enciphered with it, on CRLF lines.
    // The tool must decipher DBKEY with Zx9 and create the database under that password.
    ini.write("PORT=57577\r\nCIPHERKEY=Zx9\r\nDBKEY=" + Encipher(password, "Zx9") + "\r\n");
    ini.close();

    const QString file = Path(QStringLiteral("lumorasrv.cdb"));
    ASSERT_EQ(Run({file, QStringLiteral("Acme"), QStringLiteral("secret")}), 0);
    EXPECT_EQ(Config(file, password),
              (QStringList{QStringLiteral("Company=Acme"), QStringLiteral("Password=secret")}));
    db::Database database;
    database.SetFile(file);
    database.SetPassword(Decipher(QByteArray(DefaultDatabaseKey), QByteArray(DefaultCipherKey)));
    // The built-in password must no longer open the file. This proves the settings file took its
    // place.
    EXPECT_THROW(database.Open(), db::Error);
}

TEST_F(MakedbTest, FailsWithoutItsArgumentsOrAPassword) {
    // With only the file argument the run fails, and no database file is left behind.
    EXPECT_NE(Run({Path(QStringLiteral("a.cdb"))}), 0);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("a.cdb"))));

    QFile ini(Path(QStringLiteral("lumorasrv.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("DBKEY=\r\n"); // an empty password: no database without one
    ini.close();
    // An empty DBKEY must end the run with exit code 1 before any file is created.
    EXPECT_EQ(Run({Path(QStringLiteral("b.cdb")), QStringLiteral("Acme"), QStringLiteral("x")}), 1);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("b.cdb"))));
}

} // namespace
