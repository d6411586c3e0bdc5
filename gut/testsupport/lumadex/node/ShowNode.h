#pragma once

#include "system/messaging/message_handler.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/thread_safety.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// The show node: one program of a show on the test LAN, a show server or a
// node that joins it, run by the application's stage table as the system's
// programs are. A reader thread takes the test's command lines from the
// standard input and hands each to the main loop, which answers it with one
// line ("ok <command> key=value..." or "error <command> <reason>"); the node
// writes "event ..." lines of its own accord: each stage call, the user texts
// of Os::Info and Os::Error, and "event ready" once it is up.
//
// Commands:
//   up server <port> <description>   serves the show in its directory, made
//                                    new when there is none, and is ready
//   up node <port>                   joins the show on the LAN stages and
//                                    is ready once its logical node exists
//   up tables <port>                 opens a client of the show that holds
//                                    only the engine's table arrays (18, 20,
//                                    22), as a program that only plays does
//   stats                            port=, stage=, index=, tcp= (the LAN
//                                    framework's own TCP port), physical=,
//                                    logical=
//   physical                         nodes=<id>:<net number>:<port>,...
//   addlogical <net number> [rx5200] adds a logical node of that number, a
//                                    DMX processor's (the node program's
//                                    own kind) when told
//   removelogical <id>               removes that logical node
//   setrate <id> <rate>              sets that DMX processor's refresh rate
//   login <name> [<password>]        logs the user in on this node: accepted=
//                                    1 or 0, user= the name in its record
//   logout                           logs it out: accepted=, user=
//   addnode [null]                   adds this program's physical node again
//                                    (or a null one): added=, id= its own
//                                    node id now, us= how long the add took
//   setport <net number> <port>      edits the port of that physical node
//   settings                         port=, usernum=, mode= of the settings file
//   tables                           arrays= the database holds of 16 to 22;
//                                    conv=, crossfade=, effect= the ids of its
//                                    valid tables, digest= of all their
//                                    entries; convert=, fade=, effect1= three
//                                    lookups through them
//   quit                             takes the stages down and ends
// Its settings file and show lie in the directory given, kept from one run of
// the node to the next; the port of an "up" command is that of a first run.
namespace ShowNode {

class Node : public Gut::MessageHandler {
public:
    Node(int output, std::string directory);
    ~Node() override;
    Node(Node const&) = delete;
    Node& operator=(Node const&) = delete;

    // The process's node, while it lives.
    static Node& Get();

    // One whole line to the test, from any thread.
    void Say(std::string const& line);
    std::string const& Directory() const { return m_directory; }

    // Reads command lines up to "quit" or the end of the input, which counts
    // as "quit".
    void StartReader();
    // Once the main loop has ended.
    void JoinReader();

    // A command waiting for the main loop.
    bool HandleMessage(Gut::Message const& message) override;

private:
    std::string Run(std::string const& line);

    int m_output;
    std::string m_directory;
    // The hooks it replaces while it lives.
    Os::InfoFunction const m_info = Os::Info;
    Os::ErrorFunction const m_error = Os::Error;
    qor::checked_mutex m_outputLock;
    qor::checked_mutex m_commandLock;
    std::deque<std::string> m_commands GUT_GUARDED_BY(m_commandLock);
    std::thread m_reader;
};

} // namespace ShowNode
