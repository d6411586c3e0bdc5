#pragma once

#include "lightinglayer/lumadex/abstract/colourcapture.h"
#include "lightinglayer/lumadex/abstract/colourmatcher.h"
#include "system/qorlib/memory_stream.h"

#include <cmath>
#include <functional>
#include <vector>

namespace ColourTest {

using namespace Lumadex;

// A fixture whose filters move its colour linearly: each of c, m and y at
// full pushes u'v' 0.1 away from its white, 120 degrees apart, so that the
// hexagon of settings walks the white clockwise (the order the outer ring
// search expects).
struct LinearFixture {
    double whiteU = 0.21, whiteV = 0.48;
    double reach = 0.1;

    UV operator()(CMY const& cmy) const
    {
        double const pi = 3.14159265358979323846;
        auto along = [&](double degrees, int amount) {
            return std::pair{reach * amount / 16777215.0 * std::cos(degrees * pi / 180),
                             reach * amount / 16777215.0 * std::sin(degrees * pi / 180)};
        };
        auto const c = along(330, cmy.c), m = along(90, cmy.m), y = along(210, cmy.y);
        return {static_cast<int>((whiteU + c.first + m.first + y.first) * 16777216.0),
                static_cast<int>((whiteV + c.second + m.second + y.second) * 16777216.0)};
    }
};

// Runs the whole measuring procedure against a fixture; the number of
// requests answered.
inline int Measure(CMYColourCapture& capture, std::function<UV(CMY const&)> const& fixture)
{
    CMY cmy;
    qor::string<char> text;
    int percent = 0, requests = 0;
    while (requests < 1000 && capture.GetNextCMY(cmy, text, percent)) {
        capture.SetResult(fixture(cmy));
        ++requests;
    }
    return requests;
}

// A matcher calibrated on the linear fixture.
inline CMYColourMatcher CalibratedMatcher(LinearFixture const& fixture = {})
{
    CMYColourCapture capture;
    Measure(capture, fixture);
    CMYColourMatcher matcher;
    matcher.Init(capture);
    return matcher;
}

// A block of memory behind a stream of a given archive version.
class MemoryStream {
public:
    explicit MemoryStream(std::int32_t version = -1) : m_stream(m_buffer)
    {
        m_stream.exceptions(0);
        m_stream.qor::ostream::m_version = version;
        m_stream.qor::istream::m_version = version;
    }
    ~MemoryStream() { delete[] m_buffer.m_data; }
    MemoryStream(MemoryStream const&) = delete;
    MemoryStream& operator=(MemoryStream const&) = delete;

    qor::memory_stream& stream() { return m_stream; }
    std::uint32_t size() const { return m_buffer.m_size; }
    std::vector<std::uint8_t> bytes() const { return {m_buffer.m_data, m_buffer.m_data + m_buffer.m_size}; }
    void rewind() { m_buffer.m_pos = 0; }
    // Drops the last bytes written.
    void truncate(std::uint32_t bytes) { m_buffer.m_size -= bytes; }

private:
    qor::memory_buffer m_buffer;
    qor::memory_stream m_stream;
};

} // namespace ColourTest
