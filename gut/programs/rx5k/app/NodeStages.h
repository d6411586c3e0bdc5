#pragma once

// The node's start-up table and its stage functions: settings, the LAN
// adapter, the LAN framework, the database client with the fixture network,
// the show, joining it, the node arrays' signals, the own logical node, the
// net-number check, the engine with its outputs and output thread, and the
// software reload's two stages.

#include "system/application/gutapplication.h"

#include <string>

inline constexpr init_stage_code LanStage = 40;
inline constexpr init_stage_code DatabaseStage = 50;
inline constexpr init_stage_code RunStage = 100;
inline constexpr init_stage_code MismatchStage = 130;
inline constexpr init_stage_code ReloadStage = 140;
// The settings' node class, the one this program runs as.
inline constexpr unsigned int NodeClass = 1133;
// The image's device code in the software repository.
inline constexpr unsigned int ImageDeviceCode = 0xFAFA000B;

// Ascending, ended by NoStage.
AppInitStage const* NodeStageTable();

void GetAppStatics(bool up, init_stage_code next, ord attempt);
void NodeNetworkInit(bool up, init_stage_code next, ord attempt);
void NodeZubNetInit(bool up, init_stage_code next, ord attempt);
void NodeRigwireInit(bool up, init_stage_code next, ord attempt);
void NodeShowDatabaseInit(bool up, init_stage_code next, ord attempt);
void NodeArraySignalsInit(bool up, init_stage_code next, ord attempt);
void NodeNetNumInit(bool up, init_stage_code next, ord attempt);
void Rx5kAppRun(bool up, init_stage_code next, ord attempt);
void NodeVersionMismatch(bool up, init_stage_code next, ord attempt);
void Rx5kSwReload(bool up, init_stage_code next, ord attempt);

// A session port from an argument or the file: 1 to 65535, else nothing.
bool ParseSessionPort(char const* text, std::uint16_t& port);
// The directory the software image is written to: the temporary directory.
std::string ImageDirectory();
