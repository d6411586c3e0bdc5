/*
 * Builds the default preferences and maps colour functions to colour channels.
 * MakeDefaultPreferences turns the wheel set tables into a Preferences object, and two
 * initialisers near the end hand that function and the channel lookup to Library and Look as
 * function pointers while statics are being initialised.
 */
#include "lightinglayer/lumadex/network/lumadex_preferences.h"

#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"

#include <span>

namespace Lumadex {

Os::Log::Context const& PreferencesLogContext()
{
    static Os::Log::Context const context("Preferences", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Preferences::Preferences()
{
    // Only this constructor sizes the faders; a copied Preferences takes the source's vector as it
    // is.
    faderbankPrefs.faderValues.resize_capacity(9, 1, 9, true);
}

ColourChannel Preferences::GetDefaultColourChannel(FuncId funcId)
{
    switch (funcId.id) {
    case 1:
        return HsvValueChannel;
    case 9:
        return CyanChannel;
    case 10:
        return MagentaChannel;
    case 11:
        return YellowChannel;
    case 29:
        return HsvHueChannel;
    case 30:
        return HsvSaturationChannel;
    case 172:
        return RedChannel;
    case 173:
        return GreenChannel;
    case 174:
        return BlueChannel;
    default:
        return NoChannel;
    }
}

ColourPreferences Preferences::GetColourPreferences() const
{
    switch (colourParam) {
    case ColourParameter_RGB:
        return {{FuncId(172), RedChannel}, {FuncId(173), GreenChannel}, {FuncId(174), BlueChannel}};
    case ColourParameter_CMYI:
        return {{FuncId(9), CyanChannel},
                {FuncId(10), MagentaChannel},
                {FuncId(11), YellowChannel},
                {FuncId(1), WhiteChannel}};
    // Function 1 goes with HsvValueChannel here but with WhiteChannel under CMYI, so a map holds
    // only for the model it was made for. GetDefaultColourChannel knows no model and gives
    // HsvValueChannel for 1 in either case.
    case ColourParameter_HSI:
        return {{FuncId(29), HsvHueChannel}, {FuncId(30), HsvSaturationChannel}, {FuncId(1), HsvValueChannel}};
    default:
        return {};
    }
}

qor::counted_ref<Comm::Array> Preferences::parray;

namespace {

// Fills the wheels a row leaves free, and is handed on to the template like the real numbers.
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
// Rows are added in this order without a check for duplicates: {64, 65, 66, 67} stands here twice
// and gives two sets.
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

// The index is the wheel kind: 0 intensity, 1 position, 2 colour, 3 beam, so the order must follow
// that of WheelKindTemplates. Spans let the tables differ in length, from 2 rows to 29.
std::span<WheelSetRow const> const defaultWheelSets[] = {intensityWheelSets, positionWheelSets, colourWheelSets,
                                                         beamWheelSets};

Comm::Object* MakeDefaultPreferences()
{
    // Nothing here keeps the pointer, so the caller takes over the object.
    auto* preferences = new Preferences;
    WheelKindTemplates& kinds = preferences->wheelConfig.templates;
    for (std::size_t kind = 0; kind < std::size(defaultWheelSets); ++kind)
        for (WheelSetRow const& row : defaultWheelSets[kind])
            kinds[kind].push_back({row[0], row[1], row[2], row[3]});
    return preferences;
}

// The comma expression stores the pointer and yields true; the bool exists only so that the
// assignment runs when the statics of this file are initialised.
[[maybe_unused]] bool const defaultPreferencesFilled =
    (Library::makeDefaultPreferences = &MakeDefaultPreferences, true);

ColourChannel DefaultColourChannel(unsigned int funcId)
{
    return Preferences::GetDefaultColourChannel(FuncId(funcId));
}

[[maybe_unused]] bool const defaultColourChannelFilled = (Look::defaultColourChannel = &DefaultColourChannel, true);

} // namespace

} // namespace Lumadex
