#pragma once

// The binary forms that every pack shares: plain, a count and the elements;
// tagged, each element behind its type tag and the list closed. A load that
// fails leaves the pack as it was, so that no partial list is taken for the
// whole.

#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"

#include <cstdint>

namespace Lumadex::PackForms {

// Reads one element into the builder's end with `read` and commits it;
// false, the stream failed, once the builder lost its buffer. An element
// that its reader refuses with the runtime exception is left out: the next
// one takes its place.
template <class E, class Stream, class Read>
bool ReadInto(Stream& s, PackBuilder<E>& builder, wchar_t const* outOfSpace, Read read)
{
    E* const end = builder.End();
    if (!end) {
        s.setifail(outOfSpace);
        return false;
    }
    try {
        read(*end);
    } catch (qor::runtime const&) {
        return s.igood();
    }
    if (!s.igood())
        return false;
    builder.Commit();
    return true;
}

template <class E>
void Save(qor::ostream& s, UnionablePack<E> const& pack)
{
    if (!s.m_tagged)
        s << static_cast<unsigned int>(pack.size());
    for (E const& element : pack) {
        if (s.m_tagged)
            s.save_tag(qor::tag_type, E::TypeCode);
        element.save(s);
    }
    if (s.m_tagged)
        s.save_tag(qor::tag_delimit);
}

// A plain count is checked against what is left, at `leastStored` bytes an
// element, and against `mostElements`, before anything is read into the
// builder.
template <class E>
void Load(qor::istream& s, UnionablePack<E>& pack, unsigned int leastStored, std::uint64_t mostElements)
{
    wchar_t const* const outOfSpace = L"Out of space for loading Pack";
    auto const read = [&s](E& element) { element.load(s); };
    PackBuilder<E> builder;
    if (s.m_tagged) {
        unsigned int code = 0;
        while (s.load_tag_delimit(qor::tag_type, code)) {
            if (code != E::TypeCode) {
                s.setifail((qor::text_base<wchar_t>(L"Expecting type %1 (%2), got type code %3") %
                            xtti::TypeReg(E::TypeCode).name % E::TypeCode % code)
                               .c_str());
                return;
            }
            if (!ReadInto(s, builder, outOfSpace, read))
                return;
        }
    } else {
        unsigned int count = 0;
        s >> count;
        if (!s.igood())
            return;
        if (count > mostElements) {
            s.setifail(L"pack count beyond its limit");
            return;
        }
        if (!s.check_count(count, leastStored))
            return;
        for (unsigned int i = 0; i < count; ++i)
            if (!ReadInto(s, builder, outOfSpace, read))
                return;
    }
    if (s.igood())
        builder.Finish(pack);
}

} // namespace Lumadex::PackForms
