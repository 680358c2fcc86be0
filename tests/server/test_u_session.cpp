#include "server/core/u_session.h"

#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "setup/schema/schema.h"
#include "tests/support/testsupport.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QByteArray Password = QByteArrayLiteral("Hw3!tQ8#kL5@zP1$rN7%cV2^bX6&mJ4*");

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        ResetPriceScheme();
        lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        ComputerList.Clear();
        m_dir = std::make_unique<QTemporaryDir>(testsupport::TempRoot() + QStringLiteral("/session-XXXXXX"));
        ASSERT_TRUE(m_dir->isValid());
        const QString path = m_dir->filePath(QStringLiteral("lumorasrv.cdb"));
        {
            db::Database maker;
            maker.SetFile(path);
            maker.SetPassword(Password);
            maker.CreateEmpty();
            maker.ExecuteScript(DatabaseSchema());
            maker.Close();
        }
        m_data = std::make_unique<Tdata>(path, m_dir->filePath(QStringLiteral("lumorabak.cdb")), Password);
        data = m_data.get();
    }
    void TearDown() override {
        sessionhooks::UpdateBillCards = nullptr;
        sessionhooks::UpdateBillInfo = nullptr;
        ComputerList.Clear();
        data = nullptr;
        m_data.reset();
        m_dir.reset();
        lumoraclock::Release();
        QLocale::setDefault(m_savedLocale);
        ResetServerConfig();
    }
    void AddCard(int cid, int balance) {
        data->Connect();
        data->sql2.SetSql(QStringLiteral("insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE) "
                                         "values (:CID, :CREATED, :DESCRIPTION, :AMOUNT, :BALANCE)"));
        data->sql2.BindInt(QStringLiteral("CID"), cid);
        data->sql2.BindDateTime(QStringLiteral("CREATED"), 45000);
        data->sql2.BindText(QStringLiteral("DESCRIPTION"), QStringLiteral("Hour"));
        data->sql2.BindInt(QStringLiteral("AMOUNT"), 60);
        data->sql2.BindInt(QStringLiteral("BALANCE"), balance);
        data->sql2.Execute();
        data->sql2.Close();
    }
    static std::vector<int32_t> Ids(const tcomputer& computer) {
        std::vector<int32_t> ids;
        for (const tcard& card : computer.Cards)
            ids.push_back(card.CID);
        return ids;
    }

    QLocale m_savedLocale;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Tdata> m_data;
};

TEST_F(SessionTest, LimitText) {
    tcomputer computer(QStringLiteral("PC1"));
    computer.Cards = {tcard{1, {}, 60, 30, 0, 0}, tcard{2, {}, 60, 45, 0, 0}};
    struct {
        tlimittype type;
        money value;
        QString text;
    } const cases[] = {
        {ltNone, 905000, QString()},
        {ltTime, 905000, QStringLiteral("01:30")}, // whole minutes of 90.5
        {ltPrice, 125000, MoneyText(125000)},
        {ltCards, 0, QStringLiteral("01:15")},
        {tlimittype(7), 905000, QString()},
    };
    for (const auto& c : cases) {
        SetLimit(computer, c.type, c.value);
        EXPECT_EQ(LimitText(computer), c.text) << int(c.type);
    }
    computer.Cards.clear();
    EXPECT_EQ(LimitText(computer), QString()) << "cards without balance";
}

TEST_F(SessionTest, RecalcKeepsTheLastStateWithinAPriceLimit) {
    sessionhooks::UpdateBillInfo = [](tcomputer& c) {
        c.Warned = true;
    };
    tcomputer computer(QStringLiteral("PC1"));
    computer.Login = lumoraclock::Now() - 30.0 / 1440;
    computer.LimitT = ltPrice;
    computer.LimitV = 200000; // 20.00
    RecalcComputer(computer);
    EXPECT_EQ(computer.CurrentT, lumoraclock::Now());
    EXPECT_EQ(computer.CurrentP, 300000) << "30 minutes at 60.00 per hour, rounded to 0.50";
    EXPECT_TRUE(computer.Warned) << "the bill window is refreshed";
    const timestamp within = computer.CurrentT;
    computer.CurrentP = 150000; // the previous recalculation was within the limit
    computer.CurrentT = within - 1.0 / 1440;
    RecalcComputer(computer);
    EXPECT_EQ(computer.LastP, 150000);
    EXPECT_EQ(computer.LastT, within - 1.0 / 1440);
    lumoraclock::Advance(60000);
    RecalcComputer(computer); // the previous price (30.00) is over the limit: no copy
    EXPECT_EQ(computer.LastP, 150000);
    computer.Logout = lumoraclock::Now();
    lumoraclock::Advance(600000);
    RecalcComputer(computer);
    EXPECT_EQ(computer.CurrentT, computer.Logout) << "an ended session is priced up to its end";
}

TEST_F(SessionTest, SetCardsKeepsValidUnheldCardsInOrder) {
    for (const auto& [cid, balance] : {std::pair{1, 30}, {2, 0}, {4, 45}, {5, 10}})
        AddCard(cid, balance);
    int refreshed = 0;
    static int* counter = nullptr;
    counter = &refreshed;
    sessionhooks::UpdateBillCards = [](tcomputer&) {
        ++*counter;
    };
    tcomputer* other = RegisterComputer(nullptr, QStringLiteral("PC2"), QString());
    SetCards(*other, {4});
    tcomputer* computer = RegisterComputer(nullptr, QStringLiteral("PC1"), QString());
    SetCards(*computer, {5, 4, 0, -1, 1, 5, 2, 3});
    EXPECT_EQ(Ids(*computer), (std::vector<int32_t>{5, 1}));
    EXPECT_EQ(computer->Cards[1].Balance, 30);
    EXPECT_EQ(computer->Cards[1].Amount, 60);
    EXPECT_EQ(Ids(*other), (std::vector<int32_t>{4}));
    SetCards(*computer, {5, 1}); // unchanged: its own cards stay
    EXPECT_EQ(Ids(*computer), (std::vector<int32_t>{5, 1}));
    SetCards(*computer, {});
    EXPECT_TRUE(computer->Cards.empty());
    EXPECT_EQ(refreshed, 6) << "both registrations and every call refresh the bill's cards";
}

} // namespace
