/*
 * Hands changes in the show's arrays on to pages and playbacks. Setup builds one watcher per array
 * number in Arrays; a change in that array comes out as a call to Known of the matching tag, which
 * passes the changed objects to Page or Playback. The watchers and both flags are shared state
 * under m_lock. A Setup that returned false can be repeated, and leaves alone the watchers already
 * in place.
 */
#include "playback/playback/pb_page_transponder.h"

#include "playback/playback/pb_page.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "system/comm/database/comm_database.h"

namespace pb {

template <>
void TPageTransponder<8>::Known(Comm::ObjectMap const& changes) const
{
    // On every node: the pages that wait for a show page hear of it, and
    // only the owner build node of a page reloads it.
    Page::StaticTransponderCallback(ArrayId, changes);
}

template <>
void TPageTransponder<31>::Known(Comm::ObjectMap const& changes) const
{
    // Styles go on one at a time by id: ControlStyleChanged walks the listed playbacks once for
    // each changed descriptor.
    for (auto const& [id, object] : changes)
        Playback::ControlStyleChanged(id, Comm::ConstObjectRef<Lumadex::MasterDescriptor>(object));
}

template <>
void TPageTransponder<35>::Known(Comm::ObjectMap const& changes) const
{
    if (IsCritical())
        Page::StaticTransponderCallback(ArrayId, changes);
}

// The general case, for arrays whose items are the sources of playbacks; the array number goes
// along because SourceChanged builds the descriptor to match from number and item.
template <unsigned int N>
void TPageTransponder<N>::Known(Comm::ObjectMap const& changes) const
{
    Playback::SourceChanged(N, changes);
}

template struct TPageTransponder<2>;
template struct TPageTransponder<5>;
template struct TPageTransponder<6>;
template struct TPageTransponder<51>;

namespace {

Comm::ArrayRef ShowArray(unsigned int id)
{
    switch (id) {
    case 8:
        return Lumadex::Page::parray;
    case 31:
        return Lumadex::MasterDescriptor::parray;
    case 35:
        return Lumadex::Preferences::parray;
    case 2:
        return Lumadex::Cuelist::parray;
    case 5:
        return Lumadex::Scene::parray;
    case 6:
        return Lumadex::Group::parray;
    default:
        // Batches come this way, since they are looked up in the database; with no database set
        // the reference is null and SetupOne reports the array as not open.
        return Lumadex::Database::IsSet() ? Lumadex::Database::Get()->GetArray(id) : Comm::ArrayRef();
    }
}

template <unsigned int N>
std::unique_ptr<Comm::TransponderObjectChange_Base> MakeWatcher(Comm::Array& array)
{
    return std::make_unique<Comm::KnownMapChangeTransponder<TPageTransponder<N>>>(&array);
}

std::unique_ptr<Comm::TransponderObjectChange_Base> MakeWatcher(unsigned int id, Comm::Array& array)
{
    switch (id) {
    case 8:
        return MakeWatcher<8>(array);
    case 31:
        return MakeWatcher<31>(array);
    case 35:
        return MakeWatcher<35>(array);
    case 2:
        return MakeWatcher<2>(array);
    case 5:
        return MakeWatcher<5>(array);
    case 6:
        return MakeWatcher<6>(array);
    default:
        return MakeWatcher<51>(array);
    }
}

} // namespace

PageTransponders& PageTransponders::Get()
{
    // Kept for the process: the arrays' threads may call after the statics.
    static PageTransponders* const watchers = new PageTransponders();
    return *watchers;
}

bool PageTransponders::SetupOne(std::size_t slot)
{
    unsigned int const id = Arrays[slot];
    Comm::ArrayRef const array = ShowArray(id);
    if (!array) {
        OS_LOG(PageLogContext(), Os::Log::Error,
               "Show array " << id << " is not open: its page watcher waits for the next page link or change");
        return false;
    }
    Watcher& watcher = m_watchers[slot];
    if (watcher.transponder && watcher.array && watcher.array.data() == array.get())
        return true;
    watcher.transponder = MakeWatcher(id, *array);
    watcher.array = array.get();
    return true;
}

bool PageTransponders::Setup(bool preferences)
{
    qor::checked_lock const hold(m_lock);
    m_preferences = m_preferences || preferences;
    bool complete = true;
    // Slot 0 is the preferences array, so the order of Arrays matters here. SetupOne stands before
    // the && so that it runs even after a failure: with array 8 closed, the five after it are
    // still tried and the result is false.
    for (std::size_t slot = 0; slot < Arrays.size(); ++slot)
        if (slot != 0 || m_preferences)
            complete = SetupOne(slot) && complete;
    m_complete = complete;
    return complete;
}

bool PageTransponders::Complete() const
{
    qor::checked_lock const hold(m_lock);
    return m_complete;
}

void PageTransponders::Clear()
{
    qor::checked_lock const hold(m_lock);
    // Assigning an empty Watcher destroys the transponder. The preferences flag falls too, so a
    // later Setup(false) leaves that watcher out again.
    for (Watcher& watcher : m_watchers)
        watcher = Watcher();
    m_preferences = false;
    m_complete = false;
}

} // namespace pb
