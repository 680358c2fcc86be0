#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The translation sources of the language modules (translations/*.ts): which
// source files hold the texts of each program, the lupdate pass that brings
// the .ts files in line with the code, and a reader for checking them.

namespace translations {

// The programs with language modules, and the languages of their sources
// ("cs", "en": translations/lumorasrv_cs.ts, translations/lumorasrv_en.ts).
QStringList Programs();
QStringList Languages();

// The source files (relative to the source root, sorted) whose texts a
// program shows: its own folder, the shared common/ and platform/ folders,
// and for the installer the station units it includes.
QStringList ProgramSources(const QString& sourceDir, const QString& program);

// Brings every .ts file in tsDir in line with the code under sourceDir by
// running lupdate (no source locations, vanished texts dropped) and marks
// every English text as translated by itself. The file of a program and
// language that does not exist yet is made. lupdate's own output goes to
// *log. False when lupdate could not be run or failed.
bool UpdateTranslations(const QString& sourceDir, const QString& tsDir, const QString& lupdate, QString* log);

// The texts a unit passes to a helper of its own that translates in a fixed
// context, "QString Tr(const char* text) { return
// QCoreApplication::translate("unit", text); }" (or Class::tr(text)): lupdate
// cannot see them, so each call with a literal becomes a line
// QT_TRANSLATE_NOOP("unit", "text") that it can. Empty without such helpers.
QString HelperTexts(const QString& code);

// The .ts text with every message translated by its own source text and
// none left unfinished (the English modules).
QString FillWithSource(const QString& tsText);

struct tsmessage {
    QString context;
    QString source;
    QString comment;          // the disambiguation
    QStringList translations; // one, or one per plural form
    QString type;             // "", "unfinished", "vanished", "obsolete"
};

// The messages of a .ts file; false when it cannot be read or parsed.
bool ReadTs(const QString& fileName, QList<tsmessage>& messages, QString* error);

// The placeholders of a text as they must reappear in a translation: the
// numbered ones (%1, %L2, %n) sorted, since a translation may reorder them,
// followed by the ordered ones (%s, %d), which are filled in their order.
QStringList Placeholders(const QString& text);

// What is wrong with the messages of one .ts file, one line each: a text
// without a finished translation (unfinished, vanished or empty), a
// translation whose placeholders differ from its source's, and for English
// (sameAsSource) a translation other than the source text.
QStringList CheckMessages(const QList<tsmessage>& messages, bool sameAsSource);

} // namespace translations
