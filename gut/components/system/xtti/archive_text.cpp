/*
 * Writes and reads registered classes, enumerations and polymorphic objects as nested text
 * elements, driven by their type registrations. The class functions walk the member map and call
 * each member type's save_text or load_text, so nested classes recurse. Attributes cached on the
 * stream by the class end up on the member's own element. Loading first takes the members in
 * declared order; a thrown tag_mismatch hands the rest to load_slow, which matches them by code.
 * Where a start tag has already been read, cache_tag must come before load_text, which expects to
 * read that tag itself.
 */
#include "system/xtti/archive_text.h"

#include "system/os/osfeedback.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_log.h"
#include "system/xtti/nested_load.h"
#include "system/xtti/scratch_value.h"

#include <cwctype>
#include <new>

namespace xtti {

namespace {

// Caption of the alerts shown while a text archive loads.
constexpr unsigned load_caption_text = 2201;

wchar_t const* load_caption()
{
    // A string table with fewer than 2202 entries gives a null caption instead of a read past its
    // end.
    return load_caption_text < _string_table_size ? _string_table[load_caption_text] : nullptr;
}

void load_alert(qor::text_base<wchar_t> const& message)
{
    Os::Alert(message.c_str(), load_caption(), nullptr);
}

bool equal_ignoring_case(wchar_t const* a, wchar_t const* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b)))
            return false;
    // The loop stops at the first terminator, so this is true only if both strings ended together:
    // "Red" against "Redder" compares 0 with 'd'.
    return *a == *b;
}

void load_value_text(qor::file_istream& s, type_reg const& type, void* value)
{
    Verify(type.load_text);
    type.load_text(s, value, type);
}

// Skips the element whose start tag was just read.
void skip_current(qor::file_istream& s)
{
    qor::string<char> name = s.get_element();
    // The skip goes by name and depth, so m_depth must be the depth of the element in hand.
    s.skip_element(static_cast<unsigned>(s.m_depth), name.c_str());
}

// Members in another place than declared, unknown ones and older ones; the
// start tag of the first is in hand at depth D + 1.
void load_slow(qor::file_istream& s, void* object, type_reg const& reg, std::uint32_t start)
{
    member_map const& map = *reg.members;
    std::uint32_t const n = map.num_entries();
    for (;;) {
        unsigned code = 0;
        unsigned data = 0;
        s.find_attribute(L"type", code);
        s.find_attribute(L"data", data);
        type_reg const* type = find_type(code);
        if (!type) {
            load_alert(qor::text_base<wchar_t>(L"unrecognised type code %1") % code);
            skip_current(s);
        } else {
            member const* found = nullptr;
            // Members before start were dealt with by load_class_text. With members 1, 2, 3
            // declared and 1, 3 stored, the load in order stops at index 1, and this search finds
            // member 3 at index 2; member 2 keeps the value it had.
            for (std::uint32_t i = start; i < n && !found; ++i)
                if (map.entries[i].data == data && find_type(map.entries[i].type) == type)
                    found = &map.entries[i];
            if (found) {
                s.cache_tag();
                load_value_text(s, *type, static_cast<char*>(object) + found->offset);
            } else if (map.conversion && !convertible(s, *type, data, reg)) {
                // Ends the load of the whole object; members read so far stay as loaded.
                return;
            } else if (map.conversion && type->pctor) {
                s.cache_tag();
                scratch_value value(*type);
                load_value_text(s, *type, value.get());
                // A value whose load failed is not offered to the conversion. A refused conversion
                // raises an alert and the loop goes on with the next element.
                if (s.igood() && !map.conversion->convert_from(value.get(), *type, data, object))
                    load_alert(
                        qor::text_base<wchar_t>(L"stream conversion function couldn't convert object of type %1") %
                        type->name);
            } else if (map.conversion) {
                skip_current(s);
            } else {
                load_alert(qor::text_base<wchar_t>(L"missing ConvertFrom conversion function for type %1") % reg.name);
                skip_current(s);
            }
        }
        // Without a further start tag the object is finished; load_class_text returns right after
        // this function and reads no end tag itself.
        if (!s.igood() || !s.load_element())
            return;
    }
}

} // namespace

void save_value_element(qor::file_ostream& s, type_reg const& reg, wchar_t const* text)
{
    s.save_element_start(reg.name, reg.code);
    s.save_attribute_end();
    s.save_value(text);
    s.save_element_end(reg.name);
}

qor::string<wchar_t> load_value_element(qor::file_istream& s, type_reg const& reg)
{
    s.load_element_start(reg.name, reg.code);
    s.load_attribute_end();
    s.load_value();
    // Copied out before load_element_end moves the stream on.
    qor::string<wchar_t> content = s.m_value;
    s.load_element_end(reg.name);
    return content;
}

void save_class_text(qor::file_ostream& s, void const* object, type_reg const& reg)
{
    member_map const& map = *reg.members;
    char const* base = static_cast<char const*>(object);
    std::uint32_t const version = static_cast<std::uint32_t>(s.m_version);
    bool const old_version = version != current_version;

    s.save_element_start(reg.name, reg.code);
    s.save_attribute_end();
    for (member const& entry : map) {
        // When writing version 5, a member introduced in version 7 is left out, while one of
        // version 5 or below is written.
        if ((entry.flags & (member_transient | member_not_archived)) || (old_version && entry.version > version))
            continue;
        type_reg const* type = find_type(entry.type);
        if (!type) {
            // Unlike a load, which raises an alert and goes on, a save fails the stream here and
            // leaves the class element open.
            s.setofail((qor::text_base<wchar_t>(L"unrecognised type code %1") % unsigned(entry.type)).c_str());
            return;
        }
        // Attributes cached for an element that is never written would land on the next one.
        if (!type->save_text)
            continue;
        s.cache_attribute(L"data", unsigned(entry.data));
        if (!(entry.flags & member_base))
            s.cache_attribute(L"name", entry.name);
        type->save_text(s, base + entry.offset, *type);
    }
    // An older version may expect values the class no longer has as members; convert_to produces
    // these from the object, after the regular members.
    if (old_version && map.conversion) {
        conversion_map const& conv = *map.conversion;
        for (std::uint16_t i = 0; i < conv.count; ++i) {
            conversion_entry const& entry = conv.entries[i];
            // Both ends are inclusive: an entry for versions 3 to 6 is written for 6 but not for
            // 7.
            if (version < entry.first_version || version > entry.last_version)
                continue;
            type_reg const* type = find_type(entry.type);
            if (!type) {
                s.setofail((qor::text_base<wchar_t>(L"unrecognised type code %1") % unsigned(entry.type)).c_str());
                return;
            }
            if (!type->pctor || !type->save_text)
                continue;
            scratch_value value(*type);
            // The data code is cached only after the conversion succeeds, so a refused value
            // leaves no attribute behind for the next element.
            if (conv.convert_to(value.get(), *type, entry.data, object)) {
                s.cache_attribute(L"data", unsigned(entry.data));
                type->save_text(s, value.get(), *type);
            } else {
                Os::Alert(
                    (qor::text_base<wchar_t>(L"ConvertTo conversion function couldn't generate object of type %1") %
                     type->name)
                        .c_str(),
                    nullptr, nullptr);
            }
        }
    }
    s.save_element_end(reg.name);
}

void load_class_text(qor::file_istream& s, void* object, type_reg const& reg)
{
    member_map const& map = *reg.members;
    char* base = static_cast<char*>(object);

    // This stands outside the try: a mismatch on the class's own start tag goes up to the
    // enclosing load_class_text, for which it is a mismatch at member depth.
    s.load_element_start(reg.name, reg.code);
    s.load_attribute_end();
    int32_t const D = s.m_depth;
    std::uint32_t const n = map.num_entries();
    // Declared outside the try so that the handler knows at which member the declared order broke.
    std::uint32_t i = 0;
    try {
        for (; i < n; ++i) {
            member const& entry = map.entries[i];
            if (entry.flags & (member_transient | member_not_archived))
                continue;
            type_reg const* type = find_type(entry.type);
            if (!type) {
                load_alert(qor::text_base<wchar_t>(L"unrecognised type code %1") % unsigned(entry.type));
                continue;
            }
            if (!type->load_text)
                continue;
            s.m_expected_data = entry.data;
            type->load_text(s, base + entry.offset, *type);
            if (!s.igood())
                return;
        }
    } catch (qor::tag_mismatch const& e) {
        // Cleared because load_slow takes elements in whatever order they come.
        s.m_expected_data = 0;
        int32_t const depth = static_cast<int32_t>(e.m_depth);
        // With D = 2 a member's own start tag is at depth 3. A depth of 4 or more means the
        // mismatch arose inside a member already partly read, which can't be taken up again from
        // here.
        if (depth > D + 1) {
            s.setifail(
                (qor::text_base<wchar_t>(L"Loading %1.  Cannot handle type load mismatch that occured %1 calls below") %
                 reg.name % (depth - D))
                    .c_str());
            return;
        }
        // The object ended before its declared members did. The rest keep their values, and the
        // depth is set as if the class element had been closed.
        if (s.got_end_tag()) {
            s.m_depth = D - 1;
            return;
        }
        s.m_depth = D + 1;
        load_slow(s, object, reg, i);
        return;
    }
    s.load_element_end(reg.name);
}

void save_enum_text(qor::file_ostream& s, void const* value, type_reg const& reg)
{
    std::uint32_t v;
    // Values are read unsigned, so a one-byte enumerator of -1 is written as 255.
    switch (reg.size) {
    case 1:
        v = *static_cast<std::uint8_t const*>(value);
        break;
    case 2:
        v = *static_cast<std::uint16_t const*>(value);
        break;
    default:
        v = *static_cast<std::uint32_t const*>(value);
        break;
    }
    s.save_element_start(reg.name, reg.code);
    s.save_attribute(L"val", unsigned(v));
    s.save_attribute_end();
    if (wchar_t const* name = reg.values->get_english(v))
        s.save_value(name);
    s.save_element_end(reg.name);
}

void load_enum_text(qor::file_istream& s, void* value, type_reg const& reg)
{
    value_map const& map = *reg.values;
    s.load_element_start(reg.name, reg.code);
    s.load_attribute_end();
    unsigned v = 0;
    bool valid = false;
    qor::text_base<wchar_t> shown(31, 0);
    // The number decides when it is present; the name in the element's text is used only without
    // it.
    if (s.find_attribute(L"val", v)) {
        valid = map.in_range(v);
        shown << v;
    } else {
        s.load_value();
        shown << s.m_value.c_str();
        // The test against count also ends the loop when last is the largest 32-bit value, where x
        // <= last alone would hold forever.
        for (std::uint32_t x = map.first; !valid && x <= map.last && x - map.first < map.count; ++x) {
            wchar_t const* name = map.get_english(x);
            if (name && equal_ignoring_case(name, s.m_value.c_str())) {
                v = x;
                valid = true;
            }
        }
    }
    // A bad value doesn't fail the stream: the default is stored and the load continues.
    if (!valid) {
        load_alert(qor::text_base<wchar_t>(L"Out of range value %1 for %2; using default") % shown % reg.name);
        v = map.default_value;
    }
    set_enum_value(value, reg, v);
    s.load_element_end(reg.name);
}

void save_object_text(qor::file_ostream& s, void const* object, type_code dynamic, type_code static_code)
{
    if (!object) {
        // This element has no "type" attribute, which is how load_object_text recognises a null
        // object.
        s.save_element_start("null_element");
        s.save_attribute_end();
        s.save_element_end("null_element");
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
    Verify(dyn.save_text);
    // The object pointer addresses the static type's part. If that base lies 16 bytes into the
    // dynamic type, stepping back 16 gives the start of the whole object; for equal types the
    // offset stays 0.
    dyn.save_text(s, static_cast<char const*>(object) - offset, dyn);
}

void* load_object_text(qor::file_istream& s, type_code expected, type_reg const** stored)
{
    // Cleared first, so that it stays null on each path that returns no object.
    if (stored)
        *stored = nullptr;
    s.load_element_start();
    unsigned code = 0;
    if (!s.find_attribute(L"type", code)) {
        s.load_element_end("null_element");
        return nullptr;
    }
    type_reg const* exp = find_type(expected);
    type_reg const* type = find_type(code);
    if (!type) {
        XTTI_INFO("Unrecognised derived type code " << code << " in class " << (exp ? exp->name : ""));
        // The element is skipped before returning null, so the stream stands behind it and the
        // caller can read on.
        skip_current(s);
        return nullptr;
    }
    if (!exp)
        throw unknown(expected);
    unsigned offset = 0;
    if (type->code != exp->code && !find_base(*type, expected, offset)) {
        XTTI_INFO("Can't convert object of type " << type->name << " to type " << exp->name);
        skip_current(s);
        return nullptr;
    }
    // The destructor is required up front because a failed load has to destroy what the
    // constructor made.
    if (!type->ctor || !type->dtor || !type->load_text) {
        XTTI_INFO("No constructor registered for type " << type->name);
        skip_current(s);
        return nullptr;
    }
    s.cache_tag();
    nested_load level(s);
    if (!level.admitted())
        return nullptr;
    void* object = type->ctor(*type);
    try {
        // Until it is returned the object belongs to this function, so it is destroyed both when
        // the load throws and when the stream goes bad.
        type->load_text(s, object, *type);
    } catch (...) {
        type->dtor(object, *type);
        throw;
    }
    if (!s.igood()) {
        type->dtor(object, *type);
        return nullptr;
    }
    if (stored)
        *stored = type;
    // Points at the expected base inside the object, the reverse of the step in save_object_text.
    // The start of the whole object may lie before it; *stored tells its real type.
    return static_cast<char*>(object) + offset;
}

} // namespace xtti
