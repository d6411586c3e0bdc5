#include "system/xtti/archive.h"

#include "system/os/osthread.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_log.h"
#include "system/xtti/member_plan.h"
#include "system/xtti/nested_load.h"
#include "system/xtti/scratch_value.h"

#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>

namespace xtti {

void log_line(Os::Log::Context const& context, Os::Log::Severity severity, bool with_stack, char const* file,
              char const* function, unsigned line, qor::text_base<char> const& text)
{
    void* frames[Os::Thread::MaxFrames];
    unsigned count = with_stack ? Os::Thread::GetCallStack(frames) : 0;
    context.Log(severity, file, function, line, frames, count, text.c_str(), text.length());
}

void append_exception(qor::text_base<char>& text, std::exception_ptr const& e)
{
    try {
        std::rethrow_exception(e);
    } catch (qor::exception const& x) {
        text << x.gwhat().c_str() << "\n" << x.gcallstack(0).c_str();
    } catch (std::exception const& x) {
        text << x.what();
    } catch (...) {
        text << "unknown exception";
    }
}

std::uint32_t enum_value(void const* value, type_reg const& reg)
{
    switch (reg.size) {
    case 1:
        return *static_cast<std::uint8_t const*>(value);
    case 2:
        return *static_cast<std::uint16_t const*>(value);
    default:
        return *static_cast<std::uint32_t const*>(value);
    }
}

void set_enum_value(void* value, type_reg const& reg, std::uint32_t v)
{
    switch (reg.size) {
    case 1:
        *static_cast<std::uint8_t*>(value) = static_cast<std::uint8_t>(v);
        break;
    case 2:
        *static_cast<std::uint16_t*>(value) = static_cast<std::uint16_t>(v);
        break;
    case 8:
        *static_cast<std::uint64_t*>(value) = v;
        break;
    default:
        *static_cast<std::uint32_t*>(value) = v;
        break;
    }
}

void store_enum(std::uint32_t v, void* value, type_reg const& reg)
{
    value_map const& map = *reg.values;
    if (!map.in_range(v)) {
        XTTI_INFO("Out of range value " << v << " for " << reg.name << ", using default value");
        v = map.default_value;
    }
    set_enum_value(value, reg, v);
}

namespace {

// Calls f with the form (not other) as a constant.
template <class F>
void with_form(value_form form, F&& f)
{
    using V = value_form;
    switch (form) {
    case V::byte:
        f(std::integral_constant<V, V::byte>());
        break;
    case V::boolean:
        f(std::integral_constant<V, V::boolean>());
        break;
    case V::bits16:
        f(std::integral_constant<V, V::bits16>());
        break;
    case V::char16:
        f(std::integral_constant<V, V::char16>());
        break;
    case V::bits32:
        f(std::integral_constant<V, V::bits32>());
        break;
    case V::long32:
        f(std::integral_constant<V, V::long32>());
        break;
    case V::ulong32:
        f(std::integral_constant<V, V::ulong32>());
        break;
    case V::bits64:
        f(std::integral_constant<V, V::bits64>());
        break;
    case V::enumeration:
        f(std::integral_constant<V, V::enumeration>());
        break;
    case V::other:
        break;
    }
}

// One member's value (its form not other), at the start of `out` or `in`.
void encode(planned_member const& m, void const* value, unsigned char* out)
{
    with_form(m.form, [&](auto form) { encode_form<form()>(value, out, m.type->size); });
}

void decode(planned_member const& m, unsigned char const* in, void* value)
{
    with_form(m.form, [&](auto form) { decode_form<form()>(in, value, m.type); });
}

// A member's value through the stream: straight into or out of its window
// when it has room, else through write and read as the type's own glue does.
void save_member_value(qor::ostream& s, planned_member const& m, void const* value)
{
    if (m.form == value_form::other) {
        Verify(m.type->save);
        m.type->save(s, value, *m.type);
        return;
    }
    if (unsigned char* p = s.put_room(m.wire)) {
        encode(m, value, p);
        return;
    }
    unsigned char bytes[8];
    encode(m, value, bytes);
    s.write(bytes, m.wire);
}

// A value that cannot be read whole is not stored.
void load_member_value(qor::istream& s, planned_member const& m, void* value)
{
    if (m.form == value_form::other) {
        Verify(m.type->load);
        m.type->load(s, value, *m.type);
        return;
    }
    if (unsigned char const* p = s.get_room(m.wire)) {
        decode(m, p, value);
        return;
    }
    unsigned char bytes[8] = {};
    s.read(bytes, m.wire);
    if (s.igood())
        decode(m, bytes, value);
}

void fail_unrecognised_save(qor::ostream& s, type_code code, type_reg const& reg, bool old_version)
{
    if (!old_version) {
        qor::text_base<wchar_t> text(L"unrecognised type code %1 in class %2");
        text % code % reg.name;
        s.setofail(text.c_str());
        return;
    }
    qor::text_base<char> text(127, 0);
    text << "Unrecognised type code " << code << " in class " << reg.name;
    XTTI_ERROR(text);
    s.setofail(qor::text_base<wchar_t>(text.c_str()).c_str());
}

// Plain streams name no types, so a writer and reader that disagree cannot go on.
template <class Stream, void (Stream::*fail)(wchar_t const*)>
void fail_plain(Stream& s, type_code code, type_reg const& reg)
{
    qor::text_base<char> text(127, 0);
    text << "Unrecognised type code " << code << " in class " << reg.name;
    XTTI_ERROR(text);
    (s.*fail)(qor::text_base<wchar_t>(text.c_str()).c_str());
}

void write_member_header(qor::ostream& s, type_code code, unsigned data)
{
    s.save_tag(qor::tag_type, code);
    s.save_tag(qor::tag_data, data);
}

void write_member(qor::ostream& s, type_reg const& type, type_code code, unsigned data, void const* value)
{
    write_member_header(s, code, data);
    // A stream that failed without throwing has no place for a length.
    if (!s.ogood())
        return;
    int32_t fpos = s.save_skip();
    Trap(fpos <= 0);
    Verify(type.save);
    type.save(s, value, type);
    s.write_skip(fpos);
}

void write_member(qor::ostream& s, planned_member const& m, void const* value)
{
    // Six bytes that went into the window leave the stream good.
    if (unsigned char* p = s.put_room(6)) {
        std::span<unsigned char> const header(p, 6);
        qor::put_be16(header, 0, qor::tag_type);
        qor::put_be16(header, 2, m.entry->type);
        qor::put_be16(header, 4, m.entry->data);
    } else {
        write_member_header(s, m.entry->type, m.entry->data);
        if (!s.ogood())
            return;
    }
    int32_t fpos = s.save_skip();
    Trap(fpos <= 0);
    save_member_value(s, m, value);
    s.write_skip(fpos);
}

// The conversion entries of an older version, written after the members.
bool save_conversions(qor::ostream& s, void const* object, type_reg const& reg, std::uint32_t version)
{
    conversion_map const* conv = reg.members->conversion;
    for (std::uint16_t i = 0; i < conv->count; ++i) {
        conversion_entry const& entry = conv->entries[i];
        if (version < entry.first_version || version > entry.last_version)
            continue;
        type_reg const* type = find_type(entry.type);
        if (!type) {
            fail_unrecognised_save(s, entry.type, reg, true);
            return false;
        }
        if (!type->pctor) {
            XTTI_ERROR("Missing PCtor function for type " << type->name << " in class " << reg.name);
            continue;
        }
        try {
            scratch_value value(*type);
            if (conv->convert_to(value.get(), *type, entry.data, object))
                write_member(s, *type, entry.type, entry.data, value.get());
            else
                XTTI_ERROR("ConvertTo conversion function couldn't generate object of type "
                           << type->name << " in class " << reg.name);
        } catch (...) {
            qor::text_base<char> text(Os::Log::TextCapacity, 0);
            text << "Error saving object: ";
            append_exception(text, std::current_exception());
            XTTI_ERROR(text);
            throw;
        }
    }
    return true;
}

// Reads the header of the next member; false at the class's end and when
// the stream has failed.
struct member_header {
    unsigned type = 0;
    unsigned data = 0;
    int32_t skip = 0;

    bool read(qor::istream& s, type_reg const& reg)
    {
        if (!s.load_tag_delimit(qor::tag_type, type))
            return false;
        s.load_tag(qor::tag_data, data);
        skip = s.load_skip();
        if (!s.igood())
            return false;
        if (skip < 1)
            XTTI_DEBUG("Invalid skip value " << static_cast<int>(skip) << " found for blob with type code " << type
                                             << ", data code " << data << " found in class " << reg.name);
        return true;
    }
};

// The header and value of a member of fixed form, 10 + wire bytes.
constexpr unsigned member_header_bytes = 10;

// The member as the plan expects it, taken straight from the window: its
// type and data codes, and a skip length of just its value. False, with
// nothing read, when the window holds anything else or too little; the
// member reader then takes it.
bool load_member_in_place(qor::istream& s, planned_member const& m, void* value)
{
    if (m.wire == 0 || !m.type || !s.skips_in_window())
        return false;
    unsigned const bytes = member_header_bytes + m.wire;
    unsigned char const* p = s.peek_room(bytes);
    if (!p)
        return false;
    // The tag, the codes and the skip length's upper half (0, as it is short),
    // then its lower half.
    std::uint64_t const head = qor::wire_order(std::uint64_t(qor::tag_type) << 48 | std::uint64_t(m.entry->type) << 32 |
                                               std::uint64_t(m.entry->data) << 16);
    std::uint16_t const length = qor::wire_order(static_cast<std::uint16_t>(4 + m.wire));
    std::uint64_t got_head;
    std::uint16_t got_length;
    std::memcpy(&got_head, p, sizeof got_head);
    std::memcpy(&got_length, p + sizeof got_head, sizeof got_length);
    if (got_head != head || got_length != length)
        return false;
    decode(m, p + member_header_bytes, value);
    s.get_room(bytes);
    return true;
}

void load_value(qor::istream& s, type_reg const& type, void* value)
{
    Verify(type.load);
    type.load(s, value, type);
}

// Members in another order than declared, unknown ones and older ones.
void load_slow(qor::istream& s, void* object, type_reg const& reg, member_header& h, std::uint32_t start)
{
    member_map const& map = *reg.members;
    std::uint32_t const n = map.num_entries();
    do {
        type_reg const* type = find_type(h.type);
        if (!type) {
            XTTI_INFO("Unrecognised type code " << h.type << " in class " << reg.name);
            s.skip(h.skip);
            continue;
        }
        member const* found = nullptr;
        for (std::uint32_t i = start; i < n && !found; ++i)
            if (map.entries[i].data == h.data && map.entries[i].type == h.type)
                found = &map.entries[i];
        if (found) {
            load_value(s, *type, static_cast<char*>(object) + found->offset);
        } else if (map.conversion) {
            if (!convertible(s, *type, h.data, reg))
                return;
            if (type->pctor) {
                scratch_value value(*type);
                load_value(s, *type, value.get());
                if (s.igood() && !map.conversion->convert_from(value.get(), *type, h.data, object))
                    XTTI_INFO("ConvertFrom conversion function couldn't convert object of type "
                              << type->name << " in class " << reg.name);
            } else {
                XTTI_INFO("Missing PCtor function for type " << type->name << " in class " << reg.name);
                s.skip(h.skip);
            }
        } else {
            XTTI_INFO("Missing ConvertFrom conversion function for type " << type->name << " in class " << reg.name);
            s.skip(h.skip);
        }
    } while (s.igood() && h.read(s, reg));
}

void save_class(qor::ostream& s, void const* object, type_reg const& reg, member_plan const& plan)
{
    char const* base = static_cast<char const*>(object);
    if (!s.m_tagged) {
        for (planned_member const& m : plan.plain()) {
            if (!m.type) {
                fail_plain<qor::ostream, &qor::ostream::setofail>(s, m.entry->type, reg);
                return;
            }
            save_member_value(s, m, base + m.offset);
        }
        return;
    }

    std::uint32_t const version = static_cast<std::uint32_t>(s.m_version);
    // A stream whose version was never set writes as the current one.
    bool const old_version = s.m_version >= 0 && version != current_version;
    for (planned_member const& m : plan.archived()) {
        if (old_version && m.entry->version > version)
            continue;
        if (!m.type) {
            fail_unrecognised_save(s, m.entry->type, reg, old_version);
            return;
        }
        write_member(s, m, base + m.offset);
    }
    if (old_version && reg.members->conversion && !save_conversions(s, object, reg, version))
        return;
    s.save_tag(qor::tag_delimit);
}

void load_class(qor::istream& s, void* object, type_reg const& reg, member_plan const& plan)
{
    char* base = static_cast<char*>(object);
    if (!s.m_tagged) {
        for (planned_member const& m : plan.plain()) {
            if (!m.type) {
                fail_plain<qor::istream, &qor::istream::setifail>(s, m.entry->type, reg);
                return;
            }
            load_member_value(s, m, base + m.offset);
        }
        return;
    }

    member_map const& map = *reg.members;
    member_header h;
    for (planned_member const& m : plan.archived()) {
        if (load_member_in_place(s, m, base + m.offset))
            continue;
        if (!h.read(s, reg))
            return;
        if (h.type != m.entry->type || h.data != m.entry->data) {
            load_slow(s, object, reg, h, static_cast<std::uint32_t>(m.entry - map.entries));
            return;
        }
        if (!m.type) {
            XTTI_INFO("Unrecognised type code " << h.type << " in class " << reg.name);
            s.skip(h.skip);
            continue;
        }
        load_member_value(s, m, base + m.offset);
    }
    if (h.read(s, reg))
        load_slow(s, object, reg, h, map.num_entries());
}

// Out of the way of the one-piece path, which then needs no frame of its own.
[[gnu::noinline]] void save_class_by_members(qor::ostream& s, void const* object, type_reg const& reg)
{
    with_plan(reg, [&](member_plan const& plan) { save_class(s, object, reg, plan); });
}

[[gnu::noinline]] void load_class_by_members(qor::istream& s, void* object, type_reg const& reg)
{
    with_plan(reg, [&](member_plan const& plan) { load_class(s, object, reg, plan); });
}

} // namespace

// The most bytes of a class's tagged form written whole through write().
constexpr unsigned tagged_class_bytes = 1024;

// A class with a compiled form goes into a stream's window, or comes out of
// it, in one piece when the window has room for it: the plain form, or the
// tagged form of the current version where the stream keeps its skip
// lengths in its window, every header as the plan expects it; everything
// else member by member.
void save_class(qor::ostream& s, void const* object, type_reg const& reg)
{
    member_plan const* plan = reg.plan;
    if (plan && plan->codec()) {
        plain_codec const& codec = *plan->codec();
        if (!s.m_tagged) {
            if (unsigned char* p = s.put_room(codec.size)) {
                codec.encode(object, p);
                return;
            }
        } else if (s.skips_in_put_window() &&
                   (s.m_version < 0 || static_cast<std::uint32_t>(s.m_version) == current_version)) {
            if (unsigned char* p = s.put_room(codec.tagged_size)) {
                codec.encode_tagged(object, p, plan->tagged_heads());
                return;
            }
            // Where the window has no room left for it, the class goes to
            // write() whole: member by member, a length whose placeholder
            // the buffer had already sent would be patched on disk, with
            // two seeks and a write.
            unsigned char bytes[tagged_class_bytes];
            if (s.ogood() && codec.tagged_size <= sizeof bytes) {
                codec.encode_tagged(object, bytes, plan->tagged_heads());
                s.write(bytes, codec.tagged_size);
                return;
            }
        }
    }
    save_class_by_members(s, object, reg);
}

void load_class(qor::istream& s, void* object, type_reg const& reg)
{
    member_plan const* plan = reg.plan;
    if (plan && plan->codec()) {
        plain_codec const& codec = *plan->codec();
        if (!s.m_tagged) {
            if (unsigned char const* p = s.get_room(codec.size)) {
                codec.decode(p, object, plan->codec_types());
                return;
            }
        } else if (s.skips_in_window()) {
            unsigned char const* p = s.peek_room(codec.tagged_size);
            if (p && codec.decode_tagged(p, object, plan->codec_types(), plan->tagged_heads())) {
                s.get_room(codec.tagged_size);
                return;
            }
        }
    }
    load_class_by_members(s, object, reg);
}

void save_enum(qor::ostream& s, void const* value, type_reg const& reg)
{
    s << static_cast<unsigned int>(enum_value(value, reg));
}

void load_enum(qor::istream& s, void* value, type_reg const& reg)
{
    unsigned int v = 0;
    s >> v;
    if (s.igood())
        store_enum(v, value, reg);
}

void save_object(qor::ostream& s, void const* object, type_code dynamic, type_code static_code)
{
    if (!object) {
        s.save_tag(qor::tag_type, 0);
        return;
    }
    type_reg const& dyn = TypeReg(dynamic);
    type_reg const& st = TypeReg(static_code);
    unsigned offset = 0;
    if (dyn.code != st.code && !find_base(dyn, static_code, offset)) {
        qor::text_base<char> text(127, 0);
        text << "Can't convert object of type " << dyn.name << " to type " << st.name;
        XTTI_ERROR(text);
        s.setofail(qor::text_base<wchar_t>(text.c_str()).c_str());
        return;
    }
    // Four bytes that went into the window leave the stream good.
    if (unsigned char* p = s.put_room(4)) {
        std::span<unsigned char> const tag(p, 4);
        qor::put_be16(tag, 0, qor::tag_type);
        qor::put_be16(tag, 2, static_cast<std::uint16_t>(dynamic));
    } else {
        s.save_tag(qor::tag_type, dynamic);
        if (!s.ogood())
            return;
    }
    int32_t fpos = s.save_skip();
    if (s.m_tagged)
        Trap(fpos <= 0);
    else
        Trap(fpos != 0);
    Verify(dyn.save);
    dyn.save(s, static_cast<char const*>(object) - offset, dyn);
    s.write_skip(fpos);
}

namespace {

// A stored object that cannot be read: a tagged stream passes over it; a
// plain stream has no length to pass it by, so it fails rather than read on
// out of step.
void pass_over(qor::istream& s, int32_t skip, qor::text_base<char> const& text)
{
    if (s.m_tagged)
        s.skip(skip);
    else
        s.setifail(qor::text_base<wchar_t>(text.c_str()).c_str());
}

} // namespace

void* load_object(qor::istream& s, type_code expected, type_reg const** stored)
{
    if (stored)
        *stored = nullptr;
    unsigned code = 0;
    // The tag as expected in the window: the stream is good.
    unsigned char const* p = s.peek_room(4);
    if (p && qor::get_be16(std::span<unsigned char const>(p, 4), 0) == qor::tag_type) {
        code = qor::get_be16(std::span<unsigned char const>(p, 4), 2);
        s.get_room(4);
    } else {
        s.load_tag(qor::tag_type, code);
        if (!s.igood())
            return nullptr;
    }
    if (code == 0)
        return nullptr;
    int32_t skip = s.load_skip();
    if (!s.igood())
        return nullptr;
    if (s.m_tagged) {
        if (skip < 1)
            XTTI_DEBUG("Invalid skip value " << static_cast<int>(skip) << " found for blob with type code " << code);
    } else if (skip != 0) {
        // A plain stream carries no skip blocks: a length here is the stream's
        // bytes out of step, and nothing after it can be read.
        qor::text_base<char> text(127, 0);
        text << "Skip value " << static_cast<int>(skip) << " in a plain stream for type code " << code;
        XTTI_INFO(text);
        s.setifail(qor::text_base<wchar_t>(text.c_str()).c_str());
        return nullptr;
    }

    type_reg const* exp = find_type(expected);
    type_reg const* type = find_type(code);
    if (!type) {
        qor::text_base<char> text(127, 0);
        text << "Unrecognised derived type code " << code << " in class " << (exp ? exp->name : "");
        XTTI_INFO(text);
        pass_over(s, skip, text);
        return nullptr;
    }
    if (!exp)
        throw unknown(expected);
    unsigned offset = 0;
    if (type->code != exp->code && !find_base(*type, expected, offset)) {
        qor::text_base<char> text(127, 0);
        text << "Can't convert object of type " << type->name << " to type " << exp->name;
        XTTI_INFO(text);
        pass_over(s, skip, text);
        return nullptr;
    }
    if (!type->ctor || !type->load) {
        qor::text_base<char> text(127, 0);
        text << "No constructor registered for type " << type->name;
        XTTI_INFO(text);
        pass_over(s, skip, text);
        return nullptr;
    }

    nested_load level(s);
    if (!level.admitted())
        return nullptr;
    void* object = type->ctor(*type);
    try {
        type->load(s, object, *type);
    } catch (...) {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        text << "Error loading object: ";
        append_exception(text, std::current_exception());
        XTTI_ERROR(text);
        type->dtor(object, *type);
        throw;
    }
    // A stream that failed without throwing leaves a partial object; none is handed out.
    if (!s.igood()) {
        type->dtor(object, *type);
        return nullptr;
    }
    if (stored)
        *stored = type;
    return static_cast<char*>(object) + offset;
}

void destroy_object(void* object, type_code expected, type_reg const& stored)
{
    if (!object)
        return;
    void* whole = up_cast(object, expected, stored.code, throw_on);
    stored.dtor(whole, stored);
}

void* clone_object(void const* object, type_code dynamic, type_code declared)
{
    if (!object)
        return nullptr;
    type_reg const& type = TypeReg(dynamic);
    if (!type.cpyctor) {
        qor::gtext message(L"Can't clone type %1 since we are missing CpyCtor func");
        message % type.name;
        throw qor::invalid(message.c_str());
    }
    // The offset is known before the copy is made, so a failure leaks nothing.
    unsigned int const offset = get_thunk(dynamic, declared, throw_on);
    char const* whole = static_cast<char const*>(object) - offset;
    return static_cast<char*>(type.cpyctor(whole, type)) + offset;
}

} // namespace xtti
