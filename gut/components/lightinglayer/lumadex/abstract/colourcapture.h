#pragma once

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Lumadex {

// The CMY of position f (0..0xFFFFFF) on side s (0..5) of the hexagon that
// runs magenta, blue, cyan, green, yellow, red and back to magenta.
CMY HexagonSideCMY(int side, unsigned int f);

// The calibration's containers: res24 values by position and u'v' points
// by position, the higher ranks classes over the vector of the rank below.
using GDuires24Vector1D = qor::vector<unsigned int>;
class GDuires24Vector2D : public qor::vector<GDuires24Vector1D> {
public:
    static xtti::member_map const member_list;
};
using UVVector1D = qor::vector<UV>;
class UVVector2D : public qor::vector<UVVector1D> {
public:
    static xtti::member_map const member_list;
};
class UVVector3D : public qor::vector<UVVector2D> {
public:
    static xtti::member_map const member_list;
};

// The measurements of one fixture: a white reading, the linearisations of
// level and side position, and readings over 10 levels x 6 sides x 8 steps.
class CMYColourCaptureData {
public:
    static constexpr xtti::type_code TypeCode = 391;
    static constexpr int Levels = 10, Sides = 6, Steps = 8, Axes = 6, AxisSteps = 10;
    // The stored block from archive version 5 on: 1,128 big-endian words.
    static constexpr std::size_t StoredSize = 4512;
    static xtti::member_map const member_list;

    CMYColourCaptureData() { SetVectorSizes(); }
    // The fixed shapes, every value 0.
    void SetVectorSizes();
    bool HasFixedShapes() const;

    // The stored block, or before version 5 the generic class form. Data
    // loaded in shapes other than the fixed ones fails the load and leaves
    // this data as it was; so does data cut short.
    void save(qor::ostream& stream) const;
    void load(qor::istream& stream);
    // The generic class text, read under the same rules.
    void save_text(qor::file_ostream& stream) const;
    void load_text(qor::file_istream& stream);
    // The block of data in the fixed shapes (a programming error otherwise),
    // and the data, in the fixed shapes, from a block.
    void Encode(std::span<std::uint8_t, StoredSize> out) const;
    void Decode(std::span<std::uint8_t const, StoredSize> in);

    GDuires24Vector2D satLinearity;
    GDuires24Vector2D fracLinearity;
    GDuires24Vector1D satPosition;
    GDuires24Vector2D fracPosition;
    UV whitePoint;
    UVVector3D reading;

    friend bool operator==(CMYColourCaptureData const&, CMYColourCaptureData const&) = default;

private:
    template <class Stream, class Load>
    void LoadGeneric(Stream& stream, Load load);
};

class ColourCapture {
public:
    static constexpr xtti::type_code TypeCode = 380;
    static xtti::member_map const member_list;
    virtual ~ColourCapture() = default;
    virtual xtti::type_code GetTypeCode_private() const { return TypeCode; }
};

// The measuring procedure: the host asks for the next setting, sets the
// fixture, measures it and hands the reading back, 589 times.
class CMYColourCapture : public ColourCapture {
public:
    static constexpr xtti::type_code TypeCode = 392;
    static constexpr int Requests = 589;
    static xtti::member_map const member_list;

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
    static xtti::member_map const member_list;

    CMYColourCaptureFile() = default;
    // A deep copy: the capture is copied, a null one stays null.
    CMYColourCaptureFile(CMYColourCaptureFile const& other);
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    qor::string<wchar_t> fixtureType, fixtureSerialNo, meterType, meterSerialNo, captureDate, captureLocation,
        captureOperator, notes;
    std::unique_ptr<CMYColourCapture> pColCap;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::GDuires24Vector2D);
XTTI_DECLARE(Lumadex::UVVector1D);
XTTI_DECLARE(Lumadex::UVVector2D);
XTTI_DECLARE(Lumadex::UVVector3D);
XTTI_DECLARE(Lumadex::CMYColourCaptureData);
XTTI_DECLARE(Lumadex::ColourCapture);
XTTI_DECLARE(Lumadex::CMYColourCapture);
XTTI_DECLARE(std::unique_ptr<Lumadex::CMYColourCapture>);
XTTI_DECLARE(Lumadex::CMYColourCaptureFile);
