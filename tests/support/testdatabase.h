#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class Tdata;

namespace testsupport {

// A database file made from the schema script (lumorasrv.cdb) in a private
// folder under TempRoot(), and a data module on it with lumorabak.cdb beside
// it as its backup.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Makes the folder from the pattern ("bill-XXXXXX") in parent (default
    // TempRoot()), the database file with the password and the data module
    // on it. False, with nothing made but the attempt at the folder, when the
    // folder cannot be made.
    bool Create(const QString& folderPattern, const QByteArray& password, const QString& parent = {});
    // Frees the data module, then removes the folder with everything in it.
    void Remove();

    Tdata* Data() const { return m_data.get(); }
    // Frees the data module alone (the file and the folder stay).
    void CloseData();
    QString Path() const;                        // the database file
    QString BackupPath() const;                  // its backup's name
    QString FilePath(const QString& name) const; // a file in the folder

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Tdata> m_data;
};

} // namespace testsupport
