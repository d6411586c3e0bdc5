/*
 * Checks the condition trees of lumadex: an intersection holds unions, and a union holds
 * conditions of differing kinds. Trees are built from clones, then compared, copied, described as
 * text and written to an archive and back. Cloning and reading both depend on the type
 * registration of each kind, so two kinds made for the test cover a missing copy constructor and a
 * missing registration. Descriptions depend on the shared token table and, for palettes, on the
 * public directory array, which the tests set and clear again.
 */
#include "lightinglayer/lumadex/programming/lumadex_active_condition.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_token_registration.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "system/qorlib/exception.h"
#include "system/xtti/archive.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace Lumadex;

constexpr xtti::type_code UncopiedCode = 60750;
constexpr xtti::type_code UnregisteredCode = 60751;

// Registered below, but without a copy constructor, so Clone finds the type and still has to
// refuse.
struct UncopiedCondition : IntensityCondition {
    xtti::type_code GetTypeCode_private() const override { return UncopiedCode; }
    static xtti::member_map const member_list;
};

// Reports a code that is never registered here, so Clone can't even find the type.
struct UnregisteredCondition : IntensityCondition {
    xtti::type_code GetTypeCode_private() const override { return UnregisteredCode; }
};

} // namespace

xtti::member_map const UncopiedCondition::member_list = XTTI_MEMBERS(
    UncopiedCondition, XTTI_BASE(IntensityCondition, IntensityCondition::TypeCode, 1, L"IntensityCondition"));
// The code must equal the one GetTypeCode_private returns, as Clone goes by it; the quoted name is
// the one that appears in the exception text.
XTTI_CLASS(lumadex_test_UncopiedCondition, UncopiedCondition, UncopiedCode, "lumadex_test::UncopiedCondition",
           UncopiedCondition::member_list);

namespace {

// Stores clones, so callers may pass the addresses of local conditions and the union stays valid
// after they are gone.
ActiveConditionUnion UnionOf(std::initializer_list<ActiveCondition const*> conditions)
{
    ActiveConditionUnion any;
    for (ActiveCondition const* condition : conditions)
        any.conditionList.push_back(condition->Clone());
    return any;
}

std::wstring Described(auto const& described)
{
    qor::text_base<wchar_t> text;
    described.TextOut(text);
    return text.c_str();
}

// Tokens registered by name for one test.
class ScopedTokens {
public:
    // In a description 240 joins the conditions of a union, 243 joins unions, 242 stands between
    // two bounds and 244 precedes them. The first two are registered without spaces because
    // TextOut puts spaces around them; the others bring their own.
    ScopedTokens()
    {
        TokenRegistration::Register(240, L"or");
        TokenRegistration::Register(242, L" to ");
        TokenRegistration::Register(243, L"and");
        TokenRegistration::Register(244, L"Intensity ");
    }
    // The token table is shared by the whole process, so names left in it would leak into the
    // descriptions of later tests.
    ~ScopedTokens()
    {
        for (unsigned int token : {240u, 242u, 243u, 244u})
            TokenRegistration::Unregister(token);
    }
};

TEST(ActiveConditionTest, EqualityIsByKindFieldsAndOrder)
{
    IntensityCondition const dim(10, 20);
    PaletteCondition const red(3, decimal(5, 0));
    EXPECT_TRUE(dim.Compare(IntensityCondition(10, 20)));
    EXPECT_FALSE(dim.Compare(IntensityCondition(10, 21)));
    EXPECT_FALSE(dim.Compare(red));
    EXPECT_TRUE(red.Compare(PaletteCondition(3, decimal(5, 0))));
    EXPECT_FALSE(red.Compare(PaletteCondition(3, decimal(5, 1))));
    EXPECT_FALSE(red.Compare(PaletteCondition(4, decimal(5, 0))));

    ActiveConditionUnion const both = UnionOf({&dim, &red});
    EXPECT_TRUE(both == UnionOf({&dim, &red}));
    // The same two conditions in the other order make a different union, although the meaning of
    // an "or" would be the same.
    EXPECT_FALSE(both == UnionOf({&red, &dim}));
    EXPECT_FALSE(both == UnionOf({&dim}));

    ActiveConditionIntersection tree;
    tree.unionList.push_back(new ActiveConditionUnion(both));
    tree.unionList.push_back(new ActiveConditionUnion(UnionOf({&red})));
    ActiveConditionIntersection same(tree);
    EXPECT_TRUE(same == tree);
    // Changes one bound deep inside the copy, from 20 to 30. The cast holds because the first
    // condition of the first union is dim, and tree keeps its 20 because the copy shares nothing
    // with it.
    static_cast<IntensityCondition&>(same.unionList.front().conditionList.front()).highBound = 30;
    EXPECT_FALSE(same == tree);
    EXPECT_NE(OrderIntersections(same, tree), 0);
    // Swapping the arguments must flip the sign, or sorting by this function would be
    // inconsistent.
    EXPECT_EQ(OrderIntersections(same, tree), -OrderIntersections(tree, same));
}

TEST(ActiveConditionTest, CopiesAreDeepAndOutliveTheirSource)
{
    auto source = std::make_unique<ActiveConditionIntersection>();
    IntensityCondition const dim(1, 2);
    source->unionList.push_back(new ActiveConditionUnion(UnionOf({&dim})));
    ActiveConditionIntersection copy(*source);
    ActiveConditionIntersection assigned;
    // The target already holds a union, so the size of 1 checked below proves that assignment
    // replaces the old content and does not append to it.
    assigned.unionList.push_back(new ActiveConditionUnion);
    assigned = *source;
    ActiveConditionIntersection& self = assigned;
    // Self-assignment must keep the tree; clearing the target before copying would lose it.
    assigned = self;
    // The source is destroyed before the checks, so a condition shared with a copy would be
    // dangling by then.
    source.reset();
    for (ActiveConditionIntersection const* tree : {&copy, &assigned}) {
        ASSERT_EQ(tree->unionList.size(), 1u);
        ASSERT_EQ(tree->unionList.front().conditionList.size(), 1u);
        EXPECT_TRUE(tree->unionList.front().conditionList.front().Compare(dim));
    }
}

TEST(ActiveConditionTest, CloningNeedsARegisteredCopyConstructor)
{
    PaletteCondition const red(3, decimal(5, 0));
    // Clone returns a heap object that the caller has to delete.
    std::unique_ptr<ActiveCondition> const clone(red.Clone());
    EXPECT_EQ(clone->GetTypeCode_private(), PaletteCondition::TypeCode);
    EXPECT_TRUE(clone->Compare(red));
    try {
        UncopiedCondition().Clone();
        // Reached only if Clone returned instead of throwing.
        ADD_FAILURE() << "cloned without a copy constructor";
    } catch (qor::invalid const& e) {
        EXPECT_EQ(e.message(), L"Can't clone type lumadex_test::UncopiedCondition since we are missing CpyCtor func");
    }
    EXPECT_ANY_THROW(UnregisteredCondition().Clone());
}

TEST(ActiveConditionTest, DescriptionsJoinTheTokens)
{
    ScopedTokens const tokens;
    // Equal bounds are printed once, without the " to " part.
    EXPECT_EQ(Described(IntensityCondition(10, 10)), L"Intensity 10");
    EXPECT_EQ(Described(IntensityCondition(10, 20)), L"Intensity 10 to 20");
    IntensityCondition const a(1, 1);
    IntensityCondition const b(2, 2);
    EXPECT_EQ(Described(UnionOf({&a, &b})), L"Intensity 1 or Intensity 2");
    ActiveConditionIntersection tree;
    tree.unionList.push_back(new ActiveConditionUnion(UnionOf({&a, &b})));
    tree.unionList.push_back(new ActiveConditionUnion(UnionOf({&b})));
    // No brackets mark the grouping: the "or" belongs to the first union and the "and" separates
    // the two unions.
    EXPECT_EQ(Described(tree), L"Intensity 1 or Intensity 2 and Intensity 2");
    EXPECT_EQ(Described(ActiveConditionIntersection()), L"");
}

// A token names a text of the language table, or gives one; a number the
// table does not hold adds nothing, whatever its value.
TEST(ActiveConditionTest, ATokenIsALanguageTextOrATextGiven)
{
    // Registers a number with no text in the language table, so the prefix vanishes and just the
    // bound is left.
    TokenRegistration::Register(244, 0x7FFFFFFFu);
    EXPECT_EQ(Described(IntensityCondition(7, 7)), L"7");
    // Registering 244 again replaces the earlier entry, and the prefix now comes from language
    // text 23.
    TokenRegistration::Register(244, 23u);
    EXPECT_EQ(Described(IntensityCondition(7, 7)), std::wstring(LanguageString(23).c_str()) + L"7");
    TokenRegistration::Unregister(244);
    EXPECT_EQ(Described(IntensityCondition(7, 7)), L"7");
}

TEST(ActiveConditionTest, APaletteIsDescribedByItsNameOrItsDirectoryAndNumber)
{
    testsupport::CurrentShow show{{1, 6}};
    // The palette has number 5.0 and names directory (1, 2) as its own; it is stored as object 9
    // of array 6, which is the id the directory lists below.
    auto* palette = new testsupport::TestItem(6, DirectoryId(1, 2), decimal(5, 0));
    palette->name = L"Warm";
    show.Store(6, 9, palette);
    auto* directory = new GroupDirectory;
    directory->directory.m_list.push_back(ShowItemId(6, 9));
    directory->directory.SetDatabaseContext(show.Database());
    show.Store(1, 2, directory);
    show.Open();
    // Palette conditions find their directory through this static reference, so it has to be set
    // before describing one and is emptied at the end so that it does not hold on to this show's
    // array.
    PublicDirectory::parray = show.Array(1);
    EXPECT_EQ(Described(PaletteCondition(2, decimal(5, 0))), L"Warm");
    // Directory 2 exists but lists no item with this number, so a text and the number stand in for
    // the name. The second part of a decimal counts ten-thousandths: (6, 5) prints as 6.0005.
    EXPECT_EQ(Described(PaletteCondition(2, decimal(6, 5))), std::wstring(LanguageString(148).c_str()) + L" 6.0005");
    // Nothing is stored for directory 3, so the description is empty.
    EXPECT_EQ(Described(PaletteCondition(3, decimal(5, 0))), L"");
    PublicDirectory::parray = Comm::ArrayRef();
}

TEST(ActiveConditionTest, AStoredTreeReadsBackWithItsKindsInOrder)
{
    testsupport::TempDir const dir;
    ActiveConditionIntersection tree;
    IntensityCondition const dim(10, 20);
    PaletteCondition const red(3, decimal(5, 1));
    tree.unionList.push_back(new ActiveConditionUnion(UnionOf({&dim})));
    tree.unionList.push_back(new ActiveConditionUnion(UnionOf({&red, &dim})));
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::unique_ptr<ActiveConditionIntersection> const back = testsupport::ArchiveRoundTrip(dir, tree, text);
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == tree);
        ASSERT_EQ(back->unionList.size(), 2u);
        // The second union was stored with the palette first, so its concrete kind and its place
        // both have to survive.
        EXPECT_EQ(back->unionList.back().conditionList.front().GetTypeCode_private(), PaletteCondition::TypeCode);
    }
}

// A count that the bytes left cannot hold fails the read before anything
// is made of it.
TEST(ActiveConditionTest, AListCountBeyondTheBytesLeftFailsTheRead)
{
    testsupport::ByteStream in({0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0});
    ActiveConditionList list;
    // The list is not empty before the load, so the check at the end also shows that a failed read
    // drops the old content.
    list.push_back(new IntensityCondition);
    xtti::type_reg const& reg = xtti::TypeReg(439);
    reg.load(in, &list, reg);
    EXPECT_FALSE(in.igood());
    EXPECT_TRUE(list.empty());
}

} // namespace
