/*
 * Checks the type registry: aliases, sizes, member and base lookup, casts, enumeration texts,
 * comparison, name mangling and the refusal of bad registrations. Most tests query the registry
 * once it is initialised and closed to registration. Failures that need an open registry take
 * another path: a death test calls RunTrial, which starts this program again with an environment
 * variable set, and the static initialiser registration_trial makes the faulty registration before
 * main. The death test then matches the error text that process prints.
 */
#include "system/xtti/xtti.h"

#include "lang/lang_english.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/mangle.h"
#include "system/qorlib/text.h"
#include "system/xtti/builtin.h"
#include "system/xtti/byte_buffer.h"
#include "system/xtti/tests/XttiTestTypes.h"
#include "system/xtti/x_classes.h"
#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace xtti_test;

namespace {

// Seen by a static initialiser of this program, before the registry closes.
bool const lookup_before_initialise = xtti::find_type(22) != nullptr;

// Registrations that must fail while the registry is still open can only run
// at static initialisation: a re-executed copy of this program makes them
// when XTTI_REGISTRATION_TRIAL names one.
int const registration_trial = [] {
    char const* trial = std::getenv("XTTI_REGISTRATION_TRIAL");
    if (!trial)
        return 0;
    testsupport::CaptureFatalErrors();
    if (!std::strcmp(trial, "duplicate")) {
        // The targets differ on purpose: the clash is over the alias code 60900 alone, and the
        // second registration traps.
        static xtti::typedef_reg first(60900, 22);
        static xtti::typedef_reg second(60900, 21);
    } else if (!std::strcmp(trial, "duplicate_type")) {
        static xtti::type_reg second(22, "again", 4, 0, nullptr, nullptr, xtti::glue_table{}, 0);
    } else if (!std::strcmp(trial, "cycle")) {
        // 60901 leads to 60902 and that to 60903; the third registration would lead back to 60901,
        // so it is the one that closes the ring and traps.
        static xtti::typedef_reg a(60901, 60902);
        static xtti::typedef_reg b(60902, 60903);
        static xtti::typedef_reg c(60903, 60901);
    } else if (!std::strcmp(trial, "dangling")) {
        // This registration itself passes, since 60905 could still be registered later. The
        // missing target comes to light in initialise.
        static xtti::typedef_reg a(60904, 60905);
        try {
            xtti::initialise();
        } catch (qor::exception const& e) {
            std::fprintf(stderr, "%ls\n", e.gwhat().c_str());
        }
        // The exception has been caught and printed, so the process must still be made to die for
        // EXPECT_DEATH to accept it.
        std::abort();
    }
    // Reached when a trial did not trap or its name is unknown. Startup then goes on without the
    // expected text, and the death test fails.
    return 1;
}();

// Runs in the child process of a death test. Setting the variable alone would do nothing, as
// static initialisation is already over there; execv replaces the process with a fresh start of
// the same program and keeps its stderr, which the parent reads.
[[noreturn]] void RunTrial(char const* trial)
{
    setenv("XTTI_REGISTRATION_TRIAL", trial, 1);
    char self[] = "/proc/self/exe";
    // Excludes every test, so a trial that does not trap cannot run the suite again inside the
    // child.
    char filter[] = "--gtest_filter=-*";
    char* argv[] = {self, filter, nullptr};
    execv(self, argv);
    // execv returns only on failure. The exit code counts as a death, but the expected message is
    // absent, so the test still fails.
    std::_Exit(3);
}

std::string Text(wchar_t const* s)
{
    return s ? std::string(qor::text_base<char>(s).c_str()) : "(null)";
}

} // namespace

TEST(RegistryTest, NoLookupSucceedsBeforeInitialise)
{
    EXPECT_FALSE(lookup_before_initialise);
    EXPECT_TRUE(xtti::is_initialised());
    // Code 22 is found now, so the null seen earlier came from the time of the lookup and not from
    // a missing registration.
    EXPECT_NE(xtti::find_type(22), nullptr);
}

TEST(RegistryTest, AliasesResolveToTheFinalRegistration)
{
    // Addresses are compared: an alias gives the very same entry as its target, not a copy of it.
    EXPECT_EQ(&xtti::TypeReg(86), &xtti::TypeReg(22));
    EXPECT_EQ(xtti::TypeReg(86).code, 22u);
    EXPECT_EQ(xtti::TypeReg(PointAliasAliasCode).code, PointCode);
    EXPECT_EQ(xtti::TypeReg(34).code, 42u); // Name_reg through 27 to qor::wstring
    EXPECT_EQ(xtti::TypeReg(507).code, 32u);
    EXPECT_EQ(xtti::TypeReg(1135).code, 22u);
}

TEST(RegistryTest, UnknownCodesThrowWithTheirText)
{
    // find_type reports an unregistered code with null, whereas TypeReg throws for the same code.
    EXPECT_EQ(xtti::find_type(1000), nullptr);
    EXPECT_EQ(xtti::find_type(65535), nullptr);
    try {
        xtti::TypeReg(1000);
        FAIL();
    } catch (xtti::unknown const& e) {
        EXPECT_EQ(e.gwhat(), L"type code 1000 is not registered");
    }
}

TEST(RegistryTest, RegisteredSizesAreTheRealSizes)
{
    EXPECT_EQ(xtti::TypeReg(RecordCode).size, sizeof(Record));
    EXPECT_EQ(xtti::TypeReg(23).size, sizeof(long));
    EXPECT_EQ(xtti::TypeReg(1350).size, sizeof(ByteBuffer));
}

TEST(RegistryTest, CodesOutsideTheRangesAreRefused)
{
    for (xtti::type_code code : {0u, 1658u, 59999u, 61000u}) {
        // Each code is tried as the alias and then as the target. The registry is already closed
        // here, where a late registration in range would trap, so getting boundary shows that the
        // range is checked first.
        EXPECT_THROW(xtti::typedef_reg(code, 22), qor::boundary) << code;
        EXPECT_THROW(xtti::typedef_reg(60950, code), qor::boundary) << code;
    }
    EXPECT_THROW(xtti::data_label_reg(3297, L"x"), qor::boundary);
}

TEST(RegistryDeathTest, RegistrationAfterInitialiseTraps)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            xtti::typedef_reg late(60960, 22);
        },
        "Trap: 'initialised' is TRUE");
}

TEST(RegistryDeathTest, DuplicateCodesTrapAtRegistration)
{
    EXPECT_DEATH(RunTrial("duplicate"), "Trap: 'slot_taken\\(alias\\)' is TRUE");
    EXPECT_DEATH(RunTrial("duplicate_type"), "Trap: 'slot_taken\\(code\\)' is TRUE");
}

TEST(RegistryDeathTest, AliasCycleTrapsAtRegistration)
{
    EXPECT_DEATH(RunTrial("cycle"), "Trap: 'alias_cycle\\(alias, target\\)' is TRUE");
}

TEST(RegistryDeathTest, AliasOfNothingFailsInitialise)
{
    EXPECT_DEATH(RunTrial("dangling"), "tried to typedef type 60905, but type isn't registered");
}

TEST(RegistryTest, FindMemberSearchesNestedClassesFirst)
{
    xtti::member const* m = nullptr;
    xtti::calculated_member const* c = nullptr;
    xtti::type_reg const* owner = nullptr;
    unsigned offset = 0;
    // Data code 2 belongs to Point, which Record holds as its member where. The owner returned is
    // therefore Point's entry, while the offset counts from the start of Record: where's offset
    // plus y's.
    ASSERT_TRUE(xtti::find_member(xtti::TypeReg(RecordCode), 2, m, c, owner, offset));
    EXPECT_EQ(owner, &xtti::TypeReg(PointCode));
    EXPECT_EQ(offset, offsetof(Record, where) + offsetof(Point, y));
    EXPECT_EQ(std::wstring(m->name), L"y");

    ASSERT_TRUE(xtti::find_member(xtti::TypeReg(CircleCode), 30, m, c, owner, offset));
    Circle circle;
    // Measured on a real object, because offsetof is not guaranteed for a class that has its bases
    // at different offsets.
    EXPECT_EQ(offset, static_cast<unsigned>(reinterpret_cast<char*>(&circle.sides) - reinterpret_cast<char*>(&circle)));
    EXPECT_FALSE(xtti::find_member(xtti::TypeReg(CircleCode), 999, m, c, owner, offset));
    // The failed search also clears its results; m and c do not keep what the search before left
    // in them.
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(c, nullptr);
}

TEST(RegistryTest, CastsFollowTheBaseOffsets)
{
    Circle circle;
    void* p = &circle;
    // The names run against common C++ usage: down_cast goes from derived to base and up_cast from
    // base to derived.
    void* shape = xtti::down_cast(p, CircleCode, ShapeCode, throw_on);
    EXPECT_EQ(shape, static_cast<void*>(static_cast<Shape*>(&circle)));
    EXPECT_NE(shape, p);
    EXPECT_EQ(xtti::up_cast(shape, ShapeCode, CircleCode, throw_on), p);
    // Null stays null, although Shape lies at a nonzero offset that would otherwise be added to
    // it.
    EXPECT_EQ(xtti::down_cast(static_cast<void*>(nullptr), CircleCode, ShapeCode, throw_on), nullptr);
    // do_void_cast takes the two codes in either order, finds the direction itself and gives null
    // for unrelated types.
    EXPECT_EQ(xtti::do_void_cast(p, CircleCode, ShapeCode), shape);
    EXPECT_EQ(xtti::do_void_cast(shape, ShapeCode, CircleCode), p);
    EXPECT_EQ(xtti::do_void_cast(p, CircleCode, xtti_test::UnrelatedCode), nullptr);
    EXPECT_EQ(xtti::get_thunk(PointAliasCode, PointCode, throw_on), 0u);

    // A base further up lies at the offsets of the bases between added up.
    Ring ring;
    void* r = &ring;
    EXPECT_EQ(xtti::down_cast(r, RingCode, ShapeCode, throw_on), static_cast<void*>(static_cast<Shape*>(&ring)));
    EXPECT_EQ(xtti::down_cast(r, RingCode, ExtraCode, throw_on), static_cast<void*>(static_cast<Extra*>(&ring)));
    EXPECT_EQ(xtti::down_cast(r, RingCode, CircleCode, throw_on), static_cast<void*>(static_cast<Circle*>(&ring)));
    EXPECT_NE(static_cast<void*>(static_cast<Circle*>(&ring)), r);
    EXPECT_EQ(xtti::up_cast(static_cast<Shape*>(&ring), ShapeCode, RingCode, throw_on), r);

    EXPECT_EQ(xtti::down_cast(p, CircleCode, xtti_test::UnrelatedCode, throw_off), nullptr);
    // Failure needs a value of its own, since 0 is a valid offset, as for the alias of the same
    // type above.
    EXPECT_EQ(xtti::do_get_base_offset(CircleCode, xtti_test::UnrelatedCode, throw_off), 0xFFFFFFFFu);
    try {
        xtti::do_get_base_offset(CircleCode, xtti_test::UnrelatedCode, throw_on);
        FAIL();
    } catch (xtti::cant_convert const& e) {
        EXPECT_EQ(e.gwhat(), L"Can't find base class xtti_test::Unrelated in derived class xtti_test::Circle");
    }
    // An unregistered code on either side is reported as unknown, not as a failed conversion.
    EXPECT_THROW(xtti::do_get_base_offset(CircleCode, 1000, throw_on), xtti::unknown);
    EXPECT_THROW(xtti::do_get_base_offset(1000, ShapeCode, throw_on), xtti::unknown);
}

TEST(RegistryDeathTest, TypeAsItsOwnBaseTraps)
{
    unsigned offset = 0;
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            xtti::find_base(xtti::TypeReg(CircleCode), CircleCode, offset);
        },
        "Trap: '&type == typeDatabase\\[baseClass\\]' is TRUE");
}

TEST(RegistryTest, ContainerBaseLendsItsElementAccess)
{
    xtti::type_reg const& bytes = xtti::TypeReg(ByteListCode);
    EXPECT_EQ(bytes.element_code, 17u);
    EXPECT_EQ(bytes.container_offset, 0u);
    EXPECT_TRUE(xtti::is_container_function(bytes.get_void));
    EXPECT_EQ(xtti::TypeReg(1350).element_code, 17u);

    ByteList b;
    b.assign({4, 5});
    void* cursor = nullptr;
    unsigned index = 0xFFFFFFFF;
    // The list holds two elements, so index 1 gives the address of the last one and index 2, just
    // past the end, gives null.
    EXPECT_EQ(bytes.get_void(1, cursor, index, &b, bytes), &b[1]);
    EXPECT_EQ(bytes.get_void(2, cursor, index, &b, bytes), nullptr);
}

TEST(RegistryTest, ClassTextJoinsMembersWithCommas)
{
    Point p{1, 2, 3};
    qor::text_base<wchar_t> text(63, 0);
    xtti::class_to_text(text, &p, xtti::TypeReg(PointCode));
    EXPECT_STREQ(text.c_str(), L"1, 2, 3");
}

TEST(RegistryTest, ClassAndContainerCompare)
{
    xtti::type_reg const& point = xtti::TypeReg(PointCode);
    Point a{1, 2, 3};
    // The first members tie and 2 against 5 decides. The third members, 3 against 0, would say the
    // opposite, so the order shows that comparison stops at the first difference.
    Point b{1, 5, 0};
    EXPECT_LT(point.compare(&a, &b, point), 0);
    EXPECT_GT(point.compare(&b, &a, point), 0);
    EXPECT_EQ(point.compare(&a, &a, point), 0);

    xtti::type_reg const& vec = xtti::TypeReg(491);
    qor::vector<int> x, y, empty1, empty2;
    x.push_back(1);
    x.push_back(2);
    y = x;
    // x is now a prefix of y, {1, 2} against {1, 2, 0}, and the shorter one sorts first even
    // though the extra element is 0.
    y.push_back(0);
    EXPECT_LT(vec.compare(&x, &y, vec), 0);
    EXPECT_GT(vec.compare(&y, &x, vec), 0);
    EXPECT_EQ(vec.compare(&empty1, &empty2, vec), 0);
}

TEST(RegistryTest, EnumerationTexts)
{
    xtti::type_reg const& colour = xtti::TypeReg(ColourCode);
    xtti::value_map const& map = *colour.values;
    EXPECT_EQ(Text(map.get_text(1)), "Green");
    EXPECT_EQ(Text(map.get_text(3)), Text(_string_table[1310]));
    EXPECT_EQ(Text(map.get_english(2)), "Blue");

    // A text id names a language-table text; any other entry is the text itself.
    xtti::enum_text const names[] = {75u, L"literal"};
    xtti::value_map const mixed{0, 2, 0, 1, 2, names};
    EXPECT_EQ(Text(mixed.get_text(0)), Text(lang_english[75]));
    EXPECT_EQ(Text(mixed.get_text(1)), "literal");

    Colour c = Red;
    // Matching ignores case: bLUe is taken as Blue.
    qor::text_base<wchar_t> blue(L"bLUe");
    xtti::enum_from_text(blue, &c, colour);
    EXPECT_EQ(c, Blue);
    qor::text_base<wchar_t> other(L"Purple");
    // c still holds Blue here, so the 3 that follows shows that an unmatched text overwrites the
    // value instead of leaving it.
    xtti::enum_from_text(other, &c, colour);
    EXPECT_EQ(static_cast<unsigned>(c), 3u);

    void* fresh = colour.ctor(colour);
    EXPECT_EQ(*static_cast<Colour*>(fresh), Red);
    colour.dtor(fresh, colour);
}

TEST(RegistryTest, EnumNameByTypeCode)
{
    EXPECT_EQ(Text(xtti::enum_name(ColourCode, 1)), "Green");
    EXPECT_EQ(Text(xtti::enum_name(ColourCode, 3)), Text(_string_table[1310]));
    // A registered type that is no enumeration yields a fixed text, while a code outside the
    // registry throws.
    EXPECT_EQ(Text(xtti::enum_name(PointCode, 1)), "Not an enum");
    EXPECT_THROW(xtti::enum_name(xtti::numTypes, 0), xtti::unknown);
}

TEST(RegistryTest, MangledNames)
{
    // The scope sign turns into one underscore and each angle bracket into T, so qor::vector<UV>
    // becomes qor_vectorTUVT. Blanks next to a bracket vanish, and a comma or XCOMMA with its
    // blanks shrinks to a single underscore. In f(a&)[2] the parentheses become 0, the ampersand R
    // and the square brackets I, which gives f0aR0I2I; an asterisk becomes P.
    struct Case {
        char const* name;
        char const* mangled;
    } const cases[] = {
        {"qor::vector<UV>", "qor_vectorTUVT"},
        {"std::set< CueId >", "std_setTCueIdT"},
        {"std::vector< WheelTemplate>", "std_vectorTWheelTemplateT"},
        {"qor::static_vector< FuncId, WHEELSET_SIZE >", "qor_static_vectorTFuncId_WHEELSET_SIZET"},
        {"std::map< A XCOMMA B >", "std_mapTA_BT"},
        {"unsigned int", "unsigned_int"},
        {"qor::ptr<Look*>", "qor_ptrTLookPT"},
        {"f(a&)[2]", "f0aR0I2I"},
        {"Plain", "Plain"},
        {"", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(xtti_mangle(c.name), c.mangled) << c.name;
    EXPECT_EQ(xtti_mangle(nullptr), "");
}

TEST(RegistryTest, TypeCodesOfObjects)
{
    Circle circle;
    Shape const* shape = &circle;
    EXPECT_EQ(get_type_code(shape), CircleCode);
    // Without an object to ask, the code of the pointer's static type is the answer; with one, as
    // above, it is that of the actual Circle.
    EXPECT_EQ(get_type_code(static_cast<Shape const*>(nullptr)), ShapeCode);
    EXPECT_EQ(get_type_code(static_cast<int const*>(nullptr)), 21u);
    Date date;
    EXPECT_EQ(get_type_code(&date), 40u);
}
