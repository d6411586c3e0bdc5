#pragma once

#include "playback/vantor/cells/playbackbar_structs.h"
#include "playback/vantor/feedback/playbackdata.h"

#include "cloud/cloud_handles.h"
#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "playback/playback/feedback/feedback_data.h"
#include "playback/playback/pb_page.h"
#include "system/comm/object/comm_object_ref.h"
#include <cstdint>
#include <string>

namespace pb {

class CPlayback;

// The write bracket of the cell store: the thread lock, the segment lock,
// then the segment's writer count, released in the reverse order however
// the scope ends. Store() is null when the store is not connected.
class PBSWriteBracket {
public:
    PBSWriteBracket();
    ~PBSWriteBracket();
    PBSWriteBracket(PBSWriteBracket const&) = delete;
    PBSWriteBracket& operator=(PBSWriteBracket const&) = delete;

    PlayBackBarMan* Store() const { return m_store; }

private:
    PlayBackBarMan* m_store = nullptr;
};

// The drawing of the playback-bar cells from the page's entries: each value
// is written only when it differs, and then flagged changed for the readers.
// Every operation runs inside a write bracket.
class PBSHack {
public:
    static constexpr unsigned int MaxText = 63;
    static constexpr unsigned int NoPage = 0xFFFFFFFF;
    // Bits of the change mask that rewrite the kind and flag the cell.
    static constexpr int KindMask = 0x21;
    // The feedback flag of a running playback.
    static constexpr std::uint32_t ActiveFlag = 0x4000;
    // Language texts of a link row and of a cue that is neither look nor link.
    static constexpr unsigned int LinkText = 937;
    static constexpr unsigned int OtherCueText = 143;

    struct ShittyPBCellDrawHackInfoStructBullshit {
        cloud::HConstObject<CPlayback> playback;
        bool faderLocked = true;
        std::int32_t surfaceFaderPos = 0x10000;
        PageEntry const* entry = nullptr;
        std::uint32_t changeMask = 0;
    };

    // The entry's cell in the connected store; null, logged once a surface
    // code, for a cell past the store, and null without a store.
    static pbs_cell* CellForEntry(PageEntry const& entry);
    // A null entry, or one without a valid playback, draws an empty cell.
    static void RedrawPBCell(PageEntry const* entry, int mask, pbs_cell& cell, unsigned int pageId);
    // The first nine bars' cells, 0 to 98, as empty cells of the page.
    static void ClearAllPBCells(unsigned int pageId);

    static void FillCuelistCell(pbs_cell& cell, unsigned int cuelistId,
                                ShittyPBCellDrawHackInfoStructBullshit const& info);
    static void FillSceneCell(pbs_cell& cell, unsigned int sceneId, ShittyPBCellDrawHackInfoStructBullshit const& info);
    static void FillGroupCell(pbs_cell& cell, Lumadex::PlayBackDescriptor const& descriptor,
                              ShittyPBCellDrawHackInfoStructBullshit const& info);
    static void FillBatchCell(pbs_cell& cell, Lumadex::PlayBackDescriptor const& descriptor,
                              ShittyPBCellDrawHackInfoStructBullshit const& info);
    static void FillControlDetails(pbs_cell& cell, ShittyPBCellDrawHackInfoStructBullshit const& info);
    // The time of a cue or scene: a running release in percent, else the
    // time left of its in and out fades, else its in and out times.
    static std::wstring GetTimeText(fb::ActiveFades const& fades, unsigned int key, unsigned int in, unsigned int out);

    // Compare-and-set: the text is cut at 63 characters and flagged only
    // when it changes.
    static void SetText(pbs_text& field, wchar_t const* text);
    template <class T>
    static void SetValue(pbs_flagged<T>& field, T value)
    {
        if (field.value != value) {
            field.value = value;
            field.changed = 1;
        }
    }
    static void SetByte(pbs_flagged_byte& field, std::uint8_t value);
    // A percentage of a progress, in 64 bits and held to 100.
    static unsigned int Percent(std::uint32_t progress, std::uint32_t total);

private:
    static void SetKind(pbs_cell& cell, pbs_kind kind, std::uint32_t mask);
    static void FillCommon(pbs_cell& cell, pbs_kind kind, ShittyPBCellDrawHackInfoStructBullshit const& info);
    static void FillNumberAndName(pbs_cell& cell, unsigned int arrayId, unsigned int item);
    static void FillCueRow(pbs_cuelist_body& body, unsigned int row, unsigned int cueId,
                           Comm::ConstObjectRef<Lumadex::Cue> const& cue, PlaybackDataElement const& feedback);
};

} // namespace pb
