#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/globals.h"
#include "system/xtti/containers.h"
#include "task/progress/NullProgress.h"

#include <new>

namespace Lumadex {

namespace {

constexpr unsigned int intensityFunction = 1;
constexpr unsigned int percentUnit = 0;
// The actual value 100, with its 14 fraction bits.
constexpr int fullIntensity = 100 << 14;
// Functions of these kinds alone stay out of the highlight.
constexpr unsigned int positionOnly = 2;
constexpr unsigned int controlOnly = 64;
// The type target of the highlight's elements for a type id without a
// place in the target's 12 bits.
constexpr std::uint32_t noTypeTarget = 0x4001FFF;

std::uint32_t TypeTarget(std::uint32_t typeId)
{
    return typeId >= 0xFFFFFFFE ? noTypeTarget : LkelBasicData::TypeTarget | (typeId & FgtId::GroupField);
}

template <class T>
Comm::ConstObjectRef<T> SessionObject(Comm::EditSession& session, unsigned int array, unsigned int id,
                                      exception_action action)
{
    Comm::ConstObjectRef<T> const object(session.GetObject(array, id, action));
    if (!object && action == throw_on)
        throw Comm::not_ready(array, id);
    return object;
}

unsigned int DataWord(UnitBase const& value)
{
    unsigned int unit = 0;
    unsigned int word = 0;
    value.Get(unit, word);
    return word;
}

} // namespace

void EditPrefs::RecalculateHighlightPalette()
{
    Comm::Database* const database = Database::Get();
    Comm::EditSession* const pSession = database ? Comm::EditSession::GetSelected(*database) : nullptr;
    Trap(!pSession);
    Comm::EditSession& session = *pSession;
    session.Commit(throw_off, Task::NullProgress);

    PackBuilder<Lkel> builder;
    Comm::EditIterator<TypeBody> body(database->GetArray(TypeBody::ArrayId));
    Comm::ObjectIsType<TypeBody> const ofType;
    while (body.next(ofType, throw_off)) {
        std::uint32_t const target = TypeTarget(body.GetId());
        for (unsigned int paramId : body->ownedParamIds) {
            Comm::ConstObjectRef<Parameter> const parameter =
                SessionObject<Parameter>(session, Parameter::ArrayId, paramId, throw_on);
            unsigned int const funcId = parameter->funcId;
            Comm::ConstObjectRef<Function> const function =
                SessionObject<Function>(session, Function::ArrayId, funcId, throw_on);
            unsigned int const kind = function->kind.data;
            if (kind == positionOnly || kind == controlOnly)
                continue;
            unsigned int feature = 0;
            unsigned int value = 0;
            if (funcId == intensityFunction) {
                Comm::ConstObjectRef<Unit> const percent =
                    SessionObject<Unit>(session, Unit::ArrayId, percentUnit, throw_off);
                if (!percent)
                    continue;
                value = percent->ActVal2UnitVal(fullIntensity);
            } else {
                feature = function->defaultFeature.id;
                value = DataWord(function->FindFeature(feature).defaultValue);
                if (!(FuncId(funcId).GetStatus() & FUNC_NOT_CARRIED)) {
                    // A parameter without a usable default feature keeps the function's.
                    unsigned int const own = parameter->GetDefaultFeatureId();
                    if (own < parameter->paramFeatures.size()) {
                        feature = own;
                        value = DataWord(parameter->paramFeatures[own].defaultVal);
                    }
                }
            }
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

xtti::member_map const WheelSetTemplate::member_list = XTTI_MEMBERS(
    WheelSetTemplate, XTTI_BASE(qor::vector<FuncId>, 306, 303, L"qor::static_vector<FuncId XCOMMA WHEELSET_SIZE>"));
xtti::member_map const WheelKindTemplates::member_list =
    XTTI_MEMBERS(WheelKindTemplates, XTTI_BASE(qor::vector<WheelSetTemplates>, 310, 304,
                                               L"qor::static_vector<WheelSetTemplates XCOMMA NUM_WHEELKINDS>"));
xtti::member_map const WheelPrefs::member_list = XTTI_MEMBERS(WheelPrefs, XTTI_MEMBER(templates, 311, 305));
xtti::member_map const EditPrefs::member_list = XTTI_MEMBERS(EditPrefs, XTTI_MEMBER(linkedFunctions, 189, 314));
xtti::member_map const PlaybackPrefs::member_list = XTTI_MEMBERS(
    PlaybackPrefs, XTTI_MEMBER(templatePageId, 138, 1077), XTTI_MEMBER(currentPageId, 138, 1078),
    XTTI_MEMBER(surfaceType, 465, 1506), XTTI_MEMBER(surfaceNumber, 466, 1507), XTTI_MEMBER(masterIndex, 467, 1508),
    XTTI_MEMBER(showPlaybackBarCuelistNumbers, 18, 1972), XTTI_MEMBER(showPlaybackBarCueNumbers, 18, 2042),
    XTTI_MEMBER(showPlaybackBarCueNames, 18, 2043), XTTI_MEMBER(showPlaybackBarCueTimes, 18, 1973),
    XTTI_MEMBER(highlightTemplate, 18, 2066), XTTI_MEMBER(stickyFollowCueButton, 18, 2095),
    XTTI_MEMBER(waitColumnFirst, 18, 2144), XTTI_MEMBER(flashOnGMIsDBO, 18, 2176),
    XTTI_MEMBER(pageChangeOption, 751, 1092), XTTI_MEMBER(rememberPageIntensityVals, 18, 1735),
    XTTI_MEMBER(autoExecTriggerMacro, 921, 1897), XTTI_MEMBER(cuelistOptions, 852, 1492),
    XTTI_MEMBER(sceneOptions, 853, 1493), XTTI_MEMBER(gmFlashAction, 1334, 2776),
    XTTI_MEMBER(rememberPageScaleVals, 18, 3006), XTTI_MEMBER(batchOptions, 1616, 3215));
xtti::member_map const Preferences::member_list =
    XTTI_MEMBERS(Preferences, XTTI_MEMBER(wheelConfig, 312, 318), XTTI_MEMBER(editPrefs, 323, 321),
                 XTTI_MEMBER(playbackDefault, 325, 323), XTTI_BASE(ShowItem, ShowItem::TypeCode, 325, L"ShowItem"));

namespace {

constexpr unsigned int NoFunction = 0xFFFFFFFF;

// The wheel sets of the default preferences, by kind: the functions of
// wheels 1 to 4 in the fixture library's numbering.
using WheelSetRow = unsigned int[4];

constexpr WheelSetRow intensityWheelSets[] = {{1, 2, 3, NoFunction}, {1, 31, 32, NoFunction}};
constexpr WheelSetRow positionWheelSets[] = {{1, 2, 3, NoFunction}, {1, 4, 5, 6}};
constexpr WheelSetRow colourWheelSets[] = {
    {29, 30, NoFunction, NoFunction}, {9, 10, 11, NoFunction}, {15, 17, 19, NoFunction},    {143, 144, 145, 146},
    {12, 14, NoFunction, NoFunction}, {21, 22, 23, 24},        {127, 128, 129, NoFunction}, {123, 124, 125, 126},
};
constexpr WheelSetRow beamWheelSets[] = {
    {34, 36, 97, 100},
    {37, 39, 98, 148},
    {86, 88, 99, NoFunction},
    {165, 166, 167, 168},
    {51, 52, 54, NoFunction},
    {169, 170, NoFunction, NoFunction},
    {63, 45, 47, 48},
    {55, 44, 56, 57},
    {64, 65, 66, 67},
    {68, 69, 70, 71},
    {60, 61, 62, NoFunction},
    {106, 107, 137, 138},
    {108, 110, 111, 114},
    {130, 134, 131, 133},
    {112, 113, 119, 120},
    {149, 150, 151, 152},
    {153, 154, 155, 156},
    {118, 136, 109, NoFunction},
    {132, 142, 115, 116},
    {108, 110, 111, 63},
    {114, 112, 113, NoFunction},
    {182, 183, 184, 201},
    {200, 181, 203, NoFunction},
    {107, 137, 138, 136},
    {200, 185, 202, NoFunction},
    {188, 189, NoFunction, NoFunction},
    {64, 65, 66, 67},
    {106, 107, 137, 210},
    {209, 207, 206, 211},
};

std::span<WheelSetRow const> const defaultWheelSets[] = {intensityWheelSets, positionWheelSets, colourWheelSets,
                                                         beamWheelSets};

Comm::Object* MakeDefaultPreferences()
{
    auto* preferences = new Preferences;
    WheelKindTemplates& kinds = preferences->wheelConfig.templates;
    for (std::size_t kind = 0; kind < std::size(defaultWheelSets); ++kind)
        for (WheelSetRow const& row : defaultWheelSets[kind])
            kinds[kind].push_back({row[0], row[1], row[2], row[3]});
    return preferences;
}

[[maybe_unused]] bool const defaultPreferencesFilled =
    (Library::makeDefaultPreferences = &MakeDefaultPreferences, true);

} // namespace

} // namespace Lumadex

// Codes and names are shared by every stored show. Interim: the static
// vectors are stored as plain vectors, without their capacities.
using Lumadex_FuncIdWheels = qor::vector<Lumadex::FuncId>;
using Lumadex_WheelKindLists = qor::vector<Lumadex::WheelSetTemplates>;
XTTI_VECTOR(qor_static_vectorTFuncIdT, Lumadex_FuncIdWheels, 306, "qor::static_vector<FuncId XCOMMA WHEELSET_SIZE>",
            126);
XTTI_CLASS(WheelSetTemplate, Lumadex::WheelSetTemplate, 307, "WheelSetTemplate", Lumadex::WheelSetTemplate::member_list,
           heap);
XTTI_STD_CONTAINER(qor_owner_dlistTWheelSetTemplateT, Lumadex::WheelSetTemplates, 308,
                   "qor::owner_dlist<WheelSetTemplate>", 307);
xtti::typedef_reg WheelSetTemplates_reg(309, 308);
XTTI_VECTOR(qor_static_vectorTWheelSetTemplatesT, Lumadex_WheelKindLists, 310,
            "qor::static_vector<WheelSetTemplates XCOMMA NUM_WHEELKINDS>", 309);
XTTI_CLASS(WheelKindTemplates, Lumadex::WheelKindTemplates, 311, "WheelKindTemplates",
           Lumadex::WheelKindTemplates::member_list);
XTTI_CLASS(WheelPrefs, Lumadex::WheelPrefs, 312, "WheelPrefs", Lumadex::WheelPrefs::member_list);
XTTI_CLASS(EditPrefs, Lumadex::EditPrefs, 323, "EditPrefs", Lumadex::EditPrefs::member_list);
XTTI_ENUM(PageChangeOptions, Lumadex::PageChangeOptions, 751, "PageChangeOptions", 0, 0, 0, L"Release All",
          L"Holdover if Active", L"Leave in Background");
XTTI_ENUM(GmFlashAction, Lumadex::GmFlashAction, 1334, "GmFlashAction", 0, 0, 0, L"No Action", L"Full", L"Zero",
          L"Opposite");
XTTI_CLASS(PlaybackPrefs, Lumadex::PlaybackPrefs, 325, "PlaybackPrefs", Lumadex::PlaybackPrefs::member_list);
XTTI_CLASS(Preferences, Lumadex::Preferences, 328, "Preferences", Lumadex::Preferences::member_list, heap);
