/*
 * Checks how the function ids of wheelsets are gathered and how wheels, wheelsets and lists of
 * them are laid out in a stream. The expected bytes are spelled out by hand, so the layout itself
 * is pinned and not merely that a load undoes a save.
 */
#include "lightinglayer/lumadex/library/lumadex_wheel_template.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

namespace {

using Lumadex::FuncIdSet;
using Lumadex::GetAllFunctions;
using Lumadex::WheelsetTemplate;
using Lumadex::WheelsetTemplates;
using Lumadex::WheelTemplate;
using testsupport::ByteStream;
using xtti_test::Bytes;

// The id of a wheel without a function, which is also what a newly built wheel holds.
constexpr unsigned int wheelTemplateNone = 0xFFFFFFFF;

WheelsetTemplate WheelTemplateWheels(std::initializer_list<unsigned int> ids)
{
    WheelsetTemplate wheelset;
    for (unsigned int id : ids)
        wheelset.emplace_back(id);
    return wheelset;
}

TEST(WheelTemplateTest, GetAllFunctionsNamesEachFunctionOnce)
{
    // Two ids count as no function, 0xFFFFFFFF and 1023: {12, none, 1023, 12} gives {12}.
    struct Case {
        char const* what;
        WheelsetTemplates wheelsets;
        FuncIdSet functions;
    } const cases[] = {
        {"none and blank left out, 12 once", {WheelTemplateWheels({12, wheelTemplateNone, 1023, 12})}, {12}},
        {"across wheelsets, ascending", {WheelTemplateWheels({5}), WheelTemplateWheels({3})}, {3, 5}},
        {"no wheelsets", {}, {}},
        {"empty wheelsets", {WheelTemplateWheels({}), WheelTemplateWheels({wheelTemplateNone, 1023})}, {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(GetAllFunctions(c.wheelsets), c.functions) << c.what;
}

// Each wheelset of a list and each wheel of a wheelset is a stored object of
// its type: 1322 for a wheelset, although the list names its element type by
// the alias 1323.
TEST(WheelTemplateTest, StoredFormsOfWheelsAndLists)
{
    ByteStream out;
    xtti::type_reg const& wheel = xtti::TypeReg(1321);
    WheelTemplate const fresh;
    // Saved on its own, a wheel is just its four-byte id; the tag and type code appear when a
    // wheelset stores it.
    wheel.save(out, &fresh, wheel);
    EXPECT_EQ(out.Bytes(), Bytes().u32(wheelTemplateNone).vec());

    xtti::type_reg const& list = xtti::TypeReg(1325);
    // Asking for 1325 yields the entry registered as 1324.
    EXPECT_EQ(list.code, 1324u);
    WheelsetTemplates const wheelsets{WheelTemplateWheels({7, wheelTemplateNone}), WheelTemplateWheels({})};
    // Reads as the list count 2, then for each wheelset the tag 0xD731, code 1322 and its wheel
    // count, and for each wheel the tag, code 1321 and its id. The second wheelset is empty and
    // ends at its count of 0.
    Bytes const stored = Bytes()
                             .u32(2)
                             .u16(0xD731)
                             .u16(1322)
                             .u32(2)
                             .u16(0xD731)
                             .u16(1321)
                             .u32(7)
                             .u16(0xD731)
                             .u16(1321)
                             .u32(wheelTemplateNone)
                             .u16(0xD731)
                             .u16(1322)
                             .u32(0);
    ByteStream listOut;
    list.save(listOut, &wheelsets, list);
    EXPECT_EQ(listOut.Bytes(), stored.vec());

    ByteStream in(stored.vec());
    // Holds a wheelset beforehand, which the load must drop.
    WheelsetTemplates back{WheelTemplateWheels({1})};
    list.load(in, &back, list);
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(back, wheelsets);

    ByteStream zero(Bytes().u32(0).vec());
    // back still has the two wheelsets of the previous load, so a zero count has to clear it.
    list.load(zero, &back, list);
    EXPECT_TRUE(back.empty());

    // Preferences hold the list as their one member.
    xtti::type_reg const& prefs = xtti::TypeReg(1326);
    Lumadex::WheelsetPrefs held;
    held.m_wheelsetTemplates = wheelsets;
    ByteStream prefsOut;
    prefs.save(prefsOut, &held, prefs);
    // The same bytes as the bare list: the preferences add no tag or count of their own.
    EXPECT_EQ(prefsOut.Bytes(), stored.vec());
}

} // namespace
