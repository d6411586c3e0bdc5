// The display texts and readers of the ids that name crossfade paths and
// effect curves, filled into the identifiers' hooks (misc/lumadex_id_text.h)
// when the library loads.

#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_curve.h"

namespace Lumadex {

namespace {

bool FillResourcesIdTexts()
{
    NamedIdText<CrossfadePathId>::write = [](qor::text_base<wchar_t>& t,
                                             CrossfadePathId const& id) -> qor::text_base<wchar_t>& {
        return AppendName<CrossfadePath>(t, CrossfadePath::parray, id);
    };
    NamedIdText<CrossfadePathId>::read = [](qor::text_base<wchar_t>& t) {
        return ReadName<CrossfadePath>(t, CrossfadePath::parray);
    };
    NamedIdText<EffectCurveId>::write = [](qor::text_base<wchar_t>& t,
                                           EffectCurveId const& id) -> qor::text_base<wchar_t>& {
        return AppendName<EffectCurve>(t, EffectCurve::parray, id);
    };
    NamedIdText<EffectCurveId>::read = [](qor::text_base<wchar_t>& t) {
        return ReadName<EffectCurve>(t, EffectCurve::parray);
    };
    return true;
}

[[maybe_unused]] bool const resourcesIdTextsFilled = FillResourcesIdTexts();

} // namespace

} // namespace Lumadex
