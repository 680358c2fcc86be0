#pragma once

#include <QString>

namespace testsupport {

// A small file system of its own for a test: a tmpfs of the given size
// mounted on a new folder under TempRoot(), unmounted at the end. Mounting
// needs root; where it fails, Ready() is false and Error() says why.
class SmallDisk {
public:
    explicit SmallDisk(int kib);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Ready() const { return m_mounted; }
    QString Error() const { return m_error; }
    QString Path() const { return m_path; }
    QString File(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    // Takes the free room but the given bytes (rounded up to whole pages)
    // with a file of its own; true when done (with 0: when the disk is full).
    bool Fill(qint64 leave = 0);
    // Frees what Fill took.
    void Free();

private:
    QString m_path;
    QString m_error;
    bool m_mounted = false;
};

} // namespace testsupport
