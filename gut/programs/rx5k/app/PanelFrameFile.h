#pragma once

// The panel rendered in software (-visible): every changed frame is written
// as a 160 x 40 PNG to the file that GUT_PANEL_PNG names and as its 6,400
// bytes, one grey level 0 to 3 a pixel, to that name with ".raw" added.
// Each file is replaced whole, so a reader never sees half a frame.

#include <cstdint>
#include <string>

// Nothing without GUT_PANEL_PNG.
void StartPanelFrameFile();
void StopPanelFrameFile();

// The frame to the files under the path; false when either was not written.
bool WritePanelFrame(std::string const& path, std::uint8_t const* frame);
