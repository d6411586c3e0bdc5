#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_curve.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Lumadex::CrossfadePath;
using Lumadex::CrossfadePathId;
using Lumadex::DirectoryItemInit;
using Lumadex::EffectCurve;
using Lumadex::EffectCurveId;

// Paths and effect curves named as users name them, in a current show.
class ResourcesIdTextTest : public ::testing::Test {
protected:
    ResourcesIdTextTest()
    {
        m_show.Store(CrossfadePath::ArrayId, 7, new CrossfadePath(3, DirectoryItemInit{L"Damped", 6}));
        m_show.Store(CrossfadePath::ArrayId, 12, new CrossfadePath(4, DirectoryItemInit{L"Very Slow Path", 12}));
        m_show.Store(EffectCurve::ArrayId, 2, new EffectCurve(5, DirectoryItemInit{L"Tangent", 2}));
        m_show.Store(EffectCurve::ArrayId, 20, new EffectCurve(6, DirectoryItemInit{L"My Wave", 20}));
        m_show.Open();
        CrossfadePath::parray = m_show.Array(CrossfadePath::ArrayId);
        EffectCurve::parray = m_show.Array(EffectCurve::ArrayId);
    }
    ~ResourcesIdTextTest() override
    {
        CrossfadePath::parray = Comm::ArrayRef();
        EffectCurve::parray = Comm::ArrayRef();
    }

    template <class Id>
    static std::wstring Written(unsigned int id)
    {
        qor::text_base<wchar_t> t(64);
        t << Id(id);
        return t.c_str();
    }
    // The id read and what the text keeps after it.
    template <class Id>
    static std::pair<unsigned int, std::wstring> Read(wchar_t const* text)
    {
        qor::text_base<wchar_t> t(text);
        Id id(99);
        t >> id;
        return {id.id, t.c_str()};
    }

    testsupport::CurrentShow m_show{{CrossfadePath::ArrayId, EffectCurve::ArrayId}};
};

TEST_F(ResourcesIdTextTest, AnIdShowsItsItemsName)
{
    EXPECT_EQ(Written<CrossfadePathId>(0xFFFFFFFF), L"-");
    EXPECT_EQ(Written<CrossfadePathId>(7), L"Damped");
    EXPECT_EQ(Written<CrossfadePathId>(12), L"Very Slow Path");
    EXPECT_EQ(Written<CrossfadePathId>(9), L"Not in Library");
    EXPECT_EQ(Written<EffectCurveId>(0xFFFFFFFF), L"-");
    EXPECT_EQ(Written<EffectCurveId>(2), L"Tangent");
    EXPECT_EQ(Written<EffectCurveId>(3), L"Not in Library");
}

TEST_F(ResourcesIdTextTest, ANameReadsAsItsItemsIdInAnyCase)
{
    using Result = std::pair<unsigned int, std::wstring>;
    EXPECT_EQ(Read<CrossfadePathId>(L"  damped"), (Result{7, L""}));
    EXPECT_EQ(Read<CrossfadePathId>(L"DAMPED\tnext"), (Result{7, L"\tnext"}));
    EXPECT_EQ(Read<CrossfadePathId>(L"very slow PATH\n"), (Result{12, L"\n"}));
    EXPECT_EQ(Read<CrossfadePathId>(L"Damped and more"), (Result{0xFFFFFFFF, L""}));
    EXPECT_EQ(Read<CrossfadePathId>(L""), (Result{0xFFFFFFFF, L""}));
    EXPECT_EQ(Read<EffectCurveId>(L"my wave"), (Result{20, L""}));
    EXPECT_EQ(Read<EffectCurveId>(L"Sine"), (Result{0xFFFFFFFF, L""}));
}

} // namespace
