// The unit merge's pass over the looks of the cue, scene and palette bodies,
// filled into the units' hook (Unit::updateBodySettings) when the library loads.

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/os/oslog.h"

#include <QObject>

#include <map>
#include <new>

namespace Lumadex {

namespace {

// Copies the pack's elements, in key order, into the builder, each value
// element of the unit whose whole value word is a key of the map taking the
// mapped word; true when one did.
bool UpdatePackSettings(unsigned int id, std::map<unsigned int, unsigned int> const& map, Pack<Lkel> const& pack,
                        Comm::ArrayRef const& functions, PackBuilder<Lkel>& builder)
{
    bool rewritten = false;
    for (Lkel const& element : pack) {
        Lkel* const copy = builder.End();
        if (!copy)
            throw std::bad_alloc();
        copy->CtorCopy(element);
        LkelBasicData const& header = copy->Header();
        if (header.GetSettingType() == LkelBasicData::VALUE_SETTING) {
            auto const mapped = map.find(copy->GetSetting(Lkel::Value::Data));
            std::uint32_t const funcId = header.GetFuncId();
            if (mapped != map.end()) {
                Comm::ConstObjectRef<Function> const function(functions->GetObject(
                    funcId == LkelBasicData::NoFunction ? Comm::invalid_object_id : funcId, throw_off));
                if (function) {
                    Feature const& feature = function->FindFeature(copy->GetSetting(Lkel::Value::FeatureId));
                    if (feature.IsValid() && feature.GetUnitId() == id) {
                        copy->SetSetting(Lkel::Value::Data, mapped->second);
                        rewritten = true;
                    }
                }
            }
        }
        builder.Commit();
    }
    return rewritten;
}

// The pass over the looks of the bodies of array `ArrayNumber`, of type Body:
// a body whose look holds a value of the unit that moves is rebuilt with its
// new index, any other left untouched.
template <unsigned int ArrayNumber, class Body>
bool UpdateBodySettings(unsigned int id, std::map<unsigned int, unsigned int> const& map, Comm::Database& database,
                        Task::Progress& progress)
{
    Comm::ArrayRef const bodies = database.GetArray(ArrayNumber);
    if (!bodies)
        return true;
    ReportCopyStep(progress, QObject::tr("Updating unit references in %1").arg(ReportText(bodies->GetName())));
    Comm::ArrayRef const functions = database.GetArray(Function::ArrayId);
    if (!functions)
        return true;
    Comm::EditIterator<Body> it(bodies);
    Comm::ObjectIsType<Body> const ofType;
    while (it.next(ofType, throw_off)) {
        PackBuilder<Lkel> builder;
        if (!UpdatePackSettings(id, map, it->look.progPack, functions, builder))
            continue;
        Comm::ObjectRef<Body> changed = it.get_multi_mod();
        // As for a parameter: a body left with its old indexes would no
        // longer match the unit's new order.
        if (!changed) {
            OS_LOG(UnitLogContext(), Os::Log::Error,
                   "Body " << it.GetId() << " of array " << ArrayNumber << " cannot be changed to renumber unit "
                           << id);
            return false;
        }
        builder.Finish(changed->look.progPack);
    }
    return true;
}

bool UpdateLookSettings(unsigned int id, std::map<unsigned int, unsigned int> const& map, Comm::Database& database,
                        Task::Progress& progress)
{
    return UpdateBodySettings<CueBody::ArrayId, CueBody>(id, map, database, progress) &&
           UpdateBodySettings<SceneBody::ArrayId, SceneBody>(id, map, database, progress) &&
           UpdateBodySettings<PaletteBody::ArrayId, PaletteBody>(id, map, database, progress);
}

[[maybe_unused]] bool const unitBodySettingsFilled = (Unit::updateBodySettings = &UpdateLookSettings, true);

} // namespace

} // namespace Lumadex
