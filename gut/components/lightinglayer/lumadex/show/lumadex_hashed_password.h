#pragma once

#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <atomic>

namespace Lumadex {

// The stored form of a password, kept as a wide string. A value made here
// is a salted PBKDF2-HMAC-SHA-256 digest behind a U+0001 marker:
// "\u0001pbkdf2-sha256$<count>$<salt>$<digest>", salt (16 bytes) and digest
// (32 bytes) in lower-case hex. Any other value, one that does not parse in
// full included, is a legacy value from an earlier show: the password's
// characters in reverse order.
class HashedPassword : public qor::gstring {
public:
    static constexpr xtti::type_code TypeCode = 168;
    static constexpr unsigned int DefaultIterations = 600000;
    static constexpr unsigned int SaltBytes = 16;
    static constexpr unsigned int DigestBytes = 32;
    // A stored count above this is no value of ours: a hostile file must not
    // make a login hash for minutes.
    static constexpr unsigned int MaxIterations = 10000000;

    HashedPassword() = default;
    explicit HashedPassword(qor::gstring const& stored) : qor::gstring(stored) {}

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    // Replaces the value by a new digest of the password, with a fresh salt
    // and the current work factor; the old value is wiped first. A failed
    // random or digest call throws qor::runtime and leaves the value as it was.
    void DoHash(qor::gstring const& password);
    // Recomputes the digest with the stored count and salt and compares in
    // constant time; a legacy value matches only the password it reverses.
    bool Matches(qor::gstring const& password) const;
    // Whether the value is not one that DoHash makes, so that the login can
    // replace it and the user screens can tell.
    bool IsLegacy() const;

    // The work factor of values made from now on, at least 1; tests lower it.
    static void SetIterations(unsigned int count);
    static unsigned int GetIterations();

    static xtti::member_map const member_list;

private:
    static std::atomic<unsigned int> s_iterations;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::HashedPassword);
