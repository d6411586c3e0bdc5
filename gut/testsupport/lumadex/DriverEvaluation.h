#pragma once

// Header-only: include from tests that link liblumadex.
//
// What the playback engine writes for a stored DMX driver, so that a test
// can check a compiled driver by its outputs rather than by its records.

#include "lightinglayer/lumadex/library/lumadex_dmx_driver.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// A 16-bit fraction: full is 0x10000.
inline constexpr std::uint32_t FullLevel = 0x10000;

// One generator's out value at an input level.
inline std::uint16_t GeneratorOutput(Lumadex::DmxGenerator const& g, std::uint32_t level)
{
    if (g.dmxRange == 0)
        return g.dmxBase;
    std::uint64_t const v = g.isInverted ? FullLevel - level : level;
    return static_cast<std::uint16_t>(g.dmxBase + ((std::uint64_t{g.dmxRange} * v) >> 16));
}

// The out value of each output of the driver, in output order, for one
// range index and one level per input; nullopt for an output that keeps
// its last value. Empty when the combination's block lies beyond the
// generators, when the driver writes nothing at all.
inline std::vector<std::optional<std::uint16_t>> EvaluateDriver(Lumadex::DmxDriver const& driver,
                                                                std::vector<std::uint32_t> const& rangeIndexes,
                                                                std::vector<std::uint32_t> const& levels)
{
    std::uint32_t combination = 0;
    for (unsigned int k = 0; k < driver.dmxDriverInputs.size() && k < rangeIndexes.size(); ++k)
        combination += driver.dmxDriverInputs[k].dmxFactor * rangeIndexes[k];
    std::uint64_t const outputs = driver.dmxDriverOutputs.size();
    std::uint64_t const first = std::uint64_t{combination} * outputs;
    std::vector<std::optional<std::uint16_t>> written;
    if (first + outputs > driver.dmxGenerators.size())
        return written;
    for (std::uint64_t j = 0; j < outputs; ++j) {
        Lumadex::DmxGenerator const& g = driver.dmxGenerators[static_cast<unsigned int>(first + j)];
        if (g.isNoValue) {
            written.emplace_back();
            continue;
        }
        std::uint32_t const level = g.inputId < levels.size() ? levels[g.inputId] : 0;
        written.emplace_back(GeneratorOutput(g, level));
    }
    return written;
}

} // namespace testsupport
