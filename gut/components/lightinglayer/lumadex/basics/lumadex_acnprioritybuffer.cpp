/*
 * Keeps 512 channel priorities and brings values above 200 back into range whenever they are
 * copied: the copy constructor, assignment and CopyTo all pass through ClampPriorities. The binary
 * form, the text form and compare work on the stored bytes as they are. So a buffer loaded with a
 * 250 saves it again as 250, while a copy of that buffer holds 100 there and compares as
 * different.
 */
#include "lightinglayer/lumadex/basics/lumadex_acnprioritybuffer.h"

#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cstring>

namespace Lumadex {

namespace {

char const* const acnBufferElement = "Basics_AcnPriorityBuffer";

unsigned char ClampedPriority(unsigned char p)
{
    // The top value is still valid: 200 stays 200, but 201 becomes 100, the default and not the
    // nearest value in range.
    return p > AcnPriorityBuffer::MaxPriority ? AcnPriorityBuffer::DefaultPriority : p;
}

// Blocks of a fixed size on buffers that do not overlap, which the compiler
// turns into vector code: CopyTo runs for every universe of every frame.
constexpr unsigned int clampBlock = 16;

void ClampBlock(unsigned char* __restrict destination, unsigned char const* __restrict source)
{
    for (unsigned int i = 0; i < clampBlock; ++i)
        destination[i] = ClampedPriority(source[i]);
}

void ClampPriorities(unsigned char* destination, unsigned char const* source, unsigned int count)
{
    // Whole blocks go first and the rest one by one. For a count of 40, two blocks cover 0 to 31
    // and the second loop takes 32 to 39, so nothing past count is read or written.
    unsigned int i = 0;
    for (; i + clampBlock <= count; i += clampBlock)
        ClampBlock(destination + i, source + i);
    for (; i < count; ++i)
        destination[i] = ClampedPriority(source[i]);
}

} // namespace

AcnPriorityBuffer::AcnPriorityBuffer()
{
    m_priorities.fill(DefaultPriority);
}

AcnPriorityBuffer::AcnPriorityBuffer(AcnPriorityBuffer const& other)
{
    // The array has no values before this call, which fills all 512.
    CopyClamped(other);
}

AcnPriorityBuffer& AcnPriorityBuffer::operator=(AcnPriorityBuffer const& other)
{
    CopyClamped(other);
    return *this;
}

void AcnPriorityBuffer::CopyClamped(AcnPriorityBuffer const& other)
{
    ClampPriorities(m_priorities.data(), other.m_priorities.data(), Length);
}

void AcnPriorityBuffer::CopyTo(unsigned char* destination, unsigned int length) const
{
    // For a length above 512 the rest of the destination is left untouched.
    ClampPriorities(destination, m_priorities.data(), std::min(length, Length));
}

int AcnPriorityBuffer::compare(AcnPriorityBuffer const& other) const
{
    // memcmp promises only the sign of its result, so it is brought down to -1, 0 or 1.
    int const order = std::memcmp(m_priorities.data(), other.m_priorities.data(), Length);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

void AcnPriorityBuffer::save(qor::ostream& s) const
{
    s.write(m_priorities.data(), Length);
}

void AcnPriorityBuffer::load(qor::istream& s)
{
    // Read into a local array first, so that a stream failing halfway leaves the old priorities
    // whole.
    std::array<unsigned char, Length> read;
    s.read(read.data(), Length);
    if (s.igood())
        m_priorities = read;
}

void AcnPriorityBuffer::save_text(qor::file_ostream& s) const
{
    qor::text_base<wchar_t> text(2 * Length, 0);
    text << *this;
    s.save_element_start(acnBufferElement, get_type_code(this));
    s.save_attribute(L"buffer", text.c_str());
    s.save_attribute_end();
    s.save_element_end(acnBufferElement);
}

void AcnPriorityBuffer::load_text(qor::file_istream& s)
{
    s.load_element_start(acnBufferElement, 1279);
    qor::text_base<wchar_t> text(s.load_attribute(L"buffer").c_str());
    // The text is parsed only while the stream is good, so an earlier failure keeps its own
    // message.
    if (s.igood() && !FromText(text))
        s.setifail(L"an sACN priority buffer needs 1024 hexadecimal digits");
    s.load_attribute_end();
    s.load_element_end(acnBufferElement);
}

bool AcnPriorityBuffer::FromText(qor::text_base<wchar_t>& text)
{
    // Checked before the first write, since the loop overwrites the priorities in place.
    if (text.length() < 2 * Length)
        return false;
    for (unsigned char& p : m_priorities) {
        unsigned v = 0;
        text.extract_hex(v, 2);
        p = static_cast<unsigned char>(v);
    }
    return true;
}

qor::ostream& operator<<(qor::ostream& s, AcnPriorityBuffer const& buffer)
{
    buffer.save(s);
    return s;
}

qor::istream& operator>>(qor::istream& s, AcnPriorityBuffer& buffer)
{
    buffer.load(s);
    return s;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, AcnPriorityBuffer const& buffer)
{
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    // The high digit comes first: 100 is written as 64 and 200 as c8.
    for (unsigned int i = 0; i < AcnPriorityBuffer::Length; ++i)
        text << digits[buffer[i] >> 4] << digits[buffer[i] & 0xF];
    return text;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, AcnPriorityBuffer& buffer)
{
    buffer.FromText(text);
    return text;
}

} // namespace Lumadex

// The code 1279 is repeated in GetTypeCode_private and load_text, and the three have to agree.
XTTI_VALUE(Lumadex_AcnPriorityBuffer, Lumadex::AcnPriorityBuffer, 1279, "Lumadex::AcnPriorityBuffer", lifecycle, stream,
           text_stream, text, compare);
