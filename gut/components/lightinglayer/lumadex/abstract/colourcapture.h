#pragma once

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Lumadex {

// The CMY of position f (0..0xFFFFFF) on side s (0..5) of the hexagon that
// runs magenta, blue, cyan, green, yellow, red and back to magenta.
CMY HexagonSideCMY(int side, unsigned int f);

// The measurements of one fixture: a white reading, the linearisations of
// level and side position, and readings over 10 levels x 6 sides x 8 steps.
class CMYColourCaptureData {
public:
    static constexpr int Levels = 10, Sides = 6, Steps = 8, Axes = 6, AxisSteps = 10;
    // The stored block from archive version 5 on: 1,128 big-endian words.
    static constexpr std::size_t StoredSize = 4512;

    CMYColourCaptureData() { SetVectorSizes(); }
    // The fixed shapes, every value 0.
    void SetVectorSizes();

    // The stored block; streams before version 5 are refused.
    void save(qor::ostream& stream) const;
    void load(qor::istream& stream);
    void Encode(std::span<std::uint8_t, StoredSize> out) const;
    void Decode(std::span<std::uint8_t const, StoredSize> in);

    std::array<std::array<unsigned int, AxisSteps>, Axes> satLinearity;
    std::array<std::array<unsigned int, Steps>, Sides> fracLinearity;
    std::array<unsigned int, Levels> satPosition;
    std::array<std::array<unsigned int, Steps>, Sides> fracPosition;
    UV whitePoint;
    std::array<std::array<std::array<UV, Steps>, Sides>, Levels> reading;

    friend bool operator==(CMYColourCaptureData const&, CMYColourCaptureData const&) = default;
};

class ColourCapture {
public:
    static constexpr xtti::type_code TypeCode = 380;
    virtual ~ColourCapture() = default;
    virtual xtti::type_code GetTypeCode_private() const { return TypeCode; }
};

// The measuring procedure: the host asks for the next setting, sets the
// fixture, measures it and hands the reading back, 589 times.
class CMYColourCapture : public ColourCapture {
public:
    static constexpr xtti::type_code TypeCode = 392;
    static constexpr int Requests = 589;

    CMYColourCapture() { Reset(); }
    // The data, position and count; the measurement in progress stays behind.
    CMYColourCapture(CMYColourCapture const& other);
    CMYColourCapture& operator=(CMYColourCapture const& other);
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    void Reset();
    // False once the procedure is complete; true while a reading is awaited,
    // the outputs then left as they are.
    bool GetNextCMY(CMY& cmy, qor::string<char>& text, int& percent);
    // Ignored unless a reading is awaited.
    void SetResult(UV const& reading);

    CMYColourCaptureData capData;
    int phase = 0;
    int frac = 0;
    int sat = 0;

private:
    enum State {
        WhiteNext,
        WhiteMeasured,
        AxisLinearity,
        SideLinearity,
        ColourSpace,
        Complete
    };

    void AxisRequest(CMY& cmy, qor::string<char>& text) const;
    void ComputeSatPosition();
    void ComputeFracPosition();
    void RecordAxis(UV const& reading);
    void RecordSide(UV const& reading);

    State m_state = WhiteNext;
    bool m_awaiting = false;
    int m_count = 0;
    // The walk along the readings of the running measurement.
    UV m_whiteUV, m_firstUV, m_lastUV, m_thisUV;
    unsigned int m_distSoFar = 0;
};

// A capture with the texts that describe it, as the show stores it.
class CMYColourCaptureFile : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 845;

    CMYColourCaptureFile() = default;
    // A deep copy: the capture is copied, a null one stays null.
    CMYColourCaptureFile(CMYColourCaptureFile const& other);
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    qor::string<wchar_t> fixtureType, fixtureSerialNo, meterType, meterSerialNo, captureDate, captureLocation,
        captureOperator, notes;
    std::unique_ptr<CMYColourCapture> pColCap;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::CMYColourCaptureData);
