/*
 * Reads a small CREATE TABLE dialect into table definitions and writes those definitions back,
 * either as script text or as SQLite DDL. ParseScript runs ScriptParser, a recursive descent
 * parser that looks one token ahead and throws Error naming what it expected and the token it
 * found. FormatDefinition writes the script layout and puts names in apostrophes where ScriptName
 * requires it. SqliteDdl quotes each identifier with Quote, turns the keys into indexes and the
 * ranges into named checks.
 */
#include "platform/database/schemascript.h"

#include "platform/database/database.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace db {

namespace {

// Names the definition export writes in apostrophes besides those with a
// blank or a hyphen: the reserved words of SQL-92.
const QSet<QString>& ReservedWords() {
    // The set is a function-local static: it is built once, on the first call, and the language
    // runs that initialisation only once, even across threads.
    static const QSet<QString> words = [] {
        const QString list = QStringLiteral(
            "ABSOLUTE ACTION ADD ALL ALLOCATE ALTER AND ANY ARE AS ASC ASSERTION AT AUTHORIZATION AVG "
            "BEGIN BETWEEN BIT BIT_LENGTH BOTH BY CASCADE CASCADED CASE CAST CATALOG CHAR CHARACTER "
            "CHAR_LENGTH CHARACTER_LENGTH CHECK CLOSE COALESCE COLLATE COLLATION COLUMN COMMIT CONNECT "
            "CONNECTION CONSTRAINT CONSTRAINTS CONTINUE CONVERT CORRESPONDING COUNT CREATE CROSS "
            "CURRENT CURRENT_DATE CURRENT_TIME CURRENT_TIMESTAMP CURRENT_USER CURSOR DATE DAY "
            "DEALLOCATE DEC DECIMAL DECLARE DEFAULT DEFERRABLE DEFERRED DELETE DESC DESCRIBE "
            "DESCRIPTOR DIAGNOSTICS DISCONNECT DISTINCT DOMAIN DOUBLE DROP ELSE END END-EXEC ESCAPE "
            "EXCEPT EXCEPTION EXEC EXECUTE EXISTS EXTERNAL EXTRACT FALSE FETCH FIRST FLOAT FOR FOREIGN "
            "FOUND FROM FULL GET GLOBAL GO GOTO GRANT GROUP HAVING HOUR IDENTITY IMMEDIATE IN "
            "INDICATOR INITIALLY INNER INPUT INSENSITIVE INSERT INT INTEGER INTERSECT INTERVAL INTO IS "
            "ISOLATION JOIN KEY LANGUAGE LAST LEADING LEFT LEVEL LIKE LOCAL LOWER MATCH MAX MIN MINUTE "
            "MODULE MONTH NAMES NATIONAL NATURAL NCHAR NEXT NO NOT NULL NULLIF NUMERIC OCTET_LENGTH OF "
            "ON ONLY OPEN OPTION OR ORDER OUTER OUTPUT OVERLAPS PAD PARTIAL POSITION PRECISION PREPARE "
            "PRESERVE PRIMARY PRIOR PRIVILEGES PROCEDURE PUBLIC READ REAL REFERENCES RELATIVE RESTRICT "
            "REVOKE RIGHT ROLLBACK ROWS SCHEMA SCROLL SECOND SECTION SELECT SESSION SESSION_USER SET "
            "SIZE SMALLINT SOME SPACE SQL SQLCODE SQLERROR SQLSTATE SUBSTRING SUM SYSTEM_USER TABLE "
            "TEMPORARY THEN TIME TIMESTAMP TIMEZONE_HOUR TIMEZONE_MINUTE TO TRAILING TRANSACTION "
            "TRANSLATE TRANSLATION TRIM TRUE UNION UNIQUE UNKNOWN UPDATE UPPER USAGE USER USING VALUE "
            "VALUES VARCHAR VARYING VIEW WHEN WHENEVER WHERE WITH WORK WRITE YEAR ZONE");
        const QStringList split = list.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return QSet<QString>(split.begin(), split.end());
    }();
    return words;
}

QString ScriptName(const QString& name) {
    // The lookup upper-cases the name, so order, Order and ORDER are all quoted. Example: order
    // becomes 'order', my col becomes 'my col', and price stays price.
    if (ReservedWords().contains(name.toUpper()) || name.contains(QLatin1Char(' ')) ||
        name.contains(QLatin1Char('-')))
        return QLatin1Char('\'') + name + QLatin1Char('\'');
    return name;
}

// Reads the dialect's CREATE TABLE statements:
//   CREATE TABLE name ( column {, column} {, key} ) ;
//   column: name type[(n)] [DEFAULT v] [NOT NULL] [MINVALUE v] [MAXVALUE v]
//   key:    PRIMARY KEY name (names) | INDEX name (names)
// A name stands bare or in apostrophes (or double quotes); keywords are
// bare words in any case; values are numbers.
class ScriptParser {
public:
    explicit ScriptParser(const QString& text)
        : m_text(text) {}

    QVector<TableDef> Parse() {
        QVector<TableDef> tables;
        // Table returns with its closing ";" (or End) as the current token, and the loop's Next
        // steps over it; a stray ";" between statements is skipped.
        for (Next(); m_kind != End; Next()) {
            if (m_kind == Punct && m_token == QLatin1String(";"))
                continue;
            tables << Table();
        }
        return tables;
    }

private:
    // End comes after the text; Word is a bare word or a signed number; Quoted is a name between
    // apostrophes or double quotes; Punct is any other single character.
    enum Kind { End, Word, Quoted, Punct };

    [[noreturn]] void Fail(const QString& what) const {
        const QString near =
            m_kind == End ? QStringLiteral("the end") : QLatin1Char('"') + m_token + QLatin1Char('"');
        // Example message: Schema script: "(" expected near "foo".
        throw Error(QStringLiteral("Schema script: %1 expected near %2").arg(what, near));
    }

    static bool IsWordChar(QChar c) {
        // The dot is a word character, so a number such as 3.5 reads as one token.
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') ||
               c == QLatin1Char('.');
    }

    void Next() {
        const qsizetype n = m_text.size();
        // Every character up to code 32 counts as blank, control characters included.
        while (m_pos < n && m_text.at(m_pos).unicode() <= 32)
            ++m_pos;
        m_token.clear();
        if (m_pos >= n) {
            m_kind = End;
            return;
        }
        const QChar c = m_text.at(m_pos);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quoted name runs to the next instance of the same quote character; there is no
            // escape, so such a name cannot contain its own quote.
            const qsizetype close = m_text.indexOf(c, m_pos + 1);
            if (close < 0)
                throw Error(QStringLiteral("Schema script: unterminated name"));
            m_token = m_text.mid(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
            m_kind = Quoted;
            return;
        }
        // A sign starts a word only before a digit or a dot, so -5 and +.5 are single tokens while
        // a lone hyphen is Punct. Example: MINVALUE -10 gives the Word "-10".
        const bool sign = (c == QLatin1Char('-') || c == QLatin1Char('+')) && m_pos + 1 < n &&
                          (m_text.at(m_pos + 1).isDigit() || m_text.at(m_pos + 1) == QLatin1Char('.'));
        if (IsWordChar(c) || sign) {
            qsizetype end = m_pos + 1;
            while (end < n && IsWordChar(m_text.at(end)))
                ++end;
            m_token = m_text.mid(m_pos, end - m_pos);
            m_pos = end;
            m_kind = Word;
            return;
        }
        // Any other character becomes a one-character Punct token, such as "(", "," or ";".
        m_token = QString(c);
        ++m_pos;
        m_kind = Punct;
    }

    bool IsKeyword(const char* word) const {
        // Keywords match regardless of case and only as bare words, so a quoted 'CREATE' is read
        // as a name.
        return m_kind == Word && m_token.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool IsPunct(char p) const { return m_kind == Punct && m_token == QLatin1Char(p); }

    void Expect(const char* word) {
        if (!IsKeyword(word))
            Fail(QString::fromLatin1(word));
        Next();
    }
    void ExpectPunct(char p) {
        if (!IsPunct(p))
            Fail(QLatin1Char('"') + QLatin1Char(p) + QLatin1Char('"'));
        Next();
    }

    QString Name() {
        // Any bare word, a number included, is accepted as a name. An empty quoted name such as ''
        // is refused, and so is a name holding a double quote.
        if ((m_kind != Word && m_kind != Quoted) || m_token.isEmpty() || m_token.contains(QLatin1Char('"')))
            Fail(QStringLiteral("a name"));
        const QString name = m_token;
        Next();
        return name;
    }

    QString Number() {
        // Accepts an optional sign and digits with an optional decimal point, such as 10, -3. or
        // +.5, but not 1e5. The value is kept as text.
        static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
        if (m_kind != Word || !number.match(m_token).hasMatch())
            Fail(QStringLiteral("a number"));
        const QString value = m_token;
        Next();
        return value;
    }

    QStringList NameList(const TableDef& table) {
        ExpectPunct('(');
        QStringList names;
        for (;;) {
            const QString name = Name();
            const auto column =
                std::find_if(table.columns.begin(), table.columns.end(), [&](const ColumnDef& c) {
                    return c.name.compare(name, Qt::CaseInsensitive) == 0;
                });
            if (column == table.columns.end())
                throw Error(
                    QStringLiteral("Schema script: unknown column %1 in a key of %2").arg(name, table.name));
            names << column->name;
            if (IsPunct(')'))
                break;
            ExpectPunct(',');
        }
        // Steps over the closing ")" that ended the loop.
        Next();
        return names;
    }

    ColumnDef Column() {
        ColumnDef column;
        column.name = Name();
        // The type is any bare word, taken as written. An optional length made of digits is
        // appended to it, so VARCHAR ( 20 ) becomes VARCHAR(20).
        if (m_kind != Word)
            Fail(QStringLiteral("a type"));
        column.type = m_token;
        Next();
        if (IsPunct('(')) {
            Next();
            static const QRegularExpression digits(QStringLiteral("^\\d+$"));
            if (m_kind != Word || !digits.match(m_token).hasMatch())
                Fail(QStringLiteral("a length"));
            column.type += QLatin1Char('(') + m_token + QLatin1Char(')');
            Next();
            ExpectPunct(')');
        }
        bool seenDefault = false;
        // Options come in any order, each at most once. A repeated option ends the column, so the
        // caller's "," or ")" check fails on it. Example: DEFAULT 1 DEFAULT 2 fails with ")"
        // expected near "DEFAULT".
        for (;;) {
            if (IsKeyword("DEFAULT") && !seenDefault) {
                Next();
                column.defaultValue = Number();
                seenDefault = true;
            } else if (IsKeyword("NOT") && !column.notNull) {
                Next();
                Expect("NULL");
                column.notNull = true;
            } else if (IsKeyword("MINVALUE") && column.minValue.isEmpty()) {
                Next();
                column.minValue = Number();
            } else if (IsKeyword("MAXVALUE") && column.maxValue.isEmpty()) {
                Next();
                column.maxValue = Number();
            } else {
                return column;
            }
        }
    }

    TableDef Table() {
        TableDef table;
        Expect("CREATE");
        Expect("TABLE");
        table.name = Name();
        ExpectPunct('(');
        for (;;) {
            if (IsKeyword("PRIMARY")) {
                Next();
                Expect("KEY");
                // Only one primary key is allowed per table.
                if (std::any_of(table.keys.begin(), table.keys.end(),
                                [](const KeyDef& k) { return k.primary; }))
                    throw Error(QStringLiteral("Schema script: a second primary key in %1").arg(table.name));
                // The key's name follows the keyword, and its column list follows the name.
                KeyDef key{true, Name(), {}};
                key.columns = NameList(table);
                table.keys << key;
            } else if (IsKeyword("INDEX")) {
                Next();
                KeyDef key{false, Name(), {}};
                key.columns = NameList(table);
                table.keys << key;
            } else {
                // Keys must follow all columns: a column after a key fails with "a key expected".
                if (!table.keys.isEmpty())
                    Fail(QStringLiteral("a key"));
                table.columns << Column();
            }
            if (IsPunct(')'))
                break;
            ExpectPunct(',');
        }
        // Steps over the table's closing ")".
        Next();
        if (table.columns.isEmpty())
            throw Error(QStringLiteral("Schema script: table %1 has no columns").arg(table.name));
        // The statement must end with ";" or at the end of the text.
        if (m_kind != End && !IsPunct(';'))
            Fail(QStringLiteral("\";\""));
        return table;
    }

    // This is a reference, so the parser must not outlive the text; ParseScript keeps the text
    // alive for the whole parse.
    const QString& m_text;
    qsizetype m_pos = 0;
    Kind m_kind = End;
    QString m_token;
};

} // namespace

QString Quote(const QString& identifier) {
    QString text = identifier;
    // Each double quote is doubled and the whole is wrapped in double quotes. Example: a"b becomes
    // "a""b".
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QVector<TableDef> ParseScript(const QString& text) {
    return ScriptParser(text).Parse();
}

// The text form of a definition: the script's own layout, CR LF line ends,
// one empty line after the statement.
QString FormatDefinition(const TableDef& table) {
    const QString crlf = QStringLiteral("\r\n");
    QStringList columns;
    for (const ColumnDef& column : table.columns) {
        QString line = QStringLiteral("  ") + ScriptName(column.name);
        if (!column.type.isEmpty())
            line += QLatin1Char(' ') + column.type;
        if (!column.defaultValue.isEmpty())
            line += QStringLiteral(" DEFAULT ") + column.defaultValue;
        if (column.notNull)
            line += QStringLiteral(" NOT NULL");
        if (!column.minValue.isEmpty())
            line += QStringLiteral(" MINVALUE ") + column.minValue;
        if (!column.maxValue.isEmpty())
            line += QStringLiteral(" MAXVALUE ") + column.maxValue;
        columns << line;
    }
    QStringList keys;
    for (const KeyDef& key : table.keys) {
        QStringList names;
        for (const QString& name : key.columns)
            names << ScriptName(name);
        // Example: a primary key pk over Id and Name gives "  PRIMARY KEY pk (Id, Name)".
        keys << (key.primary ? QStringLiteral("  PRIMARY KEY ") : QStringLiteral("  INDEX ")) + key.name +
                    QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    QString text = QStringLiteral("CREATE TABLE ") + ScriptName(table.name) + QStringLiteral(" (") + crlf;
    // Columns are joined by a comma and CR LF, so the last column has no comma unless keys follow,
    // which the next line adds.
    text += columns.join(QLatin1Char(',') + crlf);
    if (!keys.isEmpty())
        text += QStringLiteral(", ") + crlf + keys.join(QStringLiteral(", ") + crlf);
    // The statement closes with CR LF, ");", CR LF, and then one more CR LF for the empty line.
    return text + crlf + QStringLiteral(");") + crlf + crlf;
}

// SQLite DDL for a definition. No SQLite PRIMARY KEY: on an INTEGER column it
// would become the rowid and let NOT NULL pass. The keys are unique indexes,
// the indexes plain ones, both named "<table>.<name>" because SQLite's index
// names are global. A range is a named check whose name keeps the literal,
// so that the export can read it back.
QStringList SqliteDdl(const TableDef& table) {
    QStringList parts;
    for (const ColumnDef& column : table.columns) {
        // Column names are always double-quoted here, unlike in the script form.
        QString part = Quote(column.name) + QLatin1Char(' ') + column.type;
        if (!column.defaultValue.isEmpty())
            part += QStringLiteral(" DEFAULT ") + column.defaultValue;
        if (column.notNull)
            part += QStringLiteral(" NOT NULL");
        parts << part;
    }
    for (const ColumnDef& column : table.columns) {
        // Example: a column Age with MINVALUE 0 gives CONSTRAINT "Age MINVALUE 0" CHECK ("Age" >=
        // 0).
        if (!column.minValue.isEmpty())
            parts << QStringLiteral("CONSTRAINT ") +
                         Quote(column.name + QStringLiteral(" MINVALUE ") + column.minValue) +
                         QStringLiteral(" CHECK (") + Quote(column.name) + QStringLiteral(" >= ") +
                         column.minValue + QLatin1Char(')');
        if (!column.maxValue.isEmpty())
            parts << QStringLiteral("CONSTRAINT ") +
                         Quote(column.name + QStringLiteral(" MAXVALUE ") + column.maxValue) +
                         QStringLiteral(" CHECK (") + Quote(column.name) + QStringLiteral(" <= ") +
                         column.maxValue + QLatin1Char(')');
    }
    QStringList ddl;
    // The checks are placed after all column definitions, because SQLite requires table
    // constraints to follow the columns.
    ddl << QStringLiteral("CREATE TABLE ") + Quote(table.name) + QStringLiteral(" (") +
               parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    for (const KeyDef& key : table.keys) {
        QStringList names;
        for (const QString& name : key.columns)
            names << Quote(name);
        // Example: an index byName on table People gives CREATE INDEX "People.byName" ON "People"
        // ("Name").
        ddl << (key.primary ? QStringLiteral("CREATE UNIQUE INDEX ") : QStringLiteral("CREATE INDEX ")) +
                   Quote(table.name + QLatin1Char('.') + key.name) + QStringLiteral(" ON ") +
                   Quote(table.name) + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                   QLatin1Char(')');
    }
    // The CREATE TABLE comes first, so each index's table exists when the statements are run in
    // order.
    return ddl;
}

} // namespace db
