// The server's data on a real full disk (a small tmpfs the test mounts): what
// a station was told is stored once there is room again, a login that cannot
// be stored is refused and told, and the backup never leaves less than there
// was, whatever stops it.
#include "common/messagebox.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_backupcopy.h"
#include "server/core/u_computer.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_session.h"
#include "server/core/u_stationlink.h"
#include "tests/support/smalldisk.h"
#include "tests/support/tablerows.h"
#include "tests/support/testdatabase.h"
#include "tests/support/teststation.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

using testsupport::ReadFile;
using testsupport::StationPeer;

const QByteArray Password = QByteArrayLiteral("Hw3!tQ8#kL5@zP1$rN7%cV2^bX6&mJ4*");

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A new bill as the bill windows make it: a BILL row.
void NewBillRow(tcomputer& computer) {
    const int32_t number = data->NextBillNo(false);
    data->sql2.SetSql(QStringLiteral("insert into BILL (BILLNO, BILLNAME) values (:BILLNO, :BILLNAME)"));
    data->sql2.BindInt(QStringLiteral("BILLNO"), number);
    data->sql2.BindText(QStringLiteral("BILLNAME"), computer.ComputerName);
    data->sql2.Execute();
    data->sql2.Close();
    computer.BillNo = number;
}

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        ComputerList.Clear();
        m_disk = std::make_unique<testsupport::SmallDisk>(2048);
        if (!m_disk->Ready())
            GTEST_SKIP() << "no small disk: " << m_disk->Error().toStdString();
        ASSERT_TRUE(m_database.Create(QStringLiteral("fulldisk-XXXXXX"), Password, m_disk->Path()));
        data = m_database.Data();
        data->Connect();
        sessionhooks::NewBill = &NewBillRow;
        msgbox::SetTestMode(true);
    }
    void TearDown() override {
        sessionhooks::NewBill = nullptr;
        StationCommands = {};
        ComputerList.Clear();
        m_peers.clear();
        data = nullptr;
        m_database.Remove();
        m_disk.reset();
        msgbox::SetTestMode(false);
        QLocale::setDefault(m_savedLocale);
    }
    StationPeer& Connected(const QString& name) { return testsupport::ConnectPeer(m_peers, name); }
    static std::optional<tstoredstate> Saved(const QString& name) {
        return testsupport::StoredComputerState(name);
    }
    // Makes the database file bigger by a text of the size in CONFIG.
    static void Grow(int bytes) {
        data->WriteConfig(QStringLiteral("Message"), QString(bytes, QLatin1Char('m')));
    }

    std::unique_ptr<testsupport::SmallDisk> m_disk;
    testsupport::TestDatabase m_database;
    std::vector<std::unique_ptr<StationPeer>> m_peers;
    QLocale m_savedLocale;
};

TEST_F(FullDiskTest, ALogoutOnAFullDiskIsStoredOnceThereIsRoomAgain) {
    StationPeer& pc1 = Connected(QStringLiteral("PC1"));
    Connected(QStringLiteral("PC2"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC1"));
    LoginComputer(computer, NoDiscount, ltNone, QString(), {}, 0, 0);
    ASSERT_TRUE(IsInSession(computer));
    pc1.Take();

    ASSERT_TRUE(m_disk->Fill());
    QString box;
    try {
        LogoutComputer(computer, false);
        ADD_FAILURE() << "the save on a full disk did not fail";
    } catch (const db::Error& error) {
        box = error.message();
    }
    // The station was told; the box names what and where.
    EXPECT_TRUE(pc1.Words().contains("LOGOUT"));
    EXPECT_TRUE(box.contains(QStringLiteral("The state of computer PC1 was not stored in the database ") +
                             m_database.Path() + QStringLiteral(": database or disk is full")))
        << box.toStdString();
    ASSERT_EQ(UnsavedComputers().count(QStringLiteral("PC1")), 1u);
    EXPECT_TRUE(UnsavedText().contains(m_database.Path()));
    EXPECT_TRUE(UnsavedText().contains(QStringLiteral("database or disk is full")));

    // Still full: every tick tries again, quietly.
    for (int i = 0; i < 4; ++i)
        SessionTick();
    EXPECT_EQ(UnsavedComputers().count(QStringLiteral("PC1")), 1u);
    EXPECT_EQ(Saved(QStringLiteral("PC1"))->Logout, 0);

    m_disk->Free();
    SessionTick();
    ASSERT_TRUE(Saved(QStringLiteral("PC1")).has_value());
    EXPECT_EQ(lumoraclock::ToMs(Saved(QStringLiteral("PC1"))->Logout), lumoraclock::ToMs(computer.Logout));
    EXPECT_NE(computer.Logout, 0);
    EXPECT_TRUE(UnsavedComputers().empty());
    EXPECT_TRUE(UnsavedText().isEmpty());
}

TEST_F(FullDiskTest, SavingEveryComputerGoesOnPastOneThatFails) {
    Connected(QStringLiteral("PC1"));
    Connected(QStringLiteral("PC2"));
    ComputersLoaded = true;
    ASSERT_TRUE(m_disk->Fill());
    EXPECT_THROW(SaveAllComputers(), db::Error);
    EXPECT_EQ(UnsavedComputers().size(), 2u);
    m_disk->Free();
    SaveAllComputers();
    EXPECT_TRUE(UnsavedComputers().empty());
    EXPECT_TRUE(Saved(QStringLiteral("PC1")).has_value());
    EXPECT_TRUE(Saved(QStringLiteral("PC2")).has_value());
    ComputersLoaded = false;
}

TEST_F(FullDiskTest, AStationsLoginOnAFullDiskIsRefusedAndTold) {
    InstallStationCommands();
    StationPeer& pc3 = Connected(QStringLiteral("PC3"));
    tcomputer& computer = *FindComputer(QStringLiteral("PC3"));
    pc3.Take();
    ASSERT_TRUE(m_disk->Fill());
    EXPECT_THROW(StationCommands.LoginRequest(computer), db::Error);
    EXPECT_FALSE(IsInSession(computer));
    EXPECT_EQ(computer.BillNo, 0);
    // The station stays locked and its customer is told.
    const QList<QByteArray> lines = pc3.Take();
    EXPECT_FALSE(testsupport::WordsOf(lines).contains("LOGIN"));
    ASSERT_EQ(testsupport::WordsOf(lines), testsupport::Words({"MESSAGE"}));
    EXPECT_TRUE(lines.at(0).endsWith("Your session could not be started. Please ask the staff."));
    // The operator is told, in the window's text and with no box to close.
    EXPECT_TRUE(msgbox::TakeShown().isEmpty());
    EXPECT_TRUE(UnsavedText().contains(QStringLiteral("Login refused, the station stays locked: PC3.")))
        << UnsavedText().toStdString();

    m_disk->Free();
    SessionTick();
    EXPECT_TRUE(UnsavedText().isEmpty());
    // A login now goes through.
    StationCommands.LoginRequest(computer);
    EXPECT_TRUE(IsInSession(computer));
    EXPECT_NE(Saved(QStringLiteral("PC3"))->BillNo, 0);
}

TEST_F(FullDiskTest, TheBackupOnAFullDiskKeepsTheOldOne) {
    ASSERT_TRUE(data->BackupDatabase());
    const QByteArray old = ReadFile(m_database.BackupPath());
    ASSERT_FALSE(old.isEmpty());
    Grow(200000);
    ASSERT_TRUE(m_disk->Fill());
    QString reason;
    EXPECT_FALSE(data->BackupDatabase(&reason));
    EXPECT_EQ(ReadFile(m_database.BackupPath()), old);
    EXPECT_FALSE(QFile::exists(PendingBackupPath(m_database.BackupPath())));
    EXPECT_TRUE(reason.contains(QStringLiteral("No space left on device"))) << reason.toStdString();
    EXPECT_TRUE(data->Connected());

    // Room for the new copy beside it, not for the new copy in its place:
    // the old backup stays, and so does the room.
    m_disk->Free();
    const qint64 size = QFile(m_database.Path()).size();
    ASSERT_TRUE(m_disk->Fill(size + 8192));
    EXPECT_FALSE(data->BackupDatabase());
    EXPECT_EQ(ReadFile(m_database.BackupPath()), old);
    EXPECT_FALSE(QFile::exists(PendingBackupPath(m_database.BackupPath())));

    m_disk->Free();
    EXPECT_TRUE(data->BackupDatabase());
    data->database.Close();
    EXPECT_EQ(ReadFile(m_database.BackupPath()), ReadFile(m_database.Path()));
}

// A database file far larger than the memory the console may take (grown
// sparsely, as an operator can): the backup copies it a piece at a time, or
// refuses for want of room before the old backup changes; it never holds it
// whole.
TEST_F(FullDiskTest, TheBackupOfAHugeDatabaseIsMadeOrRefusedWithLittleMemory) {
    ASSERT_TRUE(data->BackupDatabase());
    data->database.Close();
    QTemporaryDir roomy(testsupport::TempRoot() + QStringLiteral("/roomy-XXXXXX"));
    ASSERT_TRUE(roomy.isValid());
    struct Case {
        const char* name;
        QString folder;
        qint64 size;
        bool made;
    };
    const Case cases[] = {
        {"room for the copies", roomy.path(), qint64(64) << 20, true},
        {"far more than the disk holds", m_disk->Path(), qint64(100) << 30, false},
    };
    // Whether two files hold the same bytes, read a piece at a time.
    const auto same = [](const QString& one, const QString& other) {
        QFile a(one);
        QFile b(other);
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
            return false;
        while (!a.atEnd()) {
            if (a.read(1 << 20) != b.read(1 << 20))
                return false;
        }
        return true;
    };
    for (const Case& c : cases) {
        const QString database = c.folder + QStringLiteral("/huge.cdb");
        const QString backup = c.folder + QStringLiteral("/hugebak.cdb");
        ASSERT_TRUE(QFile::copy(m_database.Path(), database)) << c.name;
        ASSERT_TRUE(QFile::copy(m_database.BackupPath(), backup)) << c.name;
        ASSERT_EQ(::truncate(QFile::encodeName(database).constData(), off_t(c.size)), 0) << c.name;
        const QByteArray old = ReadFile(backup);

        EXPECT_EQ(testsupport::RunWithLittleMemory(qint64(32) << 20,
                                                   [&] { return WriteBackupCopy(database, backup); }),
                  c.made ? 0 : 1)
            << c.name;
        if (c.made)
            EXPECT_TRUE(same(backup, database)) << c.name;
        else
            EXPECT_EQ(ReadFile(backup), old) << c.name;
        EXPECT_FALSE(QFile::exists(PendingBackupPath(backup))) << c.name;
        if (c.made) {
            // The sealed copy a stopped backup left is put in place the
            // same way.
            ASSERT_TRUE(WriteBytes(backup, "old"));
            ASSERT_TRUE(WriteBytes(PendingBackupPath(backup), SealedBackupCopy(ReadFile(database))));
            EXPECT_EQ(testsupport::RunWithLittleMemory(qint64(32) << 20,
                                                       [&] { return FinishPendingBackup(database, backup); }),
                      0);
            EXPECT_TRUE(same(backup, database));
            EXPECT_FALSE(QFile::exists(PendingBackupPath(backup)));
        }
        for (const QString& name : {database, backup, PendingBackupPath(backup)})
            QFile::remove(name);
    }
}

// What a kill leaves at each point of a backup, and what the next opening of
// the database makes of it: the old backup or the complete new copy.
TEST_F(FullDiskTest, AnInterruptedBackupIsFinishedOrUndoneAtTheNextOpening) {
    ASSERT_TRUE(data->BackupDatabase());
    const QByteArray old = ReadFile(m_database.BackupPath());
    Grow(20000);
    data->database.Close();
    const QByteArray fresh = ReadFile(m_database.Path());
    const QByteArray sealed = SealedBackupCopy(fresh);
    const QByteArray halfWritten = fresh.left(fresh.size() / 2) + old.mid(fresh.size() / 2);
    struct Case {
        const char* name;
        std::optional<QByteArray> pending; // none: no new copy beside the backup
        QByteArray backup;
        QByteArray expected;
    };
    const Case cases[] = {
        {"killed while writing the new copy", sealed.left(sealed.size() - 10), old, old},
        {"killed with the new copy half written", sealed.left(sealed.size() / 2), old, old},
        {"killed before the copy in place", sealed, old, fresh},
        {"killed while copying in place", sealed, halfWritten, fresh},
        {"killed before the new copy was removed", sealed, fresh, fresh},
        {"an emptied new copy", QByteArray(""), old, old},
        // Sealed, but larger than a copy of the database can be: not read.
        {"a new copy larger than the database", SealedBackupCopy(fresh + QByteArray(4096, 'x')), old, old},
        {"nothing left behind", std::nullopt, old, old},
    };
    const QString pending = PendingBackupPath(m_database.BackupPath());
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteBytes(m_database.BackupPath(), c.backup)) << c.name;
        QFile::remove(pending);
        if (c.pending) {
            ASSERT_TRUE(WriteBytes(pending, *c.pending)) << c.name;
        }
        data->Connect();
        EXPECT_EQ(ReadFile(m_database.BackupPath()), c.expected) << c.name;
        EXPECT_FALSE(QFile::exists(pending)) << c.name;
        data->database.Close();
    }
}

} // namespace
