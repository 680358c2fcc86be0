#pragma once

#include <QString>

// The pieces of the HTML 4.01 page of an exported report. Every text put
// into the page is escaped (& < > everywhere, " in attribute values), so
// names typed by operators or sent by stations never become markup.

QString HtmlEscape(const QString& text);
// Escapes also the double quote, for attribute values.
QString HtmlAttributeEscape(const QString& text);

// Document type, head with title and encoding, body start and the title
// paragraph.
QString HtmlPageHead(const QString& title);
// The filter form: one row per caption and value, read-only inputs named
// user, from and to.
QString HtmlReviewForm(const QString& userCaption, const QString& user, const QString& fromCaption,
                       const QString& from, const QString& toCaption, const QString& to);
QString HtmlTableStart();
QString HtmlSpanHeaderCell(const QString& text, int span);
QString HtmlHeaderCell(const QString& text);
// alignment: "left", "right" or "center".
QString HtmlDataCell(const QString& text, const QString& alignment);
QString HtmlPageEnd();
