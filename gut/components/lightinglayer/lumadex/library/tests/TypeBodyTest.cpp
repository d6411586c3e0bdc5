/*
 * Checks what a type body holds and how it answers: its defaults, its copies, its stored form, its
 * function previews and the lookups that lead from a function to the parameters serving it. The
 * lookups go through the static arrays of Parameter and Function, which the lookup fixture points
 * at its own show and clears again afterwards. The position of an id in ownedParamIds matters
 * throughout, as the exclusion bits of a parameter refer to positions, not ids. The last test
 * builds a colour grid step by step inside an edit session and follows which copy of the body
 * receives it.
 */
#include "lightinglayer/lumadex/library/lumadex_type_body.h"

#include "lightinglayer/lumadex/abstract/tests/ColourTestFixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_exception.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>

namespace {

using Lumadex::CMYColourMatcher;
using Lumadex::FuncRef;
using Lumadex::FuncRefVector;
using Lumadex::FunctionPreview;
using Lumadex::Parameter;
using Lumadex::SettingComboEl;
using Lumadex::TypeBody;
using Ref = Comm::ObjectRef<Comm::Object>;
using Ids = std::set<unsigned int>;

// The id that stands for no object: the default of several id fields and the answer of a lookup
// that finds nothing.
constexpr unsigned int none = 0xFFFFFFFF;

FuncRef Func(unsigned int function, unsigned int feature)
{
    FuncRef ref;
    ref.m_funcId = Lumadex::FuncId(function);
    ref.m_featureId.id = feature;
    return ref;
}

FunctionPreview Preview(wchar_t const* name, std::initializer_list<FuncRef> functions)
{
    FunctionPreview preview;
    preview.name = name;
    preview.functions = functions;
    return preview;
}

TEST(TypeBodyTest, ANewBodyHoldsNothing)
{
    TypeBody const body;
    EXPECT_TRUE(body.ownedParamIds.empty());
    EXPECT_TRUE(body.drivers.dmxDrivers.dmxDriverVec.empty());
    EXPECT_FALSE(body.pColourMatcher);
    EXPECT_TRUE(body.invalidSettingComboVec.empty());
    EXPECT_TRUE(body.escapeComboVec.empty());
    EXPECT_TRUE(body.GetFunctionPreviews().empty());
    EXPECT_EQ(body.m_previewPackageId.id, none);
    SettingComboEl const element;
    EXPECT_EQ(element.funcId.id, none);
    // Unlike the function and the range, the feature of a new element starts at 0, which is also a
    // valid feature index.
    EXPECT_EQ(element.featureId.id, 0u);
    EXPECT_EQ(element.paramRangeId.id, none);
}

// A copy-on-write of a shared body must leave the committed one its matcher.
TEST(TypeBodyTest, ACopyOwnsADuplicateOfTheMatcherOfItsType)
{
    auto* source = new TypeBody;
    // The reference keeps the body alive for the whole test, so there is no delete for it, while
    // `source` stays usable for changes.
    Ref const held(source);
    source->pColourMatcher.reset(new CMYColourMatcher(ColourTest::CalibratedMatcher()));
    source->ownedParamIds.push_back(4);
    source->m_previewPackageId = 9;
    Ref const cloned(source->Clone());
    // Both ways of copying are covered, Clone and the copy constructor. The second copy is a bare
    // allocation that the loop deletes itself.
    for (TypeBody const* copy : std::initializer_list<TypeBody const*>{
             dynamic_cast<TypeBody const*>(cloned.GetObject()), new TypeBody(*source)}) {
        ASSERT_TRUE(copy);
        ASSERT_TRUE(copy->pColourMatcher);
        // Two bodies with one matcher would both delete it, and a change made through the copy
        // would show in the source.
        EXPECT_NE(copy->pColourMatcher.get(), source->pColourMatcher.get());
        // The matcher is held through its base type. The type code shows that the duplicate is
        // still a CMY matcher, which the cast on the next line relies on.
        EXPECT_EQ(copy->pColourMatcher->GetTypeCode_private(), CMYColourMatcher::TypeCode);
        EXPECT_TRUE(static_cast<CMYColourMatcher const&>(*copy->pColourMatcher).pCapData);
        EXPECT_EQ(copy->ownedParamIds.size(), 1u);
        EXPECT_EQ(copy->m_previewPackageId.id, 9u);
        // The clone belongs to its reference; deleting it here would destroy it twice.
        if (copy != cloned.GetObject())
            delete copy;
    }
    // One copy has been destroyed by now, and the source must still have its own matcher with its
    // data.
    ASSERT_TRUE(source->pColourMatcher);
    EXPECT_TRUE(static_cast<CMYColourMatcher const&>(*source->pColourMatcher).pCapData);

    TypeBody const plain;
    EXPECT_FALSE(TypeBody(plain).pColourMatcher);
}

TEST(TypeBodyTest, StoredForms)
{
    testsupport::TempDir dir;
    TypeBody stored;
    stored.ownedParamIds.push_back(3);
    stored.ownedParamIds.push_back(8);
    stored.pColourMatcher.reset(new CMYColourMatcher(ColourTest::CalibratedMatcher()));
    SettingComboEl element;
    element.funcId = 12;
    element.featureId.id = 1;
    element.isTouched = true;
    Lumadex::SettingCombo combo;
    combo.push_back(element);
    stored.invalidSettingComboVec.push_back(combo);
    // The escape combination gets a range id that the invalid one lacks, so the two lists hold
    // different elements and can't be exchanged unnoticed when read back.
    element.paramRangeId.id = 2;
    combo[0] = element;
    stored.escapeComboVec.push_back(combo);
    stored.isAccessory = true;
    // The dereferenced temporary is gone at the end of this statement. The later reads of the
    // stored previews therefore need the body to have kept a copy of its own.
    stored.AddFunctionPreview(*std::make_unique<FunctionPreview>(Preview(L"Gobo", {Func(20, 0), Func(21, 1)})));
    stored.m_previewPackageId = 5;
    // The same body goes through the binary and the text form, and both must give back equal
    // contents.
    for (bool const text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::unique_ptr<TypeBody> const back = testsupport::ArchiveRoundTrip(dir, stored, text);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->ownedParamIds.size(), 2u);
        EXPECT_EQ(back->ownedParamIds[1], 8u);
        ASSERT_TRUE(back->pColourMatcher);
        EXPECT_EQ(back->pColourMatcher->GetTypeCode_private(), CMYColourMatcher::TypeCode);
        ASSERT_EQ(back->invalidSettingComboVec.size(), 1u);
        ASSERT_EQ(back->escapeComboVec.size(), 1u);
        EXPECT_EQ(back->invalidSettingComboVec[0][0], stored.invalidSettingComboVec[0][0]);
        EXPECT_EQ(back->escapeComboVec[0][0], stored.escapeComboVec[0][0]);
        EXPECT_TRUE(back->isAccessory);
        ASSERT_EQ(back->GetFunctionPreviews().size(), 1u);
        EXPECT_EQ(back->GetFunctionPreviews().front().name, L"Gobo");
        EXPECT_EQ(back->GetFunctionPreviews().front().functions, stored.GetFunctionPreviews().front().functions);
        EXPECT_EQ(back->m_previewPackageId.id, 5u);
    }
}

// A stored count beyond what the stream holds fails the read before any
// element is made, and leaves the lists empty.
TEST(TypeBodyTest, ListCountsPastTheStreamFailTheRead)
{
    // Each code selects the registration of one list type, whose function pointers create, load,
    // save and destroy a list without the test naming its C++ type.
    for (xtti::type_code const code : {263u, 265u, 1357u, 269u}) {
        SCOPED_TRACE(code);
        xtti::type_reg const& reg = xtti::TypeReg(code);
        // The stream is 8 bytes long: a count of 2147483647 and only 4 bytes after it. The reader
        // has to compare the count with what is left before it allocates.
        testsupport::ByteStream in(xtti_test::Bytes().u32(0x7FFFFFFF).u32(0).vec());
        void* const list = reg.ctor(reg);
        reg.load(in, list, reg);
        EXPECT_FALSE(in.igood());
        // Saving is how the test looks into a list of unknown type: an empty one writes just its
        // count, a single zero of 4 bytes.
        testsupport::ByteStream out;
        reg.save(out, list, reg);
        EXPECT_EQ(out.Bytes(), xtti_test::Bytes().u32(0).vec());
        // The list came from the registration's constructor function, so it has to be destroyed
        // through the same registration.
        reg.dtor(list, reg);
    }
}

TEST(TypeBodyTest, PreviewsMatchTheirReferencesInOrder)
{
    TypeBody body;
    FunctionPreview first = Preview(L"Colour", {Func(9, 0), Func(10, 0)});
    FunctionPreview empty = Preview(L"Empty", {});
    // Has the same references as the first preview under another name, so the lookup below shows
    // that the one added first is found.
    FunctionPreview again = Preview(L"Again", {Func(9, 0), Func(10, 0)});
    body.AddFunctionPreview(first);
    body.AddFunctionPreview(empty);
    body.AddFunctionPreview(again);
    EXPECT_EQ(body.GetFunctionPreviews().size(), 3u);

    EXPECT_EQ(body.GetFunctionPreview({Func(9, 0), Func(10, 0)}).name, L"Colour");
    // An empty list of references is a real key here and finds the preview that has none. A failed
    // lookup looks different: its preview has no name either.
    EXPECT_EQ(body.GetFunctionPreview({}).name, L"Empty");
    FunctionPreview const swapped = body.GetFunctionPreview({Func(10, 0), Func(9, 0)});
    EXPECT_TRUE(swapped.name.empty());
    EXPECT_TRUE(swapped.functions.empty());
    // The feature is part of the comparison: function 9 with feature 1 doesn't match function 9
    // with feature 0.
    EXPECT_TRUE(body.GetFunctionPreview({Func(9, 1), Func(10, 0)}).name.empty());
    body.RemoveFunctionPreviews();
    EXPECT_TRUE(body.GetFunctionPreviews().empty());
}

// Bodies of the current show, whose parameters serve the functions.
class TypeBodyLookupTest : public ::testing::Test {
protected:
    TypeBodyLookupTest()
    {
        // Positions 0 to 3: functions 1, 2, 2 and 7; the dimmer excludes
        // the two of function 2 and the one past the body's parameters.
        m_show.Store(Parameter::ArrayId, 10, Param(1, {1, 2, 9}, {3}));
        m_show.Store(Parameter::ArrayId, 11, Param(2, {}, {}));
        m_show.Store(Parameter::ArrayId, 12, Param(2, {0}, {}));
        m_show.Store(Parameter::ArrayId, 13, Param(7, {3}, {}));
        auto* function = new Lumadex::Function(L"Dimmer", Lumadex::Kind::Intensity, 0, 1);
        m_show.Store(Lumadex::Function::ArrayId, 1, function);
        m_show.Open();
        // The arrays are taken from the show once it is open, and the lookups of TypeBody reach
        // them through these statics.
        Parameter::parray = m_show.Array(Parameter::ArrayId);
        Lumadex::Function::parray = m_show.Array(Lumadex::Function::ArrayId);
        // The order of these ids defines the positions: parameter 10 is position 0 and parameter
        // 13 is position 3.
        for (unsigned int id : {10u, 11u, 12u, 13u})
            m_body.ownedParamIds.push_back(id);
    }
    // The statics outlive the test, so they are emptied before the show goes. A destructor's body
    // runs before the members are destroyed, so m_show still exists at this point.
    ~TypeBodyLookupTest() override
    {
        Parameter::parray = Comm::ArrayRef();
        Lumadex::Function::parray = Comm::ArrayRef();
    }

    // Makes a parameter with one feature of one range. The two lists name positions in the body's
    // parameter list; positions of 4 and above are dropped from `mutex`, while those in `unmutex`
    // must be below 4.
    static Parameter* Param(unsigned int function, std::initializer_list<unsigned> mutex,
                            std::initializer_list<unsigned> unmutex)
    {
        auto* parameter = new Parameter;
        parameter->funcId = function;
        parameter->paramFeatures.resize_capacity(1, Lumadex::ParamFeature(), 1, true);
        Lumadex::ParamRange range;
        parameter->paramFeatures[0].paramRanges.push_back(range);
        // One bit for each of the four positions, all clear at first.
        parameter->mutexParams.init(4, false);
        for (unsigned int bit : mutex)
            if (bit < 4)
                parameter->mutexParams.set(bit);
        parameter->unmutexParams.init(4, false);
        for (unsigned int bit : unmutex)
            parameter->unmutexParams.set(bit);
        return parameter;
    }

    testsupport::CurrentShow m_show{{Parameter::ArrayId, Lumadex::Function::ArrayId}};
    TypeBody m_body;
};

TEST_F(TypeBodyLookupTest, FunctionsFindTheFirstParameterThatServesThem)
{
    EXPECT_EQ(m_body.FuncId2ParamId(1), 10u);
    // Parameters 11 and 12 both serve function 2; the one listed first is returned.
    EXPECT_EQ(m_body.FuncId2ParamId(2), 11u);
    EXPECT_EQ(m_body.FuncId2ParamId(7), 13u);
    EXPECT_EQ(m_body.FuncId2ParamId(5), none);
    EXPECT_EQ(m_body.GetParamDefaultFeatureId(1), 0u);
    // Function 5 has no parameter here, so there is no default feature to give.
    EXPECT_EQ(m_body.GetParamDefaultFeatureId(5), none);

    // An empty body looks at no array, so needs no show.
    Parameter::parray = Comm::ArrayRef();
    EXPECT_EQ(TypeBody().FuncId2ParamId(1), none);
}

TEST_F(TypeBodyLookupTest, ExclusionsGiveTheFunctionsOfTheFlaggedPositionsOnce)
{
    // Positions 1 and 2 are flagged and both serve function 2, which the set holds once.
    EXPECT_EQ(m_body.CheckMutexFuncs(1), (Ids{2}));
    // Only the first parameter of function 2 is asked, number 11, which flags nothing. The flag
    // that parameter 12 has on position 0 doesn't count.
    EXPECT_EQ(m_body.CheckMutexFuncs(2), (Ids{}));
    // Parameter 13 flags position 3, its own, so a function may appear among its own exclusions.
    EXPECT_EQ(m_body.CheckMutexFuncs(7), (Ids{7}));
    EXPECT_EQ(m_body.CheckUnmutexFuncs(1), (Ids{7}));
    EXPECT_EQ(m_body.CheckUnmutexFuncs(7), (Ids{}));
}

// The lookups say when the show lacks what the body lists; only the
// default feature answers without a throw.
TEST_F(TypeBodyLookupTest, AMissingParameterOrFunctionRaisesNotReady)
{
    // No parameter serves function 5. These two calls throw in that case, whereas FuncId2ParamId
    // returns the no-object id.
    EXPECT_THROW(m_body.CheckMutexFuncs(5), Comm::not_ready);
    EXPECT_THROW(m_body.CheckUnmutexFuncs(5), Comm::not_ready);
    Lumadex::OwnedParamIds withMissing;
    // The id without an object goes to the front, so a search in list order meets it before it
    // reaches parameter 10, which would have matched.
    withMissing.push_back(40);
    for (unsigned int id : m_body.ownedParamIds)
        withMissing.push_back(id);
    m_body.ownedParamIds = withMissing;
    EXPECT_THROW(m_body.FuncId2ParamId(1), Comm::not_ready);
    EXPECT_THROW(m_body.CheckMutexFuncs(1), Comm::not_ready);
    EXPECT_EQ(m_body.GetParamDefaultFeatureId(1), none);
    // With no array at all the lookup raises the same exception as with a missing parameter.
    Parameter::parray = Comm::ArrayRef();
    EXPECT_THROW(m_body.FuncId2ParamId(1), Comm::not_ready);
}

// The grid is built on the session's copy of the body: whoever reads the
// stored body keeps its matcher as it was until the commit replaces it.
TEST(TypeBodyColourTest, TheLookupGridIsBuiltOnTheSessionsCopy)
{
    testsupport::CurrentShow show{TypeBody::ArrayId};
    auto* body = new TypeBody;
    body->pColourMatcher.reset(new CMYColourMatcher(ColourTest::CalibratedMatcher()));
    show.Store(TypeBody::ArrayId, 4, body);
    // Body 5 has no matcher and id 6 is left without a body, for two of the refusals below.
    show.Store(TypeBody::ArrayId, 5, new TypeBody);
    show.Open();
    Comm::Database& database = show.Database();
    // Stands for a reader that got the body before the edit. Holding the reference keeps this
    // object, and the matcher referred to below, alive after the commit has replaced it.
    Comm::ConstObjectRef<TypeBody> const engine(show.Array(TypeBody::ArrayId)->GetObject(4, throw_off));
    ASSERT_TRUE(engine);
    auto const& committed = static_cast<CMYColourMatcher const&>(*engine->pColourMatcher);

    int percent = -1;
    EXPECT_FALSE(TypeBody::CreateColourLookup(database, 4, Lumadex::LookupSize(0), percent)) << "no session";
    {
        // The block ends the session after the commit, so the checks that follow it see the stored
        // state alone.
        Comm::EditControl session(database);
        EXPECT_FALSE(TypeBody::CreateColourLookup(database, 5, Lumadex::LookupSize(0), percent)) << "no matcher";
        EXPECT_FALSE(TypeBody::CreateColourLookup(database, 6, Lumadex::LookupSize(0), percent)) << "no body";
        // The refused calls must not have put a copy of a body into the session.
        EXPECT_FALSE(session.HasOutstandingEdits());
        int steps = 0;
        // Each call does one step and returns true while more remain. The limit of 3000 ends the
        // loop if the call never reports completion.
        while (steps < 3000 && TypeBody::CreateColourLookup(database, 4, Lumadex::LookupSize(0), percent))
            ++steps;
        // 2294 calls returned true, so the call after them, number 2295, returned false and ended
        // the loop.
        EXPECT_EQ(steps, 2294);
        EXPECT_EQ(percent, 100);
        // The grid is complete now, yet the stored matcher has none: all the steps went to the
        // session's copy.
        EXPECT_FALSE(committed.pLookup);
        EXPECT_EQ(engine->pColourMatcher.get(), &committed);
        ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    }
    EXPECT_FALSE(committed.pLookup);
    Comm::ConstObjectRef<TypeBody> const rebuilt(show.Array(TypeBody::ArrayId)->GetObject(4, throw_off));
    ASSERT_TRUE(rebuilt);
    // The commit put another object under id 4; the reader's reference still leads to the old one.
    EXPECT_NE(rebuilt.get(), engine.get());
    auto const& built = static_cast<CMYColourMatcher const&>(*rebuilt->pColourMatcher);
    ASSERT_TRUE(built.pLookup);
    EXPECT_TRUE(built.pLookup->isValid);
}

} // namespace
