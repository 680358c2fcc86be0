#pragma once

#include "platform/registry.h"

#include <QLocale>
#include <QString>
#include <cstdint>

// Language of the programs: the per-program language value in the registry
// (machine and user) and the language modules (Qt translator files) beside
// the program file.
//
// The value lives under LanguageKey in both roots; its name is the program's
// canonical full path, its data the language abbreviation in lower case
// ("eng", "csy"). A module is the program file's name with the abbreviation as
// its extension: lumorasrv.csy beside lumorasrv. A missing module is looked
// for under the first two letters of the abbreviation (lumorasrv.cs).

// The one key of the language values of all programs, under both roots.
inline const QString LanguageKey = QStringLiteral("Software\\Lumora\\Language");

// Locale identifiers used by the programs.
inline constexpr uint32_t LCID_ENGLISH_UK = 2057;
inline constexpr uint32_t LCID_CZECH = 1029;
inline constexpr uint32_t LCID_ENGLISH_US = 1033;

// The abbreviation of a locale identifier ("eng" for 2057, "csy" for 1029);
// empty for an unknown one.
QString LanguageAbbreviation(uint32_t lcid);
// The abbreviation of a Qt locale: cs -> "csy", en_GB -> "eng", en_US ->
// "enu", otherwise its language code followed by the first letter of its
// territory ("de_AT" -> "dea"); empty for the C locale.
QString LanguageAbbreviation(const QLocale& locale);

// The full path of the running program (canonical), or the one set for tests.
QString ProgramPath();
void SetProgramPathForTesting(const QString& path); // empty: back to the real one

// The language value of the program under the root, lower-cased and trimmed;
// empty when the key or the value is missing.
QString ReadLocaleValue(registry::Root root, const QString& programPath);
// Stores the value when it is not empty and differs (case-sensitive) from the
// stored one. Returns true when it wrote. A key that cannot be opened for
// writing writes nothing; a failing write of an opened key raises
// std::runtime_error.
bool WriteLocaleValue(const QString& value, registry::Root root, const QString& programPath);

void SetLanguage(uint32_t lcid, registry::Root root, const QString& programPath);
void SetOwnLanguage(uint32_t lcid, registry::Root root);

// Brings the user's value in line with the machine's and loads its module.
// With force (station): when the two differ, the machine value is written for
// the user and loaded (an empty machine value does nothing). Without force
// (server): only when the user has no value. A failing write is passed over.
void ApplyLanguage(const QString& programPath, bool force);
void ApplyOwnLanguage(bool force);

// Loads the module of the abbreviation (cut to 4 characters, lower-cased;
// anything but 2-4 letters a-z loads nothing) and makes it the program's
// source of texts, replacing the module loaded before. Falls back to the
// first two letters. False when nothing was loaded; the texts in use stay.
bool LoadLanguageModule(const QString& abbreviation);

// The module file name for an abbreviation: the program path with the
// extension of its file name replaced, or with ".<abbreviation>" appended when
// the file name has no extension.
QString LanguageModulePath(const QString& programPath, const QString& abbreviation);

// The file of the module in use; empty when the built-in texts are in use.
QString LoadedLanguageModule();
// Back to the built-in texts.
void UnloadLanguageModule();

// The language chosen at program start, before any window exists: the value
// of the first root in which the key exists (the user's, else the machine's);
// when it is empty or its module does not load, the language of the system
// locale; when nothing loads, the built-in texts stay.
void LoadStartLanguage();
void LoadStartLanguage(const QLocale& systemLocale);
