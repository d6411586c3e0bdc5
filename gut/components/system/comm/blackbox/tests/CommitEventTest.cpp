/*
 * Builds commit events from small maps of changed objects and compares both their bytes and the
 * text that Report makes of them. Object and Marker supply the states an entry can be in, Sender a
 * fixed sender, and Reported runs the report into a string. The first test covers whole events,
 * the second another version, and the third bytes that are cut short or carry a wrong count.
 */
#include "system/comm/blackbox/comm_commit_event.h"

#include "system/comm/object/comm_object_ref.h"
#include "testsupport/system/HexBytes.h"

#include <QTextStream>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Comm::BlackBox;
using Comm::CommitEvent;
using Comm::ObjectRef;
using Bytes = std::vector<std::uint8_t>;

// An object whose version and attic state are set by the test, the two properties that decide
// which action an entry gets.
struct Stored : Comm::Object {
    explicit Stored(std::uint32_t version, bool attic = false) : m_attic(attic) { SetVersion(version); }
    bool IsInAttic() const override { return m_attic; }
    bool m_attic;
};

ObjectRef<Comm::Object> Object(std::uint32_t version, bool attic = false)
{
    return ObjectRef<Comm::Object>(new Stored(version, attic));
}

ObjectRef<Comm::Object> Marker(bool deleted)
{
    ObjectRef<Comm::Object> ref;
    if (deleted)
        ref.SetDeleted();
    else
        ref.SetNotLoaded();
    return ref;
}

Gut::Guid Sender()
{
    Gut::DeviceId device;
    // Six different bytes, a0 to a5, so that a swapped or dropped one shows in the comparison with
    // SenderHex.
    for (unsigned i = 0; i < Gut::DeviceId::Length; ++i)
        device[i] = static_cast<std::uint8_t>(0xa0 + i);
    return Gut::Guid(3, 2, device);
}

// The sender's 14 bytes.
constexpr char SenderHex[] = "00 00 00 03 00 00 00 02 a0 a1 a2 a3 a4 a5 ";

std::pair<bool, std::string> Reported(BlackBox::Event const& event)
{
    QString text;
    QTextStream stream(&text);
    bool const reported = CommitEvent::Report(stream, event);
    stream.flush();
    return {reported, text.toStdString()};
}

std::string CommitLine()
{
    return "Commit from " + std::string(Sender().GetTextName(true).c_str()) + "\n";
}

TEST(CommitEventTest, ACommitIsItsSenderThenItsArraysAndObjectsInIdOrder)
{
    struct Case {
        char const* name;
        Comm::SchemaObjectMap map;
        char const* hex;
        char const* report;
    };
    // Each array is its ID and a count, then per object an ID and an action byte. In the second
    // case 20 is listed before 17, yet 17 (hex 11) comes first: version 1 gives action 01 alone,
    // while version 5 gives 02 followed by the version. In the third, the attic object's version 4
    // is not written, and an empty or not loaded reference gets 03 like a deletion.
    Case const cases[] = {
        {"a deletion",
         {{2, {{9, Marker(true)}}}},
         "00 00 00 02 00 00 00 01 00 00 00 09 03",
         "\tArray ID 2\n\t\tObject ID 9 Deleted\n"},
        {"an addition and an update",
         {{3, {{20, Object(5)}, {17, Object(1)}}}},
         "00 00 00 03 00 00 00 02 00 00 00 11 01 00 00 00 14 02 00 00 00 05",
         "\tArray ID 3\n\t\tObject ID 17 Added\n\t\tObject ID 20 Updated to v5\n"},
        {"two arrays, an empty one, attic, empty and not loaded",
         {{7, {{1, Object(4, true)}, {2, ObjectRef<Comm::Object>()}, {3, Marker(false)}}}, {4, {}}},
         "00 00 00 04 00 00 00 00 00 00 00 07 00 00 00 03 00 00 00 01 04 00 00 00 02 03 00 00 00 03 03",
         "\tArray ID 4\n\tArray ID 7\n\t\tObject ID 1 Attic'd\n\t\tObject ID 2 Deleted\n\t\tObject ID 3 Deleted\n"},
        {"nothing", {}, "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CommitEvent const event(c.map, Sender());
        EXPECT_EQ(event.code, 1);
        EXPECT_EQ(event.version, 1);
        EXPECT_TRUE(event.time.isNull());
        EXPECT_EQ(Bytes(event.data.begin(), event.data.end()), testsupport::HexBytes(SenderHex + std::string(c.hex)));
        EXPECT_EQ(Reported(event), std::make_pair(true, CommitLine() + c.report));
    }
}

TEST(CommitEventTest, ALaterVersionIsNotReported)
{
    BlackBox::Event event = CommitEvent({{2, {{9, Marker(true)}}}}, Sender());
    // Only the version differs from an event that is reported, so the refusal can come from
    // nothing else.
    event.version = 2;
    EXPECT_EQ(Reported(event), std::make_pair(false, std::string()));
}

TEST(CommitEventTest, DataThatEndsInsideAnEntryOrCountsMoreThanItHoldsIsNotReported)
{
    // 36 bytes: 14 for the sender, 8 for array ID and count, 5 for the added object and 9 for the
    // updated one. A cut at 27 falls between the two objects and is still refused, because the
    // count promises two.
    QByteArray const whole = CommitEvent({{3, {{17, Object(1)}, {20, Object(5)}}}}, Sender()).data;
    auto data = [](std::string const& hex) {
        Bytes const bytes = testsupport::HexBytes(SenderHex + hex);
        // QByteArray copies the bytes, so the local vector may go when the lambda returns.
        return QByteArray(reinterpret_cast<char const*>(bytes.data()), qsizetype(bytes.size()));
    };
    struct Case {
        std::string name;
        QByteArray data;
        bool reported;
        std::string report;
    };
    std::vector<Case> cases;
    // Whole records are reported up to the cut only when it falls between arrays.
    for (qsizetype length = 0; length < whole.size(); ++length)
        cases.push_back({"cut at " + std::to_string(length), whole.left(length), length == 14,
                         length == 14 ? CommitLine() : std::string()});
    cases.push_back({"a count the data cannot hold", data("00 00 00 03 7f ff ff ff 00 00 00 11 01"), false, ""});
    cases.push_back({"one entry more than it holds", data("00 00 00 03 00 00 00 02 00 00 00 11 01"), false, ""});
    // As a signed 32-bit number these four bytes are -1.
    cases.push_back({"a negative count", data("00 00 00 03 ff ff ff ff"), false, ""});
    cases.push_back({"an unknown action, then the next entry read from its byte",
                     data("00 00 00 03 00 00 00 01 00 00 00 11 09"), true,
                     CommitLine() + "\tArray ID 3\n\t\tObject ID 17 (Unknown)\n"});
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const [reported, text] = Reported(BlackBox::Event(CommitEvent::Code, 1, QDateTime(), c.data));
        EXPECT_EQ(reported, c.reported);
        // The text of a refused event is left open here; only its answer is checked.
        if (c.reported) {
            EXPECT_EQ(text, c.report);
        }
    }
}

} // namespace
