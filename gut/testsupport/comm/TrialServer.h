#pragma once

// The server database of the crash trials: named "show" under a root
// directory, with the trial arrays' schemas. The writer runs one in its
// process, or a client of one on the LAN does; the test restarts one in its
// own on the same directory after every kill.

#include "system/comm/database/comm_client.h"
#include "system/comm/server/comm_server.h"
#include "system/qorlib/counted_ref.h"

#include <cstdint>
#include <string>

namespace testsupport::trials {

inline constexpr wchar_t ServerName[] = L"show";

// A new server on the root, closed; a process opens one at a time. Local id
// 0 keeps it off the LAN.
qor::counted_ref<Comm::Server> MakeTrialServer(std::string const& root, std::uint32_t localId = 0);
// A new client of the trial server of that local id on the LAN, closed.
qor::counted_ref<Comm::Client> MakeTrialClient(std::uint32_t localId);

// Where the server keeps its arrays: the root and the server's name.
std::string ServerPath(std::string const& root);

} // namespace testsupport::trials
