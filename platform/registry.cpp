/*
 * Keeps registry-style keys and values on disk: each key is a folder under a root folder, and its
 * values are one JSON object in a values file there, each value an object holding a type and its
 * data. Key::Open maps a backslash path to its folder and may create it, and the other Key methods
 * act only after a successful Open. Each read loads the whole file again; each write loads it,
 * changes one entry and replaces the whole file through durable::Commit, so after a power cut the
 * file holds either the old values or the new ones.
 */
#include "platform/registry.h"

#include "platform/durable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrl>
#include <atomic>

namespace registry {
namespace {

const QString valuesFileName = QStringLiteral(".values");
// A value file larger than this is not ours: it reads as a key without values.
constexpr qint64 maxValuesFileSize = 16 * 1024 * 1024;

// Raised only after a commit succeeds; WriteCount reads it.
std::atomic<uint64_t> writeCount{0};

QString UserConfigFolder() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated like an unset one, giving ~/.config.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// The folder of a key: one level per non-empty component of the path, each
// lower-cased and percent-encoded (including "." so that no component can be
// "." or ".." or collide with the values file).
QString KeyFolder(Root root, const QString& path) {
    QString folder = RootFolder(root);
    // Empty components are skipped, so "Software\\\\Foo\\" gives root/software/foo, and a path of
    // only backslashes gives the root itself; "a.b" becomes "a%2Eb" and ".." becomes "%2E%2E".
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        folder += QLatin1Char('/') +
                  QString::fromLatin1(QUrl::toPercentEncoding(part.toLower(), QByteArray(), "."));
    return folder;
}

bool IsFolder(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir();
}

QJsonObject Entry(const QString& type, const QJsonValue& data) {
    return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
}

} // namespace

QString RootFolder(Root root) {
    const QString base = qEnvironmentVariable("LUMORA_REGISTRY_ROOT");
    // One base holds both roots, as its machine and user subfolders.
    if (!base.isEmpty())
        return base + (root == Root::LocalMachine ? QStringLiteral("/machine") : QStringLiteral("/user"));
    if (root == Root::LocalMachine)
        return QStringLiteral("/etc/lumora/registry");
    return UserConfigFolder() + QStringLiteral("/lumora/registry");
}

bool KeyExists(Root root, const QString& path) {
    return IsFolder(KeyFolder(root, path));
}

bool DeleteKey(Root root, const QString& path) {
    const QString folder = KeyFolder(root, path);
    // A path with no non-empty component maps to the root folder.
    if (folder == RootFolder(root))
        return false; // never the whole root
    if (!IsFolder(folder))
        return !QFileInfo::exists(folder);
    // Syncing the parent makes the removal of the key's name last.
    return QDir(folder).removeRecursively() && durable::SyncFolderOf(folder);
}

uint64_t WriteCount() {
    return writeCount.load();
}

bool Key::Open(Root root, const QString& path, bool create) {
    Close();
    const QString folder = KeyFolder(root, path);
    // Without create, only an existing folder opens.
    if (!IsFolder(folder) && (!create || !durable::MakeFolders(folder)))
        return false;
    m_folder = folder;
    m_open = true;
    return true;
}

void Key::Close() {
    m_open = false;
    m_folder.clear();
}

QJsonObject Key::Load() const {
    if (!m_open)
        return {};
    QFile file(m_folder + QLatin1Char('/') + valuesFileName);
    // A missing, unopenable or oversized file reads as no values.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxValuesFileSize)
        return {};
    return QJsonDocument::fromJson(file.readAll()).object(); // unreadable content: no values
}

bool Key::Store(const QJsonObject& values) {
    if (!m_open)
        return false;
    QSaveFile file(m_folder + QLatin1Char('/') + valuesFileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(values).toJson(QJsonDocument::Indented));
    // On failure Commit cancels the writing and the counter stays as it was.
    if (!durable::Commit(file))
        return false;
    ++writeCount;
    return true;
}

bool Key::ValueExists(const QString& name) const {
    return Load().contains(name);
}

QStringList Key::ValueNames() const {
    return Load().keys();
}

std::optional<QString> Key::ReadString(const QString& name) const {
    const QJsonObject entry = Load().value(name).toObject();
    const QJsonValue data = entry.value(QStringLiteral("data"));
    if (entry.value(QStringLiteral("type")).toString() != QStringLiteral("sz") || !data.isString())
        return std::nullopt;
    return data.toString();
}

std::optional<uint32_t> Key::ReadDword(const QString& name) const {
    const QJsonObject entry = Load().value(name).toObject();
    const QJsonValue data = entry.value(QStringLiteral("data"));
    if (entry.value(QStringLiteral("type")).toString() != QStringLiteral("dword") || !data.isDouble())
        return std::nullopt;
    const double number = data.toDouble();
    // The range check runs before the cast; the round trip then drops fractions, e.g. 1.5 casts to
    // 1, which differs, so nothing is returned.
    if (number < 0 || number > 4294967295.0 || number != static_cast<double>(static_cast<uint32_t>(number)))
        return std::nullopt;
    return static_cast<uint32_t>(number);
}

bool Key::WriteString(const QString& name, const QString& value) {
    if (!m_open)
        return false;
    QJsonObject values = Load();
    values.insert(name, Entry(QStringLiteral("sz"), value));
    return Store(values);
}

bool Key::WriteDword(const QString& name, uint32_t value) {
    if (!m_open)
        return false;
    QJsonObject values = Load();
    // Every uint32_t value is exact in a double, so ReadDword gets it back unchanged.
    values.insert(name, Entry(QStringLiteral("dword"), static_cast<double>(value)));
    return Store(values);
}

std::optional<QByteArray> Key::ReadMultiSz(const QString& name) const {
    const QJsonObject entry = Load().value(name).toObject();
    const QJsonValue data = entry.value(QStringLiteral("data"));
    if (entry.value(QStringLiteral("type")).toString() != QStringLiteral("multi_sz") || !data.isString())
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool Key::WriteMultiSz(const QString& name, const QByteArray& data) {
    if (!m_open)
        return false;
    QJsonObject values = Load();
    // JSON holds text, not bytes, so the raw data is kept as base64.
    values.insert(name, Entry(QStringLiteral("multi_sz"), QString::fromLatin1(data.toBase64())));
    return Store(values);
}

bool Key::DeleteValue(const QString& name) {
    if (!m_open)
        return false;
    QJsonObject values = Load();
    // Deleting a value that is not there succeeds without rewriting the file or counting a write.
    if (!values.contains(name))
        return true;
    values.remove(name);
    return Store(values);
}

} // namespace registry
