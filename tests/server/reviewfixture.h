#pragma once

// A small week of sessions and bills for the review's reports (Monday
// 2024-03-11 to Sunday 2024-03-17), in a database made from the schema
// script.

#include "common/clock.h"
#include "server/core/dm_lumorasrv.h"
#include "tests/support/testdatabase.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

namespace reviewfixture {

inline const QByteArray Password = QByteArrayLiteral("Rv4#kP9!mZ2$wQ7%");

inline timestamp At(int day, int hour, int minute = 0, int second = 0) {
    return lumoraclock::FromDateTime(QDateTime(QDate(2024, 3, day), QTime(hour, minute, second)));
}

inline void AddSession(int tid, const QString& user, const QString& computer, timestamp login,
                       timestamp logout, int duration, double price, double discount, const QString& note,
                       const QString& customer) {
    db::Query q(data->database,
                QStringLiteral("insert into TRANSACTION (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, "
                               "DURATION, PRICE, DISCOUNT, NOTE, BILLNO, CUSTOMERNAME) values "
                               "(:TID, :USERNAME, :COMPUTER, :LOGIN, :LOGOUT, :DURATION, :PRICE, "
                               ":DISCOUNT, :NOTE, 0, :CUSTOMERNAME)"));
    q.BindInt(QStringLiteral("TID"), tid);
    q.BindText(QStringLiteral("USERNAME"), user);
    q.BindText(QStringLiteral("COMPUTER"), computer);
    q.BindDateTime(QStringLiteral("LOGIN"), login);
    q.BindDateTime(QStringLiteral("LOGOUT"), logout);
    q.BindInt(QStringLiteral("DURATION"), duration);
    q.BindDouble(QStringLiteral("PRICE"), price);
    q.BindDouble(QStringLiteral("DISCOUNT"), discount);
    q.BindText(QStringLiteral("NOTE"), note);
    q.BindText(QStringLiteral("CUSTOMERNAME"), customer);
    q.Execute();
}

inline void AddBill(int billNo, const QString& name, const QString& user, timestamp paid) {
    db::Query q(data->database, QStringLiteral("insert into BILL (BILLNO, BILLNAME, USERNAME, PTIME) values "
                                               "(:BILLNO, :BILLNAME, :USERNAME, :PTIME)"));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    q.BindText(QStringLiteral("BILLNAME"), name);
    if (user.isNull())
        q.BindNull(QStringLiteral("USERNAME"));
    else
        q.BindText(QStringLiteral("USERNAME"), user);
    if (paid == 0)
        q.BindNull(QStringLiteral("PTIME"));
    else
        q.BindDateTime(QStringLiteral("PTIME"), paid);
    q.Execute();
}

inline void AddItem(int billNo, const QString& item, int type, int number, double price, int vat = 2) {
    db::Query q(data->database,
                QStringLiteral("insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
                               "values (:BILLNO, :ITEM, :ITEMTYPE, :NUMBER, :PRICE, :VAT)"));
    q.BindInt(QStringLiteral("BILLNO"), billNo);
    q.BindText(QStringLiteral("ITEM"), item);
    q.BindInt(QStringLiteral("ITEMTYPE"), type);
    q.BindInt(QStringLiteral("NUMBER"), number);
    q.BindDouble(QStringLiteral("PRICE"), price);
    q.BindInt(QStringLiteral("VAT"), vat);
    q.Execute();
}

// Sessions: Monday two (anna, 1.00 for 30 min and 2.00 for 91 min),
// Wednesday one logged out at midnight (petr), Saturday one (petr), and one
// the next Monday. Bills: 1 on Monday (anna, goods and computer time), 2 on
// Saturday (petr), 3 on Tuesday without items (anna), an open bill and one
// the next Monday.
inline void Fill() {
    AddSession(1, QStringLiteral("anna"), QStringLiteral("PC01"), At(11, 9), At(11, 9, 30), 1800, 1.0, 0,
               QStringLiteral("first"), QStringLiteral("Zed"));
    AddSession(2, QStringLiteral("anna"), QStringLiteral("PC02"), At(11, 10), At(11, 11, 31), 5460, 2.0, 10,
               QString(), QStringLiteral("Bob"));
    AddSession(3, QStringLiteral("petr"), QStringLiteral("PC<3>"), At(12, 23, 50), At(13, 0), 600, 0.5, 0,
               QStringLiteral("a;b"), QStringLiteral("Amy"));
    AddSession(4, QStringLiteral("petr"), QStringLiteral("PC01"), At(16, 14), At(16, 15), 3600, 1.25, 0,
               QString(), QStringLiteral("Bob"));
    AddSession(5, QStringLiteral("anna"), QStringLiteral("PC01"), At(18, 9), At(18, 10), 3600, 9.0, 0,
               QString(), QString());
    AddBill(1, QStringLiteral("B-1"), QStringLiteral("anna"), At(11, 12));
    AddItem(1, QStringLiteral("Coffee"), 0, 2, 1.5);
    AddItem(1, QStringLiteral("PC01 9:00"), 1, 1, 3.0);
    AddBill(2, QStringLiteral("B<2>"), QStringLiteral("petr"), At(16, 10));
    AddItem(2, QStringLiteral("Coffee"), 0, 1, 1.5);
    AddItem(2, QStringLiteral("Cola"), 0, 3, 1.0, 1);
    AddBill(3, QStringLiteral("B\"3"), QStringLiteral("anna"), At(12, 11));
    AddBill(-1, QStringLiteral("PC05"), QString(), 0);
    AddItem(-1, QStringLiteral("Tea"), 0, 1, 0.8);
    AddBill(4, QStringLiteral("B-4"), QStringLiteral("anna"), At(18, 12));
    AddItem(4, QStringLiteral("Tea"), 0, 1, 0.8);
}

// count short sessions of user "x", logged out one after another from start
// on (about 9 ms apart), in one transaction.
inline void AddManySessions(int count, timestamp start) {
    db::Transaction transaction(data->database);
    db::Query q(
        data->database,
        QStringLiteral("insert into TRANSACTION (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE) "
                       "with recursive n(i) as (select 1 union all select i+1 from n where i<:COUNT) "
                       "select 100+i, 'x', 'PC', :T, :T+i*1e-7, 60, 1 from n"));
    q.BindInt(QStringLiteral("COUNT"), count);
    q.BindDateTime(QStringLiteral("T"), start);
    q.Execute();
    transaction.Commit();
}

// The week: Monday 00:00 to Sunday 00:00.
inline timestamp WeekFrom() {
    return At(11, 0);
}
inline timestamp WeekTo() {
    return At(17, 0);
}

// The week in a database of its own made from the schema script, opened as
// the server's data module, with the server's settings at their defaults and
// the locale English (United States); Close puts the locale back.
class tweekdatabase {
public:
    void Open(const QString& nameTemplate) {
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetServerConfig();
        ASSERT_TRUE(m_database.Create(nameTemplate, Password));
        data = m_database.Data();
        data->Connect();
        Fill();
    }
    void Close() {
        data = nullptr;
        m_database.Remove();
        QLocale::setDefault(m_locale);
    }

private:
    testsupport::TestDatabase m_database;
    QLocale m_locale;
};

} // namespace reviewfixture
