#pragma once

#include "system/comm/service/comm_service.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QMetaType>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>

class QEvent;
class QFile;
class QTextStream;
class QThread;
class QTimer;

namespace Comm {

// The server's event log: events appended as records to five rotating files
// of about 200,000 bytes each in "blackbox" under the server's path, and
// turned back into a text report through the report function registered for
// each event's code.
//
// Once initialised, every file operation runs on the black box's own thread
// in the order requested; the callers only post their requests, as events
// of the black box's own rather than queued signals, whose events Qt makes
// and frees where the race detector cannot follow them. Before
// Initialize and after Finalize the work runs at once on the caller's thread.
class BlackBox : public Service {
    Q_OBJECT

public:
    static constexpr int FileCount = 5;
    // A file of this many bytes or more takes no further records.
    static constexpr qint64 FullSize = 200000;
    // A record reaches the device at most this long after it was written,
    // and the records of that time with it.
    static constexpr int SyncIntervalMs = 1000;
    // The stream version of every record, kept for the files already written.
    static constexpr QDataStream::Version StreamVersion = QDataStream::Qt_4_6;

    // One logged event; its data is read only by its code's report function.
    class Event {
    public:
        // Writes the event's text and answers true, or false when it cannot.
        using ReportFunc = bool (*)(QTextStream&, Event const&);

        Event() = default;
        Event(unsigned short code, unsigned short version, QDateTime const& time, QByteArray const& data)
            : code(code), version(version), time(time), data(data)
        {}

        // Under the process-wide registry's lock; the first function of a
        // code stays, and a second one is refused with false.
        static bool Register(unsigned short code, ReportFunc report);
        // The function of the event's code writes its text, called under the
        // registry's lock: a report function must not call Register or Report.
        // False, with nothing written, for a code that has none.
        static bool Report(QTextStream& stream, Event const& event);

        unsigned short code = 0xFFFF;
        unsigned short version = 1;
        // Null until the event is written, which stamps it with the time of writing.
        QDateTime time;
        QByteArray data;
    };

    // Asked for the server's path when the black box initialises, since the
    // server's path may be set after the black box is made.
    using PathSource = std::function<qor::gstring()>;

    BlackBox(std::uint32_t id, PathSource serverPath);
    // A black box still started is finalised first: its thread must not
    // outlive it.
    ~BlackBox() override;

    // Enters "blackbox" under the server's path (made when missing), mends
    // the files, chooses the current one and starts the own thread. False,
    // with a Critical line, when the directory cannot be entered.
    bool Initialize(Task::Progress& progress) override;
    // Stops the own thread after the requests queued before, and takes the
    // black box back to the calling thread, which must not be its own.
    bool Finalize(Task::Progress& progress) override;
    bool IsStarted() const { return m_started.load(); }

    // Appends the event to the current file; an event whose file cannot be
    // opened or written is lost, with an Error line.
    void WriteLog(Event const& event);
    // Writes the text of every file's events, the oldest file first, into
    // the file named, then emits reportFinished.
    void WriteReport(QString const& fileName);

    // The directory's absolute path, the separator, the index and ".zbb".
    QString logFilePath(int index) const;

    // Where a record that reads whole at `offset` of a file's bytes, with a
    // time that a writer stamps, ends; -1 for none there. A run of zeros
    // reads as a record without a time, and other bytes seldom give one in
    // the years a clock shows.
    static qint64 RecordEnd(QByteArray const& bytes, qint64 offset);

Q_SIGNALS:
    // A request taken, before it is handed to the own thread.
    void logStarted(Comm::BlackBox::Event const& event);
    void reportStarted(QString const& fileName);
    // The report file is complete and closed.
    void reportFinished(QString const& fileName);

private Q_SLOTS:
    void writeLog(Comm::BlackBox::Event const& event);
    void writeReport(QString const& fileName);

protected:
    // Runs the requests handed to the own thread.
    bool event(QEvent* event) override;
    // Has a file's data, or a directory's names, reach the device; false
    // after an Error line.
    virtual bool SyncPath(QString const& path, bool directory);

private:
    class Request;

    // Hands the request to the own thread through its event queue, told to
    // the race detector: the queue is Qt's, out of its sight.
    void Post(Request* request);
    // The first file that is missing or not full; with all five full, the
    // one written longest ago, emptied, as rotation would have left it.
    void initIndex();
    // After an append: a full file moves the index on and empties the next file.
    bool rotate(QFile const& file);
    // Keeps every record of each file that frames: a record cut short at the
    // end, which a process killed during an append leaves behind, is cut
    // off, and a damaged stretch inside a file is dropped, with the records
    // after it kept, so that the next append reads again.
    void RepairFiles() const;
    // Syncs the files written and the directory changed since the last time.
    void SyncWritten();
    void ReportFile(QTextStream& report, QString const& path) const;

    PathSource const m_serverPath;
    std::atomic<bool> m_started{false};
    QDir m_dir;
    int m_index = 0;
    QPointer<QThread> m_thread;
    // A child, so that it moves with the black box to its own thread.
    QTimer* m_syncTimer;
    std::set<int> m_unsynced;
    bool m_namesUnsynced = false;
};

// The record of an event in a log file, in the stream's byte order and the
// black box's stream version: code and version as 16-bit integers, the time
// (null is written as the current UTC time) and the data as a byte array.
QDataStream& operator<<(QDataStream& stream, BlackBox::Event const& event);
// Fails the stream, leaving the event as it was, on a record that the data
// left does not hold whole, its data's length included.
QDataStream& operator>>(QDataStream& stream, BlackBox::Event& event);

// "Comm.BlackBox".
Os::Log::Context const& BlackBoxLogContext();

} // namespace Comm

// Events travel by value through the queued requests to the black box's thread.
Q_DECLARE_METATYPE(Comm::BlackBox::Event)
