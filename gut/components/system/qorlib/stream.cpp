#include "system/qorlib/stream.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "system/qorlib/byte_order.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

namespace qor {

namespace {

// Strings move through a fixed buffer, so long strings cost no allocation.
constexpr unsigned chunk_units = 256;

void PutUnits(ostream& out, wchar_t const* text, unsigned count)
{
    unsigned char bytes[2 * chunk_units];
    for (unsigned done = 0; done < count;) {
        unsigned n = std::min(count - done, chunk_units);
        for (unsigned i = 0; i < n; ++i)
            put_be16(bytes, 2 * i, static_cast<uint16_t>(text[done + i]));
        out.put_bytes(bytes, 2 * n);
        done += n;
    }
}

// Reads count 16-bit units into dst, zero-extended; false when the stream failed.
bool GetUnits(istream& in, wchar_t* dst, unsigned count)
{
    unsigned char bytes[2 * chunk_units];
    for (unsigned done = 0; done < count;) {
        unsigned n = std::min(count - done, chunk_units);
        in.get_bytes(bytes, 2 * n);
        if (!in.igood())
            return false;
        for (unsigned i = 0; i < n; ++i)
            dst[done + i] = static_cast<wchar_t>(get_be16(bytes, 2 * i));
        done += n;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Context slots

void const* StreamContextStore::SetContext(unsigned i, void const* p)
{
    Trap(m_contexts[ i ]);
    m_contexts[i] = p;
    ForgetMemos();
    return p;
}

// ---------------------------------------------------------------------------
// ostream

void ostream::setofail(wchar_t const*) {}
bool ostream::replace(unsigned, void const*, unsigned)
{
    return false;
}
bool ostream::oresize(unsigned, int)
{
    return false;
}
void ostream::oflush() {}
bool ostream::ocommit()
{
    return true;
}
int32_t ostream::save_skip()
{
    return 0;
}

void ostream::write_skip(long pos)
{
    Trap(pos != 0);
}

void ostream::BeginMessage() {}
void ostream::EndMessage() {}

void ostream::put_uint_slow(uint64_t v, unsigned bytes)
{
    unsigned char out[8];
    store_big_endian(out, v, bytes);
    write(out, bytes);
}

ostream& ostream::operator<<(char const* s)
{
    return ostringout(s, s ? static_cast<unsigned>(std::strlen(s)) : 0);
}

ostream& ostream::operator<<(wchar_t const* s)
{
    return ostringout(s, s ? static_cast<unsigned>(std::wcslen(s)) : 0);
}

ostream& ostream::ostringout(char const* text, unsigned count)
{
    if (!text)
        count = 0;
    put_uint(count, 4);
    if (count)
        put_bytes(text, count);
    return *this;
}

ostream& ostream::ostringout(wchar_t const* text, unsigned count)
{
    if (!text)
        count = 0;
    put_uint(count, 4);
    PutUnits(*this, text, count);
    return *this;
}

// ---------------------------------------------------------------------------
// istream

bool istream::ifetch(unsigned)
{
    return true;
}
bool istream::irewind()
{
    return false;
}
bool istream::iforward(unsigned)
{
    return false;
}
int32_t istream::load_skip()
{
    return 0;
}

void istream::skip(long length)
{
    long delta = length;
    Trap(delta != 0);
}

uint64_t istream::get_uint_slow(unsigned bytes)
{
    // A read that fails gives 0, never part of a number. A stream that had
    // already failed (a tag mismatch reported just before) still hands over
    // the value it reads.
    unsigned char in[8] = {};
    bool was_good = igood();
    read(in, bytes);
    if (was_good && !igood())
        return 0;
    return load_big_endian(in, bytes);
}

bool istream::check_count(uint64_t count, unsigned unit, int64_t left)
{
    uint64_t bytes = count * unit;
    if (bytes <= max_stream_payload && (left < 0 || bytes <= static_cast<uint64_t>(left)))
        return true;
    setifail(L"count read from the stream exceeds the data");
    return false;
}

bool istream::check_bytes(uint64_t count)
{
    int64_t const left = isize();
    if (left < 0)
        return check_count(count, 1, left);
    if (count <= static_cast<uint64_t>(left))
        return true;
    setifail(L"count read from the stream exceeds the data");
    return false;
}

void istream::report_mismatch(wchar_t const* layout, unsigned expected, unsigned got)
{
    gtext message(layout);
    message % expected % got;
    setifail(message.c_str());
}

void istream::check_tag(file_tag tag, unsigned value)
{
    load_tag(tag);
    unsigned got = static_cast<unsigned>(get_uint(2));
    if (got != value)
        report_mismatch(L"expected tagged value %1, got %2", value, got);
}

istream& istream::operator>>(qor::string<char>& s)
{
    s.clear();
    uint32_t count = static_cast<uint32_t>(get_uint(4));
    if (!igood() || count == 0 || !check_count(count, 1))
        return *this;
    s.resize(count);
    get_bytes(s.data(), count);
    if (!igood())
        s.clear();
    return *this;
}

istream& istream::operator>>(qor::string<wchar_t>& s)
{
    s.clear();
    uint32_t count = static_cast<uint32_t>(get_uint(4));
    if (!igood() || count == 0 || !check_count(count, 2))
        return *this;
    s.resize(count);
    if (!GetUnits(*this, s.data(), count))
        s.clear();
    return *this;
}

void istream::istringin(char*& text, unsigned& count)
{
    uint32_t n = static_cast<uint32_t>(get_uint(4));
    if (!igood() || (n != 0 && !check_count(n, 1)))
        return;
    if (n == 0) {
        text = nullptr;
        count = 0;
        return;
    }
    char* block = new char[n + 1];
    get_bytes(block, n);
    if (!igood()) {
        delete[] block;
        return;
    }
    block[n] = 0;
    text = block;
    count = n;
}

void istream::istringin(wchar_t*& text, unsigned& count)
{
    uint32_t n = static_cast<uint32_t>(get_uint(4));
    if (!igood() || (n != 0 && !check_count(n, 2)))
        return;
    if (n == 0) {
        text = nullptr;
        count = 0;
        return;
    }
    wchar_t* block = new wchar_t[n + 1];
    if (!GetUnits(*this, block, n)) {
        delete[] block;
        return;
    }
    block[n] = 0;
    text = block;
    count = n;
}

istream& istream::operator>>(char*& text)
{
    unsigned count = 0;
    istringin(text, count);
    return *this;
}

istream& istream::operator>>(wchar_t*& text)
{
    unsigned count = 0;
    istringin(text, count);
    return *this;
}

// ---------------------------------------------------------------------------
// iostream

void iostream::ioflush()
{
    iflush();
    oflush();
}

} // namespace qor
