#include "system/comm/blackbox/comm_black_box.h"

#include "system/comm/object/comm_crash_point.h"
#include "system/comm/object/comm_log.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/race_detector.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <unistd.h>
#include <utility>

namespace Comm {

namespace {

QString const LogDirectoryName = QStringLiteral("blackbox");
QString const NotAvailableText = QStringLiteral("[Report not available for event]");
QString const HeadingTimeFormat = QStringLiteral("yyyy/MM/dd hh:mm:ss.zzz");

struct ReportRegistry {
    // Held while a report function runs, which must not register one.
    qor::checked_mutex lock;
    std::map<unsigned short, BlackBox::Event::ReportFunc> functions GUT_GUARDED_BY(lock);
};

ReportRegistry& Registry()
{
    static ReportRegistry registry;
    return registry;
}

// The record's form is fixed whatever version the caller's stream has.
class RecordVersion {
public:
    explicit RecordVersion(QDataStream& stream) : m_stream(stream), m_saved(stream.version())
    {
        stream.setVersion(BlackBox::StreamVersion);
    }
    ~RecordVersion() { m_stream.setVersion(m_saved); }
    RecordVersion(RecordVersion const&) = delete;
    RecordVersion& operator=(RecordVersion const&) = delete;

private:
    QDataStream& m_stream;
    int const m_saved;
};

// A byte array whose length the data left must hold, so that a damaged
// length allocates nothing; 0xFFFFFFFF is the null array.
bool ReadData(QDataStream& stream, QByteArray& data)
{
    quint32 length = 0;
    stream >> length;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (length == 0xFFFFFFFF) {
        data = QByteArray();
        return true;
    }
    QIODevice* const device = stream.device();
    if (!device || length > quint32(std::numeric_limits<int>::max()) || qint64(length) > device->bytesAvailable()) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    data.resize(qsizetype(length));
    if (length != 0 && stream.readRawData(data.data(), int(length)) != int(length)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}

// The records of a file that frame, in order: those after a damaged stretch
// are kept, the bytes that frame none dropped. `tail` tells whether all that
// was dropped lay at the end, which a cut of the file mends.
QByteArray FramedRecords(QByteArray const& bytes, qint64& dropped, bool& tail)
{
    QByteArray kept;
    dropped = 0;
    tail = true;
    qint64 const size = bytes.size();
    for (qint64 at = 0; at < size;) {
        if (qint64 const end = BlackBox::RecordEnd(bytes, at); end > at) {
            if (dropped > 0)
                tail = false;
            kept.append(bytes.constData() + at, end - at);
            at = end;
            continue;
        }
        ++dropped;
        ++at;
    }
    return kept;
}

// The whole record at the file's end, on its way to the device; false
// when the file took less.
bool Append(QFile& file, QByteArray const& record)
{
    qsizetype done = 0;
#ifdef GUT_CRASH_POINTS
    // A crash trial may stop the process with half the record in the file.
    done = record.size() / 2;
    if (file.write(record.constData(), done) != done || !file.flush())
        return false;
    COMM_CRASH_POINT(InsideRecord);
#endif
    qsizetype const rest = record.size() - done;
    return file.write(record.constData() + done, rest) == rest && file.flush();
}

// A heading line with the time, code and version, then the report text with
// every line indented by a tab.
void WriteEntry(QTextStream& report, BlackBox::Event const& event)
{
    report << event.time.toString(HeadingTimeFormat) << " t" << event.code << " v" << event.version << "\n";
    QString text;
    bool reported = false;
    {
        QTextStream out(&text);
        reported = BlackBox::Event::Report(out, event);
    }
    if (!reported)
        text = NotAvailableText;
    text.replace(QLatin1Char('\n'), QStringLiteral("\n\t"));
    report << '\t' << text << '\n';
}

} // namespace

Os::Log::Context const& BlackBoxLogContext()
{
    static Os::Log::Context const context("BlackBox", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

bool BlackBox::Event::Register(unsigned short code, ReportFunc report)
{
    ReportRegistry& registry = Registry();
    qor::checked_lock const hold(registry.lock);
    return registry.functions.emplace(code, report).second;
}

bool BlackBox::Event::Report(QTextStream& stream, Event const& event)
{
    ReportRegistry& registry = Registry();
    qor::checked_lock const hold(registry.lock);
    auto const found = registry.functions.find(event.code);
    if (found == registry.functions.end() || !found->second)
        return false;
    return found->second(stream, event);
}

QDataStream& operator<<(QDataStream& stream, BlackBox::Event const& event)
{
    RecordVersion version(stream);
    QDateTime const time = event.time.isNull() ? QDateTime::currentDateTimeUtc() : event.time;
    return stream << qint16(event.code) << qint16(event.version) << time << event.data;
}

QDataStream& operator>>(QDataStream& stream, BlackBox::Event& event)
{
    if (stream.status() != QDataStream::Ok)
        return stream;
    RecordVersion version(stream);
    qint16 code = 0;
    qint16 eventVersion = 0;
    QDateTime time;
    QByteArray data;
    stream >> code >> eventVersion >> time;
    if (stream.status() != QDataStream::Ok || !ReadData(stream, data))
        return stream;
    event = BlackBox::Event(static_cast<unsigned short>(code), static_cast<unsigned short>(eventVersion), time,
                            std::move(data));
    return stream;
}

BlackBox::BlackBox(std::uint32_t id, PathSource serverPath)
    : Service(id, L"Black Box", nullptr), m_serverPath(std::move(serverPath))
{
    BlackBoxLogContext();
    qRegisterMetaType<Comm::BlackBox::Event>("Comm::BlackBox::Event");
    m_syncTimer = new QTimer(this);
    m_syncTimer->setSingleShot(true);
    Verify(connect(m_syncTimer, &QTimer::timeout, this, &BlackBox::SyncWritten));
}

BlackBox::~BlackBox()
{
    if (m_started.load())
        Finalize(Task::NullProgress);
}

// A request for the own thread: made by the caller, told to the race
// detector once made, deleted by Qt on the own thread after delivery.
class BlackBox::Request : public QEvent {
public:
    enum Kind {
        Log,
        Report,
        // Takes the black box back to the thread that stops the own one.
        Stop
    };

    Request(Kind kind, Event const& event, QString const& fileName, QThread* caller)
        : QEvent(Type()), kind(kind), event(event), fileName(fileName), caller(caller)
    {}

    static QEvent::Type Type()
    {
        static int const type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }

    Kind const kind;
    Event const event;
    QString const fileName;
    QThread* const caller;
};

bool BlackBox::Initialize(Task::Progress&)
{
    if (m_started.load())
        return true;
    QDir dir(QString::fromStdWString(m_serverPath ? m_serverPath() : qor::gstring()));
    dir.mkpath(LogDirectoryName);
    if (!dir.cd(LogDirectoryName)) {
        OS_LOG(BlackBoxLogContext(), Os::Log::Critical,
               "Cannot access black box log directory " << dir.path().toUtf8().constData());
        return false;
    }
    m_dir = QDir(dir.absolutePath());
    RepairFiles();
    initIndex();
    auto* const own = new QThread;
    // The own thread's last work reaches Finalize through QThread::wait.
    Verify(connect(
        own, &QThread::finished, own, [own] { qor::AnnounceRelease(own); }, Qt::DirectConnection));
    m_thread = own;
    moveToThread(own);
    Verify(thread() == own);
    own->start(QThread::InheritPriority);
    m_started.store(true);
    return true;
}

bool BlackBox::Finalize(Task::Progress&)
{
    if (!m_started.exchange(false))
        return true;
    QThread* const own = m_thread.data();
    QThread* const caller = QThread::currentThread();
    // Its own thread cannot wait for itself.
    Trap(caller == own);
    // Delivered after every request posted before it.
    Post(new Request(Request::Stop, Event(), QString(), caller));
    own->wait();
    qor::AnnounceAcquire(own);
    delete own;
    return true;
}

void BlackBox::WriteLog(Event const& event)
{
    if (m_started.load()) {
        emit logStarted(event);
        Post(new Request(Request::Log, event, QString(), nullptr));
    } else {
        writeLog(event);
    }
}

void BlackBox::WriteReport(QString const& fileName)
{
    if (m_started.load()) {
        emit reportStarted(fileName);
        Post(new Request(Request::Report, Event(), fileName, nullptr));
    } else {
        writeReport(fileName);
    }
}

void BlackBox::Post(Request* request)
{
    qor::AnnounceRelease(request);
    QCoreApplication::postEvent(this, request);
}

bool BlackBox::event(QEvent* event)
{
    // First: even the type of a posted request is the caller's write.
    qor::AnnounceAcquire(event);
    if (event->type() != Request::Type())
        return Service::event(event);
    auto const& request = static_cast<Request const&>(*event);
    switch (request.kind) {
    case Request::Log:
        writeLog(request.event);
        break;
    case Request::Report:
        writeReport(request.fileName);
        break;
    case Request::Stop:
        m_syncTimer->stop();
        SyncWritten();
        // Leaves the black box living in a thread that outlasts the own one.
        moveToThread(request.caller);
        QThread::currentThread()->quit();
        break;
    }
    return true;
}

QString BlackBox::logFilePath(int index) const
{
    return m_dir.absolutePath() + QDir::separator() + QString::number(index) + QStringLiteral(".zbb");
}

void BlackBox::writeLog(Event const& event)
{
    Os::Log::Context const& context = BlackBoxLogContext();
    QFile file(logFilePath(m_index));
    bool const made = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        OS_LOG(context, Os::Log::Error, "Error opening black box log file " << file.fileName().toUtf8().constData());
        return;
    }
    qint64 const before = file.size();
    QByteArray record;
    {
        QDataStream stream(&record, QIODevice::WriteOnly);
        stream.setVersion(StreamVersion);
        stream << event;
    }
    // A record written in part would hide every later one from the reader.
    if (!Append(file, record)) {
        OS_LOG(context, Os::Log::Error, "Error writing black box log file " << file.fileName().toUtf8().constData());
        file.resize(before);
        return;
    }
    m_unsynced.insert(m_index);
    m_namesUnsynced = m_namesUnsynced || made;
    rotate(file);
    // Before the start and after the stop no timer runs on this thread.
    if (!m_started.load())
        SyncWritten();
    else if (!m_syncTimer->isActive())
        m_syncTimer->start(SyncIntervalMs);
}

void BlackBox::SyncWritten()
{
    if (m_namesUnsynced)
        SyncPath(m_dir.absolutePath(), true);
    m_namesUnsynced = false;
    for (int const index : m_unsynced)
        SyncPath(logFilePath(index), false);
    m_unsynced.clear();
}

bool BlackBox::SyncPath(QString const& path, bool directory)
{
    QByteArray const name = QFile::encodeName(path);
    int const fd = ::open(name.constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if ((directory ? ::fsync(fd) : ::fdatasync(fd)) != 0)
            error = errno;
        ::close(fd);
    }
    // A file rotation removed meanwhile has nothing left to keep.
    if (error == 0 || (error == ENOENT && !directory))
        return true;
    OS_LOG(BlackBoxLogContext(), Os::Log::Error,
           "Error syncing black box log " << name.constData() << ": " << std::strerror(error));
    return false;
}

void BlackBox::writeReport(QString const& fileName)
{
    Os::Log::Context const& context = BlackBoxLogContext();
    QFile report(fileName);
    if (report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream text(&report);
        // Oldest first: the file after the current one, round to the current one.
        for (int step = 1; step <= FileCount; ++step)
            ReportFile(text, logFilePath((m_index + step) % FileCount));
        text.flush();
        // A listener opens the report as soon as it hears it is finished.
        if (text.status() != QTextStream::Ok || !report.flush())
            OS_LOG(context, Os::Log::Error, "Error writing black box playback file " << fileName.toUtf8().constData());
        report.close();
    } else {
        OS_LOG(context, Os::Log::Error, "Error opening black box playback file " << fileName.toUtf8().constData());
    }
    emit reportFinished(fileName);
}

void BlackBox::ReportFile(QTextStream& report, QString const& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDataStream stream(&file);
    stream.setVersion(StreamVersion);
    Event event;
    while (!stream.atEnd()) {
        stream >> event;
        if (stream.status() != QDataStream::Ok)
            return;
        WriteEntry(report, event);
    }
}

void BlackBox::initIndex()
{
    for (int index = 0; index < FileCount; ++index) {
        QFileInfo const info(logFilePath(index));
        if (!info.exists() || info.size() < FullSize) {
            m_index = index;
            return;
        }
    }
    int oldest = 0;
    QDateTime oldestTime;
    for (int index = 0; index < FileCount; ++index) {
        QDateTime const modified = QFileInfo(logFilePath(index)).lastModified();
        if (index == 0 || modified < oldestTime) {
            oldest = index;
            oldestTime = modified;
        }
    }
    m_index = oldest;
    m_namesUnsynced = true;
    if (!QFile::remove(logFilePath(oldest)))
        OS_LOG(BlackBoxLogContext(), Os::Log::Error,
               "Error removing black box log file " << logFilePath(oldest).toUtf8().constData());
}

bool BlackBox::rotate(QFile const& file)
{
    if (file.size() < FullSize)
        return false;
    m_index = (m_index + 1) % FileCount;
    m_namesUnsynced = true;
    QFile next(logFilePath(m_index));
    if (next.exists() && !next.remove())
        OS_LOG(BlackBoxLogContext(), Os::Log::Error,
               "Error removing black box log file " << next.fileName().toUtf8().constData());
    return true;
}

qint64 BlackBox::RecordEnd(QByteArray const& bytes, qint64 offset)
{
    QByteArray const rest = QByteArray::fromRawData(bytes.constData() + offset, bytes.size() - offset);
    QDataStream stream(rest);
    stream.setVersion(StreamVersion);
    BlackBox::Event event;
    stream >> event;
    int const year = event.time.date().year();
    if (stream.status() != QDataStream::Ok || !event.time.isValid() || year < 1970 || year > 9999)
        return -1;
    return offset + stream.device()->pos();
}

void BlackBox::RepairFiles() const
{
    Os::Log::Context const& context = BlackBoxLogContext();
    for (int index = 0; index < FileCount; ++index) {
        QFile file(logFilePath(index));
        if (!file.exists() || !file.open(QIODevice::ReadWrite))
            continue;
        QByteArray const bytes = file.readAll();
        qint64 dropped = 0;
        bool tail = true;
        QByteArray const kept = FramedRecords(bytes, dropped, tail);
        if (dropped == 0)
            continue;
        QByteArray const name = file.fileName().toUtf8();
        if (tail) {
            OS_LOG(context, Os::Log::Warning,
                   "Black box log file " << name.constData() << " cut from " << long(bytes.size()) << " to "
                                         << long(kept.size()) << " bytes, after its last complete record");
            if (!file.resize(kept.size()))
                OS_LOG(context, Os::Log::Error, "Error cutting black box log file " << name.constData());
            continue;
        }
        file.close();
        OS_LOG(context, Os::Log::Warning,
               "Black box log file " << name.constData() << " keeps " << long(kept.size()) << " of its "
                                     << long(bytes.size()) << " bytes: " << long(dropped)
                                     << " bytes that frame no record dropped");
        // The records after the damage read again only once the stretch is
        // gone; the old file stays whole until the new one is.
        QSaveFile replacement(file.fileName());
        if (!replacement.open(QIODevice::WriteOnly) || replacement.write(kept) != kept.size() || !replacement.commit())
            OS_LOG(context, Os::Log::Error, "Error rewriting black box log file " << name.constData());
    }
}

} // namespace Comm
