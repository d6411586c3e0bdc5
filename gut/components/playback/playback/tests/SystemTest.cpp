// The library's tables and shared functions, without a running cloud: the
// arrays of the playback types, the registered rate values and aliases, the
// node kinds, the factory bindings, the log tree and the hooks left unfilled.

#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_object_id.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_rate_values.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/qorlib/exception.h"
#include "system/xtti/archive.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Test-only object types; the second binding of one code must win.
constexpr std::uint16_t TwiceBoundType = 60000;
constexpr std::int32_t TwiceBoundMessage = 60001;

// Both methods give null because no object is made through these factories: the tests compare
// their addresses and nothing else. NoMessage serves the same way for messages.
class NoObject : public cloud::ObjectFactory {
public:
    cloud::Object* New(unsigned short, cloud::Cloud*, unsigned int) override { return nullptr; }
    cloud::Object* Clone(cloud::Object const&) override { return nullptr; }
};

class NoMessage : public cloud::MessageFactory {
public:
    cloud::Message* New(int, cloud::Cloud*) override { return nullptr; }
};

// Two instances of each kind, so that a pointer in a binding list tells the first registration
// from the second. They stand above registeredTwice because namespace-scope objects in one source
// file are initialised in the order written, and RegisterTwice hands out their addresses.
NoObject firstObjectFactory;
NoObject secondObjectFactory;
NoMessage firstMessageFactory;
NoMessage secondMessageFactory;

// Made while the program loads, after the library's own registrations.
bool RegisterTwice()
{
    // LaterBindingOfAnIdWins depends on this order: under one code, the first factory goes in
    // ahead of the second, for objects and messages alike.
    pb::__CLOUD_RegisterObjFactory_playback(TwiceBoundType, &firstObjectFactory);
    pb::__CLOUD_RegisterMsgFactory_playback(TwiceBoundMessage, &firstMessageFactory);
    pb::__CLOUD_RegisterObjFactory_playback(TwiceBoundType, &secondObjectFactory);
    pb::__CLOUD_RegisterMsgFactory_playback(TwiceBoundMessage, &secondMessageFactory);
    return true;
}

// Initialising this constant is what runs the registrations, before main starts a test. Nothing
// reads the value, hence the attribute.
[[maybe_unused]] bool const registeredTwice = RegisterTwice();

std::wstring TextOf(qor::exception const& error)
{
    return error.gwhat();
}

TEST(PlaybackSystemTest, PlaybackTypesAndArrays)
{
    struct Pair {
        unsigned int array;
        Lumadex::PlayBackType type;
    };
    // Each pair is checked in both directions: 5 must give Scene, and Scene must give 5 again, so
    // a change to one direction alone fails.
    for (Pair const pair : {Pair{2, Lumadex::PlayBackType_List}, Pair{5, Lumadex::PlayBackType_Scene},
                            Pair{6, Lumadex::PlayBackType_Group}, Pair{42, Lumadex::PlayBackType_Macro},
                            Pair{51, Lumadex::PlayBackType_Batch}}) {
        EXPECT_EQ(pb::TypeFromArrayId(pair.array), pair.type) << pair.array;
        EXPECT_EQ(pb::ArrayIdFromType(pair.type), pair.array) << pair.type;
    }
    std::wstring const invalid = L"Invalid array type used to create playback descriptor";
    // No array stands for these two types. A try block is used instead of EXPECT_THROW because the
    // message is compared as well; ADD_FAILURE is reached when the call returns normally.
    for (Lumadex::PlayBackType const type : {Lumadex::PlayBackType_Editor, Lumadex::PlayBackType_Invalid}) {
        try {
            pb::ArrayIdFromType(type);
            ADD_FAILURE() << "no throw for type " << type;
        } catch (qor::runtime const& error) {
            EXPECT_EQ(TextOf(error), invalid);
        }
    }
    // Array 8 lies among the known numbers without being one of them; 0 and 0xFFFFFFFF are the
    // ends of the range. The lookup must refuse them with the same text as the reverse one.
    for (unsigned int const array : {8u, 0u, 0xFFFFFFFFu}) {
        try {
            pb::TypeFromArrayId(array);
            ADD_FAILURE() << "no throw for array " << array;
        } catch (qor::runtime const& error) {
            EXPECT_EQ(TextOf(error), invalid);
        }
    }
}

TEST(PlaybackSystemTest, DescriptorOfAnArraysItem)
{
    Lumadex::PlayBackDescriptor const scene = pb::MakeDescriptor(5, 1);
    EXPECT_EQ(scene.type, Lumadex::PlayBackType_Scene);
    // The array takes the upper 16 bits and the item the lower 16: 5 and 1 make 0x00050001.
    EXPECT_EQ(scene.item.Value(), 0x00050001u);
    EXPECT_EQ(scene.flags, 0u);
    // Each half of none stays none.
    Lumadex::PlayBackDescriptor const group = pb::MakeDescriptor(6, 0xFFFFFFFF);
    EXPECT_EQ(group.type, Lumadex::PlayBackType_Group);
    // An item of 0xFFFFFFFF is cut to its low 16 bits, so it cannot spill into the array number 6
    // above it.
    EXPECT_EQ(group.item.Value(), 0x0006FFFFu);
    EXPECT_THROW(pb::MakeDescriptor(8, 1), qor::runtime);
}

TEST(PlaybackSystemTest, RateValuesAreRegisteredWithTheirMembers)
{
    xtti::type_reg const& reg = xtti::TypeReg(pb::RateValues::TypeCode);
    EXPECT_STREQ(reg.name, "RateValues");
    EXPECT_EQ(reg.size, sizeof(pb::RateValues));
    ASSERT_NE(reg.members, nullptr);
    struct Member {
        wchar_t const* name;
        xtti::type_code type;
    };
    // Order matters here, since row i is compared with entry i of the registration.
    std::vector<Member> const expected = {
        {L"base", 508}, {L"offset", 508}, {L"scale", 25}, {L"isChase", 18}, {L"places", 22}};
    // A different count stops the test, because the loop below indexes the entries by the expected
    // size and would run past a shorter table.
    ASSERT_EQ(reg.members->num_entries(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::wstring(reg.members->entries[i].name), expected[i].name) << i;
        EXPECT_EQ(reg.members->entries[i].type, expected[i].type) << i;
    }
    pb::RateValues const defaults;
    EXPECT_EQ(defaults.base, 65536);
    EXPECT_EQ(defaults.offset, 0);
    EXPECT_EQ(defaults.scale, 1.0f);
    EXPECT_FALSE(defaults.isChase);
    EXPECT_EQ(defaults.places, 0u);

    // The generic class form carries every member.
    pb::RateValues sent;
    // Every value differs from the default checked above, so a member left out of saving or
    // loading would keep its default in got and fail below.
    sent.base = -3;
    sent.offset = 7;
    sent.scale = 0.5f;
    sent.isChase = true;
    sent.places = 2;
    testsupport::ByteStream stream;
    xtti::save_class(stream, &sent, reg);
    pb::RateValues got;
    xtti::load_class(stream, &got, reg);
    ASSERT_NE(reg.compare, nullptr);
    EXPECT_EQ(reg.compare(&sent, &got, reg), 0);
    EXPECT_EQ(got.base, -3);
    EXPECT_EQ(got.offset, 7);
    EXPECT_EQ(got.scale, 0.5f);
    EXPECT_TRUE(got.isChase);
    EXPECT_EQ(got.places, 2u);

    // rateval and both guid aliases stand for the types they name.
    EXPECT_EQ(&xtti::TypeReg(pb::RateValues::RatevalTypeCode), &xtti::TypeReg(191));
    EXPECT_EQ(&xtti::TypeReg(pb::GuidAliasTypeCode), &xtti::TypeReg(1219));
    EXPECT_EQ(&xtti::TypeReg(pb::ObjectIdTypeCode), &xtti::TypeReg(1219));
}

TEST(PlaybackSystemTest, NodeKindsByNodeType)
{
    struct Row {
        SystemObjectID type;
        bool critical, desktop, console, ob, iop;
    };
    // Critical and Desktop both count as consoles, but of the two just Desktop is a desktop;
    // Visualizer is answered like OB; 30 fits none of the five questions.
    for (Row const row : {
             Row{Critical, true, false, true, false, false},
             Row{Desktop, false, true, true, false, false},
             Row{OB, false, false, false, true, false},
             Row{IOP, false, false, false, false, true},
             Row{Visualizer, false, false, false, true, false},
             Row{static_cast<SystemObjectID>(30), false, false, false, false, false},
         }) {
        // Made anew in the loop body, so one row's application is destroyed before the next is
        // built with its own node type.
        testsupport::TestApplication application(L"playback", 0, nullptr, row.type);
        EXPECT_EQ(pb::IsCritical(), row.critical) << row.type;
        EXPECT_EQ(pb::IsDesktop(), row.desktop) << row.type;
        EXPECT_EQ(pb::IsConsole(), row.console) << row.type;
        EXPECT_EQ(pb::IsOB(), row.ob) << row.type;
        EXPECT_EQ(pb::IsIOP(), row.iop) << row.type;
        // Unfilled, a console's messages wait for its control library.
        EXPECT_EQ(pb::X_HandleMessage(Gut::Message(42, 0, 0)), !row.console) << row.type;
    }
}

TEST(PlaybackSystemTest, LaterBindingOfAnIdWins)
{
    std::vector<cloud::ObjectFactory*> objects;
    for (cloud::ObjectFactoryBinding const& binding : pb::ObjectFactoryBindings())
        if (binding.type == TwiceBoundType)
            objects.push_back(binding.factory);
    // Registering a code again replaces nothing: both bindings stay in the list, in the order they
    // were made.
    EXPECT_EQ(objects, (std::vector<cloud::ObjectFactory*>{&firstObjectFactory, &secondObjectFactory}));
    // The library's own units registered while it loaded, before this program.
    cloud::ObjectFactoryBindingVec const& bindings = pb::ObjectFactoryBindings();
    // Gives the index of the first binding of a type, or the list's size when there is none. A
    // library type that was missing would therefore get the largest index and fail the comparison
    // below.
    auto const position = [&](std::uint16_t type) {
        return std::find_if(bindings.begin(), bindings.end(), [&](auto const& b) { return b.type == type; }) -
               bindings.begin();
    };
    for (std::uint16_t const own : {pb::ObjShowState, pb::ObjPSEState, pb::ObjHighlight})
        EXPECT_LT(position(own), position(TwiceBoundType)) << own;

    std::vector<cloud::MessageFactory*> messages;
    for (cloud::MessageFactoryBinding const& binding : pb::MessageFactoryBindings())
        if (binding.id == TwiceBoundMessage)
            messages.push_back(binding.factory);
    EXPECT_EQ(messages, (std::vector<cloud::MessageFactory*>{&firstMessageFactory, &secondMessageFactory}));
}

TEST(PlaybackSystemTest, LinkControlKeepsThePixelSourceStateBound)
{
    pb::LinkControl();
    cloud::ObjectFactoryBindingVec const& bindings = pb::ObjectFactoryBindings();
    EXPECT_TRUE(std::any_of(bindings.begin(), bindings.end(),
                            [](cloud::ObjectFactoryBinding const& b) { return b.type == pb::ObjPSEState; }));
}

TEST(PlaybackSystemTest, LogTree)
{
    EXPECT_EQ(pb::PBLogContext().GetFullName(), "PB");
    EXPECT_EQ(pb::PBLogContext().GetMask(), Os::Log::All);
    EXPECT_EQ(pb::PBLogContext().GetParent(), nullptr);
    EXPECT_EQ(pb::PBRefreshLogContext().GetFullName(), "PB.Refresh");
    // The child's mask differs from its parent's: PB lets everything through while PB.Refresh
    // leaves debug out.
    EXPECT_EQ(pb::PBRefreshLogContext().GetMask(), Os::Log::AllButDebug);
    // Repeated calls must return one and the same context, not a fresh one per call.
    EXPECT_EQ(&pb::PBLogContext(), &pb::PBLogContext());
}

TEST(PlaybackSystemTest, UnfilledHooksDoTheLeast)
{
    testsupport::TestApplication application(L"playback", 0, nullptr, Critical);
    // X_New returns a raw pointer that the caller owns, so it goes straight into a unique_ptr.
    std::unique_ptr<pb::Console> const console(pb::Console::X_New());
    ASSERT_NE(console, nullptr);
    // Applied to a reference to a polymorphic object, typeid names the dynamic type, so an object
    // of a class derived from Console would fail the next check. Page is tested the same way.
    pb::Console const& made = *console;
    EXPECT_EQ(typeid(made), typeid(pb::Console));
    EXPECT_EQ(console->type, pb::ObjConsole);
    EXPECT_EQ(console->group.Id(), pb::GroupConsole);
    std::unique_ptr<pb::Page> const page(pb::Page::X_New());
    ASSERT_NE(page, nullptr);
    pb::Page const& madePage = *page;
    EXPECT_EQ(typeid(madePage), typeid(pb::Page));
    EXPECT_EQ(page->type, pb::ObjPage);
    EXPECT_EQ(page->group.Id(), pb::GroupPage);
    // The rest do nothing, and say so by not failing.
    pb::Playback::X_StaticInitialize();
    pb::Playback::X_TimerRefresh(Os::TimeMs(2), Os::TimeMs(1), Os::TimeMs(1));
    pb::Console::X_StaticFinalize();
    pb::X_InitGutMessageCache({});
}

} // namespace
