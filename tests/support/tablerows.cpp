#include "tests/support/tablerows.h"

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
    tdump dump;
    for (const QString& table : data->database.TableNames()) {
        db::Query q(data->database, QStringLiteral("select * from \"") + table + QLatin1Char('"'));
        QStringList rows;
        for (q.Open(); !q.Eof(); q.Next()) {
            QStringList cells;
            for (const QString& field : q.FieldNames())
                cells << CellText(q.Value(field));
            rows << cells.join(QLatin1Char('|'));
        }
        rows.sort();
        dump[table.toUpper()] = rows;
    }
    return dump;
}

void ExecSql(const QString& statement) {
    data->Connect();
    db::Query q(data->database, statement);
    q.Execute();
}

void InjectFault(const QString& when) {
    ExecSql(QStringLiteral("create trigger FAULT ") + when +
            QStringLiteral(" begin select raise(abort, 'injected fault'); end"));
}

void RemoveFault() {
    ExecSql(QStringLiteral("drop trigger if exists FAULT"));
}

} // namespace testsupport
