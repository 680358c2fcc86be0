#pragma once

// The fixture of the billing windows' tests: a database file made from the
// schema script, the built-in settings and prices, en_US formats, the clock
// fixed at 2024-03-15 12:00, no computers, bills or card types, and the
// bill-name prompt answered from a queue.
#include "common/clock.h"
#include "common/messagebox.h"
#include "server/billing/f_bill.h"
#include "server/billing/f_cards.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_console.h"
#include "server/core/u_price.h"
#include "server/core/u_session.h"
#include "tests/support/testdatabase.h"

#include <QCoreApplication>
#include <QLocale>
#include <deque>
#include <gtest/gtest.h>
#include <optional>

class BillingTest : public ::testing::Test {
protected:
    // Answers of the bill-name prompt, in order: a name (OK) or nothing
    // (Cancel); Cancel when none is left.
    static inline std::deque<std::optional<QString>> NameAnswers;
    // The text each prompt started with.
    static inline QStringList NameDefaults;

    // Tests of one program share a database pattern; the clock starts at
    // noon.
    void SetUp() override {
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        ResetPriceScheme();
        lumoraclock::SetFixed(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
        ComputerList.Clear();
        CardTypeList.clear();
        msgbox::TakeShown();
        NameAnswers.clear();
        NameDefaults.clear();
        billhooks::InputBillName = [](const QString& caption, QString& value) {
            EXPECT_EQ(caption, QStringLiteral("Enter bill name"));
            NameDefaults << value;
            if (NameAnswers.empty())
                return false;
            const std::optional<QString> answer = NameAnswers.front();
            NameAnswers.pop_front();
            if (answer)
                value = *answer;
            return answer.has_value();
        };
        ASSERT_TRUE(
            m_database.Create(QStringLiteral("billing-XXXXXX"), QByteArrayLiteral("b1ll1ng-Test#Key-8Rw3")));
        data = m_database.Data();
        data->Connect();
    }
    void TearDown() override {
        // Windows go before the computers they point at.
        BillList.Clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ComputerList.Clear();
        CardTypeList.clear();
        consolehooks::ExecuteComputerDialog = nullptr;
        sessionhooks::UpdateBillCards = nullptr;
        sessionhooks::UpdateBillInfo = nullptr;
        sessionhooks::NewBill = nullptr;
        sessionhooks::ShowBill = nullptr;
        billhooks::InputBillName = nullptr;
        data = nullptr;
        m_database.Remove();
        lumoraclock::Release();
        QLocale::setDefault(m_savedLocale);
        ResetServerConfig();
        msgbox::TakeShown();
    }

    QLocale m_savedLocale;
    testsupport::TestDatabase m_database;
};
