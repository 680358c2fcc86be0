// makedb <database file> <company name> <operator password>
//
// Makes a new server database from the schema script with the engine calls
// the installer uses, then stores the company name and the operator password
// as the CONFIG settings Company and Password. The database password comes
// from lumorasrv.ini beside the database file (DBKEY, CIPHERKEY), or is the
// built-in one. An existing file is replaced.
#include "common/u_dbpassword.h"
#include "platform/database/database.h"
#include "setup/schema/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

void WriteSetting(db::Database& database, const QString& key, const QString& value) {
    db::Query query(database, QStringLiteral("insert into CONFIG (CKEY, CVALUE) values (:CKEY, :CVALUE)"));
    query.BindText(QStringLiteral("CKEY"), key);
    query.BindText(QStringLiteral("CVALUE"), value);
    query.Execute();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fputs("usage: makedb <database file> <company name> <operator password>\n", stderr);
        return 2;
    }
    const QString file = QFileInfo(args.at(1)).absoluteFilePath();
    const QString ini = QFileInfo(file).absolutePath() + QStringLiteral("/lumorasrv.ini");
    bool created = false;
    try {
        const QString script = DatabaseSchema();
        if (script.isEmpty())
            throw db::Error(QStringLiteral("The schema script is missing"));
        db::Database database;
        database.SetFile(file);
        database.SetPassword(DatabasePasswordFor(ini));
        database.CreateEmpty();
        created = true;
        database.ExecuteScript(script);
        db::Transaction transaction(database);
        WriteSetting(database, QStringLiteral("Company"), args.at(2).trimmed());
        WriteSetting(database, QStringLiteral("Password"), args.at(3));
        transaction.Commit();
        database.Close();
    } catch (const db::Error& e) {
        if (created)
            QFile::remove(file);
        std::fprintf(stderr, "makedb: %s\n", e.what());
        return 1;
    }
    std::printf("makedb: %s created\n", QFile::encodeName(QDir::toNativeSeparators(file)).constData());
    return 0;
}
