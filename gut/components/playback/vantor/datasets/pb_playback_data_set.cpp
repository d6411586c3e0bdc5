/*
 * Serves playbacks as a table, with one row for each playback added and columns for its values,
 * show options and feedback. A cell is read from a copy of its row; between GetBulkBegin and
 * GetBulkEnd the reading thread also keeps that row's values and status for its next cells. Change
 * reports turn a playback and its flags into cell ranges for the notifier. Reports and changes to
 * the rows raise a counter, which tells a bulk read to take its copies again. dataLock guards the
 * rows and their index by playback id, while m_countLock holds off adding and removing during a
 * bulk read.
 */
#include "playback/vantor/datasets/pb_playback_data_set.h"

#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"
#include "playback/vantor/playbacks/pb_scene_playback.h"

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_rate_values.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/os/oslock.h"
#include "system/qorlib/globals.h"
#include "system/xtti/percentage.h"

namespace pb {

namespace {

// The position in this array is the column number, so the titles have to keep the order of the
// column constants. A title left out at the end would be a null pointer, not a compile error.
constexpr wchar_t const* Titles[PlaybackDataSet::NumColumns] = {
    L"Identifier", L"Name",        L"Playback Type", L"Current Cue",  L"Fade %",
    L"Fader Pos",  L"Led State",   L"Fader Control", L"Options",      L"Intensity",
    L"Rate",       L"Effect Rate", L"Effect Size",   L"Chase X Fade", L"Held Over"};

// Feedback flags under which a playback shows its current cue.
bool ShowsCurrentCue(std::uint32_t flags)
{
    // Bit 0x200 counts only while 0x04 is clear: 0x200 shows the cue, 0x204 hides it, and 0x214
    // shows it again through 0x10.
    return (flags & 0x11) != 0 || ((flags & 0x200) != 0 && (flags & 0x04) == 0) || flags == 0xC000 || flags == 0xD000 ||
           flags == 0xC080 || (flags & 0x4000) != 0;
}

// The fade kinds that always give the progress, whatever their cue.
constexpr std::uint16_t XFadeKind = 3;
constexpr std::uint16_t ManualKind = 9;

// One object of the show; empty for an id of 0xFFFF halves and for what
// cannot be fetched.
Comm::ObjectRef<Comm::Object> ShowObject(Comm::Database const& database, Lumadex::ShowItemId const& id)
{
    if (id.GetArrayId() == 0xFFFFFFFF || id.GetObjectId() == 0xFFFFFFFF)
        return {};
    Comm::ArrayRef const array = database.GetArray(id.GetArrayId());
    if (!array)
        return {};
    return array->GetObject(id.GetObjectId(), throw_off);
}

// A reading thread's copy of a playback's values: its fade list keeps its
// storage from one cell to the next.
FPlayback::TableValues& Scratch()
{
    // Callers on one thread share this object, so a reference to it holds good only until the next
    // read on that thread.
    thread_local FPlayback::TableValues values;
    return values;
}

// What a playback that keeps no feedback shows, from its own getters.
void ReadPlainValues(Playback const& playback, FPlayback::TableValues& values)
{
    // Fills just the fields that a plain playback has. Feedback, intensity and rates may still
    // hold another playback's values from an earlier read, so code that shows them has to check
    // the row's class first. The descriptor is a pointer into the playback and must not be used
    // after it is gone.
    values.descriptor = &playback.Descriptor();
    values.faderPos = playback.FaderPos();
    values.ledState = playback.LedState();
    values.style = playback.FaderStyle();
    values.held = playback.Held();
}

// The rate values into the cell, over the ones it holds where it holds
// some: a row's rate cells, read one after the other into one value, then
// keep its storage.
void SetRates(variant& value, std::int32_t base, std::int32_t offset, float scale, bool chase)
{
    RateValues values;
    values.base = base;
    values.offset = offset;
    values.scale = scale;
    values.isChase = chase;
    values.places = 0;
    if (value.get<RateValues>()) {
        *static_cast<RateValues*>(value.value()) = values;
        // Writing through the pointer leaves the variant's old status standing, so it is reset by
        // hand.
        value.status() = ::cell_status();
    } else {
        value = values;
    }
}

// The text into the cell, over the string it holds where it holds one.
void SetText(variant& value, qor::gstring const& text)
{
    // Works like SetRates: the string is assigned in place, and the status left by the previous
    // cell is cleared separately.
    if (value.get<qor::gstring>()) {
        *static_cast<qor::gstring*>(value.value()) = text;
        value.status() = ::cell_status();
    } else {
        value = text;
    }
}

} // namespace

PlaybackDataSet::PlaybackDataSet()
{
    // Changes reach it by direct calls on the changing thread; owning no
    // thread, it may be destroyed on any.
    moveToThread(nullptr);
    for (unsigned column = 0; column < NumColumns; ++column)
        AddField(column, Titles[column]);
}

PlaybackDataSet::~PlaybackDataSet() = default;

unsigned PlaybackDataSet::GetNumRows() const
{
    // The count may be out of date as soon as the lock is released, unless the caller is inside a
    // bulk read, which holds off adding and removing.
    Os::Key hold(dataLock);
    return static_cast<unsigned>(m_rows.size());
}

// Keeps m_countLock until the matching GetBulkEnd, so AddPlayback and RemovePlayback wait and row
// numbers stay true throughout. Reports and Clean do not take that lock and can still come in
// between. Each begin needs one end on the same thread.
void PlaybackDataSet::GetBulkBegin() const
{
    m_countLock.Lock();
    // Brackets may be nested; the outermost one names the reading thread. Relaxed order is enough
    // for a thread that compares the id with its own, since it sees its own writes in order.
    if (m_bulk.depth++ == 0)
        m_bulkReader.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void PlaybackDataSet::GetBulkEnd() const
{
    // With two begins the first end just takes the depth from 2 to 1, and the second clears the
    // reader and the kept row. Both are cleared before the unlock, so the next bulk reader starts
    // empty.
    if (m_bulk.depth > 0 && --m_bulk.depth == 0) {
        m_bulkReader.store(std::thread::id(), std::memory_order_relaxed);
        // Holds no playback past the read.
        m_bulk = BulkRead();
    }
    m_countLock.Unlock();
}

// A thread with no bulk read open copies the row and works the cell out from scratch. The bulk
// path reuses what earlier cells of the same row have taken. A row past the end leaves the value
// untouched in both paths.
void PlaybackDataSet::GetCellValue(unsigned row, unsigned column, variant& value, unsigned) const
{
    BulkRead* const bulk = OwnBulkRead();
    if (!bulk) {
        Row copy;
        {
            // Held just for the copy. Reading the values calls into the playback, which may report
            // a change under its own lock, and that report needs dataLock; holding it here could
            // block both threads.
            Os::Key hold(dataLock);
            if (row >= m_rows.size())
                return;
            copy = m_rows[row];
        }
        GetVariant(copy, column, value);
        // Has to follow GetVariant, which replaces or resets the status together with the value.
        GetStatus(row, copy, value);
        return;
    }
    // Read before the row is copied and its values read, so that a change
    // made meanwhile makes the next cell take them again.
    std::uint64_t const reports = m_reports.load(std::memory_order_acquire);
    // Suppose row 5 was taken at count 12. Its next cells reuse the copy while the count stays 12;
    // a report that makes it 13, or a move to row 6, takes the row again.
    if (!bulk->rowTaken || bulk->index != row || bulk->rowReports != reports) {
        Os::Key hold(dataLock);
        if (row >= m_rows.size())
            return;
        bulk->row = m_rows[row];
        bulk->rowTaken = true;
        // Status and values were worked out from the old row, so they fall with it. The console's
        // masters do not depend on the row and are kept under a count of their own.
        bulk->statusTaken = false;
        bulk->valuesTaken = false;
        bulk->index = row;
        bulk->rowReports = reports;
    }
    GetVariant(bulk->row, column, value);
    // The status is the same across a row, so the first cell works it out and the others copy it.
    if (bulk->statusTaken) {
        value.status() = bulk->status;
        return;
    }
    GetStatus(row, bulk->row, value);
    bulk->status = value.status();
    bulk->statusTaken = true;
}

// Takes a snapshot of the chosen and selected masters. Without a usable console, known stays
// false, and GetStatus then sets neither the chosen nor the selected flag.
PlaybackDataSet::Masters PlaybackDataSet::Masters::OfConsole()
{
    Masters masters;
    // Asking before the console is known would wait for it, or make it.
    if (!Console::Ready())
        return masters;
    HConsole const console = Console::Local(throw_off);
    if (!console.IsValid())
        return masters;
    masters.known = true;
    masters.chosenId = console->ChosenMasterId();
    masters.chosen = console->ChosenPlayback();
    masters.selected = console->GetSelectedMasters();
    // Selected masters that show no playback are left out here, so shownSelected may be shorter
    // than selected.
    for (MasterId const id : masters.selected)
        if (HPlayback const shown = console->PlaybackForMasterId(id); shown.IsValid())
            masters.shownSelected.push_back(shown);
    return masters;
}

// The result refers either to the caller's fresh or to the bulk read's copy, so fresh has to live
// as long as the reference is used.
PlaybackDataSet::Masters const& PlaybackDataSet::ConsoleMasters(Masters& fresh) const
{
    BulkRead* const bulk = OwnBulkRead();
    if (!bulk) {
        fresh = Masters::OfConsole();
        return fresh;
    }
    // The row's report count: read before the row's values.
    if (!bulk->mastersTaken || bulk->mastersReports != bulk->rowReports) {
        bulk->masters = Masters::OfConsole();
        bulk->mastersTaken = true;
        bulk->mastersReports = bulk->rowReports;
    }
    return bulk->masters;
}

// Needs a row with a playback. Within a bulk read the values are taken once for the row and shared
// by its cells and its status. Otherwise they land in the thread's scratch object, which the next
// call overwrites.
FPlayback::TableValues const& PlaybackDataSet::ValuesOf(Row const& row) const
{
    BulkRead* const bulk = BulkReadOf(row);
    if (bulk && bulk->valuesTaken)
        return bulk->values;
    FPlayback::TableValues& values = bulk ? bulk->values : Scratch();
    if (FPlayback const* const feedback = ClassesOf(row).feedback)
        feedback->ReadTableValues(values);
    else
        ReadPlainValues(*row.playback, values);
    // Set after the read, so that values not fully taken are not passed off as ready.
    if (bulk)
        bulk->valuesTaken = true;
    return values;
}

// Gives one row at most, because AddPlayback refuses a playback it already has, and an empty set
// for an unknown id. The lock is released on return, so callers can notify without holding it.
PlaybackDataSet::RowSet PlaybackDataSet::RowsForPlaybackId(cloud::Guid const& id) const
{
    Os::Key hold(dataLock);
    auto const found = m_rowOfPlayback.find(id);
    return found == m_rowOfPlayback.end() ? RowSet() : RowSet{found->second};
}

// Each cast starts from an earlier result, and a cast of null gives null. A list or scene is
// therefore also positional, control and feedback, and a null playback leaves the pointers null.
// List and scene exclude each other.
PlaybackDataSet::Classes PlaybackDataSet::Classes::Of(Playback const* playback)
{
    Classes classes;
    classes.known = true;
    classes.feedback = dynamic_cast<FPlayback const*>(playback);
    classes.control = dynamic_cast<CPlayback const*>(classes.feedback);
    classes.positional = dynamic_cast<CPositionalPlayback const*>(classes.control);
    classes.list = dynamic_cast<CListPlayback const*>(classes.positional);
    classes.scene = classes.list ? nullptr : dynamic_cast<CScenePlayback const*>(classes.positional);
    return classes;
}

// Fills the value for one column; GetStatus adds the cell's flags afterwards. True means that the
// column exists, not that the cell has content. Many columns need a certain class of playback and
// are emptied when the row's playback is not of it.
bool PlaybackDataSet::GetVariant(Row const& row, unsigned column, variant& value) const
{
    auto const empty = [&] {
        value._clean();
        value.status() = ::cell_status();
    };
    if (column >= NumColumns) {
        empty();
        return false;
    }
    Classes const classes = ClassesOf(row);
    // Options come from the show, not the playback.
    FPlayback::TableValues const* const values = row.playback.Get() && column != Options ? &ValuesOf(row) : nullptr;
    switch (column) {
    case Identifier:
        if (BulkRead* const bulk = BulkReadOf(row)) {
            // The bulk read lends its own string, so that the text's storage is used again from
            // row to row.
            TypeAndNumberOf(values ? values->descriptor : nullptr, bulk->text, value);
        } else {
            qor::gstring text;
            TypeAndNumberOf(values ? values->descriptor : nullptr, text, value);
        }
        break;
    case Name:
        if (values)
            value = values->descriptor->item;
        else
            empty();
        break;
    case PlaybackType:
        value = values ? values->descriptor->type : static_cast<Lumadex::PlayBackType>(0);
        break;
    case CurrentCue:
        if (values)
            CurrentCueOf(classes, *values, value);
        break;
    case FadePercent:
        // The class is checked as well as the values, because a plain playback leaves the feedback
        // field unfilled.
        XFadePercentOf(values && classes.feedback ? &values->feedback : nullptr, value);
        break;
    case FaderPos:
        if (values)
            value = static_cast<unsigned>(values->faderPos);
        else
            empty();
        break;
    case LedState:
        value = values ? static_cast<int>(values->ledState) : EmptyLedState;
        break;
    case FaderControl:
        if (values)
            value = static_cast<int>(values->style);
        else
            empty();
        break;
    case HeldOver:
        if (values)
            value = values->held;
        else
            empty();
        break;
    case Options:
        // A cuelist or scene that cannot be read leaves the value as it was.
        if (classes.list) {
            if (Comm::ConstObjectRef<Lumadex::Cuelist> const cuelist = classes.list->List())
                value = cuelist->options;
        } else if (classes.scene) {
            if (Comm::ConstObjectRef<Lumadex::Scene> const scene = classes.scene->Scene())
                value = scene->options;
        } else {
            empty();
        }
        break;
    case Intensity:
        // Intensity has no offset and a scale of 1, so the cell shows the base value alone.
        if (values && classes.control)
            SetRates(value, static_cast<std::int32_t>(values->intensity), 0, 1.0f, false);
        else
            empty();
        break;
    case Rate:
        // Rates are filled in by ReadTableValues alone, so the class check also keeps out
        // leftovers of an earlier row.
        if (values && classes.positional) {
            // A chasing cuelist shows its rate in beats a minute.
            bool const chase = classes.list && classes.list->IsChase();
            SetRates(value, values->rate.value, values->rate.modifier, values->rate.scale, chase);
        } else {
            empty();
        }
        break;
    case EffectRate:
        if (values && classes.positional)
            SetRates(value, values->fxRate.value, values->fxRate.modifier, values->fxRate.scale, false);
        else
            empty();
        break;
    case EffectSize:
        if (values && classes.positional)
            SetRates(value, values->fxSize.value, values->fxSize.modifier, values->fxSize.scale, false);
        else
            empty();
        break;
    case ChaseXFade:
        if (values && classes.list)
            SetRates(value, static_cast<std::int32_t>(values->chaseXFade), 0, 1.0f, false);
        else
            empty();
        break;
    }
    return true;
}

// Builds the status from a clean one, so nothing carries over from the cell that last used this
// variant. The row number is not needed, as the row's data comes along.
bool PlaybackDataSet::GetStatus(unsigned, Row const& rowData, variant& value) const
{
    ::cell_status& status = value.status();
    status = ::cell_status();
    status.flags = OwnFlag;
    // Declared outside the condition because the masters reference may point into it.
    Masters fresh;
    if (Masters const& masters = ConsoleMasters(fresh); masters.known) {
        Playback const* const shown = rowData.playback.Get();
        if (masters.chosen.Get() == shown)
            status.flags |= ChosenFlag;
        // One match is enough: a playback shown on several selected masters gets the flag once.
        for (HPlayback const& selected : masters.shownSelected)
            if (selected.Get() == shown) {
                status.flags |= SelectedFlag;
                break;
            }
    }
    StatusCodeOf(rowData, status.code);
    return true;
}

void PlaybackDataSet::StatusCodeOf(Row const& row, cell_status& code) const
{
    // A plain playback has no feedback to judge, so its code stays as GetStatus reset it.
    if (!ClassesOf(row).feedback)
        return;
    // The row's feedback as its cue and fade cells show it.
    PlaybackDataElement const& element = ValuesOf(row).feedback;
    code = StatusOf(element.data.flags, element.fades, code);
}

// Asks the playback directly instead of going through a row. An invalid handle returns false and
// leaves the status as it was.
bool PlaybackDataSet::GetFeedbackStatus(cloud::HConstObject<FPlayback> const& playback, cell_status& status) const
{
    if (!playback.IsValid())
        return false;
    playback->GetStatus(status);
    return true;
}

// Gives the Identifier text for a playback that need not be in the table; an invalid handle gives
// an empty string.
void PlaybackDataSet::GetTypeAndNumber(cloud::HConstObject<Playback> const& playback, variant& value) const
{
    qor::gstring text;
    TypeAndNumberOf(playback.IsValid() ? &playback->Descriptor() : nullptr, text, value);
}

// Joins the directory's name and the item's number: a directory named "Scenes" and number 7 give
// "Scenes 7". Without a descriptor, a database or the item, the cell gets an empty string and is
// not emptied. The text is cleared and not replaced, so a caller's buffer can keep its storage.
void PlaybackDataSet::TypeAndNumberOf(Lumadex::PlayBackDescriptor const* descriptor, qor::gstring& text, variant& value)
{
    text.clear();
    Comm::Database const* const database = descriptor ? Lumadex::Database::Get() : nullptr;
    if (database) {
        Comm::ConstObjectRef<Lumadex::DirectoryItem> const item(ShowObject(*database, descriptor->item));
        if (item) {
            Comm::ConstObjectRef<Lumadex::PublicDirectory> const directory(
                ShowObject(*database, item->GetDirectoryId()));
            // An item without a readable directory still shows its number.
            if (directory)
                text = directory->directory.GetTextName();
            text += L' ';
            text += qor::gstring(item->number);
        }
    }
    SetText(value, text);
}

// Reads a playback outside the table, so its classes are worked out on the spot. An invalid handle
// leaves the value unchanged.
void PlaybackDataSet::GetCurrentCue(cloud::HConstObject<FPlayback> const& playback, variant& value) const
{
    if (!playback.IsValid())
        return;
    FPlayback::TableValues& values = Scratch();
    playback->ReadTableValues(values);
    CurrentCueOf(Classes::Of(playback.Get()), values, value);
}

void PlaybackDataSet::CurrentCueOf(Classes const& classes, FPlayback::TableValues const& values, variant& value) const
{
    if (!classes.feedback)
        return;
    PlaybackDataElement const& element = values.feedback;
    Lumadex::PlayBackDescriptor const& descriptor = *values.descriptor;
    // Feedback may still name a cue after the playback has stopped showing it, so the flags decide
    // first.
    if (!ShowsCurrentCue(element.data.flags)) {
        value._clean();
        value.status() = ::cell_status();
        return;
    }
    auto const type = static_cast<std::uint32_t>(descriptor.type);
    // The descriptor's type and the actual class both have to agree before the cue is read as a
    // list's or a scene's.
    if (type == Lumadex::PlayBackType_List && classes.list) {
        std::uint16_t const cue = element.data.cue;
        // The feedback's 16-bit mark for no cue is widened to the 32-bit one; cue 5 stays 5.
        value = Lumadex::CueId(cue == fb::PlaybackData::NoCue ? 0xFFFFFFFF : cue);
    } else if (type == Lumadex::PlayBackType_Scene && classes.scene) {
        // A scene's current cue is the scene itself.
        value = descriptor.item;
    }
}

// An invalid handle empties the value here, where GetCurrentCue leaves it alone.
void PlaybackDataSet::GetXFadePercent(cloud::HConstObject<FPlayback> const& playback, variant& value) const
{
    if (!playback.IsValid()) {
        XFadePercentOf(nullptr, value);
        return;
    }
    FPlayback::TableValues& values = Scratch();
    playback->ReadTableValues(values);
    XFadePercentOf(&values.feedback, value);
}

// The value is emptied first, so an early return shows a blank cell and not an old percentage. The
// first fade that fits decides, even when it gives no percentage; later fades are not tried. With
// cue 7, a fade of id 4 and kind 1 is passed over, while one of id 4 and kind 9 is taken.
void PlaybackDataSet::XFadePercentOf(PlaybackDataElement const* feedback, variant& value)
{
    value._clean();
    value.status() = ::cell_status();
    if (!feedback)
        return;
    PlaybackDataElement const& element = *feedback;
    for (fb::ActiveFadeData const& fade : element.fades)
        if (fade.kind == XFadeKind || fade.kind == ManualKind || fade.id == element.data.cue) {
            if (std::optional<std::uint32_t> const percent = Percentage(fade.elapsed, fade.total))
                value = ::Percentage(*percent);
            return;
        }
}

// Gives whole percent in the upper 16 bits: 1000 of 4000 is 25, returned as 25 * 65536 = 1638400.
// Fractions are cut off, so 1 of 3 gives 33. A total of 0, or more elapsed than the total, gives
// nothing.
std::optional<std::uint32_t> PlaybackDataSet::Percentage(std::uint32_t elapsed, std::uint32_t total)
{
    if (total == 0 || total < elapsed)
        return std::nullopt;
    // In 32 bits the product would overflow once elapsed passed 42,949,672. The quotient is at
    // most 100 here, so the shifted result fits.
    std::uint64_t const whole = std::uint64_t{elapsed} * 100 / total;
    return static_cast<std::uint32_t>(whole << 16);
}

// Reports one cell. A playback that is not in the table gives no range, but Tell still raises the
// count.
void PlaybackDataSet::NotifyChanged(HPlayback const& playback, unsigned column)
{
    if (!playback.IsValid())
        return;
    CellRanges ranges;
    for (std::int32_t const row : RowsForPlaybackId(playback->guid))
        if (row != -1)
            ranges.merge(CellRange::cell(static_cast<std::uint32_t>(row), column));
    Tell(ranges);
}

// Turns the change bits into cells of the playback's row. Bits without an entry in the table below
// name no cell and just raise the count.
void PlaybackDataSet::NotifyChangedFlags(HPlayback const& playback, int flags)
{
    if (!playback.IsValid())
        return;
    // Change flag and the columns it touches, in column order.
    static constexpr struct {
        // A flag may have several entries: 0x0020 touches both Fader Control and Options. In
        // column order, neighbours can join: 0x0C00 gives columns 10 and 11 as one range.
        int flag;
        unsigned column;
    } Touched[] = {{0x0040, Name},       {0x0100, CurrentCue}, {0x0008, FaderPos}, {0x0020, FaderControl},
                   {0x0020, Options},    {0x0004, Intensity},  {0x0400, Rate},     {0x0800, EffectRate},
                   {0x1000, EffectSize}, {0x2000, ChaseXFade}, {0x4000, HeldOver}};
    constexpr int WholeRow = 0x0080;
    CellRanges ranges;
    for (std::int32_t const row : RowsForPlaybackId(playback->guid)) {
        if (row == -1)
            continue;
        auto const r = static_cast<std::uint32_t>(row);
        // Covers the whole width of the row, so the other flags have nothing to add and are
        // skipped.
        if ((flags & WholeRow) != 0) {
            ranges.merge(CellRange(r, CellRange::unbounded, r, CellRange::unbounded));
            continue;
        }
        for (auto const& touched : Touched)
            if ((flags & touched.flag) != 0)
                ranges.merge(CellRange::cell(r, touched.column));
    }
    Tell(ranges);
}

// The row is prepared before the locks are taken. A playback already in the table is dropped
// without a report.
void PlaybackDataSet::AddPlayback(HPlayback const& playback)
{
    if (!playback.IsValid())
        return;
    Row row;
    row.playback = playback;
    // Read before the data lock: a playback may report a change under its
    // own lock.
    row.faderPos = static_cast<std::int32_t>(playback->FaderPos());
    row.locked = true;
    // Worked out once here and kept with the row, so that reading a cell needs no casts.
    row.classes = Classes::Of(playback.Get());
    {
        // m_countLock comes before dataLock, as in RemovePlayback and in a bulk read that fetches
        // a row. The opposite order could deadlock with them. The call waits here until another
        // thread's bulk read has ended.
        Os::Key count(m_countLock);
        Os::Key hold(dataLock);
        if (m_rowOfPlayback.count(playback->guid) != 0)
            return;
        m_rows.push_back(row);
        m_rowOfPlayback.emplace(playback->guid, static_cast<std::int32_t>(m_rows.size() - 1));
    }
    // Raised after the row is in place and before the listeners hear of it, so that a listener
    // that reads at once does not get an old copy.
    m_reports.fetch_add(1, std::memory_order_acq_rel);
    notifier.NotifyAllChanged();
}

// Row numbers have to stay without gaps, so the rows behind the removed one move up. With A, B and
// C at 0, 1 and 2, removing B puts C at 1 in both the list and the index.
void PlaybackDataSet::RemovePlayback(HPlayback const& playback)
{
    if (!playback.IsValid())
        return;
    {
        Os::Key count(m_countLock);
        Os::Key hold(dataLock);
        auto const found = m_rowOfPlayback.find(playback->guid);
        if (found == m_rowOfPlayback.end())
            return;
        std::int32_t const removed = found->second;
        m_rows.erase(m_rows.begin() + removed);
        m_rowOfPlayback.erase(found);
        for (auto& [id, row] : m_rowOfPlayback)
            if (row > removed)
                --row;
    }
    m_reports.fetch_add(1, std::memory_order_acq_rel);
    notifier.NotifyAllChanged();
}

// Lets go of the playbacks but keeps the rows, so the row count does not change and m_countLock is
// not needed. A playback added afterwards gets a new row behind the emptied ones.
void PlaybackDataSet::Clean()
{
    {
        Os::Key hold(dataLock);
        for (Row& row : m_rows) {
            row.playback = HPlayback();
            // The classes are pointers into the playback and must not outlast the handle dropped
            // above.
            row.classes = Classes::Of(nullptr);
        }
        m_rowOfPlayback.clear();
    }
    // Unreported, but a bulk read must not show its copies of the rows.
    m_reports.fetch_add(1, std::memory_order_acq_rel);
}

// Returns a handle of the caller's own, taken under the lock, so a later removal of the row does
// not affect it. A row past the end gives an empty handle.
HPlayback PlaybackDataSet::PlaybackForRow(unsigned row) const
{
    Os::Key hold(dataLock);
    return row < m_rows.size() ? m_rows[row].playback : HPlayback();
}

// Gives -1 for an id that is not in the table. The number can change with the next removal.
std::int32_t PlaybackDataSet::RowForPlaybackId(cloud::Guid const& id) const
{
    Os::Key hold(dataLock);
    auto const found = m_rowOfPlayback.find(id);
    return found == m_rowOfPlayback.end() ? -1 : found->second;
}

// Needs a local console: a missing one ends in _FatalError, as does a failed connection. The
// connections are direct because this object belongs to no thread, so a queued call would find no
// event loop to deliver it. The slots therefore run on the thread that emits.
void PlaybackDataSet::ConnectToEmitters()
{
    HConsole const console = Console::Local(throw_off);
    ConsoleQtEmitter* const emitter = console.IsValid() ? &console->Emitter() : nullptr;
    if (!emitter || !connect(emitter, &ConsoleQtEmitter::txChosenMasterChanged, this,
                             &PlaybackDataSet::rxChosenMasterChanged, Qt::DirectConnection))
        _FatalError("Verify: 'connect( &pb::Console::Local( )->Emitter( ), SIGNAL( txChosenMasterChanged( quint32 ) "
                    "), this, SLOT( rxChosenMasterChanged( quint32 ) ), Qt::DirectConnection )' is FALSE",
                    __LINE__, GUT_SOURCE_FILE);
    if (!emitter || !connect(emitter, &ConsoleQtEmitter::txSelectedMastersChanged, this,
                             &PlaybackDataSet::rxSelectedMastersChanged, Qt::DirectConnection))
        _FatalError("Verify: 'connect( &pb::Console::Local( )->Emitter( ), SIGNAL( txSelectedMastersChanged( const "
                    "pb::MasterIdSet& ) ), this, SLOT( rxSelectedMastersChanged( const pb::MasterIdSet& ) ), "
                    "Qt::DirectConnection )' is FALSE",
                    __LINE__, GUT_SOURCE_FILE);
}

// Qt's disconnect returns false when there was nothing to disconnect, which is fatal here, so this
// may run only after ConnectToEmitters, and once for each time.
void PlaybackDataSet::DisconnectFromEmitters()
{
    HConsole const console = Console::Local(throw_off);
    ConsoleQtEmitter* const emitter = console.IsValid() ? &console->Emitter() : nullptr;
    if (!emitter ||
        !disconnect(emitter, &ConsoleQtEmitter::txChosenMasterChanged, this, &PlaybackDataSet::rxChosenMasterChanged))
        _FatalError("Verify: 'disconnect( &pb::Console::Local( )->Emitter( ), SIGNAL( txChosenMasterChanged( "
                    "quint32 ) ), this, SLOT( rxChosenMasterChanged( quint32 ) ) )' is FALSE",
                    __LINE__, GUT_SOURCE_FILE);
    if (!emitter || !disconnect(emitter, &ConsoleQtEmitter::txSelectedMastersChanged, this,
                                &PlaybackDataSet::rxSelectedMastersChanged))
        _FatalError("Verify: 'disconnect( &pb::Console::Local( )->Emitter( ), SIGNAL( txSelectedMastersChanged( "
                    "const pb::MasterIdSet& ) ), this, SLOT( rxSelectedMastersChanged( const pb::MasterIdSet& ) ) )' "
                    "is FALSE",
                    __LINE__, GUT_SOURCE_FILE);
}

void PlaybackDataSet::rxChosenMasterChanged(quint32)
{
    // The signal names just the new master, while the row that loses the chosen flag has to be
    // redrawn too, so the report covers the whole table.
    TellAll();
}

void PlaybackDataSet::rxSelectedMastersChanged(pb::MasterIdSet const&)
{
    TellAll();
}

// The change reports go through here. The count is raised before the notifier is called, so a cell
// read from within a listener already takes fresh copies.
void PlaybackDataSet::Tell(CellRanges const& ranges)
{
    // Raised even for no cells: a row may have changed in fields no cell
    // shows, which a bulk read's copy must not keep.
    m_reports.fetch_add(1, std::memory_order_acq_rel);
    if (ranges.empty())
        return;
    notifier.NotifyCellsChanged(ranges);
}

// Used when flags may have changed on several rows at once. It reports changed cells, unlike
// adding and removing, which use NotifyAllChanged.
void PlaybackDataSet::TellAll()
{
    Tell(allCells());
}

} // namespace pb
