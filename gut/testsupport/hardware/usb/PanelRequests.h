/*
 * Registers the buffer sizes of the panel families' requests with a simulator, and picks one
 * request code's inputs out of what a node recorded. DefinePanelRequests has to run before the
 * library sends such a request, because a family request without sizes fails with ENOTTY.
 * RequestInputs then shows a test which bytes arrived.
 */
#pragma once

#include "hardware/dravik/ltc/LtcWidget.h"
#include "hardware/dravik/wing/UmWing.h"
#include "hardware/dravik/wing/UmZubNextWing.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"

#include <cstdint>
#include <vector>

namespace testsupport {

// Tells the simulator the buffer sizes of every wing, newer-panel and LTC
// request, as the driver knows them.
inline void DefinePanelRequests(DeviceSimulator& sim)
{
    namespace Wing = Hardware::WingRequest;
    namespace Next = Hardware::ZubNextRequest;
    for (std::uint32_t code :
         {Wing::SetDimmer, Wing::SetLed, Wing::SetTrackballButtonMode, Next::SetLcdBrightness, Next::SetFader})
        sim.DefineRequest(code, 2, 0);
    for (std::uint32_t code : {Wing::SetTrackballMode, Wing::SetAllLeds, Wing::Sleep, Wing::BeaconSection,
                               Next::ClearLcdDisplay, Next::Capsense, Next::BeaconSection})
        sim.DefineRequest(code, 1, 0);
    // One size serves both directions, as the caller's single buffer carries the query in and the
    // answer out.
    sim.DefineRequest(Wing::StateQuery, Wing::StateQuerySize, Wing::StateQuerySize);
    sim.DefineRequest(Wing::RefreshState, 0, 0);
    sim.DefineRequest(Wing::SetConfiguration, 9, 0);
    sim.DefineRequest(Wing::GetConfiguration, 0, 9);
    sim.DefineRequest(Next::SetLcdColor, 4, 0);
    sim.DefineRequest(Next::SetLcdDisplay, 3, 0);
    sim.DefineRequest(Next::SetLcdFlash, 5, 0);
    // The input is one byte longer than the image, so LcdImageSize alone would lose the last byte
    // from the record.
    sim.DefineRequest(Next::SetLcdImage, Next::LcdImageSize + 1, 0);
    sim.DefineRequest(Hardware::LtcRequest::SetLinkLights, Hardware::LtcRequest::LinkLightsSize, 0);
}

// The input buffers of a node's requests with the code, in order.
inline std::vector<std::vector<std::uint8_t>> RequestInputs(SimulatedNode const& node, std::uint32_t code)
{
    // Requests() returns a copy, so requests that arrive during the loop are not in the result.
    std::vector<std::vector<std::uint8_t>> sent;
    for (DeviceRequest const& request : node.Requests())
        if (request.code == code)
            sent.push_back(request.input);
    return sent;
}

} // namespace testsupport
