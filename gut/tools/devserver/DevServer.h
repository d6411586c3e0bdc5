#pragma once

// The development show server: the console's part of the demo show. It
// serves the show as the active server, runs the playback library as the
// show's console (system object 1, the demo's console node), takes the web
// remote's key messages and turns GO on a master into the go-cue play
// message for that master's cuelist. Once the node program of the demo's
// processor reads Running on the LAN, it sends one go by itself.
//
// It hosts the web remote of the console's node, with a GO page of its own,
// whose keys reach it as the console's key messages. It writes one line to its output for each step ("devserver ..."),
// and the user texts of the show model's stages ("info ...").

#include "system/application/gutapplication.h"
#include "system/console/gutconsoleapplication.h"
#include "system/os/osfeedback.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class skarn_Remote;

namespace DevServer {

inline constexpr std::uint16_t Port = 6600;
// The console's GO key, as the web remote posts it.
inline constexpr unsigned int GoKey = 71;
// How often the LAN's node list is read for the node's run state.
inline constexpr unsigned int WatchMs = 250;

// The master of a web remote's master id: the surface in bits 12 to 15,
// the slot plus 2 below, master 1 in slot 0 of surface 1; its index on the
// page counts from 0. None for an id of no master.
std::optional<unsigned int> MasterIndexOf(unsigned int masterId);

class Application : public GutConsoleApplication {
public:
    // Serves the show below the directory.
    Application(std::string directory, int argc, char const* const* argv);
    ~Application() override;

    static Application& Get();
    std::string const& Directory() const { return m_directory; }

    // One line to the output, from any thread.
    void Say(std::string const& line);
    // Starts the stages.
    void Start();

    // The go-cue play message of the next cue of the cuelist on the default
    // page's master (its first cue at the first go), to the playback of the
    // cloud that plays it; false with the reason, also past the last cue.
    bool Go(unsigned int masterIndex, std::string& why);
    // The playback of the cloud for the cuelist on the master, made when
    // missing: made before a node's engine starts, the engine plays it.
    bool Attach(unsigned int masterIndex, std::string& why);

    bool HandleMessage(Gut::Message const& message) override;

    // The stages' own.
    void StartWatch();
    void StopWatch();
    // The web remote on this console's node, port 8999 of the LAN adapter.
    void StartRemote();
    void StopRemote();

private:
    void Watch();

    std::string m_directory;
    Os::InfoFunction const m_info = Os::Info;
    std::unique_ptr<skarn_Remote> m_remote;
    // The place in its cuelist of each master's next cue.
    std::map<unsigned int, std::size_t> m_nextCue;
    // Each master's last go's sequence number: an engine takes only a newer one.
    std::map<unsigned int, std::uint32_t> m_goSequence;
    unsigned int m_watchTimer = 0;
    bool m_wentOnRunning = false;
};

} // namespace DevServer
