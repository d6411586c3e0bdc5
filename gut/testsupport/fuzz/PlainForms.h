#pragma once

// Header-only: a fuzz target over the plain binary forms of registered
// types, as peers send them. The first byte of an input picks the type from
// the target's list; for a target of several archive versions the second
// picks the version (0 for a stream whose version was never set); the rest
// is the form. Whatever reads whole must write back a form that reads whole
// as the same bytes again.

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
    // The version of a stream whose version was never set.
    static constexpr std::int32_t unversioned = -1;

    // Inputs of a versioned target carry the archive version in their second byte.
    enum class Versions {
        one,
        picked
    };

    explicit PlainForms(std::span<xtti::type_code const> codes, Versions versions = Versions::one)
        : m_codes(codes), m_versioned(versions == Versions::picked)
    {}

    // The value's form, as its type writes it on a stream of the version.
    static Bytes Written(xtti::type_reg const& reg, void const* value, std::int32_t version = unversioned)
    {
        ByteStream out;
        out.qor::ostream::m_version = version;
        reg.save(out, value, reg);
        return out.Bytes();
    }

    // The value read from the bytes; true when it read good and whole.
    static bool ReadWhole(xtti::type_reg const& reg, Bytes const& bytes, void* value,
                          std::int32_t version = unversioned)
    {
        ByteStream in(bytes);
        in.qor::istream::m_version = version;
        reg.load(in, value, reg);
        return in.igood() && in.ReadPosition() == bytes.size();
    }

    // For any bytes: a value that reads from them whole writes a form that
    // reads whole as the same value again, byte for byte.
    static void CheckRoundTrip(xtti::type_reg const& reg, Bytes const& bytes, std::int32_t version = unversioned)
    {
        void* value = reg.ctor(reg);
        void* again = reg.ctor(reg);
        if (ReadWhole(reg, bytes, value, version)) {
            Bytes const once = Written(reg, value, version);
            Check(ReadWhole(reg, once, again, version), "a value's own form does not read whole");
            Check(Written(reg, again, version) == once, "a value's own form does not read back as itself");
        }
        reg.dtor(value, reg);
        reg.dtor(again, reg);
    }

    void Test(std::uint8_t const* data, std::size_t size) const
    {
        std::size_t const head = m_versioned ? 2 : 1;
        if (size < head || data[0] >= m_codes.size())
            return;
        std::int32_t const version = m_versioned ? VersionOf(data[1]) : unversioned;
        CheckRoundTrip(xtti::TypeReg(m_codes[data[0]]), Bytes(data + head, data + size), version);
    }

    // The value's form behind the index of its type, which must be listed,
    // and for a versioned target the version byte (0 for none).
    void AddSeed(Seeds& seeds, std::string const& name, xtti::type_code code, void const* value,
                 std::uint8_t version = 0) const
    {
        std::uint8_t index = 0;
        while (m_codes[index] != code)
            ++index;
        Bytes bytes{index};
        if (m_versioned)
            bytes.push_back(version);
        Bytes const form = Written(xtti::TypeReg(code), value, VersionOf(version));
        bytes.insert(bytes.end(), form.begin(), form.end());
        seeds.Add(name, bytes);
    }
    template <class T>
    void AddSeed(Seeds& seeds, std::string const& name, T const& value, std::uint8_t version = 0) const
    {
        AddSeed(seeds, name, get_type_code(&value), &value, version);
    }

private:
    static std::int32_t VersionOf(std::uint8_t byte) { return byte == 0 ? unversioned : byte; }

    std::span<xtti::type_code const> m_codes;
    bool m_versioned;
};

} // namespace testsupport::fuzz
