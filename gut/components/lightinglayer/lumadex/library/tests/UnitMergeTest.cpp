#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"

#include "testsupport/lumadex/LibraryCopy.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::Kind;
using Lumadex::Parameter;
using Lumadex::ParamFeature;
using Lumadex::ParamRange;
using Lumadex::Unit;
using Lumadex::UnitSetting;
using Lumadex::UnitSettings;
using Lumadex::UnitType;

constexpr unsigned int gobos = 7;
constexpr unsigned int otherUnit = 3;

UnitSettings Settings(std::wstring const& names, Kind::Value kind = Kind::Beam)
{
    UnitSettings settings;
    for (wchar_t name : names)
        settings.push_back(UnitSetting(std::wstring(1, name).c_str(), Kind(kind)));
    return settings;
}

Unit* Discrete(UnitSettings const& settings, wchar_t const* name = L"Gobos")
{
    auto* unit = new Unit(name, L"", 0, 0);
    unit->type = UnitType::Discrete;
    unit->settings = settings;
    return unit;
}

Unit* Continuous(int min, int range, wchar_t const* symbol, wchar_t const* name = L"Percent")
{
    return new Unit(name, symbol, min, range);
}

// A parameter with one ranged feature of the unit, its range starting at
// `index`, and its default at `index` too.
Parameter* Using(unsigned int unit, unsigned int index)
{
    auto* parameter = new Parameter;
    ParamFeature feature;
    feature.defaultVal.Set(unit, index);
    ParamRange range;
    range.unitMin.Set(unit, index);
    range.unitRange.Set(unit, 0);
    feature.paramRanges.push_back(range);
    parameter->paramFeatures.push_back(feature);
    return parameter;
}

class UnitMergeTest : public ::testing::Test {
protected:
    std::vector<std::string> Debug() const
    {
        std::vector<std::string> lines;
        for (auto const& record : m_log->Records())
            if (record.severity == Os::Log::Debug)
                lines.push_back(record.text);
        return lines;
    }
    UnitSettings Merged(unsigned int id) const { return m_copy.InSession<Unit>(Unit::ArrayId, id)->settings; }

    testsupport::LibraryCopy m_copy;
    testsupport::RecordingProgress m_progress;
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_unlimited;
    // Made before the mask, which would not reach a context made after it.
    Os::Log::Context const& m_context = Lumadex::UnitLogContext();
    testsupport::ScopedLogMask const m_debug{"Lumadex.Unit", Os::Log::All};
};

// Discrete merges: the merged list, and what the show's stored indexes become.
TEST(UnitMergeCasesTest, DiscreteSettingsMergeAndRenumberTheShowsParameters)
{
    testsupport::RecordingProgress m_progress;
    struct Case {
        char const* what;
        UnitSettings library;
        UnitSettings show;
        UnitSettings merged;
        // Show parameter i stores index i; what each holds after the merge.
        std::vector<unsigned int> indexes;
    };
    Case const cases[] = {
        {"library a prefix of the show", Settings(L"AB"), Settings(L"ABC"), Settings(L"ABC"), {0, 1, 2}},
        {"show a prefix of the library", Settings(L"ABC"), Settings(L"AB"), Settings(L"ABC"), {0, 1}},
        {"an empty library unit", Settings(L""), Settings(L"AB"), Settings(L"AB"), {0, 1}},
        {"an empty show unit", Settings(L"AB"), Settings(L""), Settings(L"AB"), {}},
        {"a setting differs", Settings(L"AX"), Settings(L"AB"), Settings(L"AXB"), {0, 2}},
        {"swapped", Settings(L"BA"), Settings(L"AB"), Settings(L"BA"), {1, 0}},
        {"same names, other kinds",
         Settings(L"A", Kind::Colour),
         Settings(L"A"),
         [] {
             UnitSettings both = Settings(L"A", Kind::Colour);
             both.push_back(UnitSetting(L"A", Kind(Kind::Beam)));
             return both;
         }(),
         {1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LibraryCopy copy;
        copy.InLibrary(Unit::ArrayId, gobos, Discrete(c.library));
        copy.InShow(Unit::ArrayId, gobos, Discrete(c.show));
        for (unsigned int i = 0; i < c.indexes.size(); ++i)
            copy.InShow(Parameter::ArrayId, 20 + i, Using(gobos, i));
        // Of another unit: never renumbered, whatever it holds.
        copy.InShow(Parameter::ArrayId, 30, Using(otherUnit, 0));
        copy.Open();

        EXPECT_TRUE(Unit::Merge(gobos, copy.Library(), copy.Show(), m_progress));
        EXPECT_EQ(copy.InSession<Unit>(Unit::ArrayId, gobos)->settings, c.merged);
        for (unsigned int i = 0; i < c.indexes.size(); ++i) {
            ParamFeature const& feature = copy.InSession<Parameter>(Parameter::ArrayId, 20 + i)->paramFeatures[0];
            EXPECT_EQ(feature.paramRanges[0].unitMin.GetValNoM(), c.indexes[i]) << "parameter " << i;
            EXPECT_EQ(feature.defaultVal.GetValNoM(), c.indexes[i]) << "parameter " << i;
        }
        // Only what moved is in the session.
        std::size_t moved = 0;
        for (unsigned int i = 0; i < c.indexes.size(); ++i)
            moved += c.indexes[i] != i;
        EXPECT_EQ(copy.Edits(Parameter::ArrayId), moved);
        EXPECT_EQ(copy.InSession<Parameter>(Parameter::ArrayId, 30)->paramFeatures[0].defaultVal.GetValNoM(), 0u);
        // The library is only read.
        EXPECT_EQ(
            Comm::ConstObjectRef<Unit>(copy.Library().GetArray(Unit::ArrayId)->GetObject(gobos, throw_off))->settings,
            c.library);
    }
}

TEST_F(UnitMergeTest, ARenumberingReportsItsPassAndEveryMergeItsStart)
{
    m_copy.InLibrary(Unit::ArrayId, gobos, Discrete(Settings(L"BA")));
    m_copy.InShow(Unit::ArrayId, gobos, Discrete(Settings(L"AB")));
    m_copy.Open();
    EXPECT_TRUE(Unit::Merge(gobos, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_EQ(m_progress.Calls(),
              (std::vector<std::string>{"text 0 Merging unit Gobos", "text 0 Updating unit references in array"}));
    EXPECT_EQ(Debug(),
              (std::vector<std::string>{
                  "Merged unit Gobos from source database library into target database show with object ID 7"}));
}

TEST_F(UnitMergeTest, AContinuousUnitTakesTheLibrarysScaleAndSymbolOnly)
{
    auto* wide = Continuous(-100, 400, L"pc");
    wide->fadeType = UnitType::Discrete;
    auto* narrow = Continuous(0, 100, L"%");
    narrow->controlDataVec.push_back(Lumadex::UnitControlData{2, 3, 4});
    m_copy.InLibrary(Unit::ArrayId, 0, wide);
    m_copy.InShow(Unit::ArrayId, 0, narrow);
    m_copy.InLibrary(Unit::ArrayId, 1, Continuous(0, 100, L"m", L"Metres"));
    m_copy.InShow(Unit::ArrayId, 1, Continuous(0, 100, L"m", L"Metres"));
    m_copy.Open();

    EXPECT_TRUE(Unit::Merge(0, m_copy.Library(), m_copy.Show(), m_progress));
    Comm::ConstObjectRef<Unit> const merged = m_copy.InSession<Unit>(Unit::ArrayId, 0);
    EXPECT_EQ(merged->actMin.data, -100);
    EXPECT_EQ(merged->actRange.data, 400);
    EXPECT_EQ(merged->symbol, L"pc");
    EXPECT_EQ(merged->fadeType, UnitType::Continuous);
    ASSERT_EQ(merged->controlDataVec.size(), 1u);
    EXPECT_EQ(merged->controlDataVec[0].decimalPlaces, 2u);
    EXPECT_EQ(Debug().size(), 1u);

    // Equal already: nothing in the session and no Debug line.
    m_log->Clear();
    EXPECT_TRUE(Unit::Merge(1, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_EQ(m_copy.Edits(Unit::ArrayId), 1u);
    EXPECT_TRUE(Debug().empty());
}

// A continuous merge moves the scale under values that the show already
// stores in unit words: they keep their words, and so now stand for other
// actual values. The library's scale is what its types' values are made
// for, so that is the one taken.
TEST_F(UnitMergeTest, StoredWordsOfAContinuousUnitKeepTheirWordsOnTheNewScale)
{
    m_copy.InLibrary(Unit::ArrayId, 0, Continuous(0, 200, L"%"));
    m_copy.InShow(Unit::ArrayId, 0, Continuous(0, 100, L"%"));
    m_copy.InShow(Parameter::ArrayId, 20, Using(0, 0x2000));
    m_copy.Open();
    Comm::ConstObjectRef<Unit> const before = m_copy.InSession<Unit>(Unit::ArrayId, 0);
    int const was = before->UnitVal2ActVal(0x2000);

    EXPECT_TRUE(Unit::Merge(0, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_EQ(m_copy.Edits(Parameter::ArrayId), 0u);
    EXPECT_EQ(m_copy.InSession<Parameter>(Parameter::ArrayId, 20)->paramFeatures[0].defaultVal.GetValNoM(), 0x2000u);
    int const now = m_copy.InSession<Unit>(Unit::ArrayId, 0)->UnitVal2ActVal(0x2000);
    EXPECT_NE(now, was);
    EXPECT_EQ(now, Unit(L"", L"", 0, 200).UnitVal2ActVal(0x2000));
}

TEST(UnitMergeCasesTest, OnlyAnExtentChangeMerges)
{
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const unlimited;
    struct Case {
        char const* what;
        Unit* library;
        Unit* show;
        bool merged;
        std::string report;
    };
    auto otherType = [] {
        Unit* unit = Continuous(0, 10, L"");
        unit->type = static_cast<UnitType>(2);
        return unit;
    };
    std::string const notExtent = "Unit %1 from source database library is not an extent-only change from unit %2  "
                                  "from target database show";
    auto named = [&](char const* first, char const* second) {
        std::string text = notExtent;
        text.replace(text.find("%1"), 2, first);
        text.replace(text.find("%2"), 2, second);
        return text;
    };
    Case const cases[] = {
        {"another type", Discrete(Settings(L"A"), L"Percent"), Continuous(0, 10, L""), false,
         named("Percent", "Percent")},
        {"a name in other letter case", Continuous(0, 10, L"", L"percent"), Continuous(0, 10, L""), false,
         named("percent", "Percent")},
        {"neither type", otherType(), otherType(), true, ""},
        {"no unit in the show", Continuous(0, 10, L""), nullptr, false,
         "Unit object for ID 4 not found in target database show"},
        {"no unit in the library", nullptr, Continuous(0, 10, L""), false,
         "Unit object for ID 4 not found in source database library"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LibraryCopy copy;
        if (c.library)
            copy.InLibrary(Unit::ArrayId, 4, c.library);
        if (c.show)
            copy.InShow(Unit::ArrayId, 4, c.show);
        copy.Open();
        m_log->Clear();
        testsupport::RecordingProgress progress;
        EXPECT_EQ(Unit::Merge(4, copy.Library(), copy.Show(), progress), c.merged);
        EXPECT_EQ(copy.Edits(Unit::ArrayId), 0u);
        std::vector<std::string> const calls = progress.Calls();
        if (c.report.empty()) {
            EXPECT_EQ(m_log->Count(Os::Log::Error, c.report), 0u);
            continue;
        }
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "text 2 " + c.report);
        EXPECT_EQ(m_log->Count(Os::Log::Error, c.report), 1u);
    }
}

TEST_F(UnitMergeTest, ACancelledMergeDoesNothingAndSaysNothing)
{
    m_copy.InLibrary(Unit::ArrayId, 0, Continuous(0, 200, L"%"));
    m_copy.InShow(Unit::ArrayId, 0, Continuous(0, 100, L"%"));
    m_copy.Open();
    m_progress.SetCancelled(true);
    EXPECT_FALSE(Unit::Merge(0, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_TRUE(m_progress.Calls().empty());
    EXPECT_EQ(m_copy.Edits(Unit::ArrayId), 0u);
    // A copy of a unit the show holds merges through the null progress, uncancelled.
    EXPECT_TRUE(Unit::Copy(0, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_EQ(m_copy.InSession<Unit>(Unit::ArrayId, 0)->actRange.data, 200);
    EXPECT_TRUE(m_progress.Calls().empty());
}

class UnitCopyTest : public UnitMergeTest {
protected:
    void SetUp() override
    {
        for (unsigned int id = 0; id < 5; ++id)
            m_copy.InShow(Unit::ArrayId, id, Continuous(0, 100, L"", L"Held"));
    }
    std::vector<std::string> Added() const
    {
        std::vector<std::string> lines;
        for (std::string const& line : Debug())
            if (line.rfind("Added unit ", 0) == 0)
                lines.push_back(line.substr(11, line.find(' ', 11) - 11));
        return lines;
    }
};

TEST_F(UnitCopyTest, TheUnitsBelowAreFilledInUpwards)
{
    for (unsigned int id : {5u, 6u, 7u})
        m_copy.InLibrary(Unit::ArrayId, id, Continuous(0, 100, L"", (L"U" + std::to_wstring(id)).c_str()));
    m_copy.Open();
    EXPECT_TRUE(Unit::Copy(7, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_EQ(Added(), (std::vector<std::string>{"U5", "U6", "U7"}));
    EXPECT_EQ(m_progress.Calls(), (std::vector<std::string>{"text 0 Copying unit U7"}));
    EXPECT_EQ(m_copy.InSession<Unit>(Unit::ArrayId, 6)->name, L"U6");
}

TEST_F(UnitCopyTest, AGapInTheLibraryFailsTheFillKeepingWhatCameBefore)
{
    for (unsigned int id : {5u, 7u})
        m_copy.InLibrary(Unit::ArrayId, id, Continuous(0, 100, L"", L"U"));
    m_copy.Open();
    EXPECT_FALSE(Unit::Copy(7, m_copy.Library(), m_copy.Show(), m_progress));
    EXPECT_TRUE(m_progress.Calls().empty());
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Unit object for ID 6 not found in source database library"), 1u);
    EXPECT_TRUE(m_copy.InSession<Unit>(Unit::ArrayId, 5));
    EXPECT_FALSE(m_copy.InSession<Unit>(Unit::ArrayId, 7));
}

TEST_F(UnitCopyTest, NoUnitIsNothingToCopy)
{
    m_copy.Open();
    for (unsigned int id : {Unit::NoUnit, 255u, 300u})
        EXPECT_TRUE(Unit::Copy(id, m_copy.Library(), m_copy.Show(), m_progress)) << id;
    EXPECT_EQ(m_copy.Edits(Unit::ArrayId), 0u);
    EXPECT_TRUE(m_progress.Calls().empty());
}

TEST_F(UnitCopyTest, MissingArraysAreReported)
{
    m_copy.Open();
    qor::counted_ref<testsupport::MemoryDatabase> const bare(new testsupport::MemoryDatabase(0, false));
    bare->SetName(L"bare");
    EXPECT_FALSE(Unit::Copy(1, *bare, m_copy.Show(), m_progress));
    EXPECT_FALSE(Unit::Merge(1, m_copy.Library(), *bare, m_progress));
    EXPECT_EQ(m_progress.Calls(), (std::vector<std::string>{"text 2 Unit array not found in source database bare",
                                                            "text 2 Unit array not found in target database bare"}));
}

} // namespace
