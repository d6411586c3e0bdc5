#pragma once

// The demo show of the development tools: one DMX processor playing eight
// dimmers from one cuelist, made through the show model as a console makes
// a show, so that a node joining it has everything it needs to play.

#include <cstdint>
#include <string>

namespace DemoShow {

// The show's directory below the one given, and its description.
inline constexpr wchar_t Name[] = L"Demo Show";
// The node program's logical node: its net number is the node's own.
inline constexpr unsigned int ProcessorNetNumber = 1;
inline constexpr unsigned int ConsoleNetNumber = 2;
inline constexpr unsigned int ServerNetNumber = 3;
// The console's user.
inline constexpr wchar_t UserName[] = L"Operator";
// The processor's first DMX output goes to this sACN universe.
inline constexpr std::uint16_t AcnUniverse = 1;
inline constexpr unsigned char AcnPriority = 100;
// And to Art-Net sub-net 1, universe 2, broadcast: what an OLA universe 2
// takes on an Art-Net input port of sub-net 1.
inline constexpr std::uint8_t ArtNetSubnet = 1;
inline constexpr std::uint8_t ArtNetUniverse = 2;
inline constexpr unsigned int Dimmers = 8;
inline constexpr unsigned int DimmerType = 1;
inline constexpr unsigned int IntensityFunction = 1;
// The show's built-in percent unit, whose actual values have 14 fraction bits.
inline constexpr unsigned int PercentUnit = 0;
inline constexpr int FullPercent = 100 << 14;
inline constexpr int HalfPercent = 50 << 14;
inline constexpr unsigned int Cuelist = 1;
// The first master of the default page plays the cuelist.
inline constexpr unsigned int Master = 0;
// Cue 1 brings the dimmers to full, cue 2 to half, each in 2 s.
inline constexpr unsigned int FadeMs = 2000;

// The show's path below `directory`.
std::wstring PathIn(std::string const& directory);

// Writes the show below `directory`, which must exist and hold no show of
// that name yet. Needs the process's application. False with the reason in
// `error`; a show that was not written whole is removed.
bool Write(std::string const& directory, std::string& error);

} // namespace DemoShow
