/*
 * Builds an exported report's HTML page from string pieces that a caller joins in order: head,
 * filter form, table start, header and data cells, page end. Every cell shares one inline border
 * style. Caption and cell text pass through HtmlEscape, and form values pass through
 * HtmlAttributeEscape.
 */
#include "server/admin/f_html.h"

namespace {

const QString CellStyle = QStringLiteral("border: 1px solid black");

// Gives one caption cell and one read-only input cell, without the enclosing row. The name is
// inserted unescaped and is only given constants here.
QString FormRow(const QString& caption, const QString& name, const QString& value) {
    return QStringLiteral("<td><b>") + HtmlEscape(caption) + QStringLiteral("</b></td>") +
           QStringLiteral("<td><input name=\"") + name + QStringLiteral("\" type=\"text\" value=\"") +
           HtmlAttributeEscape(value) + QLatin1Char('"') + QStringLiteral(" readonly") +
           QStringLiteral("></td>");
}

} // namespace

// The double quote is left as it is, so this suits element content only. An empty text gives an
// empty result.
QString HtmlEscape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

// The ampersand is escaped first inside HtmlEscape, so the "&quot;" added here is not escaped a
// second time.
QString HtmlAttributeEscape(const QString& text) {
    QString out = HtmlEscape(text);
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

QString HtmlPageHead(const QString& title) {
    return QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                          "\"http://www.w3.org/TR/html4/strict.dtd\">") +
           QStringLiteral("<html><head><title>") + HtmlEscape(title) + QStringLiteral("</title>") +
           QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">") +
           QStringLiteral("<meta http-equiv=\"Content-Style-Type\" content=\"text/css\">") +
           QStringLiteral("</head><body style=\"font: 10pt Verdana, sans-serif; background-color: white; "
                          "color: black\">") +
           QStringLiteral("<p style=\"font: bold 16pt Arial, sans-serif\">") + HtmlEscape(title) +
           QStringLiteral("</p>");
}

QString HtmlReviewForm(const QString& userCaption, const QString& user, const QString& fromCaption,
                       const QString& from, const QString& toCaption, const QString& to) {
    return QStringLiteral("<form action=\"review\"><table style=\"font: 10pt Verdana, sans-serif\" "
                          "border=\"0\" cellpadding=\"2\" cellspacing=\"0\"><tr>") +
           FormRow(userCaption, QStringLiteral("user"), user) + QStringLiteral("</tr><tr>") +
           FormRow(fromCaption, QStringLiteral("from"), from) + QStringLiteral("</tr><tr>") +
           FormRow(toCaption, QStringLiteral("to"), to) + QStringLiteral("</tr></table></form>");
}

// Leaves the first row open. The caller adds cells and closes that row and the table.
QString HtmlTableStart() {
    return QStringLiteral("<table style=\"border-collapse: collapse; font: 10pt Verdana, sans-serif\" "
                          "cellpadding=\"2\" cellspacing=\"0\"><tr>");
}

// A span below 2 falls back to a plain header cell, so no colspan of 1, 0 or less is written. For
// example, span 3 gives colspan="3".
QString HtmlSpanHeaderCell(const QString& text, int span) {
    if (span < 2)
        return HtmlHeaderCell(text);
    return QStringLiteral("<th style=\"") + CellStyle + QStringLiteral("\" colspan=\"") +
           QString::number(span) + QStringLiteral("\">") + HtmlEscape(text) + QStringLiteral("</th>");
}

QString HtmlHeaderCell(const QString& text) {
    return QStringLiteral("<th style=\"") + CellStyle + QStringLiteral("\">") + HtmlEscape(text) +
           QStringLiteral("</th>");
}

// The alignment is inserted without escaping.
QString HtmlDataCell(const QString& text, const QString& alignment) {
    return QStringLiteral("<td style=\"") + CellStyle + QStringLiteral("\" align=\"") + alignment +
           QStringLiteral("\">") + HtmlEscape(text) + QStringLiteral("</td>");
}

QString HtmlPageEnd() {
    return QStringLiteral("</body></html>");
}
