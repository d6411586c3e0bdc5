/*
 * Measures how a fixture's colour follows its three filters and keeps the result for storage.
 * GetNextCMY hands out one filter setting at a time and SetResult takes its reading, in strict
 * alternation, through four stages: white, six axes, six hexagon sides, then the whole colour
 * space. Each stage prepares the next: axis distances give evenly spaced saturation levels, and
 * side distances give evenly spaced positions along each side. The data is stored either as one
 * packed block of words in fixed order or member by member through the type maps registered at the
 * end.
 */
#include "lightinglayer/lumadex/abstract/colourcapture.h"

#include "system/qorlib/fixed.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "system/xtti/containers.h"
#include "system/xtti/glue.h"
#include "system/xtti/owned_ptr.h"

#include <algorithm>
#include <array>

#include <string>
#include <type_traits>

namespace Lumadex {

// Walks the edge of the full-saturation hexagon: one filter is full, one is out and the third
// moves with f, from 0 to Res24Full. Each side ends where the next begins: side 0 at full f and
// side 1 at f = 0 both give {Res24Full, Res24Full, 0}. Side 5 leads back to the start of side 0,
// and other values of side are treated as 5.
CMY HexagonSideCMY(int side, unsigned int f)
{
    int const k = static_cast<int>(f), rest = Res24Full - k;
    switch (side) {
    case 0:
        return {k, Res24Full, 0};
    case 1:
        return {Res24Full, rest, 0};
    case 2:
        return {Res24Full, 0, k};
    case 3:
        return {rest, 0, Res24Full};
    case 4:
        return {0, k, Res24Full};
    default:
        return {0, Res24Full, rest};
    }
}

namespace {

using CaptureShape = CMYColourCaptureData;

// Multiplies all three filters by the same fraction, which lowers the saturation but keeps their
// proportions.
CMY Scaled(CMY const& cmy, unsigned level)
{
    return {static_cast<int>(UMulUIRes24(static_cast<unsigned>(cmy.c), level)),
            static_cast<int>(UMulUIRes24(static_cast<unsigned>(cmy.m), level)),
            static_cast<int>(UMulUIRes24(static_cast<unsigned>(cmy.y), level))};
}

// A language text, kept to its low 8 bits per character; empty when the
// table has none.
void LanguageText(qor::string<char>& text, unsigned id)
{
    // A null table, an id past its end and an empty slot all lead to the empty text.
    wchar_t const* wide = _string_table && id < _string_table_size ? _string_table[id] : nullptr;
    text = wide ? wide : L"";
}

// The position (res24) at which a cumulative walk of equal steps reaches
// `target`; entry j of the walk is the distance up to step j + 1.
bool PositionOf(unsigned target, GDuires24Vector1D const& walk, unsigned& position)
{
    // Takes the step in which the target falls and interpolates within it. For a walk of {10, 30}
    // and target 20, step 1 runs from 10 to 30, so q is one half and the position is (1 + 0.5) / 2
    // = 0.75.
    unsigned const steps = walk.size();
    unsigned prev = 0;
    for (unsigned j = 0; j < steps; ++j) {
        unsigned const at = walk[j];
        if (target <= at) {
            // At later steps the target is already known to exceed prev, so the two can be equal
            // only in the first step, when target and distance are both 0. The test avoids a
            // division by zero there.
            unsigned const q = at == prev ? 0 : UDivUIRes24(target - prev, at - prev);
            position = ((j << 24) + q) / steps;
            return true;
        }
        prev = at;
    }
    // The target lies beyond the walk, or the walk is empty; position keeps its old value.
    return false;
}

// `v` made `count` long, every element `fill`.
template <class V, class E>
void Shape(V& v, unsigned count, E const& fill)
{
    // Cleared first, so that no old element survives the resize with its old value.
    v.clear();
    v.resize_capacity(count, fill, count, true);
}

template <class V>
bool HasShape(V const& v, unsigned rows, unsigned columns)
{
    return v.size() == rows &&
           std::all_of(v.begin(), v.end(), [columns](auto const& row) { return row.size() == columns; });
}

// Writes the high byte first whatever the machine's byte order, and moves the pointer on for the
// next word. GetWord is its exact counterpart.
void PutWord(std::uint8_t*& out, std::uint32_t word)
{
    out[0] = static_cast<std::uint8_t>(word >> 24);
    out[1] = static_cast<std::uint8_t>(word >> 16);
    out[2] = static_cast<std::uint8_t>(word >> 8);
    out[3] = static_cast<std::uint8_t>(word);
    out += 4;
}

std::uint32_t GetWord(std::uint8_t const*& in)
{
    // The bytes are widened to unsigned before the shift; as plain int, a high byte of 0x80 or
    // more would be shifted into the sign bit.
    std::uint32_t const word =
        std::uint32_t{in[0]} << 24 | std::uint32_t{in[1]} << 16 | std::uint32_t{in[2]} << 8 | in[3];
    in += 4;
    return word;
}

// Every stored word of the data, in stored order.
template <class Record, class F>
void ForEachWord(Record& data, F&& f)
{
    // Encode and Decode both walk this one sequence, so they can't drift apart. Changing the order
    // of the loops would make blocks already stored decode into the wrong fields.
    for (auto& axis : data.satLinearity)
        for (auto& word : axis)
            f(word);
    for (auto& side : data.fracLinearity)
        for (auto& word : side)
            f(word);
    for (auto& word : data.satPosition)
        f(word);
    for (auto& side : data.fracPosition)
        for (auto& word : side)
            f(word);
    auto point = [&f](auto& uv) {
        f(uv.u);
        f(uv.v);
    };
    point(data.whitePoint);
    for (auto& level : data.reading)
        for (auto& side : level)
            for (auto& uv : side)
                point(uv);
}

} // namespace

// Builds each nested vector from the inside out, using a finished row as the fill value of the
// next level. All earlier measurements are replaced by zeros.
void CMYColourCaptureData::SetVectorSizes()
{
    GDuires24Vector1D axis, side;
    Shape(axis, AxisSteps, 0u);
    Shape(side, Steps, 0u);
    Shape(satLinearity, Axes, axis);
    Shape(fracLinearity, Sides, side);
    Shape(satPosition, Levels, 0u);
    Shape(fracPosition, Sides, side);
    whitePoint = {};
    UVVector1D steps;
    Shape(steps, Steps, UV{});
    UVVector2D level;
    Shape(level, Sides, steps);
    Shape(reading, Levels, level);
}

bool CMYColourCaptureData::HasFixedShapes() const
{
    return HasShape(satLinearity, Axes, AxisSteps) && HasShape(fracLinearity, Sides, Steps) &&
           satPosition.size() == unsigned(Levels) && HasShape(fracPosition, Sides, Steps) &&
           reading.size() == unsigned(Levels) &&
           std::all_of(reading.begin(), reading.end(),
                       [](UVVector2D const& level) { return HasShape(level, Sides, Steps); });
}

void CMYColourCaptureData::Encode(std::span<std::uint8_t, StoredSize> out) const
{
    // The output has a fixed size while the walk writes one word per element, so wrong shapes
    // would run past the end or leave part of it unwritten.
    Verify(HasFixedShapes());
    std::uint8_t* at = out.data();
    ForEachWord(*this, [&at](auto const& word) { PutWord(at, static_cast<std::uint32_t>(word)); });
}

void CMYColourCaptureData::Decode(std::span<std::uint8_t const, StoredSize> in)
{
    // Existing shapes are kept without clearing, since each word is overwritten below.
    if (!HasFixedShapes())
        SetVectorSizes();
    std::uint8_t const* at = in.data();
    // The cast returns the stored bits to the element's own type, so a negative coordinate written
    // as 0xFFFFFFFF comes back as -1.
    ForEachWord(*this, [&at](auto& word) { word = static_cast<std::remove_reference_t<decltype(word)>>(GetWord(at)); });
}

void CMYColourCaptureData::save(qor::ostream& stream) const
{
    if (!IsPackedVersion(stream.m_version)) {
        xtti::save_class(stream, this, xtti::TypeReg(TypeCode));
        return;
    }
    // Reports the problem through the stream and writes nothing, before Encode's Verify could be
    // reached.
    if (!HasFixedShapes()) {
        stream.setofail(L"colour capture data: not in the calibration's shapes");
        return;
    }
    std::array<std::uint8_t, StoredSize> block;
    Encode(block);
    stream.write(block.data(), StoredSize);
}

template <class Stream, class Load>
void CMYColourCaptureData::LoadGeneric(Stream& stream, Load load)
{
    // Loads into a temporary and moves it over only when both the stream and the shapes are good,
    // so a failed load leaves this object as it was.
    CMYColourCaptureData loaded;
    load(stream, &loaded, xtti::TypeReg(TypeCode));
    if (stream.igood() && !loaded.HasFixedShapes())
        stream.setifail(L"colour capture data: stored shapes differ from the calibration's");
    if (stream.igood())
        *this = std::move(loaded);
}

void CMYColourCaptureData::save_text(qor::file_ostream& stream) const
{
    xtti::save_class_text(stream, this, xtti::TypeReg(TypeCode));
}

void CMYColourCaptureData::load_text(qor::file_istream& stream)
{
    LoadGeneric(stream, &xtti::load_class_text);
}

void CMYColourCaptureData::load(qor::istream& stream)
{
    if (!IsPackedVersion(stream.m_version)) {
        LoadGeneric(stream, static_cast<void (*)(qor::istream&, void*, xtti::type_reg const&)>(&xtti::load_class));
        return;
    }
    std::array<std::uint8_t, StoredSize> block;
    stream.read(block.data(), StoredSize);
    // A short or failed read leaves the present data untouched.
    if (stream.igood())
        Decode(block);
}

// Takes over the measured data and counters, but not the stage, the pending request or the running
// distances.
CMYColourCapture::CMYColourCapture(CMYColourCapture const& other)
    : ColourCapture(other), capData(other.capData), phase(other.phase), frac(other.frac), sat(other.sat),
      m_count(other.m_count)
{}

CMYColourCapture& CMYColourCapture::operator=(CMYColourCapture const& other)
{
    capData = other.capData;
    phase = other.phase;
    frac = other.frac;
    sat = other.sat;
    m_count = other.m_count;
    // The copy starts again from white. Leftover values of phase, frac and sat do no harm, as each
    // is set anew before its stage uses it.
    m_state = WhiteNext;
    m_awaiting = false;
    return *this;
}

void CMYColourCapture::Reset()
{
    for (auto& side : capData.fracLinearity)
        std::fill(side.begin(), side.end(), 1u);
    for (auto& side : capData.fracPosition)
        std::fill(side.begin(), side.end(), 1u);
    m_state = WhiteNext;
    m_awaiting = false;
    m_count = 0;
}

void CMYColourCapture::AxisRequest(CMY& cmy, qor::string<char>& text) const
{
    static char const* const names[] = {"magenta", "blue", "cyan", "green", "yellow", "red"};
    // frac counts tenths from 1, so frac = 5 drives the filters of this axis to about half.
    int const k = static_cast<int>(UMulUIRes24(Res24Full, UDivUIRes24(static_cast<unsigned>(frac), 10)));
    // The axes in side-table order: the single filters and their pairs.
    CMY const axes[] = {{0, k, 0}, {k, k, 0}, {k, 0, 0}, {k, 0, k}, {0, 0, k}, {0, k, k}};
    cmy = axes[phase];
    text = std::string("Measuring ") + names[phase] + " linearity";
}

// Moves the state on when a request is issued, not when it is answered, so during the wait the
// state and counters describe the pending request and SetResult can file the reading by them.
bool CMYColourCapture::GetNextCMY(CMY& cmy, qor::string<char>& text, int& percent)
{
    if (m_state == Complete)
        return false;
    // The last request is still unanswered. The three outputs aren't written again, so the caller
    // has to have kept the values of the earlier call.
    if (m_awaiting)
        return true;
    m_awaiting = true;
    ++m_count;
    percent = m_count * 100 / Requests;
    switch (m_state) {
    case WhiteNext:
        m_state = WhiteMeasured;
        LanguageText(text, 814);
        cmy = {0, 0, 0};
        return true;
    case WhiteMeasured:
        m_state = AxisLinearity;
        phase = 0;
        frac = 1;
        AxisRequest(cmy, text);
        return true;
    case AxisLinearity:
        if (++frac > CaptureShape::AxisSteps) {
            frac = 1;
            if (++phase > 5) {
                phase = 0;
                // Starts one below the first step because the code after the switch increments
                // before use. The break leads there, so this same call issues the first side
                // request.
                frac = -1;
                m_state = SideLinearity;
                // Has to run before the first side request, which reads satPosition[4].
                ComputeSatPosition();
                break;
            }
        }
        AxisRequest(cmy, text);
        return true;
    default:
        break;
    }
    if (m_state == SideLinearity) {
        if (++frac > 7) {
            frac = 0;
            if (++phase > 5) {
                phase = 0;
                frac = -1;
                sat = 0;
                m_state = ColourSpace;
                // Needs the complete side distances, and the colour space requests below depend on
                // its result.
                ComputeFracPosition();
            }
        }
        // Tested again because the block above may just have moved on to the colour space.
        if (m_state == SideLinearity) {
            // Steps 0 to 7 give 0/8 to 7/8 of the side; 8/8 is the corner measured as step 0 of
            // the next side. Scaling by satPosition[4] measures the sides at the level of half
            // saturation.
            unsigned const f = UDivUIRes24(static_cast<unsigned>(frac), 8);
            cmy = Scaled(HexagonSideCMY(phase, f), capData.satPosition[4]);
            LanguageText(text, 815 + static_cast<unsigned>(phase));
            return true;
        }
    }
    // Counts like an odometer: frac runs fastest, then phase, then sat, giving 10 * 6 * 8 = 480
    // readings.
    if (++frac > 7) {
        frac = 0;
        if (++phase > 5) {
            phase = 0;
            if (++sat > 9) {
                m_state = Complete;
                // No reading is due after the last one, so a late SetResult is ignored.
                m_awaiting = false;
                LanguageText(text, 821);
                return false;
            }
        }
    }
    qor::text_base<char> label(127, 0);
    label << "Measuring colour space (Phase " << static_cast<unsigned>(phase + 1) << " @"
          << static_cast<unsigned>(sat * 10 + 10) << "%)";
    text = label.c_str();
    cmy = Scaled(HexagonSideCMY(phase, capData.fracPosition[phase][frac]), capData.satPosition[sat]);
    return true;
}

void CMYColourCapture::SetResult(UV const& reading)
{
    // Drops a reading that wasn't asked for, such as a second answer to the same request.
    if (!m_awaiting)
        return;
    m_awaiting = false;
    switch (m_state) {
    case WhiteMeasured:
        // Kept as the starting point to which each axis returns, besides being stored.
        capData.whitePoint = m_lastUV = m_whiteUV = reading;
        break;
    case AxisLinearity:
        RecordAxis(reading);
        break;
    case SideLinearity:
        RecordSide(reading);
        break;
    case ColourSpace:
        capData.reading[sat][phase][frac] = reading;
        break;
    default:
        break;
    }
}

void CMYColourCapture::RecordAxis(UV const& reading)
{
    // Each axis is a separate walk that sets out from white. Readings 3 and then 2 apart are
    // stored as the running sums 3 and 5.
    if (frac == 1) {
        m_distSoFar = 0;
        m_lastUV = m_whiteUV;
    }
    m_thisUV = reading;
    m_distSoFar += UVdist(m_lastUV, m_thisUV);
    capData.satLinearity[phase][frac - 1] = m_distSoFar;
    m_lastUV = m_thisUV;
}

void CMYColourCapture::RecordSide(UV const& reading)
{
    m_thisUV = reading;
    m_distSoFar += UVdist(m_lastUV, m_thisUV);
    // Step frac closes the stretch that began at step frac - 1, so entry frac - 1 holds the
    // distance from the side's start up to this reading.
    if (frac > 0) {
        capData.fracLinearity[phase][frac - 1] = m_distSoFar;
        // The last side closes the loop back to the start of side 0.
        if (phase == 5 && frac == 7)
            capData.fracLinearity[5][7] = UVdist(m_thisUV, m_firstUV) + m_distSoFar;
    } else {
        // The first reading of a side is also the end corner of the side before, whose total goes
        // into entry 7. For side 0 the sum carried over from the axes is discarded by the reset
        // below, and the reading is kept for closing the loop.
        if (phase > 0)
            capData.fracLinearity[phase - 1][7] = m_distSoFar;
        else
            m_firstUV = m_thisUV;
        m_distSoFar = 0;
    }
    m_lastUV = m_thisUV;
}

void CMYColourCapture::ComputeSatPosition()
{
    GDuires24Vector1D sums;
    Shape(sums, CaptureShape::AxisSteps, 0u);
    // Adds the six axes step by step. The sum serves as their average without a division, because
    // the targets below are fractions of the same sum.
    for (auto const& axis : capData.satLinearity)
        for (unsigned j = 0; j < sums.size(); ++j)
            sums[j] += axis[j];
    // Finds the filter level at which each tenth of the total distance is reached. If the first
    // half of the filter's travel already covers 80% of the distance, the 50% level lies well
    // below one half.
    for (unsigned i = 1; i <= 10; ++i)
        PositionOf(UMulUIRes24(UDivUIRes24(i, 10), sums[9]), sums, capData.satPosition[i - 1]);
}

void CMYColourCapture::ComputeFracPosition()
{
    for (int s = 0; s < CaptureShape::Sides; ++s) {
        auto& position = capData.fracPosition[s];
        // A side starts at its own corner, so only the seven inner positions are searched. Entry 7
        // of the distances is the full length up to the next corner, and f = 4 aims at half of it.
        position[0] = 0;
        for (unsigned f = 1; f < CaptureShape::Steps; ++f)
            PositionOf(UMulUIRes24(UDivUIRes24(f, 8), capData.fracLinearity[s][7]), capData.fracLinearity[s],
                       position[f]);
    }
}

// The capture is owned through a unique pointer, so the copy gets a capture of its own; null stays
// null. The base is freshly constructed rather than copied.
CMYColourCaptureFile::CMYColourCaptureFile(CMYColourCaptureFile const& other)
    : Comm::Object(), fixtureType(other.fixtureType), fixtureSerialNo(other.fixtureSerialNo),
      meterType(other.meterType), meterSerialNo(other.meterSerialNo), captureDate(other.captureDate),
      captureLocation(other.captureLocation), captureOperator(other.captureOperator), notes(other.notes),
      pColCap(other.pColCap ? std::make_unique<CMYColourCapture>(*other.pColCap) : nullptr)
{}

} // namespace Lumadex

namespace Lumadex {

xtti::member_map const GDuires24Vector2D::member_list = XTTI_MEMBERS(
    GDuires24Vector2D, XTTI_BASE(qor::vector<GDuires24Vector1D>, 383, 408, L"qor::vector<GDuires24Vector1D>"));
xtti::member_map const UVVector2D::member_list =
    XTTI_MEMBERS(UVVector2D, XTTI_BASE(qor::vector<UVVector1D>, 387, 409, L"qor::vector<UVVector1D>"));
xtti::member_map const UVVector3D::member_list =
    XTTI_MEMBERS(UVVector3D, XTTI_BASE(qor::vector<UVVector2D>, 389, 410, L"qor::vector<UVVector2D>"));
// The number after each member is the code of its type as registered below: satLinearity uses 384,
// and reading uses 390.
xtti::member_map const CMYColourCaptureData::member_list =
    XTTI_MEMBERS(CMYColourCaptureData, XTTI_MEMBER(satLinearity, 384, 411), XTTI_MEMBER(fracLinearity, 384, 412),
                 XTTI_MEMBER(satPosition, 382, 413), XTTI_MEMBER(fracPosition, 384, 414),
                 XTTI_MEMBER(whitePoint, 374, 415), XTTI_MEMBER(reading, 390, 416));
xtti::member_map const ColourCapture::member_list = XTTI_MEMBERS(ColourCapture);
// The stage, the pending request and the running distances aren't listed, so they aren't part of
// what is stored.
xtti::member_map const CMYColourCapture::member_list = XTTI_MEMBERS(
    CMYColourCapture, XTTI_MEMBER(capData, 391, 417), XTTI_MEMBER(phase, 21, 418), XTTI_MEMBER(frac, 21, 419),
    XTTI_MEMBER(sat, 21, 420), XTTI_BASE(ColourCapture, 380, 421, L"ColourCapture"));
xtti::member_map const CMYColourCaptureFile::member_list = XTTI_MEMBERS(
    CMYColourCaptureFile, XTTI_MEMBER(fixtureType, 27, 1452), XTTI_MEMBER(fixtureSerialNo, 27, 1453),
    XTTI_MEMBER(meterType, 27, 1454), XTTI_MEMBER(meterSerialNo, 27, 1455), XTTI_MEMBER(captureDate, 27, 1456),
    XTTI_MEMBER(captureLocation, 27, 1457), XTTI_MEMBER(captureOperator, 27, 1458), XTTI_MEMBER(notes, 27, 1459),
    XTTI_MEMBER(pColCap, 846, 1460), XTTI_BASE(Comm::Object, 54, 1461, L"Comm::Object"));

} // namespace Lumadex

// Codes and names are shared by every stored show: never change them.
using Lumadex_GDuires24Vectors = qor::vector<Lumadex::GDuires24Vector1D>;
using Lumadex_UVVector1Ds = qor::vector<Lumadex::UVVector1D>;
using Lumadex_UVVector2Ds = qor::vector<Lumadex::UVVector2D>;
using Lumadex_CMYColourCapturePtr = std::unique_ptr<Lumadex::CMYColourCapture>;
XTTI_CLASS(Lumadex_ColourCapture, Lumadex::ColourCapture, 380, "ColourCapture", Lumadex::ColourCapture::member_list);
xtti::typedef_reg Lumadex_GDuires24Vector1D_reg(382, 233);
XTTI_VECTOR(Lumadex_GDuires24Vectors, Lumadex_GDuires24Vectors, 383, "qor::vector<GDuires24Vector1D>", 382)
XTTI_CLASS(Lumadex_GDuires24Vector2D, Lumadex::GDuires24Vector2D, 384, "GDuires24Vector2D",
           Lumadex::GDuires24Vector2D::member_list, lifecycle, container_api);
// The nested types build on one another by code: 385 is a vector of 374, 386 another name for 385,
// 387 a vector of 386, and so on up to 390, the type of reading.
XTTI_VECTOR(Lumadex_UVVector1D, Lumadex::UVVector1D, 385, "qor::vector<UV>", 374)
xtti::typedef_reg Lumadex_UVVector1D_reg(386, 385);
XTTI_VECTOR(Lumadex_UVVector1Ds, Lumadex_UVVector1Ds, 387, "qor::vector<UVVector1D>", 386)
XTTI_CLASS(Lumadex_UVVector2D, Lumadex::UVVector2D, 388, "UVVector2D", Lumadex::UVVector2D::member_list, lifecycle,
           container_api);
XTTI_VECTOR(Lumadex_UVVector2Ds, Lumadex_UVVector2Ds, 389, "qor::vector<UVVector2D>", 388)
XTTI_CLASS(Lumadex_UVVector3D, Lumadex::UVVector3D, 390, "UVVector3D", Lumadex::UVVector3D::member_list, lifecycle,
           container_api);
// Besides heap, this registration names stream and text_stream, matching the class's own save,
// load, save_text and load_text.
XTTI_CLASS(Lumadex_CMYColourCaptureData, Lumadex::CMYColourCaptureData, 391, "CMYColourCaptureData",
           Lumadex::CMYColourCaptureData::member_list, heap, stream, text_stream);
XTTI_CLASS(Lumadex_CMYColourCapture, Lumadex::CMYColourCapture, 392, "CMYColourCapture",
           Lumadex::CMYColourCapture::member_list, heap);
// Code 846 is the one that CMYColourCaptureFile's member list gives for pColCap.
XTTI_OWNED_PTR(Lumadex_CMYColourCapturePtr, Lumadex_CMYColourCapturePtr, 846, "qor::ptr<CMYColourCapture>");
XTTI_CLASS(Lumadex_CMYColourCaptureFile, Lumadex::CMYColourCaptureFile, 845, "CMYColourCaptureFile",
           Lumadex::CMYColourCaptureFile::member_list, heap);
