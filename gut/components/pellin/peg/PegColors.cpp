#include "pellin/peg/PegTypes.h"

// Constant-initialised, so the pictures' load-time fill sees them whatever
// the order of the static initialisers.
constinit std::uint8_t WHITE = 0;
constinit std::uint8_t LIGHTGRAY = 1;
constinit std::uint8_t DARKGRAY = 2;
constinit std::uint8_t BLACK = 3;
