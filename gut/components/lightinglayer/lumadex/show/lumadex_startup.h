#pragma once

// The start-up stages with which a program joins the LAN and the show and
// leaves them again, and the functions of a host that serves a show. Each
// stage function takes the direction (true on the way up), the next stage's
// code and the attempt, and ends by moving on, asking to be called again,
// falling back to the LAN stage 40 or quitting with -1. Progress and
// failures the user sees go to Os::Info and Os::Error.

#include "system/application/gutapplication.h"
#include "system/net/address.h"
#include "system/os/oslog.h"

namespace Lumadex {

// The LAN framework on the session port, and the network log service.
void ZubNetInit(bool up, init_stage_code next, ord attempt);
// Waits for a show server, then starts the network clock, opens the current
// show database, connects the node transponders and sets the static array
// pointers; going down it releases them before the database closes.
void ShowDatabaseInit(bool up, init_stage_code next, ord attempt);
// Adds this machine's physical node to the show.
void JoinShow(bool up, init_stage_code next, ord attempt);
// For a program that shares a physical node already in the show: the node
// whose id the "nodeid" argument gives becomes its own.
void ChildJoinShow(bool up, init_stage_code next, ord attempt);
// Waits until this machine's logical node exists in the show.
void LogicalNodeWait(bool up, init_stage_code next, ord attempt);

// Whether the show server's program is present on this machine.
bool IsShowServerHost();
// The active show server's announced addresses; empty before one is known.
Net::Address GetUdpServerAddress();
Net::Address GetTcpServerAddress();

// Makes a show directory for the running software with its ident file and
// its security part; false, with no show left in the directory, when either
// fails.
bool CreateShow(wchar_t const* directory, wchar_t const* description, bool securityOn, wchar_t const* userName,
                wchar_t const* password, bool allowGuestLogin, bool allowBlankPasswords);

// Copies the source directory tree to the destination, which appears whole
// or not at all: the copy is made beside it and renamed into place.
bool CopyLibrary(wchar_t const* destination, wchar_t const* source);

} // namespace Lumadex

// "Startup" and "Shutdown" below the application's context.
Os::Log::Context const& AppStartupLogContext();
Os::Log::Context const& AppShutdownLogContext();
