#pragma once

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/network/lumadex_preference_enums.h"
#include "lightinglayer/lumadex/programming/lumadex_look_body.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// How one user edits.
class EditPrefs {
public:
    // The palette whose body is the show's built-in highlight.
    static constexpr unsigned int HighlightPaletteId = 5;

    static xtti::member_map const member_list;

    // Pops the user-kind bar up where the desk has a second screen, or
    // shows both screens as one.
    EditPrefs();

    unsigned GetTypeCode_private() const { return 323; }

    Kind GetLinkedKinds() const { return linkedFunctions; }
    // One press of an I-wheel button in unit values of unit 0; false,
    // leaving the delta alone, in a show without unit 0.
    bool GetIWheelButtonDelta(unsigned int& delta) const;
    // The user's highlight palette body, the built-in one where the chosen
    // one is missing or the user may not run it.
    void GetHighlightPalette(Comm::ConstObjectRef<LookBody>& out) const;
    // The user's lowlight palette body where one is chosen; empty where it
    // is missing or the user may not run it; left alone where none is chosen.
    void GetLowlightPalette(Comm::ConstObjectRef<LookBody>& out) const;

    // Rebuilds the look of the highlight palette's body from the show's
    // types: for each type, in the type-body array's order, one value
    // element per parameter, intensity at full and every function but those
    // only of position or only of control at its default, so that the
    // palette applies to every fixture of the type. The change joins what
    // the thread's selected session on the current show, which must be
    // there, already holds, uncommitted. A parameter or function that is
    // missing throws the database's exception; without unit 0 the intensity
    // element is left out, and without the body nothing changes. A type
    // whose id the elements cannot name, or a feature above 255, is passed
    // over with a Warning.
    static void RecalculateHighlightPalette();

    Kind linkedFunctions{Kind::Position | Kind::Colour};
    unsigned int iWheelDelta = 10;
    bool updatePreviewOnDeactivate = false;
    bool closePreviewOnUpdate = true;
    bool closePreviewOnClear = false;
    PaletteId highlightId{HighlightPaletteId};
    PaletteId lowlightId;
    bool frontWindowWhenKindPressed = true;
    bool frontCuelistOnChoose = false;
    bool confirmDirectoryItemDelete = true;
    bool confirmTemplatePageUnattach = true;
    bool defaultTrackForwardsOff = false;
    bool deselectGroupOnDoublePress = true;
    bool openPreviewEditorAsInactive = false;
    bool selectAllWhenActivating = true;
    DefaultBlindState defaultBlindState = DefaultBlindState_Blind;
    bool resetGroupingBuddyingOnClear = false;
    bool popupUserKind;
    bool compoundFixtureBuddySet = true;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::EditPrefs);
