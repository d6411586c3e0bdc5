/*
 * Keeps the rate wheel's sensitivity in step with the show's preferences. The playback state calls
 * in through the hook table to build one transponder, and from then on a change of the user's
 * preferences object refreshes its atomic word. The dispatcher's thruster code reads that word
 * through s_rateTransponder and uses 0x10000 while the pointer is null.
 */
#include "playback/vantor/playbacks/pb_message_cache.h"

#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_show_state.h"
#include "playback/vantor/playbacks/pb_message_dispatch.h"

#include "lightinglayer/lumadex/network/lumadex_console_prefs.h"
#include "system/comm/database/comm_array.h"
#include "system/os/oslog.h"

namespace pb {

namespace {

// The playback state calls up through its hook table.
[[maybe_unused]] bool const s_hooked = [] {
    HookTable().initGutMessageCache = &InitGutMessageCache;
    return true;
}();

} // namespace

std::unique_ptr<RateSensitivityTransponder> GutMessageDispatch::s_rateTransponder;

RateSensitivityTransponder::RateSensitivityTransponder(Comm::ConstObjectRef<Lumadex::Preferences> const& preferences)
    : m_sensitivity(SensitivityOf(preferences))
{}

std::int32_t RateSensitivityTransponder::SensitivityOf(Comm::ConstObjectRef<Lumadex::Preferences> const& preferences)
{
    // An empty reference takes the setting of a default-constructed ConsolePrefs, so there is a
    // usable sensitivity in either case.
    unsigned int const setting = preferences ? preferences->consolePrefs.GetRateWheelSensitivity()
                                             : Lumadex::ConsolePrefs().GetRateWheelSensitivity();
    return static_cast<std::int32_t>(Lumadex::ConsolePrefs::GetSensitivityUIRes16(setting));
}

void RateSensitivityTransponder::rxObjectChange(const Comm::ObjectMap& objects)
{
    HShowState const state = ShowState::s_instance;
    if (!state.IsValid())
        return;
    auto const changed = objects.find(state->UserId());
    if (changed == objects.end())
        return;
    Comm::ConstObjectRef<Lumadex::Preferences> preferences(changed->second);
    // The change set can list an object without its data; it is then fetched from the array, and
    // if that yields nothing the old sensitivity stands.
    if (changed->second.IsNotLoaded() && Lumadex::Preferences::parray)
        preferences = Comm::ConstObjectRef<Lumadex::Preferences>(
            Lumadex::Preferences::parray->GetObject(state->UserId(), throw_off));
    if (preferences)
        m_sensitivity.store(SensitivityOf(preferences), std::memory_order_relaxed);
}

void InitGutMessageCache(Comm::ConstObjectRef<Lumadex::Preferences> preferences)
{
    if (GutMessageDispatch::s_rateTransponder)
        return;
    qor::counted_ref<Comm::Array> const array = Lumadex::Preferences::parray;
    if (!array) {
        OS_LOG(DispatchLogContext(), Os::Log::Error, "No preferences array: the rate sensitivity is not followed");
        return;
    }
    auto transponder = std::make_unique<RateSensitivityTransponder>(preferences);
    // The direct connection runs the slot on the emitting thread, without waiting for an event
    // loop; the stored word is atomic because readers may be on another thread.
    QObject::connect(array.get(), &Comm::Array::txObjectChange, transponder.get(),
                     &RateSensitivityTransponder::rxObjectChange, Qt::DirectConnection);
    GutMessageDispatch::s_rateTransponder = std::move(transponder);
}

} // namespace pb
