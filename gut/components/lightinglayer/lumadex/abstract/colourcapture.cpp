#include "lightinglayer/lumadex/abstract/colourcapture.h"

#include "system/qorlib/fixed.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "system/xtti/glue.h"

#include <string>
#include <type_traits>

namespace Lumadex {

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
    wchar_t const* wide = _string_table && id < _string_table_size ? _string_table[id] : nullptr;
    text = wide ? wide : L"";
}

// The position (res24) at which a cumulative walk of N equal steps reaches
// `target`; entry j of the walk is the distance up to step j + 1.
template <std::size_t N>
bool PositionOf(unsigned target, std::array<unsigned, N> const& walk, unsigned& position)
{
    unsigned prev = 0;
    for (unsigned j = 0; j < N; ++j) {
        unsigned const at = walk[j];
        if (target <= at) {
            unsigned const q = at == prev ? 0 : UDivUIRes24(target - prev, at - prev);
            position = ((j << 24) + q) / N;
            return true;
        }
        prev = at;
    }
    return false;
}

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
    std::uint32_t const word =
        std::uint32_t{in[0]} << 24 | std::uint32_t{in[1]} << 16 | std::uint32_t{in[2]} << 8 | in[3];
    in += 4;
    return word;
}

// Every stored word of the data, in stored order.
template <class Record, class F>
void ForEachWord(Record& data, F&& f)
{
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

constexpr std::uint32_t FirstPackedVersion = 5;

bool Packed(std::int32_t version)
{
    return version < 0 || static_cast<std::uint32_t>(version) >= FirstPackedVersion;
}

} // namespace

void CMYColourCaptureData::SetVectorSizes()
{
    satLinearity = {};
    fracLinearity = {};
    satPosition = {};
    fracPosition = {};
    whitePoint = {};
    reading = {};
}

void CMYColourCaptureData::Encode(std::span<std::uint8_t, StoredSize> out) const
{
    std::uint8_t* at = out.data();
    ForEachWord(*this, [&at](auto const& word) { PutWord(at, static_cast<std::uint32_t>(word)); });
}

void CMYColourCaptureData::Decode(std::span<std::uint8_t const, StoredSize> in)
{
    std::uint8_t const* at = in.data();
    ForEachWord(*this, [&at](auto& word) { word = static_cast<std::remove_reference_t<decltype(word)>>(GetWord(at)); });
}

void CMYColourCaptureData::save(qor::ostream& stream) const
{
    if (!Packed(stream.m_version)) {
        stream.setofail(L"colour capture data: archive version before 5 is not written");
        return;
    }
    std::array<std::uint8_t, StoredSize> block;
    Encode(block);
    stream.write(block.data(), StoredSize);
}

void CMYColourCaptureData::load(qor::istream& stream)
{
    if (!Packed(stream.m_version)) {
        stream.setifail(L"colour capture data: archive version before 5 is not read");
        return;
    }
    std::array<std::uint8_t, StoredSize> block;
    stream.read(block.data(), StoredSize);
    if (stream.igood())
        Decode(block);
}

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
    m_state = WhiteNext;
    m_awaiting = false;
    return *this;
}

void CMYColourCapture::Reset()
{
    for (auto& side : capData.fracLinearity)
        side.fill(1);
    for (auto& side : capData.fracPosition)
        side.fill(1);
    m_state = WhiteNext;
    m_awaiting = false;
    m_count = 0;
}

void CMYColourCapture::AxisRequest(CMY& cmy, qor::string<char>& text) const
{
    static char const* const names[] = {"magenta", "blue", "cyan", "green", "yellow", "red"};
    int const k = static_cast<int>(UMulUIRes24(Res24Full, UDivUIRes24(static_cast<unsigned>(frac), 10)));
    // The axes in side-table order: the single filters and their pairs.
    CMY const axes[] = {{0, k, 0}, {k, k, 0}, {k, 0, 0}, {k, 0, k}, {0, 0, k}, {0, k, k}};
    cmy = axes[phase];
    text = std::string("Measuring ") + names[phase] + " linearity";
}

bool CMYColourCapture::GetNextCMY(CMY& cmy, qor::string<char>& text, int& percent)
{
    if (m_state == Complete)
        return false;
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
                frac = -1;
                m_state = SideLinearity;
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
                ComputeFracPosition();
            }
        }
        if (m_state == SideLinearity) {
            unsigned const f = UDivUIRes24(static_cast<unsigned>(frac), 8);
            cmy = Scaled(HexagonSideCMY(phase, f), capData.satPosition[4]);
            LanguageText(text, 815 + static_cast<unsigned>(phase));
            return true;
        }
    }
    if (++frac > 7) {
        frac = 0;
        if (++phase > 5) {
            phase = 0;
            if (++sat > 9) {
                m_state = Complete;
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
    if (!m_awaiting)
        return;
    m_awaiting = false;
    switch (m_state) {
    case WhiteMeasured:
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
    if (frac > 0) {
        capData.fracLinearity[phase][frac - 1] = m_distSoFar;
        // The last side closes the loop back to the start of side 0.
        if (phase == 5 && frac == 7)
            capData.fracLinearity[5][7] = UVdist(m_thisUV, m_firstUV) + m_distSoFar;
    } else {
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
    std::array<unsigned, CaptureShape::AxisSteps> sums{};
    for (auto const& axis : capData.satLinearity)
        for (int j = 0; j < CaptureShape::AxisSteps; ++j)
            sums[j] += axis[j];
    for (unsigned i = 1; i <= 10; ++i)
        PositionOf(UMulUIRes24(UDivUIRes24(i, 10), sums[9]), sums, capData.satPosition[i - 1]);
}

void CMYColourCapture::ComputeFracPosition()
{
    for (int s = 0; s < CaptureShape::Sides; ++s) {
        auto& position = capData.fracPosition[s];
        position[0] = 0;
        for (unsigned f = 1; f < CaptureShape::Steps; ++f)
            PositionOf(UMulUIRes24(UDivUIRes24(f, 8), capData.fracLinearity[s][7]), capData.fracLinearity[s],
                       position[f]);
    }
}

CMYColourCaptureFile::CMYColourCaptureFile(CMYColourCaptureFile const& other)
    : Comm::Object(), fixtureType(other.fixtureType), fixtureSerialNo(other.fixtureSerialNo),
      meterType(other.meterType), meterSerialNo(other.meterSerialNo), captureDate(other.captureDate),
      captureLocation(other.captureLocation), captureOperator(other.captureOperator), notes(other.notes),
      pColCap(other.pColCap ? std::make_unique<CMYColourCapture>(*other.pColCap) : nullptr)
{}

} // namespace Lumadex

// Code and name are shared by every stored show: never change them. The
// binary form only; the generic class form of older archives is not read.
XTTI_VALUE(Lumadex_CMYColourCaptureData, Lumadex::CMYColourCaptureData, 391, "CMYColourCaptureData", heap, stream);
