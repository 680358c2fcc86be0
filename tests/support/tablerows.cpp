/*
 * Helpers that turn database values into comparable text and run SQL against the test database,
 * each calling data->Connect() first. Row joins the cell texts with '|' and shows an invalid or
 * null cell as "NULL", so Row({1, QVariant()}) gives "1|NULL".
 */
#include "tests/support/tablerows.h"

#include "tests/support/crashimages.h"

#include "platform/database/database.h"
#include "server/core/dm_lumorasrv.h"

namespace testsupport {

QString CellText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 17);
    return value.toString();
}

QString Row(std::initializer_list<QVariant> cells) {
    QStringList texts;
    for (const QVariant& cell : cells)
        texts << CellText(cell);
    return texts.join(QLatin1Char('|'));
}

QVariant MoneyCell(money value) {
    return MoneyToDouble(value);
}

tdump DumpAll() {
    data->Connect();
    return DumpAll(data->database);
}

std::optional<tstoredstate> StoredComputerState(const QString& name) {
    data->Connect();
    db::Query q(data->database, QStringLiteral("select CSTATE from COMPUTER where CNAME=:CNAME"));
    q.BindText(QStringLiteral("CNAME"), name);
    q.Open();
    // Returns nullopt when no COMPUTER row has that name.
    if (q.Eof())
        return std::nullopt;
    return ReadComputerState(q.Text(QStringLiteral("CSTATE")));
}

void ExecSql(const QString& statement) {
    data->Connect();
    db::Query q(data->database, statement);
    q.Execute();
}

void InjectFault(const QString& when) {
    // The when argument supplies the trigger's timing and event, for example "before insert on
    // COMPUTER". The trigger is always named FAULT, so a second call fails until RemoveFault drops
    // the first one.
    ExecSql(QStringLiteral("create trigger FAULT ") + when +
            QStringLiteral(" begin select raise(abort, 'injected fault'); end"));
}

void RemoveFault() {
    // "if exists" makes this harmless when no fault is set.
    ExecSql(QStringLiteral("drop trigger if exists FAULT"));
}

} // namespace testsupport
