/*
 * Turns one user's editing preferences into things of the current show: a wheel step in unit
 * values, the palette bodies for highlight and lowlight, and the content of the built-in highlight
 * palette. The getters read the global arrays and treat a missing array or object as no result.
 * The rebuild works through the thread's selected edit session instead: it walks the type bodies,
 * resolves parameters and functions as the session sees them, packs value elements, and puts the
 * finished pack into the palette body as its last step.
 */
#include "lightinglayer/lumadex/network/lumadex_edit_prefs.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/os/osplatform.h"
#include "system/qorlib/globals.h"

#include <new>
#include <optional>
#include <unordered_map>

namespace Lumadex {

namespace {

// Ids of the function and the unit that the rebuild treats apart: a parameter of function 1 takes
// its value from unit 0, not from a default feature.
constexpr unsigned int intensityFunction = 1;
constexpr unsigned int percentUnit = 0;
// The actual value 100, with its 14 fraction bits.
constexpr int fullIntensity = 100 << 14;
// Functions of these kinds alone stay out of the highlight.
constexpr unsigned int positionOnly = 2;
constexpr unsigned int controlOnly = 64;
// The widest feature id a value setting holds.
constexpr unsigned int maxSettingFeature = 0xFF;

bool PopsUpUserKind()
{
    Os::Platform const platform;
    return platform.IsAvailableScreen(1) || platform.ArePrimaryAndSecondaryScreensCombined();
}

// An object of another class converts to an empty reference, so it is handled like a missing one:
// not_ready under throw_on, an empty result otherwise.
template <class T>
Comm::ConstObjectRef<T> Checked(Comm::ObjectRef<Comm::Object> const& found, unsigned int array, unsigned int id,
                                exception_action action)
{
    Comm::ConstObjectRef<T> const object(found);
    if (!object && action == throw_on)
        throw Comm::not_ready(array, id);
    return object;
}

template <class T>
Comm::ConstObjectRef<T> SessionObject(Comm::EditSession& session, unsigned int array, unsigned int id,
                                      exception_action action)
{
    // The action goes to both calls: the session answers for a missing id, Checked for an object
    // of the wrong class.
    return Checked<T>(session.GetObject(array, id, action), array, id, action);
}

// The objects of one array as the session sees them, for a walk over many:
// the array is found once, and the session asked only for the ids it holds.
template <class T>
class SessionArray {
public:
    SessionArray(Comm::EditSession& session, unsigned int arrayId)
        : m_session(session), m_arrayId(arrayId), m_pending(session.GetObjectMap(arrayId)),
          m_array(session.GetDatabase().GetArray(arrayId))
    {}

    // Throws for a missing object, or one of another class.
    Comm::ConstObjectRef<T> Get(unsigned int id)
    {
        // An id with a pending edit must come from the session, or the walk would see its old
        // state. With 7 pending and 8 not, Get(7) asks the session and Get(8) reads the array
        // directly. A null map counts as no pending edits, and without an array the session
        // answers for any id.
        if (!m_array || (m_pending && m_pending->count(id)))
            return SessionObject<T>(m_session, m_arrayId, id, throw_on);
        return Checked<T>(m_array->GetObject(id, throw_on), m_arrayId, id, throw_on);
    }

private:
    // Held by reference, so the session must outlive this object.
    Comm::EditSession& m_session;
    unsigned int m_arrayId;
    // Nothing is edited during the walk: the pending map stays as it is.
    Comm::ObjectMap const* m_pending;
    Comm::ArrayRef m_array;
};

// Drops the unit and keeps the data word; the elements carry no unit, just a percent flag set from
// the function id.
unsigned int DataWord(UnitBase const& value)
{
    unsigned int unit = 0;
    unsigned int word = 0;
    value.Get(unit, word);
    return word;
}

Comm::ConstObjectRef<LookBody> PaletteBodyOf(unsigned int id)
{
    if (!PaletteBody::parray)
        return {};
    return Comm::ConstObjectRef<LookBody>(PaletteBody::parray->GetObject(id, throw_off));
}

// An empty reference counts as not runnable, so callers can pass a failed lookup straight in.
bool MayRun(Comm::ConstObjectRef<LookBody> const& body)
{
    return body && body->HasAccess(ACCESS_EXECUTE);
}

} // namespace

// The screens are asked once, at construction; a screen added later does not change the
// preference.
EditPrefs::EditPrefs() : popupUserKind(PopsUpUserKind()) {}

bool EditPrefs::GetIWheelButtonDelta(unsigned int& delta) const
{
    if (!Unit::parray)
        return false;
    Comm::ConstObjectRef<Unit> const unit(Unit::parray->GetObject(percentUnit, throw_off));
    if (!unit)
        return false;
    // Subtracting the converted zero removes any offset of the unit: if 0 maps to 50 and 10 to 75,
    // the delta is 25. The shift adds the 14 fraction bits, so the default step of 10 goes in as
    // 163840. Steps below 131072 fit the int after the shift.
    delta = unit->ActVal2UnitVal(static_cast<int>(iWheelDelta << 14)) - unit->ActVal2UnitVal(0);
    return true;
}

void EditPrefs::GetHighlightPalette(Comm::ConstObjectRef<LookBody>& out) const
{
    unsigned int const id = highlightId == Comm::invalid_object_id ? HighlightPaletteId : highlightId.id;
    out = PaletteBodyOf(id);
    // The built-in palette is the last resort and is returned without regard to access rights,
    // even when empty. A chosen palette 12 that the user may not run therefore gives palette 5.
    if (MayRun(out) || id == HighlightPaletteId)
        return;
    out = PaletteBodyOf(HighlightPaletteId);
}

void EditPrefs::GetLowlightPalette(Comm::ConstObjectRef<LookBody>& out) const
{
    if (lowlightId == Comm::invalid_object_id)
        return;
    out = PaletteBodyOf(lowlightId);
    // There is no fallback as for the highlight: the body just looked up is cleared again, so that
    // one the user may not run is not handed out.
    if (!MayRun(out))
        out = Comm::ConstObjectRef<LookBody>();
}

void EditPrefs::RecalculateHighlightPalette()
{
    Comm::Database* const database = Database::Get();
    Comm::EditSession* const pSession = database ? Comm::EditSession::GetSelected(*database) : nullptr;
    // Covers a missing show as well as a missing session, since either leaves the pointer null and
    // the next line dereferences it.
    Trap(!pSession);
    Comm::EditSession& session = *pSession;

    PackBuilder<Lkel> builder;
    // Many parameters share a function, and every intensity the one unit:
    // each is looked up once. A parameter's default feature falls back on
    // its function in the current show, which the session may have changed.
    struct KnownFunction {
        Comm::ConstObjectRef<Function> edited;
        Comm::ConstObjectRef<Function> current;
    };
    std::unordered_map<unsigned int, KnownFunction> functions;
    // Tells "not looked up yet" from "looked up and missing", so that an absent unit is asked for
    // once and not again for each intensity parameter.
    std::optional<Comm::ConstObjectRef<Unit>> percent;
    SessionArray<Parameter> parameters(session, Parameter::ArrayId);
    Comm::EditIterator<TypeBody> body(database->GetArray(TypeBody::ArrayId));
    Comm::ObjectIsType<TypeBody> const ofType;
    while (body.next(ofType, throw_off)) {
        unsigned int const typeId = body.GetId();
        // Wider ids would alias another type, and 4095 is the target of none.
        if (typeId >= FgtId::GroupField) {
            OS_LOG(PreferencesLogContext(), Os::Log::Warning,
                   "Type " << typeId << " has no type target: left out of the highlight");
            continue;
        }
        // The id is ORed into the target word, so it has to stay clear of the flag bits; the test
        // above sees to that.
        std::uint32_t const target = LkelBasicData::TypeTarget | typeId;
        for (unsigned int paramId : body->ownedParamIds) {
            Comm::ConstObjectRef<Parameter> const parameter = parameters.Get(paramId);
            unsigned int const funcId = parameter->funcId;
            // The lookups run for the first parameter of a function; later ones reuse the entry. A
            // missing function throws before an entry is made.
            auto known = functions.find(funcId);
            if (known == functions.end())
                known =
                    functions
                        .emplace(funcId,
                                 KnownFunction{SessionObject<Function>(session, Function::ArrayId, funcId, throw_on),
                                               FindObject<Function>(Function::parray.get(), funcId)})
                        .first;
            Comm::ConstObjectRef<Function> const& function = known->second.edited;
            unsigned int const kind = function->kind.data;
            // The whole kind is compared, not single bits: 2 and 64 are skipped, but 66 equals
            // neither and stays in.
            if (kind == positionOnly || kind == controlOnly)
                continue;
            unsigned int feature = 0;
            unsigned int value = 0;
            if (funcId == intensityFunction) {
                if (!percent)
                    percent = SessionObject<Unit>(session, Unit::ArrayId, percentUnit, throw_off);
                if (!*percent)
                    continue;
                value = (*percent)->ActVal2UnitVal(fullIntensity);
            } else {
                // The function's own default goes in first, and stands unless the parameter offers
                // a usable one below.
                feature = function->defaultFeature.id;
                value = DataWord(function->FindFeature(feature).defaultValue);
                if (!(FuncId(funcId).GetStatus() & FUNC_NOT_CARRIED)) {
                    // A parameter without a usable default feature keeps the function's.
                    unsigned int const own = parameter->GetDefaultFeatureId(known->second.current.get());
                    // The feature id is also the index into the parameter's list: with three
                    // features, 2 is taken, while 3 is out of range and leaves the function's
                    // default in place.
                    if (own < parameter->paramFeatures.size()) {
                        feature = own;
                        value = DataWord(parameter->paramFeatures[own].defaultVal);
                    }
                }
            }
            if (feature > maxSettingFeature) {
                OS_LOG(PreferencesLogContext(), Os::Log::Warning,
                       "Feature " << feature << " of function " << funcId << " of type " << typeId
                                  << " does not fit a value setting: left out of the highlight");
                continue;
            }
            // End opens the slot that Commit closes below. The feature test comes before this
            // pair, so a parameter passed over leaves no half-filled element behind.
            Lkel* const element = builder.End();
            if (!element)
                throw std::bad_alloc();
            element->Header().Set(LkelBasicData::NO_TIMING, LkelBasicData::VALUE, LkelBasicData::NO_FANNING, target,
                                  funcId, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
            element->SetSetting(Lkel::Value::ReleaseFx, 0);
            element->SetSetting(Lkel::Value::IsPercent, funcId == intensityFunction);
            element->SetSetting(Lkel::Value::FeatureId, feature);
            element->SetSetting(Lkel::Value::ProgOrder, 0);
            element->SetSetting(Lkel::Value::Data, value);
            builder.Commit();
        }
    }

    Comm::ArrayRef const bodies = database->GetArray(PaletteBody::ArrayId);
    if (!bodies)
        return;
    // The walk above filled local data alone, so an exception from it leaves the palette as it
    // was. If the body cannot be found or opened for change, the built pack is simply dropped.
    Comm::EditIterator<PaletteBody> held(bodies, HighlightPaletteId);
    if (!held)
        return;
    Comm::ObjectRef<PaletteBody> highlight = held.get_multi_mod();
    if (!highlight)
        return;
    Look& look = highlight->look;
    builder.Finish(look.progPack);
    look.hasEmbedded = false;
    look.hasGreedy = true;
    session.UpdateObject(PaletteBody::ArrayId, HighlightPaletteId, Comm::ObjectRef<Comm::Object>(highlight.get()),
                         throw_off);
}

} // namespace Lumadex
