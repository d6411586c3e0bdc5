#include "lightinglayer/lumadex/library/lumadex_meta_values.h"

#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CompilerShow.h"
#include "testsupport/system/ArchiveRoundTrip.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testsupport::CompilerShow;

// The library's arrays while a test stands in for it.
struct ScopedLibrary {
    explicit ScopedLibrary(Comm::ArrayRef (*library)(unsigned int))
        : m_before(std::exchange(Lumadex::fixtureLibraryArray, library))
    {}
    ~ScopedLibrary() { Lumadex::fixtureLibraryArray = m_before; }
    Comm::ArrayRef (*m_before)(unsigned int);
};

TEST(MetaValuesTest, TheValueRecordsAreRegisteredAsSingleFields)
{
    struct {
        xtti::type_code code;
        char const* name;
        std::vector<std::uint16_t> labels;
    } const records[] = {
        {1026, "FBChannel", {2265, 2266}},
        {1027, "FBDmxRange", {2165, 2166, 2268, 2269}},
        {1028, "FBFunction", {2167}},
        {1029, "FBFeature", {2168, 2255}},
        {1030, "FBActValRange", {2169, 2256, 2270}},
        {1062, "FBQualifier", {2260}},
    };
    for (auto const& r : records) {
        SCOPED_TRACE(r.name);
        xtti::type_reg const& reg = xtti::TypeReg(r.code);
        EXPECT_STREQ(reg.name, r.name);
        // The flag is masked out first, so a record may carry other flags as well.
        EXPECT_EQ(reg.flags & xtti::type_single_field, xtti::type_single_field);
        EXPECT_NE(reg.compare, nullptr);
        EXPECT_NE(reg.to_text, nullptr);
        std::vector<std::uint16_t> labels;
        for (xtti::member const& m : *reg.members)
            labels.push_back(m.data);
        EXPECT_EQ(labels, r.labels);
    }
    FBFunction const function;
    EXPECT_EQ(function.funcId, 0xFFFFFFFFu);
    EXPECT_TRUE(function.inCurrentDatabase);
    FBActValRange const range;
    EXPECT_TRUE(range.actValRange.IsInvalid());
    EXPECT_TRUE(range.offsetActValRange.IsInvalid());
}

TEST(MetaValuesTest, TheUnstoredFlagIsCopiedButNotStored)
{
    FBActValRange library(7, false);
    library.actValRange = Lumadex::ActValRange(0, 100);
    FBActValRange const copy(library);
    EXPECT_FALSE(copy.inCurrentDatabase);
    testsupport::TempDir dir;
    std::unique_ptr<FBActValRange> const back = testsupport::ArchiveRoundTrip(dir, library, false);
    ASSERT_TRUE(back);
    // The flag went in as false and comes back as true, the value a new record starts with,
    // because the archive does not carry it.
    EXPECT_TRUE(back->inCurrentDatabase);
    EXPECT_EQ(back->unitId, 7u);
    EXPECT_EQ(back->actValRange, Lumadex::ActValRange(0, 100));
}

TEST(MetaValuesTest, LookupsGoToTheShowOrTheLibrary)
{
    // Without a show, nothing.
    EXPECT_FALSE(FBFunction(12).GetFunction());
    EXPECT_FALSE(FBActValRange(CompilerShow::Span).GetUnit());

    CompilerShow libraryShow;
    libraryShow.AddFunction(12, L"Library gobo", {{L"Slot", CompilerShow::Slots}});
    libraryShow.Open();
    Comm::ArrayRef const libraryFunctions = libraryShow.Show().Array(Lumadex::Function::ArrayId);
    Comm::ArrayRef const libraryUnits = libraryShow.Show().Array(Lumadex::Unit::ArrayId);
    // The library show's arrays are saved above and then taken out of the current slots before the
    // second show opens.
    Lumadex::Unit::parray = Comm::ArrayRef();
    Lumadex::Function::parray = Comm::ArrayRef();
    // Static, because the lambda below has to convert to a plain function pointer and so cannot
    // capture a local.
    static Comm::ArrayRef arrays[2];
    arrays[0] = libraryFunctions;
    arrays[1] = libraryUnits;
    ScopedLibrary const scoped([](unsigned int id) {
        return id == Lumadex::Function::ArrayId ? arrays[0]
               : id == Lumadex::Unit::ArrayId   ? arrays[1]
                                                : Comm::ArrayRef();
    });

    CompilerShow show;
    // Both shows use id 12 with different names, so the name alone tells which one answered.
    show.AddFunction(12, L"Show gobo", {{L"Slot", CompilerShow::Slots}});
    show.Open();
    EXPECT_EQ(FBFunction(12).GetFunction()->name, L"Show gobo");
    EXPECT_EQ(FBFunction(12, false).GetFunction()->name, L"Library gobo");
    EXPECT_FALSE(FBFunction().GetFunction());
    EXPECT_FALSE(FBFunction(13, false).GetFunction());
    EXPECT_EQ(FBActValRange(CompilerShow::Slots, false).GetUnit()->name, L"Slot");
    EXPECT_FALSE(FBActValRange(40).GetUnit());
    // The static array outlives this test's shows, so its references are dropped before those
    // shows are destroyed.
    arrays[0] = Comm::ArrayRef();
    arrays[1] = Comm::ArrayRef();
}

} // namespace
