/*
 * Checks that events written to a ring of binary log files come back whole, in order and in a
 * readable report. The record tests work on byte arrays alone; the fixture tests lay out files of
 * chosen sizes, start a box over them, queue events and read the files back themselves. A started
 * box works on its own thread, so a test waits with Report or Finalize before it looks at a file.
 * Damage must be in place before the box starts, because the start repairs it. The record codes
 * show which step of a test wrote a record.
 */
#include "system/comm/blackbox/comm_black_box.h"
#include "system/comm/blackbox/comm_server_event.h"

#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/BlackBoxReport.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/system/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Comm::BlackBox;
using Bytes = std::vector<std::uint8_t>;

// Codes of this test's own report functions, and one that has none.
constexpr unsigned short LinesCode = 60100;
// Must stay without a report function: the tests expect reporting it to fail. In report headings
// it appears in decimal, as t30583.
constexpr unsigned short UnreportedCode = 0x7777;
// The bytes of a record without its data.
constexpr qint64 RecordFrame = 17;

QDateTime Utc(int year, int month, int day, int hour, int minute, int second, int ms)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

QString Q(std::string const& text)
{
    return QString::fromStdString(text);
}

Bytes ToBytes(QByteArray const& bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// The version is set on the stream as a caller would set it, so a test can pass another one and
// see whether it leaks into the record.
QByteArray Written(BlackBox::Event const& event, QDataStream::Version version = BlackBox::StreamVersion)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    stream << event;
    return bytes;
}

// QDateTime compares the moment only, and a null QByteArray equals an empty one, so the time spec
// and nullness get checks of their own. Without them a record that lost either would still pass.
void ExpectSame(BlackBox::Event const& a, BlackBox::Event const& b)
{
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.time.timeSpec(), b.time.timeSpec());
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.data.isNull(), b.data.isNull());
}

// Two lines of text; records the thread it runs on.
std::atomic<QThread*> g_linesThread{nullptr};
// The text holds two line breaks, the last one at its end, so a report shows how it indents inner
// lines and what it makes of a final break. Tests set g_linesThread to null before a report to be
// sure the value comes from that report.
bool LinesReport(QTextStream& stream, BlackBox::Event const& event)
{
    g_linesThread = QThread::currentThread();
    stream << "first " << event.data << "\nsecond\n";
    return true;
}

// In hex a star stands for the nine bytes of the shared time; a case with a time of its own spells
// them out and has no star.
struct RecordCase {
    char const* name;
    BlackBox::Event event;
    char const* hex;
};

TEST(BlackBoxRecordTest, RecordsAreTheirBytesAndBack)
{
    QDateTime const time = Utc(2020, 1, 2, 3, 4, 5, 678);
    // Julian day 2458851, 11045678 ms, 2 for UTC in this stream version.
    char const* const timeHex = "00 25 84 e3 00 a8 8b 2e 02";
    // The layout is code, version, time, length, data, with big-endian numbers. The high code
    // reads 80 01 for the code, ff fe for the version, the time, 00 00 00 02 for the length and 61
    // 62 for "ab". Null data has the length ff ff ff ff and empty data 0, which is how the two
    // stay apart.
    RecordCase const cases[] = {
        {"server step", Comm::ServerEvent(3), "01 00 00 01 * 00 00 00 01 03"},
        {"defaults, null data", BlackBox::Event(), "ff ff 00 01 * ff ff ff ff"},
        {"empty data", BlackBox::Event(1, 2, time, QByteArray("")), "00 01 00 02 * 00 00 00 00"},
        {"high code", BlackBox::Event(0x8001, 0xfffe, time, QByteArray("ab")), "80 01 ff fe * 00 00 00 02 61 62"},
        {"last moment of a day", BlackBox::Event(5, 1, Utc(1999, 12, 31, 23, 59, 59, 999), QByteArray("\x00", 1)),
         "00 05 00 01 00 25 68 58 05 26 5b ff 02 00 00 00 01 00"},
    };
    for (RecordCase const& c : cases) {
        SCOPED_TRACE(c.name);
        BlackBox::Event event = c.event;
        // An event without a time would be stamped with the moment of writing and have no fixed
        // bytes to compare.
        if (event.time.isNull())
            event.time = time;
        std::string hex = c.hex;
        if (std::size_t const star = hex.find('*'); star != std::string::npos)
            hex.replace(star, 1, timeHex);
        QByteArray const bytes = Written(event);
        EXPECT_EQ(ToBytes(bytes), testsupport::HexBytes(hex));
        // The caller's stream version does not change the record.
        EXPECT_EQ(Written(event, QDataStream::Qt_6_0), bytes);

        // Reading is held to the same rule as writing: with another version set on the stream, the
        // event must still come back equal and use up exactly its own bytes.
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_6_0);
        BlackBox::Event read;
        in >> read;
        EXPECT_EQ(in.status(), QDataStream::Ok);
        EXPECT_TRUE(in.atEnd());
        ExpectSame(read, event);
    }
}

// A failed read must set the stream's status and leave the target event as it was, never half
// filled.
TEST(BlackBoxRecordTest, RecordsReadShortOrDamagedFailAndLeaveTheEvent)
{
    QByteArray const whole = Written(BlackBox::Event(9, 1, Utc(2020, 1, 2, 3, 4, 5, 678), QByteArray("abc")));
    struct Case {
        std::string name;
        QByteArray bytes;
        QDataStream::Status status;
    };
    std::vector<Case> cases;
    // The record has 20 bytes. Cuts of 1 to 16 end inside the 17-byte frame and read past the end.
    // At 17 to 19 the length is there and says 3, but fewer bytes follow, which counts as corrupt
    // data.
    for (qsizetype length = 1; length < whole.size(); ++length)
        cases.push_back({"cut at " + std::to_string(length), whole.left(length),
                         length < whole.size() - 3 ? QDataStream::ReadPastEnd : QDataStream::ReadCorruptData});
    // Dropping the 4 length bytes and 3 data bytes leaves the 13 bytes of code, version and time,
    // to which each case below adds a length of its own.
    QByteArray const head = whole.left(whole.size() - 7);
    cases.push_back(
        {"length past the end", head + QByteArray::fromHex("00000004616263"), QDataStream::ReadCorruptData});
    cases.push_back({"huge length", head + QByteArray::fromHex("7fffffff61"), QDataStream::ReadCorruptData});
    // One below the ff ff ff ff that marks null data, so it has to be taken as a length and
    // refused, not read as null.
    cases.push_back({"length beyond 2^31", head + QByteArray::fromHex("fffffffe61"), QDataStream::ReadCorruptData});
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        QDataStream in(c.bytes);
        // Each field differs from the record's and from a default event's, so both a partial read
        // and a reset would show.
        BlackBox::Event event(77, 3, QDateTime(), QByteArray("kept"));
        in >> event;
        EXPECT_EQ(in.status(), c.status);
        EXPECT_EQ(event.code, 77);
        EXPECT_EQ(event.version, 3);
        EXPECT_TRUE(event.time.isNull());
        EXPECT_EQ(event.data, QByteArray("kept"));
    }
}

TEST(BlackBoxRecordTest, NullTimeIsWrittenAsTheUtcTimeOfWriting)
{
    // Both clock readings enclose the write, so the stamp must lie between them, ends included,
    // since all three have millisecond precision.
    QDateTime const before = QDateTime::currentDateTimeUtc();
    QByteArray const bytes = Written(Comm::ServerEvent(0));
    QDateTime const after = QDateTime::currentDateTimeUtc();
    QDataStream in(bytes);
    BlackBox::Event read;
    in >> read;
    ASSERT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(read.time.timeSpec(), Qt::UTC);
    EXPECT_LE(before, read.time);
    EXPECT_LE(read.time, after);
}

TEST(BlackBoxEventTest, TheFirstReportFunctionOfACodeStays)
{
    // A code used by no other test here, as a registration cannot be replaced by a later one.
    constexpr unsigned short code = 60101;
    auto first = [](QTextStream& stream, BlackBox::Event const&) {
        stream << "first";
        return true;
    };
    auto second = [](QTextStream& stream, BlackBox::Event const&) {
        stream << "second";
        return true;
    };
    EXPECT_TRUE(BlackBox::Event::Register(code, first));
    EXPECT_FALSE(BlackBox::Event::Register(code, second));
    QString text;
    QTextStream stream(&text);
    EXPECT_TRUE(BlackBox::Event::Report(stream, BlackBox::Event(code, 1, QDateTime(), QByteArray())));
    // A code without a function gives false and adds nothing to the stream, so the text below is
    // "first" alone.
    EXPECT_FALSE(BlackBox::Event::Report(stream, BlackBox::Event(UnreportedCode, 1, QDateTime(), QByteArray())));
    stream.flush();
    EXPECT_EQ(text, QStringLiteral("first"));
}

class BlackBoxTest : public ::testing::Test {
protected:
    using Ref = qor::counted_ref<BlackBox>;

    // The results of Register are ignored on purpose: if the suite is set up again in the same
    // process, the codes already have their functions, Register returns false and the first ones
    // stay.
    static void SetUpTestSuite()
    {
        testsupport::EnsureQtCore();
        BlackBox::Event::Register(Comm::ServerEvent::Code, Comm::ServerEvent::Report);
        BlackBox::Event::Register(LinesCode, LinesReport);
    }

    // Makes a box that has not been initialised. The callback holds its own copy of the path, so
    // it does not depend on this function's locals. Each byte of the path becomes one wide
    // character, which suits ASCII paths.
    Ref Make() const
    {
        std::string const path = m_dir.Path();
        return Ref(new BlackBox(1, [path] { return qor::gstring(std::wstring(path.begin(), path.end())); }));
    }

    // Initialised: on its own thread.
    Ref Start() const
    {
        Ref box = Make();
        EXPECT_TRUE(box->Initialize(Task::NullProgress));
        EXPECT_TRUE(box->IsStarted());
        return box;
    }

    // Has to match the names the box gives its files, since the tests prepare and read them behind
    // its back. Indexes run from 0 to FileCount - 1.
    std::string LogFile(int index) const { return m_dir / ("blackbox/" + std::to_string(index) + ".zbb"); }

    // -1 for a missing file.
    qint64 Size(int index) const
    {
        QFileInfo const info(Q(LogFile(index)));
        return info.exists() ? info.size() : -1;
    }

    // Records of the code, `size` bytes in all, 1,000 bytes each but the last.
    void Fill(int index, qint64 size, unsigned short code) const
    {
        // A record cannot be smaller than its frame. A failed ASSERT ends only this helper; the
        // calling test goes on.
        ASSERT_GE(size, RecordFrame);
        QDir().mkpath(Q(m_dir / "blackbox"));
        QFile file(Q(LogFile(index)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QDataStream out(&file);
        qint64 left = size;
        while (left > 0) {
            // A remainder under 1,017 bytes goes into one last record, because a full 1,000 would
            // leave less than a frame behind. A size of 2,500 gives 1,000, 1,000 and 500; 200,005
            // gives 199 records of 1,000 and one of 1,005.
            qint64 const record = left >= 1000 + RecordFrame ? 1000 : left;
            out << BlackBox::Event(code, 1, Utc(2021, 5, 6, 7, 8, 9, 10), QByteArray(record - RecordFrame, 'x'));
            left -= record;
        }
        // QFile buffers its writes, so the size on disk is right only after the close.
        file.close();
        ASSERT_EQ(Size(index), size);
    }
    void FillFull(int index, unsigned short code) const { Fill(index, BlackBox::FullSize, code); }

    // The file must be open for its time to be set. ReadWrite keeps the contents, where WriteOnly
    // alone would empty the file. Call it after Fill, as writing sets the time anew.
    void SetModified(int index, QDateTime const& time) const
    {
        QFile file(Q(LogFile(index)));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    // Reads the file directly, without the box, so the box must have finished its writes. A
    // missing file gives an empty list, the same as an empty file.
    std::vector<BlackBox::Event> Records(int index) const
    {
        std::vector<BlackBox::Event> records;
        QFile file(Q(LogFile(index)));
        if (!file.open(QIODevice::ReadOnly))
            return records;
        QDataStream in(&file);
        while (!in.atEnd()) {
            BlackBox::Event event;
            in >> event;
            EXPECT_EQ(in.status(), QDataStream::Ok);
            // A failed read need not bring the stream to its end, so going on could loop forever.
            // The records read so far are still returned.
            if (in.status() != QDataStream::Ok)
                break;
            records.push_back(event);
        }
        return records;
    }

    std::vector<unsigned short> Codes(int index) const
    {
        std::vector<unsigned short> codes;
        for (BlackBox::Event const& event : Records(index))
            codes.push_back(event.code);
        return codes;
    }

    // Besides returning the text, it serves as the wait for a started box: tests queue events,
    // call this, and then look at the files. The report stays in the test's directory under the
    // given name.
    std::string Report(BlackBox& box, std::string const& name = "report.txt") const
    {
        return testsupport::BlackBoxReport(box, m_dir / name);
    }

    // Takes the size on disk, not that of the data: 40 makes 23 data bytes behind the 17-byte
    // frame. It must be at least 17. The time is null, so the box stamps the event when writing
    // it.
    static BlackBox::Event Sized(unsigned short code, qint64 recordSize)
    {
        return BlackBox::Event(code, 1, QDateTime(), QByteArray(recordSize - RecordFrame, 'e'));
    }

    // GoogleTest builds a new fixture for each test, but cases looped inside one test share this
    // directory and have to remove or refill the files themselves.
    testsupport::TempDir m_dir;
    testsupport::ScopedLogRecorder m_log{"BlackBoxTest"};
    // Several tests look for the exact text of a message in m_log, so these log sources must let
    // every level through.
    testsupport::ScopedLogMasks m_masks{{{"Comm", Os::Log::All}, {"Comm.BlackBox", Os::Log::All}}};
};

TEST_F(BlackBoxTest, TheFirstEventGoesToTheFirstFileThatIsNotFull)
{
    constexpr qint64 full = BlackBox::FullSize;
    struct Case {
        char const* name;
        qint64 sizes[BlackBox::FileCount]; // -1: missing
        int written;
    };
    Case const cases[] = {
        {"no files", {-1, -1, -1, -1, -1}, 0},
        {"two full, one part filled", {full, full, 5000, -1, -1}, 2},
        {"a gap", {full, -1, full, full, full}, 1},
        {"199,999 bytes are not full", {full, full, full - 1, -1, full}, 2},
        {"200,000 bytes are", {full, full + 5, 100, full, full}, 2},
        {"only the last", {full, full, full, full, 17}, 4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Removal comes first because a size of -1 must leave no file, even where the previous
        // case had one.
        for (int index = 0; index < BlackBox::FileCount; ++index) {
            QFile::remove(Q(LogFile(index)));
            if (c.sizes[index] >= 0)
                Fill(index, c.sizes[index], 10);
        }
        Ref box = Start();
        box->WriteLog(Sized(11, 40));
        Report(*box);
        for (int index = 0; index < BlackBox::FileCount; ++index) {
            // A missing file counts as 0 bytes, so the written one becomes 40, and one of 5,000
            // becomes 5,040. The others must keep their size, with -1 still missing. In the case
            // of 199,999 bytes the file grows to 200,039 and is then full itself, but the file
            // after it is missing already, so emptying that one changes nothing.
            qint64 const expected = (index == c.written ? std::max<qint64>(c.sizes[index], 0) + 40 : c.sizes[index]);
            EXPECT_EQ(Size(index), expected) << "file " << index;
        }
        EXPECT_EQ(Codes(c.written).back(), 11);
        // Stops the box's thread before the next case removes and rewrites the files under it.
        EXPECT_TRUE(box->Finalize(Task::NullProgress));
    }
}

TEST_F(BlackBoxTest, WithEveryFileFullTheOldestIsEmptiedAndWrittenFirst)
{
    QDateTime const base = Utc(2024, 3, 1, 12, 0, 0, 0);
    // 3 puts the wrap from the last file to the first inside the age order; 0 makes the oldest
    // also the first file, the plain order.
    for (int oldest : {3, 0}) {
        SCOPED_TRACE(oldest);
        for (int index = 0; index < BlackBox::FileCount; ++index) {
            FillFull(index, 10);
            // The file before the oldest was written last, as rotation leaves them.
            int const age = (index - oldest + BlackBox::FileCount) % BlackBox::FileCount;
            // With 3 as the oldest, file 3 gets age 0 and lies 300 seconds back, file 4 240, file
            // 0 180, file 1 120 and file 2 60. The times are set explicitly because files filled
            // in a row would differ by next to nothing.
            SetModified(index, base.addSecs(-60 * (BlackBox::FileCount - age)));
        }
        Ref box = Start();
        box->WriteLog(Sized(11, 40));
        Report(*box);
        for (int index = 0; index < BlackBox::FileCount; ++index)
            EXPECT_EQ(Size(index), index == oldest ? 40 : BlackBox::FullSize) << "file " << index;
        EXPECT_TRUE(box->Finalize(Task::NullProgress));
    }
}

// The size is judged after a record is appended, so a record is never split: the file that crosses
// the limit keeps it whole, and only the event after it goes to the next file.
TEST_F(BlackBoxTest, AFullFileMovesTheNextEventToTheNextFileEmptiedFirst)
{
    constexpr qint64 full = BlackBox::FullSize;
    struct Case {
        char const* name;
        int current;
        qint64 before;
        qint64 record;
        bool rotates;
    };
    // The sums around the limit are 199,982 + 17 = 199,999, which stays, and 199,983 + 17 =
    // 200,000, which moves on. The third grows to 202,999 bytes.
    Case const cases[] = {
        {"up to 199,999 bytes stays", 2, full - 18, 17, false},
        {"to 200,000 bytes moves on", 2, full - 17, 17, true},
        {"far past moves on", 2, full - 1, 3000, true},
        {"from the last to the first", 4, full - 10, 100, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int const next = (c.current + 1) % BlackBox::FileCount;
        // Only the current file is below the full size, so the box has to pick it. The next file
        // holds code 20, which sets its old contents apart from anything written later.
        for (int index = 0; index < BlackBox::FileCount; ++index)
            Fill(index, index == c.current ? c.before : full, index == next ? 20 : 10);
        Ref box = Start();
        box->WriteLog(Sized(11, c.record));
        Report(*box);
        EXPECT_EQ(Size(c.current), c.before + c.record);
        // The next file is removed as soon as the current one fills, before any event needs it,
        // hence -1 and not 0.
        EXPECT_EQ(Size(next), c.rotates ? -1 : full);
        box->WriteLog(Sized(12, 30));
        Report(*box);
        EXPECT_EQ(Codes(c.current).back(), c.rotates ? 11 : 12);
        if (c.rotates) {
            // Exactly one record, so none of the old ones with code 20 survived.
            EXPECT_EQ(Codes(next), std::vector<unsigned short>{12});
        }
        EXPECT_TRUE(box->Finalize(Task::NullProgress));
    }
}

TEST_F(BlackBoxTest, ARecordCutShortIsRemovedAtStart)
{
    QByteArray const tail = Written(BlackBox::Event(13, 1, Utc(2022, 2, 2, 2, 2, 2, 2), QByteArray("abcdef")));
    struct Case {
        char const* name;
        qint64 complete;
        QByteArray partial;
    };
    // The whole record is 23 bytes: 4 of code and version, 9 of time, 4 of length, 6 of data. The
    // cuts at 1, 9, 13, 15 and 22 bytes end in each part in turn. In the last case 199,990 + 21
    // bytes exceed the full size, yet the file must be cut back and then still count as not full.
    Case const cases[] = {
        {"one byte of a code", 3000, tail.left(1)},
        {"inside the time", 3000, tail.left(9)},
        {"before the length", 3000, tail.left(13)},
        {"inside the length", 3000, tail.left(15)},
        {"inside the data", 3000, tail.left(tail.size() - 1)},
        {"a length past the end", 3000, tail.left(13) + QByteArray::fromHex("7fffffff0102")},
        // A kill during the append that would have filled it.
        {"past the full size", BlackBox::FullSize - 10, tail.left(tail.size() - 2)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case looks for its own warning, so those of earlier cases must be gone.
        m_log->Clear();
        for (int index = 0; index < BlackBox::FileCount; ++index)
            QFile::remove(Q(LogFile(index)));
        Fill(0, c.complete, 10);
        {
            // The inner block closes the file, which puts the partial record on disk before the
            // box starts.
            QFile file(Q(LogFile(0)));
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_EQ(file.write(c.partial), c.partial.size());
        }
        Ref box = Start();
        // Checked before any event is written: the repair belongs to the start, not to the first
        // write.
        EXPECT_EQ(Size(0), c.complete);
        box->WriteLog(Sized(11, 40));
        Report(*box);
        std::vector<unsigned short> codes = Codes(0);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), 11);
        // With the new record taken off, the rest must all be from Fill, which shows that the cut
        // left nothing unreadable between old and new.
        codes.pop_back();
        EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](unsigned short code) { return code == 10; }));
        EXPECT_EQ(Size(0), c.complete + 40);
        std::string const warning = "Black box log file " + LogFile(0) + " cut from " +
                                    std::to_string(c.complete + c.partial.size()) + " to " +
                                    std::to_string(c.complete) + " bytes, after its last complete record";
        std::vector<std::string> const texts = m_log->Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), warning), texts.end());
        EXPECT_TRUE(box->Finalize(Task::NullProgress));
    }
}

// Heading lines of a report, their codes with repeats run together.
std::vector<unsigned short> HeadingCodes(std::string const& report)
{
    std::vector<unsigned short> codes;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        // In "2020/01/02 03:04:05.678 t256 v1" the code follows the first " t", and stoul stops at
        // the blank after 256. Event text begins with a tab and is passed over, even where it
        // contains " t".
        std::size_t const at = line.find(" t");
        if (line.empty() || line[0] == '\t' || at == std::string::npos)
            continue;
        auto const code = static_cast<unsigned short>(std::stoul(line.substr(at + 2)));
        if (codes.empty() || codes.back() != code)
            codes.push_back(code);
    }
    return codes;
}

TEST_F(BlackBoxTest, AReportListsTheFilesOldestFirstEndingWithTheCurrent)
{
    // Each record's code is the index of its file, so the headings show the file order. File 1 is
    // the only one not full and therefore current; the order starts behind it and wraps: 2, 3, 4,
    // 0, 1.
    for (int index = 0; index < BlackBox::FileCount; ++index)
        Fill(index, index == 1 ? 2500 : BlackBox::FullSize, static_cast<unsigned short>(index));
    Ref box = Start();
    EXPECT_EQ(HeadingCodes(Report(*box)), (std::vector<unsigned short>{2, 3, 4, 0, 1}));
    // A missing file is passed over.
    QFile::remove(Q(LogFile(3)));
    EXPECT_EQ(HeadingCodes(Report(*box)), (std::vector<unsigned short>{2, 4, 0, 1}));
}

TEST_F(BlackBoxTest, AReportHasAHeadingAndTheIndentedTextOfEachEvent)
{
    Ref box = Start();
    QDateTime const time = Utc(2020, 1, 2, 3, 4, 5, 678);
    BlackBox::Event step0 = Comm::ServerEvent(0);
    step0.time = time;
    // The right code but no step in the data: its report function is found and still cannot report
    // it, which must read the same as a code without a function.
    BlackBox::Event stepless(Comm::ServerEvent::Code, 1, time.addMSecs(3), QByteArray());
    box->WriteLog(step0);
    box->WriteLog(BlackBox::Event(LinesCode, 2, time.addMSecs(1), QByteArray("data")));
    box->WriteLog(BlackBox::Event(UnreportedCode, 3, time.addMSecs(2), QByteArray("x")));
    box->WriteLog(stepless);
    BlackBox::Event step18 = Comm::ServerEvent(18);
    step18.time = Utc(2031, 12, 30, 23, 59, 58, 7);
    box->WriteLog(step18);
    // Each line break in an event's text is followed by a tab, so a text that ends with one leaves
    // a line holding just a tab. The replacement line for an event without a report has no such
    // tail.
    EXPECT_EQ(Report(*box), "2020/01/02 03:04:05.678 t256 v1\n"
                            "\tShow database startup started\n"
                            "\t\n"
                            "2020/01/02 03:04:05.679 t60100 v2\n"
                            "\tfirst data\n"
                            "\tsecond\n"
                            "\t\n"
                            "2020/01/02 03:04:05.680 t30583 v3\n"
                            "\t[Report not available for event]\n"
                            "2020/01/02 03:04:05.681 t256 v1\n"
                            "\t[Report not available for event]\n"
                            "2031/12/30 23:59:58.007 t256 v1\n"
                            "\t[Report not available for event]\n");
}

TEST_F(BlackBoxTest, AnEventWithoutATimeIsStampedInUtcWhenWritten)
{
    Ref box = Start();
    QDateTime const before = QDateTime::currentDateTimeUtc();
    box->WriteLog(Comm::ServerEvent(1));
    Report(*box);
    QDateTime const after = QDateTime::currentDateTimeUtc();
    std::vector<BlackBox::Event> const records = Records(0);
    // No file existed, so the first one must hold this single record; the ASSERT guards the
    // indexing below.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].time.timeSpec(), Qt::UTC);
    EXPECT_LE(before, records[0].time);
    EXPECT_LE(records[0].time, after);
}

TEST_F(BlackBoxTest, AReportOverNoFilesIsEmpty)
{
    Ref box = Start();
    EXPECT_EQ(Report(*box), "");
    EXPECT_TRUE(QFileInfo::exists(Q(m_dir / "report.txt")));
}

TEST_F(BlackBoxTest, AReportIsWholeWhenItsListenerHearsItIsFinished)
{
    Ref box = Start();
    // Each event takes 52 characters plus the digits of its number, 54,890 in all, so text still
    // held in a buffer when the signal comes would leave the file visibly short.
    for (int i = 0; i < 1000; ++i)
        box->WriteLog(BlackBox::Event(LinesCode, 1, Utc(2020, 1, 2, 3, 4, 5, 678), QByteArray::number(i)));
    QString const path = Q(m_dir / "heard.txt");
    // Read on the black box's thread the moment the signal is emitted.
    std::string heard;
    // Connected without a context object, the lambda runs directly on the thread that emits the
    // signal, so it sees the file exactly as it is at that moment.
    QObject::connect(box.get(), &BlackBox::reportFinished, [&heard](QString const& fileName) {
        heard = testsupport::TempDir::ReadFile(fileName.toStdString());
    });
    std::string const report = Report(*box, "heard.txt");
    EXPECT_GT(report.size(), 40000u);
    EXPECT_EQ(heard, report);
    // The lambda refers to heard, which is destroyed before box. Stopping the box here ends its
    // thread while heard still exists.
    EXPECT_TRUE(box->Finalize(Task::NullProgress));
}

TEST_F(BlackBoxTest, AReportThatCannotBeOpenedIsStillFinished)
{
    Ref box = Start();
    std::string const path = m_dir / "missing/report.txt";
    // The directory "missing" does not exist and is not created. Report must return all the same,
    // with an empty text.
    EXPECT_EQ(Report(*box, "missing/report.txt"), "");
    EXPECT_FALSE(QFileInfo::exists(Q(path)));
    std::vector<std::string> const texts = m_log->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Error opening black box playback file " + path), texts.end());
}

TEST_F(BlackBoxTest, AnUnreachableDirectoryFailsTheStartAndALaterStartWritesOnce)
{
    // A plain file takes the name of the log directory, so the directory cannot be made. Removing
    // it below is all that a second Initialize needs to succeed.
    m_dir.WriteFile("blackbox", "in the way");
    Ref box = Make();
    EXPECT_FALSE(box->Initialize(Task::NullProgress));
    EXPECT_FALSE(box->IsStarted());
    std::vector<std::string> const texts = m_log->Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Cannot access black box log directory " + m_dir.Path()),
              texts.end());

    ASSERT_TRUE(QFile::remove(Q(m_dir / "blackbox")));
    ASSERT_TRUE(box->Initialize(Task::NullProgress));
    box->WriteLog(Sized(11, 40));
    Report(*box);
    // Exactly one record: a failed start must leave nothing behind that would write the event a
    // second time.
    EXPECT_EQ(Codes(0), std::vector<unsigned short>{11});
}

TEST_F(BlackBoxTest, WorkRunsOnItsOwnThreadUntilFinalizedThenOnTheCallers)
{
    Ref box = Start();
    box->WriteLog(BlackBox::Event(LinesCode, 1, QDateTime(), QByteArray()));
    // Cleared right before each report, so that a thread left over from an earlier one cannot pass
    // for this one's.
    g_linesThread = nullptr;
    Report(*box);
    EXPECT_NE(g_linesThread.load(), nullptr);
    EXPECT_NE(g_linesThread.load(), QThread::currentThread());
    EXPECT_EQ(g_linesThread.load(), box->thread());

    EXPECT_TRUE(box->Finalize(Task::NullProgress));
    EXPECT_FALSE(box->IsStarted());
    EXPECT_EQ(box->thread(), QThread::currentThread());
    // At once, in the same directory and file.
    box->WriteLog(Sized(12, 40));
    // No Report in between: once finalized, WriteLog has written the record by the time it
    // returns, behind the one from the started phase.
    EXPECT_EQ(Codes(0), (std::vector<unsigned short>{LinesCode, 12}));
    g_linesThread = nullptr;
    Report(*box);
    EXPECT_EQ(g_linesThread.load(), QThread::currentThread());
    // Finalizing a box that is already stopped succeeds too.
    EXPECT_TRUE(box->Finalize(Task::NullProgress));

    // And it starts again.
    ASSERT_TRUE(box->Initialize(Task::NullProgress));
    box->WriteLog(Sized(13, 40));
    Report(*box);
    EXPECT_EQ(Codes(0), (std::vector<unsigned short>{LinesCode, 12, 13}));
}

// The code carries the writer and the version that writer's running number. The 400 records of 17
// bytes make 6,800, far below a full file, so all of them are in file 0.
TEST_F(BlackBoxTest, FinalizeWritesEveryEventQueuedBeforeInTheOrderOfEachCaller)
{
    constexpr int writers = 4;
    constexpr int each = 100;
    Ref box = Start();
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer)
        threads.emplace_back([&box, writer] {
            for (int i = 0; i < each; ++i)
                box->WriteLog(BlackBox::Event(static_cast<unsigned short>(writer), static_cast<unsigned short>(i),
                                              QDateTime(), QByteArray()));
        });
    // All threads must be joined first: only then has every WriteLog returned, and each event
    // counts as queued before Finalize.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(box->Finalize(Task::NullProgress));
    std::vector<int> next(writers, 0);
    std::vector<BlackBox::Event> const records = Records(0);
    EXPECT_EQ(records.size(), std::size_t(writers * each));
    for (BlackBox::Event const& event : records) {
        ASSERT_LT(event.code, writers);
        // Events of different writers may mix in any order, but each writer's numbers must rise by
        // one from 0, with no gap or repeat.
        EXPECT_EQ(event.version, next[event.code]++);
    }
}

TEST_F(BlackBoxTest, AStartedBlackBoxStopsItsThreadWhenDestroyed)
{
    // QPointer turns null when its object is deleted, so it shows that the QThread itself is gone,
    // not merely idle.
    QPointer<QThread> thread;
    {
        Ref box = Start();
        thread = box->thread();
        box->WriteLog(Sized(11, 40));
    }
    // The block's end dropped the last reference, with neither Finalize nor Report called, and the
    // queued event must still be in the file.
    EXPECT_TRUE(thread.isNull());
    EXPECT_EQ(Codes(0), std::vector<unsigned short>{11});
}

TEST_F(BlackBoxTest, ADamagedStretchInsideAFileIsDroppedAndTheRecordsAfterItKept)
{
    QByteArray const before = Written(BlackBox::Event(13, 1, Utc(2022, 2, 2, 2, 2, 2, 2), QByteArray("abcdef")));
    QByteArray const after = Written(BlackBox::Event(14, 1, Utc(2022, 2, 2, 2, 2, 3, 0), QByteArray("ghi")));
    QByteArray const cut = Written(BlackBox::Event(15, 1, Utc(2022, 2, 2, 2, 2, 4, 0), QByteArray("jkl")));
    struct Case {
        char const* name;
        QByteArray damage;
        // After the records: one cut short, as a kill leaves it.
        bool cutAtEnd;
    };
    // Read field by field, 17 zero bytes would give code 0 and a length of 0 that fits, so a
    // fitting length alone must not make a record.
    Case const cases[] = {
        // A write that reached the device as zeros, later ones standing.
        {"zeros", QByteArray(600, '\0'), false},
        {"garbage", QByteArray("\x01\x02\x03 not a record at all \xff\xff\xff\xff"), false},
        // Inside its time: a cut in its data would take the next record's
        // first bytes for its own.
        {"a record cut short", cut.left(9), false},
        {"zeros and a cut end", QByteArray(40, '\0'), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        for (int index = 0; index < BlackBox::FileCount; ++index)
            QFile::remove(Q(LogFile(index)));
        QDir().mkpath(Q(m_dir / "blackbox"));
        // The good records take 23 + 23 + 20 = 66 bytes. With 600 zeros the file has 666 and drops
        // 600; with 40 zeros and a 5-byte cut end it has 111 and drops 45, both stretches counted
        // in one warning.
        QByteArray const whole = before + before + c.damage + after + (c.cutAtEnd ? cut.left(5) : QByteArray());
        {
            QFile file(Q(LogFile(0)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(whole), whole.size());
        }
        Ref box = Start();
        EXPECT_EQ(Codes(0), (std::vector<unsigned short>{13, 13, 14}));
        EXPECT_EQ(Size(0), 2 * before.size() + after.size());
        std::string const warning = "Black box log file " + LogFile(0) + " keeps " +
                                    std::to_string(2 * before.size() + after.size()) + " of its " +
                                    std::to_string(whole.size()) +
                                    " bytes: " + std::to_string(whole.size() - 2 * before.size() - after.size()) +
                                    " bytes that frame no record dropped";
        std::vector<std::string> const texts = m_log->Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), warning), texts.end());
        box->WriteLog(Sized(11, 40));
        EXPECT_TRUE(box->Finalize(Task::NullProgress));
        // The new record follows directly on the kept ones, so the gap was closed and the end of
        // the file is again a record boundary.
        EXPECT_EQ(Codes(0), (std::vector<unsigned short>{13, 13, 14, 11}));
    }
}

// Counts what reaches the device, with the file's size at each sync.
class SyncingBlackBox : public BlackBox {
public:
    using BlackBox::BlackBox;

    struct Sync {
        std::string path;
        qint64 size;
    };
    // Returns a copy made under the lock, since the box's thread may add a sync while the test
    // looks through the list.
    std::vector<Sync> Syncs() const
    {
        qor::checked_lock const hold(m_lock);
        return m_syncs;
    }

protected:
    // Notes the path and size first and then does the real sync. The lock is released in between,
    // so a slow device does not hold up Syncs. A directory gets the size -1, which no file can
    // have.
    bool SyncPath(QString const& path, bool directory) override
    {
        {
            qor::checked_lock const hold(m_lock);
            m_syncs.push_back({path.toStdString(), directory ? -1 : QFileInfo(path).size()});
        }
        return BlackBox::SyncPath(path, directory);
    }

private:
    mutable qor::checked_mutex m_lock;
    std::vector<Sync> m_syncs GUT_GUARDED_BY(m_lock);
};

TEST_F(BlackBoxTest, WrittenRecordsReachTheDeviceWithinASecondInOneSyncAndAtTheStop)
{
    std::string const path = m_dir.Path();
    qor::counted_ref<SyncingBlackBox> box(
        new SyncingBlackBox(1, [path] { return qor::gstring(std::wstring(path.begin(), path.end())); }));
    ASSERT_TRUE(box->Initialize(Task::NullProgress));
    // True once file 0 was synced while it held at least the given bytes: 40 after one record, 120
    // after three, 160 after the one written before the stop.
    auto const synced = [&](qint64 size) {
        std::vector<SyncingBlackBox::Sync> const syncs = box->Syncs();
        return std::any_of(syncs.begin(), syncs.end(),
                           [&](auto const& sync) { return sync.path == LogFile(0) && sync.size >= size; });
    };
    // Taken before the first write, so the time measured below is never shorter than the time
    // since that write.
    auto const start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        box->WriteLog(Sized(11, 40));
    // Not before its interval has run, however fast the thread; by it, on
    // an idle machine: a loaded one may wake the thread late.
    Report(*box);
    // If the report itself took half the interval or longer, a sync may rightly have happened, and
    // the check is skipped.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(BlackBox::SyncIntervalMs / 2)) {
        EXPECT_FALSE(synced(40));
    }
    // Far longer than the interval, so a busy machine does not fail the test; the loop ends as
    // soon as the sync is seen.
    auto const deadline = start + std::chrono::seconds(20);
    while (!synced(120) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(synced(120));
    std::vector<SyncingBlackBox::Sync> const first = box->Syncs();
    // The new file's name with it, and one sync for the three records.
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [&](auto const& s) { return s.path == LogFile(0); }), 1);
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [&](auto const& s) { return s.size == -1; }), 1);

    // What the stop finds unsynced is synced before it returns.
    box->WriteLog(Sized(12, 40));
    EXPECT_TRUE(box->Finalize(Task::NullProgress));
    EXPECT_TRUE(synced(160));
}

} // namespace
