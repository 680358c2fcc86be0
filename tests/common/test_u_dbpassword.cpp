// The database password from lumorasrv.ini, or the built-in one.
#include "common/qkxh2.h"
#include "common/u_dbpassword.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class DatabasePasswordTest : public ::testing::Test {
protected:
    QString Ini(const QByteArray& content) {
        const QString path = m_dir.path() + QStringLiteral("/lumorasrv.ini");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    QTemporaryDir m_dir{testsupport::TempRoot() + QStringLiteral("/ini-XXXXXX")};
};

TEST_F(DatabasePasswordTest, BuiltInKeyDeciphersToA32CharacterPassword) {
    const QByteArray password = Decipher(QByteArray(DefaultDatabaseKey), QByteArray(DefaultCipherKey));
    ASSERT_EQ(password.size(), 32);
    for (char c : password)
        EXPECT_TRUE(c > 32 && c < 127) << int(c);
    EXPECT_EQ(Encipher(password, QByteArray(DefaultCipherKey)), QByteArray(DefaultDatabaseKey));
    EXPECT_EQ(DatabasePasswordFor(m_dir.path() + QStringLiteral("/missing.ini")), password);
}

TEST_F(DatabasePasswordTest, SettingsFileLinesAreReadAsTheProgramsReadThem) {
    const QByteArray dbKey(DefaultDatabaseKey), cipherKey(DefaultCipherKey);
    const struct {
        QByteArray content, dbKey, cipherKey;
    } cases[] = {
        {"DBKEY=ABCD\r\n", "ABCD", cipherKey},
        {" dbkey \t=X=Y \r\ncipherkey=Key\r\n", "X=Y ", "Key"},
        {"DBKEY=A\nPORT=57577\nDBKEY=B", "B", cipherKey},
        {"DBKEY=A\r\nDBKEY=\r\n", "", cipherKey},
        {"[server]\r\nDBKEY\r\nDB KEY=1\r\n", dbKey, cipherKey},
        {"", dbKey, cipherKey},
    };
    for (const auto& c : cases) {
        const DatabaseKeySettings settings = ReadDatabaseKeySettings(Ini(c.content));
        EXPECT_EQ(settings.dbKey, c.dbKey) << c.content.toStdString();
        EXPECT_EQ(settings.cipherKey, c.cipherKey) << c.content.toStdString();
    }
}

TEST_F(DatabasePasswordTest, PasswordIsTheDecipheredSetting) {
    const QByteArray secret("another database password");
    const QString ini = Ini("CIPHERKEY=Key1\r\nDBKEY=" + Encipher(secret, "Key1") + "\r\n");
    EXPECT_EQ(DatabasePasswordFor(ini), secret);
}

} // namespace
