#pragma once

#include "system/qorlib/globals.h"
#include "system/xtti/glue.h"

#include <array>
#include <cstdint>

namespace qor {
template <class T>
class text_base;
class istream;
class ostream;
class file_istream;
class file_ostream;
} // namespace qor

namespace Lumadex {

// One sACN priority per channel of a DMX universe, channel 1 at index 0.
class AcnPriorityBuffer {
public:
    static constexpr unsigned int Length = 512;
    static constexpr unsigned char DefaultPriority = 100;
    // The top of the sACN priority range.
    static constexpr unsigned char MaxPriority = 200;

    AcnPriorityBuffer();
    // Copies keep the values within the sACN range: any above it becomes
    // the default. Reading stores the values as read.
    AcnPriorityBuffer(AcnPriorityBuffer const& other);
    AcnPriorityBuffer& operator=(AcnPriorityBuffer const& other);
    virtual ~AcnPriorityBuffer() = default;

    unsigned char& operator[](unsigned int index)
    {
        Trap(index >= Length);
        return m_priorities[index];
    }
    unsigned char operator[](unsigned int index) const
    {
        Trap(index >= Length);
        return m_priorities[index];
    }

    // The first min(length, 512) priorities, within the sACN range as
    // copies are: an outgoing frame never carries a value peers refuse.
    void CopyTo(unsigned char* destination, unsigned int length) const;

    // The first differing channel decides, compared unsigned.
    int compare(AcnPriorityBuffer const& other) const;
    bool operator==(AcnPriorityBuffer const& other) const { return compare(other) == 0; }
    bool operator!=(AcnPriorityBuffer const& other) const { return compare(other) != 0; }
    bool operator<(AcnPriorityBuffer const& other) const { return compare(other) < 0; }
    bool operator<=(AcnPriorityBuffer const& other) const { return compare(other) <= 0; }
    bool operator>(AcnPriorityBuffer const& other) const { return compare(other) > 0; }
    bool operator>=(AcnPriorityBuffer const& other) const { return compare(other) >= 0; }

    // The 512 bytes as they are; a short stream fails and changes nothing.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    // The element "Basics_AcnPriorityBuffer" with the hexadecimal text in
    // its attribute "buffer".
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    // Reads 1024 hexadecimal digits; false, changing nothing, when fewer remain.
    bool FromText(qor::text_base<wchar_t>& text);

    virtual unsigned GetTypeCode_private() const { return 1279; }

private:
    void CopyClamped(AcnPriorityBuffer const& other);

    std::array<unsigned char, Length> m_priorities;
};

qor::ostream& operator<<(qor::ostream& s, AcnPriorityBuffer const& buffer);
qor::istream& operator>>(qor::istream& s, AcnPriorityBuffer& buffer);
// Two lower-case hexadecimal digits per channel, no separators.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, AcnPriorityBuffer const& buffer);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, AcnPriorityBuffer& buffer);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::AcnPriorityBuffer);
