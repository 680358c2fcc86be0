/*
 * Finds, for each program, the code files whose texts it shows, runs lupdate over them to bring
 * its .ts files in line with the code, and reads and checks those files. ProgramSources picks the
 * files: the program's own folder, the shared folders and, for setup, the client units it reaches
 * by includes. HelperTexts turns calls of a unit's own translating helper into QT_TRANSLATE_NOOP
 * lines, which go into a generated file that lupdate also reads. After each lupdate run,
 * FillWithSource makes every English text its own source. ReadTs parses a .ts file into tsmessage
 * records, and CheckMessages reports unfinished translations and changed placeholders.
 */
#include "tools/u_translations.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace translations {

namespace {

// The folders whose texts every program shows.
const QStringList sharedFolders = {QStringLiteral("common"), QStringLiteral("platform")};

// Any name other than lumorasrv or lumora, setup included, maps to the setup folder.
QString OwnFolder(const QString& program) {
    if (program == QLatin1String("lumorasrv"))
        return QStringLiteral("server");
    if (program == QLatin1String("lumora"))
        return QStringLiteral("client");
    return QStringLiteral("setup");
}

// Only .cpp and .h files count, so other files in the folders, such as SQL scripts, never reach
// lupdate.
bool IsCode(const QString& name) {
    return name.endsWith(QLatin1String(".cpp")) || name.endsWith(QLatin1String(".h"));
}

// Every code file below the folder, relative to the source root.
QStringList CodeFiles(const QDir& root, const QString& folder) {
    // A missing folder yields no files. Paths are made relative to the root so they compare with
    // include paths, which are written from the source root.
    QStringList files;
    QDirIterator it(root.filePath(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (IsCode(path))
            files << root.relativeFilePath(path);
    }
    return files;
}

QByteArray ReadAll(const QString& fileName) {
    QFile file(fileName);
    // An unreadable file reads as empty, so it adds no includes or texts instead of failing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The units of the folder that the files include, and those they include in
// turn: a header and the source of the same name.
QStringList IncludedUnits(const QDir& root, const QStringList& files, const QString& folder) {
    // Only quoted includes match; angle-bracket includes never point into the folder.
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QSet<QString> found;
    // Works through a list of files still to read. Each unit found is queued once, so includes are
    // followed through any depth and a cycle still ends. The starting files appear in the result
    // only if some file includes them.
    QStringList pending = files;
    while (!pending.isEmpty()) {
        const QString file = pending.takeLast();
        const QString text = QString::fromUtf8(ReadAll(root.filePath(file)));
        for (auto match = include.globalMatch(text); match.hasNext();) {
            const QString header = match.next().captured(1);
            // Include paths are taken as written from the source root, for example
            // "client/qkwinnt.h". Anything outside the folder, or already found, is skipped.
            if (!header.startsWith(folder + QLatin1Char('/')) || found.contains(header))
                continue;
            // Derives the source beside a header: "client/qkwinnt.h" gives "client/qkwinnt.cpp".
            // Only units that exist are taken, so a header without a source adds just the header.
            const QString source = header.left(header.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".cpp");
            for (const QString& unit : {header, source}) {
                if (!found.contains(unit) && QFileInfo::exists(root.filePath(unit))) {
                    found.insert(unit);
                    pending << unit;
                }
            }
        }
    }
    // The order is that of the set; ProgramSources sorts the list.
    return QStringList(found.begin(), found.end());
}

// The character of a <byte value="xd"/> element: lupdate writes control
// characters so.
QString ByteText(const QXmlStreamReader& xml) {
    // A leading 0 is added so that toUInt with base 0 reads the value as hexadecimal. A value that
    // does not parse gives no character.
    QString value = xml.attributes().value(QLatin1String("value")).toString();
    if (value.startsWith(QLatin1Char('x')))
        value = QStringLiteral("0") + value;
    bool ok = false;
    const uint code = value.toUInt(&ok, 0);
    return ok ? QString(QChar(char16_t(code))) : QString();
}

// The text of the element the reader is at, up to its end; the texts of
// the plural forms inside it go to *forms.
QString ReadText(QXmlStreamReader& xml, QStringList* forms = nullptr) {
    QString text;
    // Reading stops at the end element bearing this element's name. Other nested elements add only
    // their characters.
    const QString element = xml.name().toString();
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            // With forms given, each numerusform is read by its own call, so the outer text keeps
            // only what lies between the forms. ReadTs then uses the forms instead.
            text += xml.text();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("byte")) {
            text += ByteText(xml);
        } else if (forms && xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
            *forms << ReadText(xml);
        } else if (xml.isEndElement() && xml.name() == element) {
            break;
        }
    }
    return text;
}

// The string literals (one or more, joined as the compiler joins them) at
// the position, as written; empty when something else is there.
QString Literals(const QString& code, qsizetype at) {
    // Each literal is copied as written, with quotes and escapes, and several are joined by one
    // space. For example, "Computers must " followed on the next line by "be different" gives both
    // literals separated by a single space.
    QString literals;
    qsizetype i = at;
    for (;;) {
        while (i < code.size() && code.at(i).isSpace())
            ++i;
        if (i >= code.size() || code.at(i) != QLatin1Char('"'))
            break;
        const qsizetype start = i++;
        // A backslash skips the following character, so an escaped quote does not end the literal.
        // A newline ends the scan.
        while (i < code.size() && code.at(i) != QLatin1Char('"') && code.at(i) != QLatin1Char('\n'))
            i += code.at(i) == QLatin1Char('\\') ? 2 : 1;
        if (i >= code.size() || code.at(i) != QLatin1Char('"'))
            return {};
        ++i;
        literals += (literals.isEmpty() ? QString() : QStringLiteral(" ")) + code.mid(start, i - start);
    }
    return literals;
}

bool WriteAll(const QString& fileName, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

QStringList Programs() {
    // UpdateTranslations handles the programs in this order.
    return {QStringLiteral("lumorasrv"), QStringLiteral("lumora"), QStringLiteral("setup")};
}

QStringList Languages() {
    // Each program has one .ts file per language, named program_language.ts.
    return {QStringLiteral("cs"), QStringLiteral("en")};
}

QStringList ProgramSources(const QString& sourceDir, const QString& program) {
    const QDir root(sourceDir);
    // The program's own folder comes first, then the shared ones. Duplicates are removed and the
    // list sorted, so the result does not depend on directory order.
    QStringList files = CodeFiles(root, OwnFolder(program));
    for (const QString& folder : sharedFolders)
        files << CodeFiles(root, folder);
    // The installer links station units (questions, access rights, the
    // station settings): their texts are shown by it too.
    if (program == QLatin1String("setup"))
        files << IncludedUnits(root, files, QStringLiteral("client"));
    files.removeDuplicates();
    files.sort();
    return files;
}

QString HelperTexts(const QString& code) {
    // Matches a helper definition: a function returning QString with one const char* parameter,
    // whose body returns either translate with a literal context and that parameter, or Class::tr
    // of it. Capture 1 is the helper's name; capture 3 or 4 is the context.
    static const QRegularExpression helper(QStringLiteral(
        "QString\\s+(\\w+)\\s*\\(\\s*const\\s+char\\s*\\*\\s*(\\w+)\\s*\\)\\s*\\{\\s*return\\s+"
        "(?:QCoreApplication::translate\\(\\s*\"([^\"]+)\"\\s*,\\s*\\2\\s*\\)|(\\w+)::tr\\(\\s*\\2\\s*\\))"));
    QString lines;
    for (auto it = helper.globalMatch(code); it.hasNext();) {
        const auto definition = it.next();
        const QString name = definition.captured(1);
        // hasCaptured(3) tells which of the two forms of the helper matched.
        const QString context = definition.hasCaptured(3) ? definition.captured(3) : definition.captured(4);
        // Finds every call of the helper by name in the same text, its own definition included.
        // Only calls followed by a literal yield a line.
        const QRegularExpression call(QStringLiteral("\\b") + name + QStringLiteral("\\s*\\("));
        for (auto calls = call.globalMatch(code); calls.hasNext();) {
            const auto found = calls.next();
            // The literals are read from just after the opening parenthesis.
            const QString literals = Literals(code, found.capturedEnd(0));
            if (!literals.isEmpty())
                lines += QStringLiteral("QT_TRANSLATE_NOOP(\"") + context + QStringLiteral("\", ") +
                         literals + QStringLiteral(");\n");
        }
    }
    return lines;
}

QString FillWithSource(const QString& tsText) {
    // Works on the text instead of rewriting the XML, so everything outside the translations keeps
    // lupdate's layout. Each message is matched lazily up to its own </message>.
    static const QRegularExpression message(QStringLiteral("<message( [^>]*)?>.*?</message>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression source(QStringLiteral("<source>(.*?)</source>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    // The translation may be self-closing or have content; capture 2 is the content.
    static const QRegularExpression translation(QStringLiteral("<translation[^>]*?(/>|>(.*?)</translation>)"),
                                                QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression numerus(QStringLiteral("<numerusform[^>]*?(/>|>.*?</numerusform>)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QString result;
    qsizetype done = 0;
    for (auto it = message.globalMatch(tsText); it.hasNext();) {
        const auto block = it.next();
        QString text = block.captured(0);
        const auto sourceMatch = source.match(text);
        const auto translationMatch = translation.match(text);
        // A message lacking a source or a translation is copied unchanged.
        if (sourceMatch.hasMatch() && translationMatch.hasMatch()) {
            const QString sourceText = sourceMatch.captured(1);
            QString inner;
            // In a plural message each numerusform inside the translation is replaced by the
            // source. In both branches the translation element is rewritten without attributes,
            // which drops type="unfinished".
            if (block.captured(1).contains(QLatin1String("numerus=\"yes\""))) {
                inner = translationMatch.captured(2);
                inner.replace(numerus, QStringLiteral("<numerusform>") + sourceText +
                                           QStringLiteral("</numerusform>"));
            } else {
                // The source is copied as escaped in the file, so entities such as &lt; stay as
                // they are.
                inner = sourceText;
            }
            text.replace(translationMatch.capturedStart(0), translationMatch.capturedLength(0),
                         QStringLiteral("<translation>") + inner + QStringLiteral("</translation>"));
        }
        // Text between messages, such as context names, is copied unchanged.
        result += QStringView(tsText).mid(done, block.capturedStart(0) - done);
        result += text;
        done = block.capturedEnd(0);
    }
    // Appends whatever follows the last message.
    result += QStringView(tsText).mid(done);
    return result;
}

bool UpdateTranslations(const QString& sourceDir, const QString& tsDir, const QString& lupdate,
                        QString* log) {
    // The list files and helper files go into a temporary folder that is removed at the end.
    QTemporaryDir work;
    if (!work.isValid()) {
        *log += QStringLiteral("No temporary folder\n");
        return false;
    }
    // Any failure stops at once with a line in the log. Programs already handled keep their
    // updated files.
    for (const QString& program : Programs()) {
        const QString list = work.filePath(program + QStringLiteral(".lst"));
        QStringList absolute;
        QString helperTexts;
        for (const QString& file : ProgramSources(sourceDir, program)) {
            absolute << QDir(sourceDir).filePath(file);
            // The helper texts of all of a program's files go into one generated file for that
            // program.
            helperTexts += HelperTexts(QString::fromUtf8(ReadAll(QDir(sourceDir).filePath(file))));
        }
        const QString helpers = work.filePath(program + QStringLiteral("_helpers.cpp"));
        if (!WriteAll(helpers, helperTexts.toUtf8())) {
            *log += QStringLiteral("Cannot write ") + helpers + QLatin1Char('\n');
            return false;
        }
        absolute << helpers;
        // lupdate reads the file names from this list, passed as @list, one path per line.
        if (!WriteAll(list, absolute.join(QLatin1Char('\n')).toUtf8() + '\n')) {
            *log += QStringLiteral("Cannot write ") + list + QLatin1Char('\n');
            return false;
        }
        // -locations none and -no-obsolete keep source positions out and drop texts the code no
        // longer holds, so a .ts file changes only when its texts change.
        QStringList arguments = {QStringLiteral("-I"),           sourceDir,
                                 QStringLiteral("-silent"),      QStringLiteral("-locations"),
                                 QStringLiteral("none"),         QStringLiteral("-no-obsolete"),
                                 QStringLiteral("-no-ui-lines"), QLatin1Char('@') + list,
                                 QStringLiteral("-ts")};
        // All languages of a program are updated in one lupdate run.
        for (const QString& language : Languages())
            arguments << QDir(tsDir).filePath(program + QLatin1Char('_') + language + QStringLiteral(".ts"));
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(lupdate, arguments);
        // Waits two minutes at most; a timeout counts as a failure. The merged output goes into
        // the log either way.
        const bool finished = process.waitForFinished(120000);
        *log += QString::fromLocal8Bit(process.readAll());
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            *log += QStringLiteral("lupdate failed for ") + program + QLatin1Char('\n');
            return false;
        }
        const QString english = QDir(tsDir).filePath(program + QStringLiteral("_en.ts"));
        const QString before = QString::fromUtf8(ReadAll(english));
        // The English file is written only when filling changed it.
        const QString after = FillWithSource(before);
        if (after != before && !WriteAll(english, after.toUtf8())) {
            *log += QStringLiteral("Cannot write ") + english + QLatin1Char('\n');
            return false;
        }
    }
    return true;
}

// Appends to messages without clearing what they already hold.
bool ReadTs(const QString& fileName, QList<tsmessage>& messages, QString* error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + fileName;
        return false;
    }
    // Reads in one pass that reacts to start elements only. Each <translation> completes a
    // message, with the context, source and comment read before it.
    QXmlStreamReader xml(&file);
    QString context;
    tsmessage current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("context")) {
            // A new context clears the name, so a context lacking <name> does not inherit the
            // previous one.
            context.clear();
        } else if (name == QLatin1String("name")) {
            context = ReadText(xml);
        } else if (name == QLatin1String("message")) {
            // Starting a message resets source, comment and translations, so nothing carries over
            // from the previous message.
            current = tsmessage();
            current.context = context;
        } else if (name == QLatin1String("source")) {
            current.source = ReadText(xml);
        } else if (name == QLatin1String("comment")) {
            current.comment = ReadText(xml);
        } else if (name == QLatin1String("translation")) {
            // A missing type attribute gives an empty type, which CheckMessages takes as finished.
            current.type = xml.attributes().value(QLatin1String("type")).toString();
            QStringList forms;
            const QString text = ReadText(xml, &forms);
            // A plural translation gives one entry per numerusform; otherwise the single text is
            // kept, even when empty.
            current.translations = forms.isEmpty() ? QStringList{text} : forms;
            messages << current;
        }
    }
    // On an XML error the messages read so far stay appended, but false is returned.
    if (xml.hasError()) {
        *error = fileName + QStringLiteral(": ") + xml.errorString();
        return false;
    }
    return true;
}

QStringList Placeholders(const QString& text) {
    // Matches %%, %1 to %99 with an optional L, %n, %s and %d. For example, "%s (Balance: %d)"
    // gives %s %d, and "%2: soubor %1" gives %1 %2.
    static const QRegularExpression placeholder(QStringLiteral("%(%|L?[1-9][0-9]?|n|s|d)"));
    QStringList numbered;
    QStringList ordered;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QString found = it.next().captured(0);
        // %% is an escaped percent sign, not a placeholder. Matching it also consumes its second
        // %, so "%%d" yields nothing.
        if (found == QLatin1String("%%"))
            continue;
        if (found == QLatin1String("%s") || found == QLatin1String("%d"))
            ordered << found;
        else
            numbered << found;
    }
    // Numbered ones and %n are sorted, since a translation may reorder them. %s and %d keep their
    // order, since they are filled by position. Repeats count, because whole lists are compared.
    numbered.sort();
    return numbered + ordered;
}

QStringList CheckMessages(const QList<tsmessage>& messages, bool sameAsSource) {
    QStringList problems;
    for (const tsmessage& message : messages) {
        const QString where = message.context + QStringLiteral(": \"") + message.source + QLatin1Char('"');
        // A message with no translations, or with any empty form, counts as unfinished; so does
        // one with any type.
        bool empty = message.translations.isEmpty();
        for (const QString& translation : message.translations)
            empty = empty || translation.isEmpty();
        if (!message.type.isEmpty() || empty) {
            problems << where + QStringLiteral(" has no finished translation") +
                            (message.type.isEmpty() ? QString()
                                                    : QStringLiteral(" (") + message.type + QLatin1Char(')'));
            // An unfinished message is reported once, and its placeholders are not checked.
            continue;
        }
        // Every plural form is compared with the placeholders of the single source.
        const QStringList expected = Placeholders(message.source);
        for (const QString& translation : message.translations) {
            // With sameAsSource, each form must equal the source exactly; an equal form then has
            // matching placeholders anyway.
            if (sameAsSource && translation != message.source)
                problems << where + QStringLiteral(" is translated as \"") + translation + QLatin1Char('"');
            else if (Placeholders(translation) != expected)
                problems << where + QStringLiteral(" has placeholders ") + expected.join(QLatin1Char(' ')) +
                                QStringLiteral(", its translation \"") + translation + QStringLiteral("\" ") +
                                Placeholders(translation).join(QLatin1Char(' '));
        }
    }
    return problems;
}

} // namespace translations
