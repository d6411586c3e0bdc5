/*
 * Checks the byte layout of the model's messages and what reading does with good, cut and
 * out-of-bounds bodies. A message is written to bytes with Body, read into a fresh message through
 * ReadBack, and then asked by IsWhole whether the read succeeded. Cut bodies also go to a real
 * Fixture, whose tree and name must stay as they were. The last test checks the factories that
 * make empty messages for incoming ids.
 */
#include "gearbox/model/fixture.h"
#include "gearbox/model/fixture_messages.h"
#include "gearbox/model/gearbox.h"

#include "gearbox/model/tests/TreeStreams.h"

#include "cloud/cloud_factory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using GearBox::TreeNodeValueContainer;
using gearboxtest::Body;
using gearboxtest::Bytes;
using gearboxtest::Put32;
using gearboxtest::PutText;
using gearboxtest::Written;

namespace {

// Returns the message even when the read fails, so the caller must ask IsWhole before relying on
// its fields. The null passed to the constructor means that no cloud is needed to read a body.
template <class Message>
std::unique_ptr<Message> ReadBack(Bytes const& bytes)
{
    auto message = std::make_unique<Message>(nullptr);
    testsupport::ByteStream in(bytes);
    message->Read(in);
    return message;
}

// Gives the five message classes one common signature, so that its address fits Case::received.
// The unique_ptr from ReadBack hands its ownership to the shared_ptr.
template <class Message>
std::shared_ptr<cloud::Message> CutMessage(Bytes const& bytes)
{
    return std::shared_ptr<Message>(ReadBack<Message>(bytes));
}

TEST(FixtureMessagesTest, AValueMessageBodyIsPathTypeAndValue)
{
    // The type is a number that tells how to take the text; reading does not check the text
    // against it, so "Srv" passes as an UnsignedInt64.
    GearBox::SetNodeValueMsg const sent(nullptr, {"//Product/Name", GearBox::UnsignedInt64, "Srv"});
    Bytes expected;
    PutText(expected, "//Product/Name");
    Put32(expected, 4);
    PutText(expected, "Srv");
    EXPECT_EQ(Body(sent), expected);
    auto const read = ReadBack<GearBox::SetNodeValueMsg>(expected);
    EXPECT_TRUE(read->IsWhole());
    EXPECT_EQ(read->m_value, sent.m_value);
    // The id comes from the class, as the body holds just path, type and value.
    EXPECT_EQ(read->id, 256);
}

TEST(FixtureMessagesTest, EveryBodyReadsBackWhole)
{
    // An empty value and an empty path are both legal in an entry and must survive the round trip.
    std::vector<TreeNodeValueContainer> const values = {{"a", GearBox::CString, ""}, {"", GearBox::WString, "w"}};
    GearBox::SetNodeValueListMsg const list(nullptr, values);
    auto const listRead = ReadBack<GearBox::SetNodeValueListMsg>(Body(list));
    EXPECT_TRUE(listRead->IsWhole());
    EXPECT_EQ(listRead->m_values, values);

    auto const removal = ReadBack<GearBox::RemoveNodeMsg>(Body(GearBox::RemoveNodeMsg(nullptr, "//Libraries/1")));
    EXPECT_TRUE(removal->IsWhole());
    EXPECT_EQ(removal->m_name, "//Libraries/1");
    auto const name = ReadBack<GearBox::SetNameMsg>(Body(GearBox::SetNameMsg(nullptr, L"Media Server")));
    EXPECT_TRUE(name->IsWhole());
    EXPECT_EQ(name->m_name, L"Media Server");
    // An empty path still reads as whole: IsWhole speaks of the bytes received, not of whether the
    // text is empty.
    auto const refresh = ReadBack<GearBox::RefreshNodeMsg>(Body(GearBox::RefreshNodeMsg(nullptr, "")));
    EXPECT_TRUE(refresh->IsWhole());
    EXPECT_EQ(refresh->m_value, "");
}

TEST(FixtureMessagesTest, AnEmptyListIsFourZeroBytes)
{
    GearBox::SetNodeValueListMsg const empty(nullptr, {});
    EXPECT_EQ(Body(empty), (Bytes{0, 0, 0, 0}));
    // A refused list also has no entries, so IsWhole is what tells an empty list from a failed
    // read.
    auto const read = ReadBack<GearBox::SetNodeValueListMsg>(Bytes{0, 0, 0, 0});
    EXPECT_TRUE(read->IsWhole());
    EXPECT_TRUE(read->m_values.empty());
}

TEST(FixtureMessagesTest, EveryBodyCutShortIsNotWholeAndChangesNothing)
{
    struct Case {
        char const* name;
        Bytes body;
        std::function<bool(Bytes const&)> readWhole;
        std::function<std::shared_ptr<cloud::Message>(Bytes const&)> received;
    };
    std::vector<Case> const cases = {
        {"256", Body(GearBox::SetNodeValueMsg(nullptr, {"//Product/Name", GearBox::CString, "Srv"})),
         [](Bytes const& b) { return ReadBack<GearBox::SetNodeValueMsg>(b)->IsWhole(); },
         CutMessage<GearBox::SetNodeValueMsg>},
        {"257",
         Body(
             GearBox::SetNodeValueListMsg(nullptr, {{"a", GearBox::CString, "1"}, {"b/c", GearBox::UnsignedInt, "2"}})),
         [](Bytes const& b) {
             auto const read = ReadBack<GearBox::SetNodeValueListMsg>(b);
             // For a cut body this must be false, which demands both that the message is not whole
             // and that no entry read before the cut was kept.
             return read->IsWhole() || !read->m_values.empty();
         },
         CutMessage<GearBox::SetNodeValueListMsg>},
        {"258", Body(GearBox::RemoveNodeMsg(nullptr, "//Libraries")),
         [](Bytes const& b) { return ReadBack<GearBox::RemoveNodeMsg>(b)->IsWhole(); },
         CutMessage<GearBox::RemoveNodeMsg>},
        {"259", Body(GearBox::SetNameMsg(nullptr, L"Name")),
         [](Bytes const& b) { return ReadBack<GearBox::SetNameMsg>(b)->IsWhole(); }, CutMessage<GearBox::SetNameMsg>},
        {"260", Body(GearBox::RefreshNodeMsg(nullptr, "//Layers")),
         [](Bytes const& b) { return ReadBack<GearBox::RefreshNodeMsg>(b)->IsWhole(); },
         CutMessage<GearBox::RefreshNodeMsg>},
    };
    // Handled by an object, a body cut short changes neither its tree nor its name.
    GearBox::Fixture object(nullptr, cloud::NoGroup);
    // The tree holds the very paths that the 256 and 258 bodies name, so acting on either would
    // change the bytes compared below.
    object.GetRootNode()->SetValue("//Libraries/1/Name", qor::cstring("Clips"), true);
    object.GetRootNode()->SetValue("//Product/Name", qor::cstring("Old"), true);
    Bytes const tree = Written(*object.GetRootNode());
    for (Case const& c : cases) {
        EXPECT_TRUE(c.readWhole(c.body)) << c.name;
        // Runs from 0 bytes to one short of the full body. The full body is never handed to the
        // object, since it would rightly change the tree.
        for (std::size_t cut = 0; cut < c.body.size(); ++cut) {
            Bytes const part(c.body.begin(), c.body.begin() + static_cast<long>(cut));
            EXPECT_FALSE(c.readWhole(part)) << c.name << " cut at " << cut;
            // True even for a refused body: the object counts the message as handled and merely
            // leaves itself alone.
            EXPECT_TRUE(object.HandleMessage(cloud::HMessage<cloud::Message>(c.received(part))));
            EXPECT_EQ(Written(*object.GetRootNode()), tree) << c.name << " cut at " << cut;
            EXPECT_TRUE(object.GetName().empty()) << c.name << " cut at " << cut;
        }
    }
}

TEST(FixtureMessagesTest, PathsBeyondTheReceivedBoundsAreNotWhole)
{
    // Thirty-two segments of "/s", 64 characters, so the segment limit is tested far below the
    // length limit.
    std::string segments32;
    for (int i = 0; i < 32; ++i)
        segments32 += "/s";
    struct Case {
        std::string path;
        bool whole;
    };
    // The edges are 1024 characters and 32 segments: one more of either is refused. The extra
    // leading slash in the third case adds no segment, and dot segments are accepted.
    Case const cases[] = {
        {std::string(1024, 'k'), true}, {std::string(1025, 'k'), false}, {"/" + segments32, true},
        {segments32 + "/t", false},     {"//a/../b/./c", true},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(GearBox::IsReceivablePath(c.path), c.whole) << c.path.size();
        Bytes const body = Body(GearBox::RemoveNodeMsg(nullptr, c.path));
        EXPECT_EQ(ReadBack<GearBox::RemoveNodeMsg>(body)->IsWhole(), c.whole) << c.path.size();
        // One bad entry refuses the whole list.
        Bytes const list = Body(
            GearBox::SetNodeValueListMsg(nullptr, {{"ok", GearBox::CString, "1"}, {c.path, GearBox::CString, "2"}}));
        // The good entry comes first in the list, so a size of 0 shows that entries already read
        // are dropped as well.
        auto const read = ReadBack<GearBox::SetNodeValueListMsg>(list);
        EXPECT_EQ(read->IsWhole(), c.whole);
        EXPECT_EQ(read->m_values.size(), c.whole ? 2u : 0u);
    }
}

TEST(FixtureMessagesTest, AListCountBeyondTheBytesIsRefusedBeforeAnyEntry)
{
    Bytes body;
    // The count claims 2147483647 entries while the bytes hold one complete entry. Even that one
    // must not turn up in the result.
    Put32(body, 0x7FFFFFFF);
    PutText(body, "a");
    Put32(body, 7);
    PutText(body, "1");
    auto const read = ReadBack<GearBox::SetNodeValueListMsg>(body);
    EXPECT_FALSE(read->IsWhole());
    EXPECT_TRUE(read->m_values.empty());
}

TEST(FixtureMessagesTest, TheFactoriesMakeTheirOwnClassWhateverTheIdAsked)
{
    std::map<std::int32_t, cloud::MessageFactory*> factories;
    for (cloud::MessageFactoryBinding const& binding : GearBox::MessageFactoryBindings())
        factories[binding.id] = binding.factory;
    for (std::int32_t id : {256, 257, 258, 259, 260}) {
        ASSERT_TRUE(factories.count(id)) << id;
        // The id asked for, 9999, is ignored; each factory gives the id of the class it builds.
        // The caller owns the result.
        std::unique_ptr<cloud::Message> const made(factories[id]->New(9999, nullptr));
        EXPECT_EQ(made->id, id);
        EXPECT_EQ(made->Protocol(), cloud::ReliableUDP);
        EXPECT_EQ(made->Style(), 0);
        // The cast to a reference throws if the class is not an ObjectMessage, so this line checks
        // the class along with the unread state.
        EXPECT_FALSE(dynamic_cast<GearBox::ObjectMessage&>(*made).IsWhole()) << "nothing read yet";
    }
}

} // namespace
