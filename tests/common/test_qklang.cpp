/*
 * Tests the language modules. Numeric language identifiers and locales map to abbreviations, and a
 * module's path is the program path with the abbreviation as its extension. A per-program value
 * under LanguageKey in the machine and user roots names the language, and ApplyLanguage and
 * LoadStartLanguage choose and load a compiled translation. The fixture points the program path
 * into a temporary folder and builds modules there with lrelease. Marker shows which module is
 * loaded, because every test module translates the same text to its own extension.
 */
#include "common/qklang.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using registry::Root;

namespace {

// The text every test module translates: to the module's own name.
QString Marker() {
    // With no module loaded the text comes back untranslated, equal to noModule.
    return QCoreApplication::translate("qklangtest", "module");
}
const QString noModule = QStringLiteral("module");

class QklangTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        SetProgramPathForTesting(ProgramFile());
    }

    void TearDown() override {
        UnloadLanguageModule();
        SetProgramPathForTesting(QString());
        // Both roots lose their Software keys, so a test or case never sees values written by the
        // one before.
        registry::DeleteKey(Root::LocalMachine, QStringLiteral("Software"));
        registry::DeleteKey(Root::CurrentUser, QStringLiteral("Software"));
    }

    QString ProgramFile() const { return m_folder.path() + QStringLiteral("/lumorasrv"); }

    // A real module made by lrelease beside the program, translating the
    // marker text to the module's extension.
    void MakeModule(const QString& extension, const QString& fileName = QString()) {
        const QString ts = m_folder.filePath(QStringLiteral("module.ts"));
        QFile source(ts);
        ASSERT_TRUE(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The source holds one message, context qklangtest and source "module", translated to the
        // extension, which is what Marker reads back.
        source.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                                    "<TS version=\"2.1\"><context><name>qklangtest</name><message>"
                                    "<source>module</source><translation>%1</translation></message>"
                                    "</context></TS>\n")
                         .arg(extension)
                         .toUtf8());
        source.close();
        // By default the module lands at the program path plus the extension; a given file name
        // places it where the loader should not find it.
        const QString target =
            fileName.isEmpty() ? ProgramFile() + QLatin1Char('.') + extension : m_folder.filePath(fileName);
        // lrelease comes from Qt's binaries folder; -qm names the output file, and the 60 s limit
        // keeps a hung build from stalling the test.
        const QString lrelease = QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/lrelease");
        QProcess process;
        process.start(lrelease, {QStringLiteral("-silent"), ts, QStringLiteral("-qm"), target});
        ASSERT_TRUE(process.waitForFinished(60000)) << lrelease.toStdString();
        ASSERT_EQ(process.exitCode(), 0);
        ASSERT_TRUE(QFile::exists(target));
    }

    static void SetValue(Root root, const std::optional<QString>& value, const QString& program) {
        // A missing value leaves that root untouched, so a case can have no key there at all.
        if (!value)
            return;
        registry::Key key(root, LanguageKey, true);
        ASSERT_TRUE(key.WriteString(program, *value));
    }

    static std::optional<QString> Value(Root root, const QString& program) {
        registry::Key key;
        // nullopt means the key could not be opened, which the tests tell apart from a key lacking
        // this program's value.
        if (!key.Open(root, LanguageKey, false))
            return std::nullopt;
        return key.ReadString(program);
    }

    QTemporaryDir m_folder{testsupport::TempRoot() + QStringLiteral("/qklang-XXXXXX")};
};

TEST_F(QklangTest, Abbreviations) {
    // Numeric identifiers map to three-letter abbreviations and 0 to an empty string; locales map
    // the same way, with the C locale giving nothing.
    EXPECT_EQ(LanguageAbbreviation(2057), QStringLiteral("eng"));
    EXPECT_EQ(LanguageAbbreviation(1029), QStringLiteral("csy"));
    EXPECT_EQ(LanguageAbbreviation(1033), QStringLiteral("enu"));
    EXPECT_EQ(LanguageAbbreviation(0), QString());

    const std::pair<const char*, const char*> locales[] = {
        {"cs_CZ", "csy"}, {"en_GB", "eng"}, {"en_US", "enu"}, {"de_AT", "dea"}, {"sk_SK", "sks"}, {"C", ""}};
    for (const auto& [name, abbreviation] : locales)
        EXPECT_EQ(LanguageAbbreviation(QLocale(QString::fromLatin1(name))), QString::fromLatin1(abbreviation))
            << name;
}

TEST_F(QklangTest, ModulePath) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/opt/lumora/lumorasrv", "csy", "/opt/lumora/lumorasrv.csy"},
        {"/opt/lumora/setup.bin", "eng", "/opt/lumora/setup.eng"},
        {"/opt/lumora.d/lumora", "cs", "/opt/lumora.d/lumora.cs"},
    };
    // The program's extension is replaced by the abbreviation, or the abbreviation is appended
    // when there is none; a dot in a folder name is not taken as an extension.
    for (const auto& [program, abbreviation, module] : cases)
        EXPECT_EQ(LanguageModulePath(QString::fromLatin1(program), QString::fromLatin1(abbreviation)),
                  QString::fromLatin1(module));
}

TEST_F(QklangTest, ReadAndWriteTheValue) {
    const QString program = ProgramFile();
    EXPECT_EQ(ReadLocaleValue(Root::CurrentUser, program), QString()); // no key
    EXPECT_FALSE(WriteLocaleValue(QString(), Root::CurrentUser, program));
    EXPECT_FALSE(registry::KeyExists(Root::CurrentUser, LanguageKey)); // an empty value creates nothing

    SetValue(Root::CurrentUser, QStringLiteral("other"), QStringLiteral("/other/program"));
    EXPECT_EQ(ReadLocaleValue(Root::CurrentUser, program), QString()); // key without this value

    // The stored value is read trimmed and lower-cased, so " CSY \t" reads as csy.
    SetValue(Root::CurrentUser, QStringLiteral(" CSY \t"), program);
    EXPECT_EQ(ReadLocaleValue(Root::CurrentUser, program), QStringLiteral("csy"));

    // Written only when different, compared case-sensitively.
    uint64_t writes = registry::WriteCount();
    EXPECT_TRUE(WriteLocaleValue(QStringLiteral("csy"), Root::CurrentUser, program));
    EXPECT_EQ(registry::WriteCount(), writes + 1);
    writes = registry::WriteCount();
    EXPECT_FALSE(WriteLocaleValue(QStringLiteral("csy"), Root::CurrentUser, program));
    EXPECT_EQ(registry::WriteCount(), writes);
    // CSY differs from the stored csy only in case, so it is written and kept as given.
    EXPECT_TRUE(WriteLocaleValue(QStringLiteral("CSY"), Root::CurrentUser, program));
    EXPECT_EQ(Value(Root::CurrentUser, program), std::optional<QString>(QStringLiteral("CSY")));

    // SetLanguage stores the identifier's abbreviation under the named program; SetOwnLanguage
    // stores it under the program path set for testing and leaves the other program's value alone.
    SetLanguage(2057, Root::LocalMachine, program);
    EXPECT_EQ(Value(Root::LocalMachine, program), std::optional<QString>(QStringLiteral("eng")));
    SetOwnLanguage(1029, Root::CurrentUser);
    EXPECT_EQ(Value(Root::CurrentUser, program), std::optional<QString>(QStringLiteral("csy")));
    EXPECT_EQ(Value(Root::CurrentUser, QStringLiteral("/other/program")),
              std::optional<QString>(QStringLiteral("other")));
}

TEST_F(QklangTest, ApplyLanguageAtStart) {
    struct Case {
        const char* what;
        std::optional<QString> machine;
        std::optional<QString> user;
        bool force;
        QStringList modules;
        std::optional<QString> userAfter;
        QString loaded; // the marker of the loaded module, or noModule
    };
    const auto csy = QStringLiteral("csy");
    const auto eng = QStringLiteral("eng");
    const Case cases[] = {
        {"server, machine csy, no user value", csy, std::nullopt, false, {csy, eng}, csy, csy},
        {"server, machine csy, user eng", csy, eng, false, {csy, eng}, eng, noModule},
        {"station, machine csy, user eng", csy, eng, true, {csy, eng}, csy, csy},
        {"station, no machine value, user csy", std::nullopt, csy, true, {csy}, csy, noModule},
        {"station, both eng", eng, eng, true, {eng}, eng, noModule},
        {"machine value with blanks and capitals",
         QStringLiteral(" CSY "),
         std::nullopt,
         false,
         {csy},
         csy,
         csy},
        {"only the two-letter module",
         csy,
         std::nullopt,
         false,
         {QStringLiteral("cs")},
         csy,
         QStringLiteral("cs")},
        {"server, no values at all", std::nullopt, std::nullopt, false, {csy}, std::nullopt, noModule},
    };
    // In these cases the machine value, trimmed and lower-cased, is copied to the user value when
    // the user has none or force is set, and a module loads only when that copy changed the user
    // value; with only a cs module, csy loads it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& module : c.modules)
            MakeModule(module);
        const QString program = ProgramFile();
        SetValue(Root::LocalMachine, c.machine, program);
        SetValue(Root::CurrentUser, c.user, program);

        ApplyLanguage(program, c.force);
        EXPECT_EQ(Value(Root::CurrentUser, program), c.userAfter);
        EXPECT_EQ(Marker(), c.loaded);

        // TearDown and SetUp run by hand, so each case starts with a fresh registry, no loaded
        // module and only its own module files.
        TearDown();
        for (const QString& module : c.modules)
            QFile::remove(program + QLatin1Char('.') + module);
        SetUp();
    }
}

TEST_F(QklangTest, LoadLanguageModule) {
    MakeModule(QStringLiteral("eng"));
    MakeModule(QStringLiteral("cs"));
    MakeModule(QStringLiteral("de"), QStringLiteral("lumorasrv.dex.qm")); // only under a searched-for name
    MakeModule(QStringLiteral("xx"), QStringLiteral("lumorasrv.qm"));
    // fr names a folder and pl a file that is no compiled module: both exist under a searched name
    // and must still fail to load.
    QDir(m_folder.path()).mkdir(QStringLiteral("lumorasrv.fr"));
    QFile garbage(ProgramFile() + QStringLiteral(".pl"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a module");
    garbage.close();

    EXPECT_TRUE(LoadLanguageModule(QStringLiteral("eng")));
    EXPECT_EQ(Marker(), QStringLiteral("eng"));
    EXPECT_EQ(LoadedLanguageModule(), ProgramFile() + QStringLiteral(".eng"));

    // Each of these loads nothing and keeps the module in use.
    const char* refused[] = {"", "c", "../x", "c/", "..", "cs y", "12", "dex", "fr", "pl", "e.g"};
    // The list holds abbreviations that are empty, too short, path-like, spaced, numeric or
    // dotted, and ones whose only file is misnamed, a folder or not a module.
    for (const char* abbreviation : refused) {
        EXPECT_FALSE(LoadLanguageModule(QString::fromLatin1(abbreviation))) << abbreviation;
        EXPECT_EQ(Marker(), QStringLiteral("eng")) << abbreviation;
    }

    // Cut to four letters, lower-cased, then the first two: "CSYXZ" -> csyx -> cs.
    EXPECT_TRUE(LoadLanguageModule(QStringLiteral("CSYXZ")));
    EXPECT_EQ(Marker(), QStringLiteral("cs"));
    EXPECT_EQ(LoadedLanguageModule(), ProgramFile() + QStringLiteral(".cs"));

    // Unloading drops the translation and clears the recorded path.
    UnloadLanguageModule();
    EXPECT_EQ(Marker(), noModule);
    EXPECT_EQ(LoadedLanguageModule(), QString());
}

TEST_F(QklangTest, StartChoice) {
    struct Case {
        const char* what;
        std::optional<QString> machine;
        std::optional<QString> user;
        bool otherUserValue; // the user key exists through another program's value
        const char* system;
        QString loaded;
    };
    const auto csy = QStringLiteral("csy");
    const auto eng = QStringLiteral("eng");
    const Case cases[] = {
        {"user value wins", csy, eng, false, "cs_CZ", eng},
        {"machine value without a user key", eng, std::nullopt, false, "cs_CZ", eng},
        {"a user key without a value hides the machine value", eng, std::nullopt, true, "cs_CZ", csy},
        {"a value without a module falls back to the system", std::nullopt, QStringLiteral("xx"), false,
         "cs_CZ", csy},
        {"system English (en_GB)", std::nullopt, std::nullopt, false, "en_GB", eng},
        {"system without a module", std::nullopt, std::nullopt, false, "de_DE", noModule},
        {"C locale", std::nullopt, std::nullopt, false, "C", noModule},
    };
    MakeModule(csy);
    MakeModule(eng);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetValue(Root::LocalMachine, c.machine, ProgramFile());
        SetValue(Root::CurrentUser, c.user, ProgramFile());
        // Another program's value creates the user key without a value for this program.
        if (c.otherUserValue)
            SetValue(Root::CurrentUser, eng, QStringLiteral("/opt/lumora/lumora"));
        // The system locale decides only when no usable value names a module: cs_CZ finds csy and
        // en_GB eng, while de_DE and C find none.
        LoadStartLanguage(QLocale(QString::fromLatin1(c.system)));
        EXPECT_EQ(Marker(), c.loaded);
        TearDown();
        SetUp();
    }
}

TEST_F(QklangTest, BuiltModulesTranslate) {
    const QString bin = testsupport::BinDir();
    struct Case {
        const char* program;
        const char* abbreviation;
        const char* context;
        const char* source;
        QString expected;
    };
    const Case cases[] = {
        {"lumorasrv", "csy", "u_shared", "Error", QStringLiteral("Chyba")},
        {"lumorasrv", "csy", "u_messages", "Confirmation", QStringLiteral("Potvrzení")},
        {"lumora", "csy", "u_shared", "Error", QStringLiteral("Chyba")},
        {"setup", "csy", "u_shared", "Error", QStringLiteral("Chyba")},
        {"setup", "csy", "QPlatformTheme", "Cancel", QStringLiteral("Zrušit")},
        {"lumorasrv", "eng", "u_shared", "Error", QStringLiteral("Error")},
    };
    // The modules shipped beside each built program must exist and translate known texts; the
    // setup module also translates Qt's own QPlatformTheme text, and the eng module leaves Error
    // as it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + "." + c.abbreviation);
        const QString program = bin + QLatin1Char('/') + QString::fromLatin1(c.program);
        ASSERT_TRUE(QFile::exists(program + QLatin1Char('.') + QString::fromLatin1(c.abbreviation)));
        SetProgramPathForTesting(program);
        // Each case points the program path at the built program, so the module is loaded from
        // beside it.
        ASSERT_TRUE(LoadLanguageModule(QString::fromLatin1(c.abbreviation)));
        EXPECT_EQ(QCoreApplication::translate(c.context, c.source), c.expected);
    }
}

} // namespace
