#include "system/misc/filecache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#define CACHE_LOG(severity, message) OS_LOG(topsys::FileCacheLogContext(), (severity), message)

Os::Log::Context const& topsys::FileCacheLogContext()
{
    static Os::Log::Context context("FileCache", Os::Log::AllButDebug);
    return context;
}

namespace {

// Counts are shown whole: a cache may hold more than 4 GiB.
unsigned long Dec(quint64 value)
{
    return static_cast<unsigned long>(value);
}

quint32 MegaBytes(quint64 bytes)
{
    return static_cast<quint32>(std::min<quint64>(bytes >> 20, std::numeric_limits<quint32>::max()));
}

// What must go so that `extra` more bytes fit under the bound; saturating, so
// that a corrupt count cannot wrap into a small one.
quint64 Excess(quint64 used, quint64 extra, quint64 bound)
{
    quint64 const total =
        used > std::numeric_limits<quint64>::max() - extra ? std::numeric_limits<quint64>::max() : used + extra;
    return total > bound ? total - bound : 0;
}

bool IsHex(QString const& name)
{
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

} // namespace

// The lock and its release touch the guarded state with the mutex held,
// which the analysis does not follow into a scoped lock's own body.
class GUT_SCOPED_CAPABILITY FileCache::Locker {
public:
    explicit Locker(FileCache& cache) GUT_ACQUIRE(cache.m_mutex) GUT_NO_THREAD_SAFETY_ANALYSIS : m_cache(cache)
    {
        m_cache.m_mutex.lock();
        m_fileLocked = m_cache.lockFile();
    }

    ~Locker() GUT_RELEASE() GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        std::optional<quint32> changed;
        if (m_cache.m_pendingMegaBytes && qint64(*m_cache.m_pendingMegaBytes) != m_cache.m_lastMegaBytes) {
            changed = m_cache.m_pendingMegaBytes;
            m_cache.m_lastMegaBytes = *changed;
        }
        m_cache.m_pendingMegaBytes.reset();
        if (m_fileLocked)
            flock(m_cache.m_lockFile, LOCK_UN);
        m_cache.m_mutex.unlock();
        if (changed)
            emit m_cache.txMegaBytesUsed(*changed);
    }

    Locker(Locker const&) = delete;
    Locker& operator=(Locker const&) = delete;

    bool FileLocked() const { return m_fileLocked; }

private:
    FileCache& m_cache;
    bool m_fileLocked = false;
};

FileCache::FileCache(const QString& dir, const QString& key, int megabytes)
    : QObject(nullptr), m_key(key), m_dir(dir), m_sizeFile(dir + QLatin1String(PersistentSizeFile)),
      m_limit(megabytes > 0 ? quint64(megabytes) * ONE_MEGABYTE : 0)
{}

FileCache::~FileCache()
{
    if (m_shared) {
        Locker locker(*this);
        m_shared.reset();
    }
    if (m_lockFile >= 0)
        close(m_lockFile);
}

bool FileCache::init()
{
    if (m_initialised)
        return true;
    if (!makeDir(m_dir))
        return false;
    Locker locker(*this);
    if (!locker.FileLocked())
        return false;
    if (!m_shared)
        m_shared = std::make_unique<QSharedMemory>(m_key);
    if (!m_shared->create(sizeof(Index)) && !m_shared->attach()) {
        CACHE_LOG(Os::Log::Error, "unable to attach to shared memory");
        return false;
    }
    // A smaller segment under the same key belongs to something else and
    // would be read past its end.
    if (m_shared->size() < qsizetype(sizeof(Index))) {
        m_shared->detach();
        CACHE_LOG(Os::Log::Error, "unable to attach to shared memory");
        return false;
    }
    m_index = static_cast<Index*>(m_shared->data());
    m_index->bound = m_limit;
    m_index->used = readSize();
    writeSize();
    m_initialised = true;
    trimCache(0);
    return true;
}

bool FileCache::openLockFile()
{
    // Processes exclude one another with a lock on this file rather than with
    // the segment's own semaphore: creating a segment resets that semaphore
    // even while another process holds it. The kernel drops the lock of a
    // process that dies. A forked child would share its parent's open file,
    // and with it the lock, so it opens its own.
    pid_t const self = getpid();
    if (m_lockFile >= 0 && m_lockOwner == self)
        return true;
    if (m_lockFile >= 0)
        close(m_lockFile);
    QByteArray const path = QFile::encodeName(m_dir + QLatin1String(LockFile));
    m_lockFile = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    m_lockOwner = self;
    if (m_lockFile < 0) {
        CACHE_LOG(Os::Log::Error, "unable to open " << path.constData() << ": " << std::strerror(errno));
        return false;
    }
    return true;
}

bool FileCache::lockFile()
{
    if (!openLockFile())
        return false;
    int result;
    do
        result = flock(m_lockFile, LOCK_EX);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        CACHE_LOG(Os::Log::Error,
                  "unable to lock " << qUtf8Printable(m_dir + QLatin1String(LockFile)) << ": " << std::strerror(errno));
    return result == 0;
}

QString FileCache::getFilename(const QByteArray& key)
{
    if (!m_initialised) {
        CACHE_LOG(Os::Log::Error, "init() not called");
        return QString();
    }
    if (key.size() < 2) {
        CACHE_LOG(Os::Log::Error, "key too small");
        return QString();
    }
    QString const path = computeFileName(key);
    Locker locker(*this);
    if (!QFileInfo(path).isFile())
        return QString();
    if (updateModificationTime(path))
        CACHE_LOG(Os::Log::Debug, "modified time for " << qUtf8Printable(path));
    return path;
}

bool FileCache::addData(const QByteArray& key, const QByteArray& data)
{
    if (key.size() < 2) {
        CACHE_LOG(Os::Log::Error,
                  "unable to add data to cache: CACHE_KEY " << Dec(quint64(key.size())) << " is too short");
        return false;
    }
    if (!m_initialised) {
        CACHE_LOG(Os::Log::Error, "unable to add data to cache, file cache has no been initialized");
        return false;
    }
    Locker locker(*this);
    QString const path = computeFileName(key);
    QFileInfo const existing(path);
    if (existing.exists() || existing.isSymLink()) {
        // Only a removed blob gives back its bytes; anything that cannot be
        // removed (a directory in its place) leaves the count as it is.
        quint64 const size = existing.isFile() && !existing.isSymLink() ? quint64(existing.size()) : 0;
        if (!QFile::remove(path)) {
            CACHE_LOG(Os::Log::Error, "unable to delete " << qUtf8Printable(path));
            return false;
        }
        m_index->used -= std::min<quint64>(size, m_index->used);
        writeSize();
    } else {
        QString const dir = existing.absolutePath();
        if (!makeDir(dir)) {
            CACHE_LOG(Os::Log::Error, "unable to add data to cache: failed to created directory "
                                          << qUtf8Printable(QDir::cleanPath(dir)));
            return false;
        }
    }

    quint64 const length = quint64(data.size());
    // A blob larger than the whole bound never fits: the cache is left alone.
    bool fits = length <= m_index->bound;
    if (fits && Excess(m_index->used, length, m_index->bound) > 0) {
        trimCache(length);
        fits = Excess(m_index->used, length, m_index->bound) == 0;
    }
    if (!fits) {
        CACHE_LOG(Os::Log::Error, "unable to add data to cache: won't fit");
        return false;
    }

    // Written beside its place and renamed over it, so that a failed or
    // interrupted write never leaves a partial blob under the key.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        CACHE_LOG(Os::Log::Error, "unable to add data to cache: open failed");
        return false;
    }
    if (file.write(data) != data.size() || !file.commit()) {
        CACHE_LOG(Os::Log::Error, "unable to add data to cache: write failed");
        return false;
    }
    m_index->used += length;
    writeSize();
    CACHE_LOG(Os::Log::Debug, "added " << qUtf8Printable(path) << " (" << Dec(length) << " bytes)");
    return true;
}

quint32 FileCache::getCacheSize()
{
    if (!m_initialised) {
        CACHE_LOG(Os::Log::Error, "init() not called");
        return 0;
    }
    Locker locker(*this);
    quint64 const used = m_index->used;
    noteMegaBytes(used);
    return MegaBytes(used);
}

void FileCache::resize(unsigned megabytes)
{
    if (!m_initialised) {
        CACHE_LOG(Os::Log::Error, "init() not called");
        return;
    }
    Locker locker(*this);
    m_index->bound = quint64(megabytes) * ONE_MEGABYTE;
    trimCache(0);
}

QString FileCache::computeFileName(const QByteArray& key) const
{
    // Hexadecimal digits only: no key can name a path outside the cache.
    QByteArray const hex = key.toHex();
    return m_dir + QLatin1Char('/') + QLatin1Char(hex[0]) + QLatin1Char('/') + QLatin1Char(hex[1]) + QLatin1Char('/') +
           QLatin1String(hex.constData() + 2, hex.size() - 2);
}

bool FileCache::makeDir(const QString& path)
{
    if (QDir().mkpath(path))
        return true;
    CACHE_LOG(Os::Log::Error, "unable to create path " << qUtf8Printable(QDir(path).dirName()));
    return false;
}

quint64 FileCache::readSize()
{
    QFile file(m_sizeFile);
    // Not as text: that would drop every carriage return inside the line too.
    if (!file.open(QIODevice::ReadOnly)) {
        CACHE_LOG(Os::Log::Information, "unable to read cache size; assuming 0");
        return 0;
    }
    // One short decimal line, as writeSize leaves it. Anything else counts
    // as an empty cache: a longer line, whose cut would read as another
    // number, or bytes that are not digits, a zero byte among them, which
    // the conversion would take for the end of the number.
    constexpr qsizetype MaxLine = 63;
    QByteArray const head = file.read(MaxLine + 1);
    qsizetype const end = head.indexOf('\n');
    QByteArray const line = (end < 0 ? head : head.left(end)).trimmed();
    bool number = (end >= 0 || head.size() <= MaxLine) && !line.isEmpty() &&
                  std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
    quint64 bytes = number ? line.toULongLong(&number) : 0;
    if (!number)
        bytes = 0;
    noteMegaBytes(bytes);
    CACHE_LOG(Os::Log::Information, MegaBytes(bytes) << " MB in cache " << qUtf8Printable(m_dir));
    return bytes;
}

void FileCache::writeSize()
{
    quint64 const used = m_index->used;
    CACHE_LOG(Os::Log::Debug, "Current index size " << qUtf8Printable(m_sizeFile) << ", " << Dec(used));
    // Replaced whole, so that a crash never leaves a cut count behind.
    QSaveFile file(m_sizeFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        CACHE_LOG(Os::Log::Error, "unable to open for write: " << qUtf8Printable(m_sizeFile));
    } else {
        QByteArray const line = QByteArray::number(used) + '\n';
        if (file.write(line) != line.size() || !file.commit())
            CACHE_LOG(Os::Log::Error, "unable to write: " << qUtf8Printable(m_sizeFile));
    }
    if (qint64(MegaBytes(used)) != m_lastMegaBytes)
        CACHE_LOG(Os::Log::Debug, MegaBytes(used) << " MB in cache " << qUtf8Printable(m_dir));
    noteMegaBytes(used);
}

bool FileCache::updateModificationTime(const QString& path)
{
    // Rewriting the first byte leaves the content as it is and makes the file
    // the most recently modified, which keeps it from the next deletions.
    QFile file(path);
    char const* fault = nullptr;
    char byte = 0;
    if (!file.open(QIODevice::ReadWrite))
        fault = " open failed";
    else if (file.size() == 0)
        fault = " zero byte file";
    else if (file.read(&byte, 1) != 1)
        fault = " readRawData failed";
    else if (!file.seek(0))
        fault = " seek failed";
    else if (file.write(&byte, 1) != 1 || !file.flush())
        fault = " writeRawData failed";
    if (fault) {
        CACHE_LOG(Os::Log::Error, "unable to update modification time for " << qUtf8Printable(path) << fault);
        return false;
    }
    return true;
}

void FileCache::trimCache(quint64 extra)
{
    quint64 amount = Excess(m_index->used, extra, m_index->bound);
    if (amount == 0)
        return;
    quint64 const removed = selectiveDelete(amount);
    m_index->used -= std::min(removed, quint64(m_index->used));
    CACHE_LOG(Os::Log::Debug,
              "trimCache Current index size " << Dec(m_index->used) << ", bytes removed " << Dec(removed));
    writeSize();
}

quint64 FileCache::selectiveDelete(quint64& amount)
{
    struct Candidate {
        QString path;
        quint64 size;
        qint64 modified;
        unsigned slot;
        unsigned tour;
    };
    unsigned constexpr dirCount = MAX_LEVEL_DIRS * MAX_LEVEL_DIRS;
    unsigned const start = m_cursorFirst * MAX_LEVEL_DIRS + m_cursorSecond;
    std::vector<Candidate> files;
    quint64 onDisk = 0;
    for (unsigned tour = 0; tour < dirCount; ++tour) {
        unsigned const slot = (start + tour) % dirCount;
        QDir const dir(m_dir + QLatin1Char('/') + QLatin1Char(HEX_DIRS[slot / MAX_LEVEL_DIRS]) + QLatin1Char('/') +
                       QLatin1Char(HEX_DIRS[slot % MAX_LEVEL_DIRS]));
        QDir::Filters const plainFiles = QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot;
        for (QFileInfo const& info : dir.entryInfoList(plainFiles, QDir::Name)) {
            // Blob names are hexadecimal; anything else is the temporary of a
            // write that never finished, which the count never included.
            if (!IsHex(info.fileName())) {
                QFile::remove(info.filePath());
                continue;
            }
            quint64 const size = quint64(info.size());
            onDisk += size;
            qint64 const modified = info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
            files.push_back({info.filePath(), size, modified, slot, tour});
        }
    }

    // A count above what the files hold (files removed behind the cache's
    // back) is brought down to them before anything is deleted for it.
    quint64 removed = 0;
    if (m_index->used > onDisk) {
        removed = m_index->used - onDisk;
        amount -= std::min(amount, removed);
    }
    if (amount == 0)
        return removed;

    // Oldest first across the whole cache; among files of one age the tour
    // from the cursor decides, so that successive trims spread over the
    // directories.
    std::sort(files.begin(), files.end(), [](Candidate const& a, Candidate const& b) {
        if (a.modified != b.modified)
            return a.modified < b.modified;
        if (a.tour != b.tour)
            return a.tour < b.tour;
        return a.path < b.path;
    });
    for (Candidate const& file : files) {
        if (amount == 0)
            break;
        unsigned const next = (file.slot + 1) % dirCount;
        m_cursorFirst = quint8(next / MAX_LEVEL_DIRS);
        m_cursorSecond = quint8(next % MAX_LEVEL_DIRS);
        // A file that stays on disk still holds its bytes.
        if (!QFile::remove(file.path)) {
            CACHE_LOG(Os::Log::Error, "unable to delete " << qUtf8Printable(file.path));
            continue;
        }
        amount -= std::min(amount, file.size);
        removed += file.size;
        CACHE_LOG(Os::Log::Debug, "deleted " << qUtf8Printable(file.path) << " (" << Dec(file.size) << " bytes)");
    }
    return removed;
}

void FileCache::noteMegaBytes(quint64 bytes)
{
    m_pendingMegaBytes = MegaBytes(bytes);
}
