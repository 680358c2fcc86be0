/*
 * Chooses the program's language and loads its translation module, keeping the per-program
 * language value in the user and machine registry roots. LoadStartLanguage and ApplyLanguage read
 * values with ReadLocaleValue. LoadLanguageModule checks the abbreviation and builds file names
 * with LanguageModulePath. LoadModuleFile reads a file into memory and installs its translator in
 * place of the one held in current. The new translator is installed before the old one is removed,
 * so a module that fails to load leaves the texts in use unchanged.
 */
#include "common/qklang.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTranslator>
#include <memory>
#include <stdexcept>

namespace {

QString testProgramPath;

// The module in use: the translator reads its data in place, so the bytes
// live as long as it does.
struct LoadedModule {
    QByteArray data;
    // Members are destroyed in reverse order of declaration, so the translator goes before the
    // bytes it reads from; keep this order.
    std::unique_ptr<QTranslator> translator; // destroyed before its data
    QString fileName;
};
LoadedModule current;

// A module larger than this is not one of ours.
constexpr qint64 maxModuleSize = 32 * 1024 * 1024;

bool LoadModuleFile(const QString& fileName) {
    const QFileInfo info(fileName);
    // The size is checked before reading, so an oversized file is never read into memory.
    if (!info.isFile() || info.size() > maxModuleSize)
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    LoadedModule next;
    next.data = file.readAll();
    next.fileName = fileName;
    next.translator = std::make_unique<QTranslator>();
    // An empty file is refused. The translator reads from next.data, which is why the bytes and
    // the translator are kept together and moved into current as one.
    if (next.data.isEmpty() || !next.translator->load(reinterpret_cast<const uchar*>(next.data.constData()),
                                                      static_cast<int>(next.data.size())))
        return false;
    // On this failure or the ones above, next is dropped and the module loaded before stays
    // installed.
    if (!QCoreApplication::installTranslator(next.translator.get()))
        return false;
    if (current.translator) {
        QCoreApplication::removeTranslator(current.translator.get());
        current.translator.reset();
    }
    current = std::move(next);
    return true;
}

} // namespace

QString LanguageAbbreviation(uint32_t lcid) {
    switch (lcid) {
    case LCID_ENGLISH_UK:
        return QStringLiteral("eng");
    case LCID_CZECH:
        return QStringLiteral("csy");
    case LCID_ENGLISH_US:
        return QStringLiteral("enu");
    default:
        return {};
    }
}

QString LanguageAbbreviation(const QLocale& locale) {
    if (locale.language() == QLocale::C)
        return {};
    // Czech is named here because the general rule would turn cs_CZ into "csc".
    if (locale.language() == QLocale::Czech)
        return QStringLiteral("csy");
    const QString name = locale.name(); // "en_GB"
    const qsizetype separator = name.indexOf(QLatin1Char('_'));
    // For en_GB the language is "en" and the territory "gb", giving "en" + "g" = "eng"; a name
    // without "_" gives the language code alone.
    const QString language = (separator < 0 ? name : name.left(separator)).toLower();
    const QString territory = separator < 0 ? QString() : name.mid(separator + 1).toLower();
    return language + territory.left(1);
}

QString ProgramPath() {
    if (!testProgramPath.isEmpty())
        return testProgramPath;
    const QString path = QCoreApplication::instance()
                             ? QCoreApplication::applicationFilePath()
                             : QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // An empty canonical path (the file cannot be resolved) falls back to the path as found.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

void SetProgramPathForTesting(const QString& path) {
    testProgramPath = path;
}

QString ReadLocaleValue(registry::Root root, const QString& programPath) {
    registry::Key key;
    if (!key.Open(root, LanguageKey, false))
        return {};
    return key.ReadString(programPath).value_or(QString()).trimmed().toLower();
}

bool WriteLocaleValue(const QString& value, registry::Root root, const QString& programPath) {
    if (value.isEmpty())
        return false;
    registry::Key key;
    if (!key.Open(root, LanguageKey, true))
        return false;
    // An equal stored value, compared case-sensitively, is not written again and counts as no
    // write.
    if (key.ReadString(programPath) == value)
        return false;
    if (!key.WriteString(programPath, value))
        throw std::runtime_error("The language value could not be written.");
    return true;
}

void SetLanguage(uint32_t lcid, registry::Root root, const QString& programPath) {
    // An unknown identifier gives an empty abbreviation, which WriteLocaleValue refuses, so
    // nothing is stored.
    WriteLocaleValue(LanguageAbbreviation(lcid), root, programPath);
}

void SetOwnLanguage(uint32_t lcid, registry::Root root) {
    SetLanguage(lcid, root, ProgramPath());
}

void ApplyLanguage(const QString& programPath, bool force) {
    const QString machine = ReadLocaleValue(registry::Root::LocalMachine, programPath);
    const QString user = ReadLocaleValue(registry::Root::CurrentUser, programPath);
    // With force, equal values return, including both empty. Without force, any user value
    // returns. For example, force with machine "csy" and user "eng" writes "csy" for the user and
    // loads it.
    if (force ? machine == user : !user.isEmpty())
        return;
    try {
        WriteLocaleValue(machine, registry::Root::CurrentUser, programPath);
    } catch (const std::exception&) {
        // A value that cannot be stored is chosen again at the next start.
    }
    // The module is loaded even when the write above failed.
    LoadLanguageModule(machine);
}

void ApplyOwnLanguage(bool force) {
    ApplyLanguage(ProgramPath(), force);
}

QString LanguageModulePath(const QString& programPath, const QString& abbreviation) {
    const qsizetype slash = programPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = programPath.lastIndexOf(QLatin1Char('.'));
    // "/opt/lumorasrv.bin" becomes "/opt/lumorasrv.csy". A dot only in a folder name, as in
    // "/opt/a.d/lumorasrv", is not an extension, so ".csy" is appended.
    if (dot > slash)
        return programPath.left(dot + 1) + abbreviation;
    return programPath + QLatin1Char('.') + abbreviation;
}

bool LoadLanguageModule(const QString& abbreviation) {
    // The value comes from a file the user can write: it may only ever name
    // a module beside the program.
    static const QRegularExpression valid(QStringLiteral("^[a-z]{2,4}$"));
    // Cutting comes before the check, so a long value passes: "ENGLISH" becomes "engl", which
    // loads "engl" or else "en".
    const QString name = abbreviation.left(4).toLower();
    if (!valid.match(name).hasMatch())
        return false;
    const QString programPath = ProgramPath();
    if (programPath.isEmpty())
        return false;
    return LoadModuleFile(LanguageModulePath(programPath, name)) ||
           LoadModuleFile(LanguageModulePath(programPath, name.left(2)));
}

QString LoadedLanguageModule() {
    return current.fileName;
}

void UnloadLanguageModule() {
    if (current.translator) {
        QCoreApplication::removeTranslator(current.translator.get());
        current.translator.reset();
    }
    current = LoadedModule();
}

void LoadStartLanguage(const QLocale& systemLocale) {
    const QString programPath = ProgramPath();
    QString value;
    // Whether the key exists, not whether this program has a value in it, picks the root. A user
    // key without this program's value means the machine value is never read.
    if (registry::KeyExists(registry::Root::CurrentUser, LanguageKey))
        value = ReadLocaleValue(registry::Root::CurrentUser, programPath);
    else if (registry::KeyExists(registry::Root::LocalMachine, LanguageKey))
        value = ReadLocaleValue(registry::Root::LocalMachine, programPath);
    if (!value.isEmpty() && LoadLanguageModule(value))
        return;
    // When this fails too, the built-in texts or the module loaded before stay in use.
    LoadLanguageModule(LanguageAbbreviation(systemLocale));
}

void LoadStartLanguage() {
    LoadStartLanguage(QLocale::system());
}
