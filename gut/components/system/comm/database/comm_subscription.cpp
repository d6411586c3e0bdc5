/*
 * Writes a set of array ids as words closed by an end word, reads it back through ReadIds, and
 * prints it for logs in either character width.
 */
#include "system/comm/database/comm_subscription.h"

#include "system/comm/object/comm_word.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <cstdint>

namespace Comm {

namespace {

// This value cannot be used as an id: a set of 7 and 0xFFFFFFFF would read back as 7 alone, with
// one end word left in the stream.
constexpr std::uint32_t EndOfSet = 0xFFFFFFFF;

template <class C>
qor::text_base<C>& WriteIds(qor::text_base<C>& text, std::set<unsigned int> const& ids)
{
    bool first = true;
    for (unsigned int id : ids) {
        if (!first)
            text << C(' ');
        first = false;
        text << id;
    }
    return text;
}

} // namespace

qor::ostream& operator<<(qor::ostream& stream, std::set<unsigned int> const& ids)
{
    for (unsigned int id : ids)
        WriteWord(stream, id);
    WriteWord(stream, EndOfSet);
    return stream;
}

qor::istream& operator>>(qor::istream& stream, std::set<unsigned int>& ids)
{
    ReadIds(stream, [&](std::uint32_t id) {
        ids.insert(id);
        return true;
    });
    return stream;
}

// Order and duplicates are not checked here, so the taker must cope with both. After Stopped, the
// rest of the set is still unread in the stream.
IdsRead ReadIds(qor::istream& stream, std::function<bool(std::uint32_t)> const& take)
{
    for (std::uint32_t id = 0;;) {
        if (!ReadWord(stream, id))
            return IdsRead::Cut;
        if (id == EndOfSet)
            return IdsRead::Whole;
        if (!take(id))
            return IdsRead::Stopped;
    }
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, std::set<unsigned int> const& ids)
{
    return WriteIds(text, ids);
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, std::set<unsigned int> const& ids)
{
    return WriteIds(text, ids);
}

} // namespace Comm
