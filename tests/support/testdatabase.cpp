/*
 * Builds a throwaway database for one test: Create makes a unique folder, writes an empty file
 * from the schema script under the password, closes that writer, then opens a Tdata on the file
 * with the backup path beside it. Teardown frees the data module before the folder goes.
 */
#include "tests/support/testdatabase.h"

#include "server/core/dm_lumorasrv.h"
#include "setup/schema/schema.h"
#include "tests/support/testsupport.h"

namespace testsupport {

TestDatabase::TestDatabase() = default;

TestDatabase::~TestDatabase() {
    Remove();
}

bool TestDatabase::Create(const QString& folderPattern, const QByteArray& password, const QString& parent) {
    // A repeated Create first drops the earlier module and folder.
    Remove();
    m_dir = std::make_unique<QTemporaryDir>((parent.isEmpty() ? TempRoot() : parent) + QLatin1Char('/') +
                                            folderPattern);
    if (!m_dir->isValid())
        return false;
    {
        db::Database maker;
        maker.SetFile(Path());
        maker.SetPassword(password);
        maker.CreateEmpty();
        maker.ExecuteScript(DatabaseSchema());
        maker.Close();
    }
    m_data = std::make_unique<Tdata>(Path(), BackupPath(), password);
    return true;
}

void TestDatabase::CloseData() {
    m_data.reset();
}

void TestDatabase::Remove() {
    m_data.reset();
    m_dir.reset();
}

QString TestDatabase::Path() const {
    return FilePath(QStringLiteral("lumorasrv.cdb"));
}

QString TestDatabase::BackupPath() const {
    return FilePath(QStringLiteral("lumorabak.cdb"));
}

QString TestDatabase::FilePath(const QString& name) const {
    // Empty text before Create and after Remove.
    return m_dir ? m_dir->filePath(name) : QString();
}

} // namespace testsupport
