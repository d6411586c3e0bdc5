#pragma once

#include "system/os/oslog.h"
#include "system/qorlib/thread_safety.h"

#include <QByteArray>
#include <QObject>
#include <QSharedMemory>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace topsys {

// "FileCache", everything but Debug.
Os::Log::Context const& FileCacheLogContext();

} // namespace topsys

// Byte blobs on disk under byte-string keys, inside a size bound shared by
// every process that opens the same directory with the same shared-memory
// key. The bytes in use and the bound live in a 16-byte shared index and the
// count is persisted in a "size" file so that it survives restarts; when a
// new blob does not fit, the oldest files are deleted until it does.
class FileCache : public QObject {
    Q_OBJECT

public:
    static constexpr char PersistentSizeFile[] = "/size";
    // Held by the process inside the cache.
    static constexpr char LockFile[] = "/lock";
    static constexpr char HEX_DIRS[] = "0123456789abcdef";
    static constexpr unsigned MAX_LEVEL_DIRS = 16;
    static constexpr quint64 ONE_MEGABYTE = 0x100000;

    // Touches neither the disk nor the segment; `init` does.
    FileCache(const QString& dir, const QString& key, int megabytes);
    ~FileCache() override;

    // Creates or attaches the shared index and the directory and loads the
    // persisted count. The other operations refuse until it has succeeded.
    bool init();
    // The blob's path with its modification time refreshed, or empty when it
    // is not cached.
    QString getFilename(const QByteArray& key);
    // Stores or replaces a blob; false when it was not stored.
    bool addData(const QByteArray& key, const QByteArray& data);
    // The megabytes in use.
    quint32 getCacheSize();
    // Changes the shared bound and trims to it at once.
    void resize(unsigned megabytes);

signals:
    void txMegaBytesUsed(quint32 megabytes);

private:
    // Takes the object's mutex, then the lock file. The signal
    // of a changed count is sent after both are released, so that a slot may
    // call back into the cache.
    class Locker;

    struct Index {
        std::uint64_t used;
        std::uint64_t bound;
    };
    static_assert(sizeof(Index) == 16, "the shared index is 16 bytes");

    // All of these run with the Locker held.
    // Opens the lock file unless this process has it open already.
    bool openLockFile() GUT_REQUIRES(m_mutex);
    // Waits for the lock file; false (logged) when it cannot be had.
    bool lockFile() GUT_REQUIRES(m_mutex);
    QString computeFileName(const QByteArray& key) const;
    bool makeDir(const QString& path);
    quint64 readSize() GUT_REQUIRES(m_mutex);
    void writeSize() GUT_REQUIRES(m_mutex);
    bool updateModificationTime(const QString& path) GUT_REQUIRES(m_mutex);
    void trimCache(quint64 extra) GUT_REQUIRES(m_mutex);
    quint64 selectiveDelete(quint64& amount) GUT_REQUIRES(m_mutex);
    void noteMegaBytes(quint64 bytes) GUT_REQUIRES(m_mutex);

    qor::checked_mutex m_mutex;
    QString m_key;
    // Made, attached and destroyed with the lock file held: each of these
    // steps takes, and may reset or remove, the segment's own semaphore and
    // key files, which another process may be using at that moment.
    std::unique_ptr<QSharedMemory> m_shared GUT_GUARDED_BY(m_mutex);
    // Open once `init` has made the directory; locked while inside the cache.
    int m_lockFile GUT_GUARDED_BY(m_mutex) = -1;
    // The process that opened it.
    pid_t m_lockOwner GUT_GUARDED_BY(m_mutex) = 0;
    QString m_dir;
    QString m_sizeFile;
    quint64 m_limit GUT_GUARDED_BY(m_mutex);
    Index* m_index GUT_PT_GUARDED_BY(m_mutex) GUT_GUARDED_BY(m_mutex) = nullptr;
    // The megabyte count last sent; -1 until the first.
    qint64 m_lastMegaBytes GUT_GUARDED_BY(m_mutex) = -1;
    // The count to send when the lock is released.
    std::optional<quint32> m_pendingMegaBytes GUT_GUARDED_BY(m_mutex);
    std::atomic<bool> m_initialised{false};
    // Where the tour of deletions resumes among files of equal age.
    quint8 m_cursorFirst GUT_GUARDED_BY(m_mutex) = 0;
    quint8 m_cursorSecond GUT_GUARDED_BY(m_mutex) = 0;
};
