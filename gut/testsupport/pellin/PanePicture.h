#pragma once

#include "pellin/screen/PegBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The grey levels of a pane, row after row from its top left.
std::vector<std::uint8_t> PaneLevels(PegBuffer const& pane);

// Writes the pane as an 8-bit grey PNG, level 0 white and 3 black, as the
// panel shows them. False when the file could not be written.
bool WritePanePng(PegBuffer const& pane, std::string const& path);

// Compares the pane with the reference picture `name` (a PNG beside the
// screens' tests) and fails the test naming the first pixel that differs; the pane
// is written beside the test's working files for a look. With
// GUT_UPDATE_PANE_REFERENCES set the pane becomes the new reference.
void ExpectPaneMatchesReference(PegBuffer const& pane, std::string const& name);
// The same with the references of another folder of libpellin (its
// tests/references/).
void ExpectPaneMatchesReference(PegBuffer const& pane, std::string const& folder, std::string const& name);

} // namespace testsupport
