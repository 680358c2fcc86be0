#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// A small registry: two roots (the machine's and the user's), each holding
// keys named by Windows-style paths ("Software\\Lumora\\Language"), each key
// holding named, typed values (strings, 32-bit numbers and string lists).
//
// Storage: every key is a folder below its root, one folder level per path
// component (components lower-cased and percent-encoded, so key paths compare
// without regard to letter case, as on Windows); its values live in the file
// ".values" of that folder as a JSON object name -> {"type", "data"}, written
// atomically and synced with its folder, so that after a power cut a key
// holds its old values or its new ones; a key made or deleted is synced into
// its parent. A key exists exactly when its folder exists, with or without
// values. Value names are kept exactly as given (case-sensitive) and may hold
// any character, "/" and "\\" included, since full program paths are used as
// value names.
//
// Roots: the machine root is /etc/lumora/registry, the user root
// $XDG_CONFIG_HOME/lumora/registry (~/.config when unset). When the
// environment variable LUMORA_REGISTRY_ROOT is set, both live below it
// (<root>/machine and <root>/user); tests use that.
//
// Reading never creates anything. Concurrent writers of the same key from
// different processes are not serialised: the last complete write wins.
namespace registry {

enum class Root { LocalMachine, CurrentUser };

// The folder of a root (not created).
QString RootFolder(Root root);

// True when the key exists under the root.
bool KeyExists(Root root, const QString& path);

// Deletes the key with its values and every key below it. True when the key
// is gone afterwards (also when it did not exist).
bool DeleteKey(Root root, const QString& path);

// The number of value files this process has written (test seam: a write
// of a value that is already stored can be told from none).
uint64_t WriteCount();

// An opened key. Open fails when the key is missing and create is false, or
// when it cannot be created. Reads of an unopened key give nothing; writes
// to it fail.
class Key {
public:
    Key() = default;
    Key(Root root, const QString& path, bool create) { Open(root, path, create); }

    bool Open(Root root, const QString& path, bool create);
    void Close();
    bool IsOpen() const { return m_open; }

    bool ValueExists(const QString& name) const;
    QStringList ValueNames() const;

    // The string stored under name; nothing when the value is missing or is
    // not a string.
    std::optional<QString> ReadString(const QString& name) const;
    // The number stored under name; nothing when missing or not a number.
    std::optional<uint32_t> ReadDword(const QString& name) const;
    // The raw data of a string list (each item followed by a NUL, one more
    // NUL at the end, as written); nothing when missing or of another type.
    std::optional<QByteArray> ReadMultiSz(const QString& name) const;

    // Store a value (replacing one of any type under that name). False when
    // the key is not open or the file cannot be written.
    bool WriteString(const QString& name, const QString& value);
    bool WriteDword(const QString& name, uint32_t value);
    bool WriteMultiSz(const QString& name, const QByteArray& data); // kept byte for byte

    // Removes the value. True when it is gone afterwards.
    bool DeleteValue(const QString& name);

private:
    QJsonObject Load() const;
    bool Store(const QJsonObject& values);

    QString m_folder;
    bool m_open = false;
};

} // namespace registry
