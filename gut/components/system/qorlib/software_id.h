#pragma once

#include <cstdint>

class QString;

namespace qor {
template <typename C>
class text_base;
class istream;
class ostream;
} // namespace qor

// The version of a software build. Equality and order ignore the beta mark,
// so a beta and its release of the same build are the same version.
struct software_id {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    uint16_t build = 0;
    uint8_t beta = 0; // non-zero for a beta build

    constexpr software_id() noexcept = default;
    constexpr software_id(uint8_t major_, uint8_t minor_, uint8_t patch_, uint16_t build_, bool beta_ = false) noexcept
        : major(major_), minor(minor_), patch(patch_), build(build_), beta(beta_ ? 1 : 0)
    {}

    constexpr bool IsValid() const noexcept { return major != 0 || minor != 0 || patch != 0 || build != 0; }

    constexpr bool operator==(software_id const& o) const noexcept
    {
        return major == o.major && minor == o.minor && patch == o.patch && build == o.build;
    }
    constexpr bool operator<(software_id const& o) const noexcept
    {
        if (major != o.major)
            return major < o.major;
        if (minor != o.minor)
            return minor < o.minor;
        if (patch != o.patch)
            return patch < o.patch;
        return build < o.build;
    }

    // "v%1.%2.%3 (b %4)", without the beta mark.
    QString toString() const;
    // Reads the form of toString; on any mismatch returns false and leaves the value alone.
    bool fromString(QString const& text);
};

// The version of this build, which every program of the suite reports as its
// own; shown in error reports even before an application object exists.
inline constexpr software_id gut_software_version{3, 7, 1, 1546};

// Binary form, 6 bytes: major, minor, patch, build (16-bit big-endian), beta.
qor::ostream& operator<<(qor::ostream& s, software_id const& v);
qor::istream& operator>>(qor::istream& s, software_id& v);

// Text form "v3.7.0 (b 345)", or "v3.7.0 beta (b 345)" for a beta build.
qor::text_base<char>& operator<<(qor::text_base<char>& t, software_id const& v);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, software_id const& v);
qor::text_base<char>& operator>>(qor::text_base<char>& t, software_id& v);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, software_id& v);
