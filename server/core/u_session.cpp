#include "server/core/u_session.h"

#include "common/clock.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_computerlist.h"
#include "server/core/u_messages.h"
#include "server/core/u_price.h"
#include "server/core/u_stationlink.h"

#include <algorithm>

namespace sessionhooks {
void (*UpdateBillInfo)(tcomputer& computer) = nullptr;
void (*UpdateBillCards)(tcomputer& computer) = nullptr;
} // namespace sessionhooks

namespace {

// Runs its action when the scope ends, also on an exception.
template <class F> class tfinally {
public:
    explicit tfinally(F action)
        : m_action(std::move(action)) {}
    ~tfinally() { m_action(); }
    tfinally(const tfinally&) = delete;
    tfinally& operator=(const tfinally&) = delete;

private:
    F m_action;
};

bool HeldByAnother(const tcomputer& computer, int32_t cid) {
    for (const tcomputer* other : ComputerList) {
        if (other == &computer)
            continue;
        for (const tcard& card : other->Cards)
            if (card.CID == cid)
                return true;
    }
    return false;
}

} // namespace

void RecalcComputer(tcomputer& computer) {
    tfinally refreshBill([&computer] {
        if (sessionhooks::UpdateBillInfo)
            sessionhooks::UpdateBillInfo(computer);
    });
    if (!(computer.LimitT == ltPrice && computer.LimitV < computer.CurrentP)) {
        computer.LastT = computer.CurrentT;
        computer.LastP = computer.CurrentP;
    }
    computer.CurrentT = IsInSession(computer) ? lumoraclock::Now() : computer.Logout;
    computer.CurrentP = SessionPrice(computer);
}

void PushSessionInfo(tcomputer& computer) {
    SendCommand(computer, QStringLiteral("TIME"), DurationText(computer.CurrentT, computer.Login));
    SendCommand(computer, QStringLiteral("PRICE"), MoneyText(computer.CurrentP));
    SendCommand(computer, QStringLiteral("LIMIT"), LimitText(computer));
}

void SetLimit(tcomputer& computer, tlimittype limitType, money limitValue) {
    computer.LimitT = limitType;
    computer.LimitV = limitValue;
}

void SetCards(tcomputer& computer, const std::vector<int32_t>& cardNumbers) {
    tcards accepted;
    accepted.reserve(cardNumbers.size());
    db::Query* sql = nullptr; // opened at the first card looked up
    tfinally closeQuery([&sql] {
        if (sql)
            sql->Close();
    });
    for (const int32_t cid : cardNumbers) {
        if (cid <= 0 || HeldByAnother(computer, cid))
            continue;
        if (std::any_of(accepted.begin(), accepted.end(),
                        [cid](const tcard& card) { return card.CID == cid; }))
            continue;
        if (!sql) {
            data->Connect();
            sql = &data->sql;
        }
        sql->SetSql(QStringLiteral("select DESCRIPTION, AMOUNT, BALANCE from CARD where CID=:CID"));
        sql->BindInt(QStringLiteral("CID"), cid);
        sql->Open();
        if (!sql->Eof() && sql->Int(QStringLiteral("BALANCE")) > 0) {
            tcard card;
            card.CID = cid;
            card.Amount = int32_t(sql->Int(QStringLiteral("AMOUNT")));
            card.Balance = int32_t(sql->Int(QStringLiteral("BALANCE")));
            accepted.push_back(card);
        }
    }
    computer.Cards = std::move(accepted);
    if (sessionhooks::UpdateBillCards)
        sessionhooks::UpdateBillCards(computer);
}

QString LimitText(const tcomputer& computer) {
    switch (computer.LimitT) {
    case ltTime:
        return MinutesText(computer.LimitV / MoneyOne);
    case ltPrice:
        return MoneyText(computer.LimitV);
    case ltCards: {
        const int32_t balance = CardsBalance(computer);
        return balance > 0 ? MinutesText(balance) : QString();
    }
    default:
        return QString();
    }
}
