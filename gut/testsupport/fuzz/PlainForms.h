#pragma once

// Header-only: a fuzz target over the plain binary forms of registered
// types, as peers send them. The first byte of an input picks the type from
// the target's list, the rest is its form; whatever reads as good must
// write back in a form that reads whole as the same bytes again.

#include "system/xtti/xtti.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace testsupport::fuzz {

class PlainForms {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit PlainForms(std::span<xtti::type_code const> codes) : m_codes(codes) {}

    static Bytes Written(xtti::type_reg const& reg, void const* value)
    {
        ByteStream out;
        reg.save(out, value, reg);
        return out.Bytes();
    }

    // The value read whole, or nothing.
    static bool ReadWhole(xtti::type_reg const& reg, Bytes const& bytes, void* value)
    {
        ByteStream in(bytes);
        reg.load(in, value, reg);
        return in.igood() && in.ReadPosition() == bytes.size();
    }

    void Test(std::uint8_t const* data, std::size_t size) const
    {
        if (size == 0 || data[0] >= m_codes.size())
            return;
        xtti::type_reg const& reg = xtti::TypeReg(m_codes[data[0]]);
        void* value = reg.ctor(reg);
        void* again = reg.ctor(reg);
        if (ReadWhole(reg, Bytes(data + 1, data + size), value)) {
            Bytes const once = Written(reg, value);
            Check(ReadWhole(reg, once, again), "a value's own form does not read whole");
            Check(Written(reg, again) == once, "a value's own form does not read back as itself");
        }
        reg.dtor(value, reg);
        reg.dtor(again, reg);
    }

    // The value's form behind the index of its type, which must be listed.
    void AddSeed(Seeds& seeds, std::string const& name, xtti::type_code code, void const* value) const
    {
        std::uint8_t index = 0;
        while (m_codes[index] != code)
            ++index;
        Bytes bytes{index};
        Bytes const form = Written(xtti::TypeReg(code), value);
        bytes.insert(bytes.end(), form.begin(), form.end());
        seeds.Add(name, bytes);
    }
    template <class T>
    void AddSeed(Seeds& seeds, std::string const& name, T const& value) const
    {
        AddSeed(seeds, name, get_type_code(&value), &value);
    }

private:
    std::span<xtti::type_code const> m_codes;
};

} // namespace testsupport::fuzz
