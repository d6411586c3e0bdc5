#include "playback/vantor/playbacks/pb_positional_playback.h"

void pb::CPositionalPlayback::ProcessMscCommand(unsigned int, decimal) {}

void pb::CPositionalPlayback::ProcessOscCommand(unsigned int, decimal) {}
