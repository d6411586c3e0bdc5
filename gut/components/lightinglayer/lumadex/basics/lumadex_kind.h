#pragma once

#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

namespace qor {
template <class T>
class text_base;
class file_istream;
class file_ostream;
} // namespace qor

namespace Lumadex {

// The mask of parameter kinds by which the show groups functions, timing and
// programming: bit i is the kind with letter i of "IPCBETL".
class Kind {
public:
    enum Value : unsigned int {
        Intensity = 0x01,
        Position = 0x02,
        Colour = 0x04,
        Beam = 0x08,
        Effects = 0x10,
        Time = 0x20,
        Control = 0x40,
    };
    // Every kind and bit 7: the mask of a kind the registry makes.
    static constexpr unsigned int Default = 0xFF;
    // The highest bit index a single kind may be turned into.
    static constexpr unsigned int MAX_LOG2 = 7;

    static xtti::member_map const member_list;

    Kind() = default;
    explicit Kind(unsigned int mask) : data(mask) {}

    // '?' past the seven kinds.
    static wchar_t Label(unsigned int index);
    // "(Invalid)" past the seven kinds.
    static qor::string<wchar_t> const& Name(unsigned int index);

    // The letters of the set kinds, a dot for each absent one of I, P, C
    // and B, and for absent later ones only below a set bit.
    qor::string<wchar_t> toString() const;
    // The mask of the letters in the text; dots and other characters ignored.
    Kind& operator=(qor::string<wchar_t> const& letters);

    bool operator==(Kind const& other) const { return data == other.data; }

    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    unsigned GetTypeCode_private() const { return 189; }

    unsigned int data = Default;
};

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Kind const& kind);
qor::text_base<char>& operator<<(qor::text_base<char>& text, Kind const& kind);
// Reads one line of letters after leading white space and consumes it with
// its line feed.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Kind& kind);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Kind);
