#pragma once

// Header-only: for the fuzz targets of registered types' plain stored forms,
// which link libsystem's type registry.

#include "system/xtti/xtti.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <cstdint>
#include <vector>

namespace testsupport::fuzz {

// The plain form of a registered value, as its type writes it on a stream of
// the archive version (none: -1).
inline std::vector<std::uint8_t> PlainForm(xtti::type_reg const& reg, void const* value, std::int32_t version = -1)
{
    ByteStream out;
    out.qor::ostream::m_version = version;
    reg.save(out, value, reg);
    return out.Bytes();
}

// The value read from the bytes; true when it read good and whole.
inline bool ReadsWhole(xtti::type_reg const& reg, std::vector<std::uint8_t> const& bytes, void* value,
                       std::int32_t version = -1)
{
    ByteStream in(bytes);
    in.qor::istream::m_version = version;
    reg.load(in, value, reg);
    return in.igood() && in.ReadPosition() == bytes.size();
}

// For any bytes: a value that reads from them whole writes a form that reads
// whole as the same value again, byte for byte.
inline void CheckPlainRoundTrip(xtti::type_reg const& reg, std::vector<std::uint8_t> const& bytes,
                                std::int32_t version = -1)
{
    void* value = reg.ctor(reg);
    void* again = reg.ctor(reg);
    if (ReadsWhole(reg, bytes, value, version)) {
        std::vector<std::uint8_t> const once = PlainForm(reg, value, version);
        Check(ReadsWhole(reg, once, again, version), "a value's own form does not read whole");
        Check(PlainForm(reg, again, version) == once, "a value's own form does not read back as itself");
    }
    reg.dtor(value, reg);
    reg.dtor(again, reg);
}

} // namespace testsupport::fuzz
