// The translation sources hold every text of the code, each with a finished
// Czech translation that keeps its placeholders, and the English modules
// translate every text by itself.
#include "tests/support/testsupport.h"
#include "tools/u_translations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace translations;

namespace {

// Builds the path of one translation source as program_language.ts in the folder. For example, dir
// "/x", program "lumora" and language "cs" give "/x/lumora_cs.ts", the same name
// UpdateTranslations hands to lupdate.
QString TsFile(const QString& dir, const QString& program, const QString& language) {
    return QDir(dir).filePath(program + QLatin1Char('_') + language + QStringLiteral(".ts"));
}

// The committed translation sources live in translations/ under the source root that the test
// support reports.
QString TranslationsDir() {
    return testsupport::SourceDir() + QStringLiteral("/translations");
}

// Gives one key per message: the context, the source and, only when there is one, the comment,
// joined by " | ". For example, context u_messages with source Pay and no comment gives
// "u_messages | Pay". Translation and type are left out, so two files compare by which texts they
// hold, not by how they are translated. Messages that share a key fold into one.
QSet<QString> Keys(const QList<tsmessage>& messages) {
    QSet<QString> keys;
    for (const tsmessage& message : messages)
        keys.insert(message.context + QStringLiteral(" | ") + message.source +
                    (message.comment.isEmpty() ? QString() : QStringLiteral(" | ") + message.comment));
    return keys;
}

// What one set of texts has that the other lacks, for a failure message.
QString Difference(const QSet<QString>& now, const QSet<QString>& before) {
    QString text;
    // Each side is sorted and listed one text per indented line under its title. An empty side
    // adds nothing, so equal sets give an empty text.
    const auto list = [&](const QSet<QString>& set, const char* title) {
        QStringList items(set.begin(), set.end());
        items.sort();
        if (!items.isEmpty())
            text += QLatin1String(title) + QStringLiteral("\n    ") + items.join(QStringLiteral("\n    ")) +
                    QLatin1Char('\n');
    };
    // Texts in the updated file but not in the committed one.
    list(now - before, "  new texts:");
    list(before - now, "  texts no longer in the code:");
    return text;
}

// Builds a message in the u_messages context with one translation. An empty type counts as
// finished for CheckMessages, while a type such as "unfinished" or "vanished" marks the message as
// not finished.
tsmessage Message(const QString& source, const QString& translation, const QString& type = {}) {
    tsmessage message;
    message.context = QStringLiteral("u_messages");
    message.source = source;
    message.translations = {translation};
    message.type = type;
    return message;
}

} // namespace

// The lupdate pass over the code changes nothing: no text of a program is
// missing from its .ts files and none is left there that the code lost.
TEST(Translations, SourcesHoldEveryTextOfTheCode) {
    // lupdate runs on copies in a temporary folder, so the committed files stay as they are and
    // can be compared with its result afterwards.
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    // Every program must have a .ts file for every language. A missing one fails here, before
    // lupdate runs.
    for (const QString& program : Programs())
        for (const QString& language : Languages())
            ASSERT_TRUE(QFile::copy(TsFile(TranslationsDir(), program, language),
                                    TsFile(copy.path(), program, language)))
                << program.toStdString() << "_" << language.toStdString();
    QString log;
    // Runs the same update as the update_translations target: lupdate per program, then the
    // English files filled with their sources. Everything lupdate prints goes into log.
    ASSERT_TRUE(
        UpdateTranslations(testsupport::SourceDir(), copy.path(), QStringLiteral(LUMORA_LUPDATE), &log))
        << log.toStdString();
    // lupdate warns of a text it cannot place (tr outside a class); a class
    // it knows only by the qualified name still gives the context.
    QStringList warnings = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Lines about qualifying with an unknown class are dropped as harmless. Any other line lupdate
    // prints fails the test.
    warnings.removeIf(
        [](const QString& line) { return line.contains(QLatin1String("Qualifying with unknown")); });
    EXPECT_TRUE(warnings.isEmpty()) << log.toStdString();

    for (const QString& program : Programs()) {
        for (const QString& language : Languages()) {
            const QString committed = TsFile(TranslationsDir(), program, language);
            const QString updated = TsFile(copy.path(), program, language);
            // Identical bytes mean lupdate left the file as committed. Only when they differ are
            // both files parsed, to name the texts that changed.
            if (testsupport::ReadFile(committed) == testsupport::ReadFile(updated))
                continue;
            QList<tsmessage> before, after;
            QString error;
            ASSERT_TRUE(ReadTs(committed, before, &error)) << error.toStdString();
            ASSERT_TRUE(ReadTs(updated, after, &error)) << error.toStdString();
            // The listing names texts the code gained or lost. It can be empty when the files
            // differ in something other than their keys.
            ADD_FAILURE() << committed.toStdString()
                          << " is not up to date; run: cmake --build build --target update_translations\n"
                          << Difference(Keys(after), Keys(before)).toStdString();
        }
    }
}

// Each Czech message must be finished, with no empty form, and must keep the placeholders of its
// source. sameAsSource false lets the wording differ. A file with no messages also fails.
TEST(Translations, EveryCzechTextIsTranslatedWithItsPlaceholders) {
    for (const QString& program : Programs()) {
        QList<tsmessage> messages;
        QString error;
        ASSERT_TRUE(ReadTs(TsFile(TranslationsDir(), program, QStringLiteral("cs")), messages, &error))
            << error.toStdString();
        EXPECT_FALSE(messages.isEmpty());
        const QStringList problems = CheckMessages(messages, false);
        EXPECT_TRUE(problems.isEmpty())
            << program.toStdString() << "_cs.ts:\n  " << problems.join(QStringLiteral("\n  ")).toStdString();
    }
}

// The English file must translate each text by its own source. It must also hold exactly the keys
// of the Czech file, so no text exists in one language only.
TEST(Translations, EveryEnglishTextIsItsSource) {
    for (const QString& program : Programs()) {
        QList<tsmessage> english, czech;
        QString error;
        ASSERT_TRUE(ReadTs(TsFile(TranslationsDir(), program, QStringLiteral("en")), english, &error))
            << error.toStdString();
        ASSERT_TRUE(ReadTs(TsFile(TranslationsDir(), program, QStringLiteral("cs")), czech, &error))
            << error.toStdString();
        const QStringList problems = CheckMessages(english, true);
        EXPECT_TRUE(problems.isEmpty())
            << program.toStdString() << "_en.ts:\n  " << problems.join(QStringLiteral("\n  ")).toStdString();
        EXPECT_EQ(Keys(english), Keys(czech)) << program.toStdString() << ":\n"
                                              << Difference(Keys(english), Keys(czech)).toStdString();
    }
}

// The check itself: what it must find in a translation.
TEST(Translations, CheckFindsMissingTranslationsAndChangedPlaceholders) {
    // sameAsSource picks the English rule (translation equal to source). fault says whether
    // CheckMessages must report at least one problem for the message alone.
    struct Case {
        const char* name;
        tsmessage message;
        bool sameAsSource;
        bool fault;
    };
    // Worked cases: "%s (Balance: %d)" yields %s %d in order while "Zůstatek %d (%s)" yields %d
    // %s, so the swap is a fault. Numbered ones are sorted, so "%2: soubor %1" matches "%1: %2".
    // %% is skipped, so dropping it is no fault.
    const Case cases[] = {
        {"translated", Message(QStringLiteral("Bill \"%s\""), QStringLiteral("Účet \"%s\"")), false, false},
        {"unfinished",
         Message(QStringLiteral("Pay"), QStringLiteral("Zaplatit"), QStringLiteral("unfinished")), false,
         true},
        {"vanished", Message(QStringLiteral("Pay"), QStringLiteral("Zaplatit"), QStringLiteral("vanished")),
         false, true},
        {"empty", Message(QStringLiteral("Pay"), QString()), false, true},
        {"dropped %s", Message(QStringLiteral("Do you want to remove %s?"), QStringLiteral("Odebrat?")),
         false, true},
        {"added %d", Message(QStringLiteral("Free: min"), QStringLiteral("Zdarma: %d min")), false, true},
        {"%s and %d swapped", Message(QStringLiteral("%s (Balance: %d)"), QStringLiteral("Zůstatek %d (%s)")),
         false, true},
        {"numbered reordered",
         Message(QStringLiteral("Cannot write file %1: %2"), QStringLiteral("%2: soubor %1 nelze zapsat")),
         false, false},
        {"numbered dropped",
         Message(QStringLiteral("Cannot write file %1: %2"), QStringLiteral("Soubor %1 nelze zapsat")), false,
         true},
        {"numbered changed", Message(QStringLiteral("Item %1"), QStringLiteral("Položka %2")), false, true},
        {"%n kept", Message(QStringLiteral("%n pages"), QStringLiteral("%n stran")), false, false},
        {"%% is no placeholder", Message(QStringLiteral("100%% done"), QStringLiteral("Hotovo")), false,
         false},
        {"English as source", Message(QStringLiteral("Pay"), QStringLiteral("Pay")), true, false},
        {"English changed", Message(QStringLiteral("Pay"), QStringLiteral("Pay now")), true, true},
    };
    // A case counts as found when the check returns any problem for that single message.
    for (const Case& c : cases)
        EXPECT_EQ(!CheckMessages({c.message}, c.sameAsSource).isEmpty(), c.fault) << c.name;
}

TEST(Translations, EnglishIsFilledWithTheSourceText) {
    // The input holds an empty unfinished translation, an old text under a comment, and a plural
    // message with two empty forms. The entity &lt; must stay escaped, because the source is
    // copied as written in the file.
    const QString ts =
        QStringLiteral("<context>\n    <name>Tfpay</name>\n"
                       "    <message>\n        <source>Tip: &lt;%1&gt;</source>\n"
                       "        <translation type=\"unfinished\"></translation>\n    </message>\n"
                       "    <message>\n        <source>Pay</source>\n"
                       "        <comment>button</comment>\n"
                       "        <translation type=\"unfinished\">Old</translation>\n    </message>\n"
                       "    <message numerus=\"yes\">\n        <source>%n page(s)</source>\n"
                       "        <translation type=\"unfinished\">\n"
                       "            <numerusform></numerusform>\n"
                       "            <numerusform></numerusform>\n"
                       "        </translation>\n    </message>\n</context>\n");
    const QString filled = FillWithSource(ts);
    EXPECT_TRUE(filled.contains(QStringLiteral("<translation>Tip: &lt;%1&gt;</translation>")));
    EXPECT_TRUE(
        filled.contains(QStringLiteral("<comment>button</comment>\n        <translation>Pay</translation>")));
    // Each plural form receives the whole source text, so both forms read "%n page(s)".
    EXPECT_EQ(filled.count(QStringLiteral("<numerusform>%n page(s)</numerusform>")), 2);
    EXPECT_FALSE(filled.contains(QStringLiteral("unfinished")));
    // Filling an already filled text changes nothing, so repeated updates do not keep rewriting
    // the English files.
    EXPECT_EQ(FillWithSource(filled), filled);
}

// A unit's own helper that translates in a fixed context: every call with a
// literal is handed to lupdate in that context.
TEST(Translations, TextsOfAUnitsOwnHelperGetItsContext) {
    // Tr wraps translate in the context f_move. Only calls followed by a literal count, including
    // literals split over two lines. Tr(text) with a variable, the definition itself and
    // TrimControl, whose name merely begins with Tr, give nothing.
    const QString code = QStringLiteral("namespace {\n"
                                        "QString Tr(const char* text) {\n"
                                        "    return QCoreApplication::translate(\"f_move\", text);\n"
                                        "}\n"
                                        "}\n"
                                        "void Tfmove::FormCreate() {\n"
                                        "    setWindowTitle(Tr(\"Move session\"));\n"
                                        "    label->setText(Tr(\"From \\\"%1\\\" to:\").arg(name));\n"
                                        "    ShowError(Tr(\"Computers must \"\n"
                                        "                 \"be different\"));\n"
                                        "    ShowError(Tr(text));\n"
                                        "    TrimControl(x);\n"
                                        "}\n");
    // Adjacent literals are joined by one space as written, with their escapes kept.
    EXPECT_EQ(HelperTexts(code),
              QStringLiteral("QT_TRANSLATE_NOOP(\"f_move\", \"Move session\");\n"
                             "QT_TRANSLATE_NOOP(\"f_move\", \"From \\\"%1\\\" to:\");\n"
                             "QT_TRANSLATE_NOOP(\"f_move\", \"Computers must \" \"be different\");\n"));
    // A helper that returns Class::tr takes the class name as its context.
    EXPECT_EQ(HelperTexts(QStringLiteral("QString Tr(const char* t) { return Tfpay::tr(t); }\nTr(\"Pay\");")),
              QStringLiteral("QT_TRANSLATE_NOOP(\"Tfpay\", \"Pay\");\n"));
    // A plain tr call outside any helper gives nothing here, since lupdate reads it directly.
    EXPECT_TRUE(HelperTexts(QStringLiteral("setWindowTitle(tr(\"Pay\"));")).isEmpty());
}

// The installer's texts: its own folder, the shared ones and the station
// units it includes, directly or through another station unit.
TEST(Translations, EachProgramReadsItsFoldersAndTheStationUnitsTheInstallerUses) {
    // Builds a small source tree in a temporary folder. setup includes client/qkwinnt.h, whose
    // source includes client/qklogfile.h. There is no qklogfile.cpp, so only that header can be
    // taken.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const auto write = [&](const QString& name, const QByteArray& text) {
        QDir(root.path()).mkpath(QFileInfo(root.filePath(name)).path());
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QStringLiteral("setup/f_main.cpp"), "#include \"client/qkwinnt.h\"\n#include <QString>\n");
    write(QStringLiteral("setup/schema/schema.sql"), "create table X");
    write(QStringLiteral("client/qkwinnt.h"), "#pragma once\n");
    write(QStringLiteral("client/qkwinnt.cpp"),
          "#include \"client/qkwinnt.h\"\n#include \"client/qklogfile.h\"\n");
    write(QStringLiteral("client/qklogfile.h"), "#pragma once\n");
    write(QStringLiteral("client/f_lumora.cpp"), "");
    write(QStringLiteral("common/qklang.cpp"), "");
    write(QStringLiteral("platform/database/database.cpp"), "");
    write(QStringLiteral("server/console/f_lumoraserver.cpp"), "");
    write(QStringLiteral("tests/client/test_f_lumora.cpp"), "");

    // setup gets its own folder, common, platform and the client units reached through includes,
    // but not f_lumora.cpp. schema.sql is no code file, tests/ belongs to no program, and
    // <QString> is no quoted include.
    EXPECT_EQ(
        ProgramSources(root.path(), QStringLiteral("setup")),
        QStringList({QStringLiteral("client/qklogfile.h"), QStringLiteral("client/qkwinnt.cpp"),
                     QStringLiteral("client/qkwinnt.h"), QStringLiteral("common/qklang.cpp"),
                     QStringLiteral("platform/database/database.cpp"), QStringLiteral("setup/f_main.cpp")}));
    // lumora reads the whole client folder with the shared ones, and nothing of setup or server.
    EXPECT_EQ(
        ProgramSources(root.path(), QStringLiteral("lumora")),
        QStringList({QStringLiteral("client/f_lumora.cpp"), QStringLiteral("client/qklogfile.h"),
                     QStringLiteral("client/qkwinnt.cpp"), QStringLiteral("client/qkwinnt.h"),
                     QStringLiteral("common/qklang.cpp"), QStringLiteral("platform/database/database.cpp")}));
    // lumorasrv reads the server folder and the shared ones only.
    EXPECT_EQ(
        ProgramSources(root.path(), QStringLiteral("lumorasrv")),
        QStringList({QStringLiteral("common/qklang.cpp"), QStringLiteral("platform/database/database.cpp"),
                     QStringLiteral("server/console/f_lumoraserver.cpp")}));
}
