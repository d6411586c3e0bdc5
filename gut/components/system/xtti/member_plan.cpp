#include "system/xtti/member_plan.h"

#include "system/xtti/archive.h"
#include "system/xtti/builtin.h"

#include <utility>

namespace xtti {

value_form form_of(type_reg const& type)
{
    if (type.values && type.save == &save_enum && type.load == &load_enum)
        return value_form::enumeration;
    return builtin_form(type);
}

void member_plan::add_bases(member_map const& map, std::uint32_t offset)
{
    for (member const* entry = map.bases(); entry != map.end(); ++entry) {
        m_bases.push_back({entry, offset + entry->offset});
        if (type_reg const* inner = find_type(entry->type); inner && inner->members)
            add_bases(*inner->members, offset + entry->offset);
    }
}

member_plan::member_plan(type_reg const& reg)
{
    member_map const& map = *reg.members;
    add_bases(map, 0);
    m_plain.reserve(map.num_entries());
    m_archived.reserve(map.num_entries());
    bool fixed = true;
    std::uint32_t size = 0;
    for (member const& entry : map) {
        if (entry.flags & member_transient)
            continue;
        type_reg const* type = find_type(entry.type);
        value_form const form = type ? form_of(*type) : value_form::other;
        planned_member const planned{&entry, type, entry.offset, form, static_cast<std::uint8_t>(wire_size(form))};
        m_plain.push_back(planned);
        if (!(entry.flags & member_not_archived))
            m_archived.push_back(planned);
        fixed = fixed && planned.wire != 0;
        size += planned.wire;
    }
    if (fixed)
        m_plain_fixed_size = size;
    take_codec(map);
}

// The map's compiled form, where what it was compiled for is what is
// registered: each scalar of the form and size its C++ type implies, and
// each base it takes as a word a registration of the base's size that
// declares that word, the base where the codec takes it.
void member_plan::take_codec(member_map const& map)
{
    plain_codec const* codec = map.codec;
    if (!codec || codec->count != map.num_entries())
        return;
    std::vector<type_reg const*> types(map.num_entries(), nullptr);
    std::uint32_t size = 0;
    std::size_t next = 0;
    for (std::uint32_t i = 0; i < map.num_entries(); ++i) {
        member const& entry = map.entries[i];
        if (entry.flags & member_transient)
            continue;
        planned_member const& m = m_plain[next++];
        if (!m.type || codec->forms[i] != m.form || codec->sizes[i] != m.type->size)
            return;
        if (codec->words[i] != no_word && (!(entry.flags & member_base) || m.type->word_offset != codec->words[i] ||
                                           entry.offset != codec->offsets[i]))
            return;
        size += codec_wire(*codec, i);
        types[i] = m.type;
    }
    if (size != codec->size)
        return;
    m_codec_types = std::move(types);
    m_tagged_heads.assign(std::size_t(map.num_entries()) * tagged_head, 0);
    for (std::uint32_t i = 0; i < map.num_entries(); ++i) {
        member const& entry = map.entries[i];
        unsigned char* head = m_tagged_heads.data() + std::size_t(i) * tagged_head;
        qor::store_big_endian(head, qor::tag_type, 2);
        qor::store_big_endian(head + 2, entry.type, 2);
        qor::store_big_endian(head + 4, entry.data, 2);
        qor::store_big_endian(head + 6, 4 + codec_wire(*codec, i), 4);
    }
    m_codec = codec;
}

} // namespace xtti
