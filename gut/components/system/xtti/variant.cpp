/*
 * Holds, copies, compares, shows and archives one value of a type known only at run time, by
 * calling the function pointers in its type_reg. A null m_type means empty; a type of at most four
 * bytes keeps its value in m_value.bytes, a larger one in an object behind m_value.pointer that
 * the variant owns. The variant_ functions cast untyped pointers back to variants and register the
 * class itself, so a variant can be an element or a value in turn. Loading empties the target,
 * makes a default value of the stored type and lets that type's loader fill it.
 */
#include "system/xtti/variant.h"

#include "system/os/oslog.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_log.h"
#include "system/xtti/nested_load.h"

namespace xtti {

// Built on the first call, so logging from another unit's static constructors does not depend on
// the order of initialisation.
Os::Log::Context const& VariantLogContext()
{
    static Os::Log::Context context("Variant", XttiLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace xtti

#define VARIANT_INFO(message) XTTI_LOG_(::xtti::VariantLogContext(), ::Os::Log::Information, false, message)

variant::variant(variant const& other) : m_status(other.m_status)
{
    if (!other.empty())
        _init(other.address(), *other.m_type);
}

variant::variant(variant&& other) noexcept : m_status(other.m_status)
{
    if (other.empty())
        return;
    // A value held in place cannot be taken over by swapping pointers: it is copied through its
    // type and the source is then destroyed. Because of noexcept, a copy function that throws here
    // ends the program.
    if (in_place(*other.m_type)) {
        _init(other.m_value.bytes, *other.m_type);
        other._clean();
        return;
    }
    m_type = other.m_type;
    m_value.pointer = other.m_value.pointer;
    // The object has one owner. With m_type null, the destructor of other leaves it alone.
    other.m_type = nullptr;
    other.m_value.pointer = nullptr;
}

variant& variant::operator=(variant const& other)
{
    // Without this test _clean() would destroy the very value that is about to be copied.
    if (this == &other)
        return *this;
    // If the copy below throws, the variant is left empty with its old cell status.
    _clean();
    if (!other.empty())
        _init(other.address(), *other.m_type);
    m_status = other.m_status;
    return *this;
}

// Overwrites m_value without releasing anything, so the variant must be empty on entry.
void variant::_init(void const* value, xtti::type_reg const& type)
{
    if (in_place(type)) {
        Verify(type.pcpyctor);
        type.pcpyctor(m_value.bytes, value, type);
    } else {
        Verify(type.cpyctor);
        m_value.pointer = type.cpyctor(value, type);
    }
    // Set last: while the copy runs the variant still counts as empty, and a throw leaves nothing
    // for _clean() to destroy.
    m_type = &type;
}

void variant::_clean()
{
    if (!m_type)
        return;
    xtti::type_reg const& type = *m_type;
    // Emptied before the type's destructor runs, so a second _clean() reached from there finds
    // nothing to do.
    m_type = nullptr;
    if (in_place(type)) {
        if (type.pdtor)
            type.pdtor(m_value.bytes, type);
    } else if (m_value.pointer) {
        type.dtor(m_value.pointer, type);
    }
    m_value.pointer = nullptr;
}

int variant::full_compare(variant const& other) const
{
    if (int r = compare(*this, other))
        return r;
    // Flags sit in the high half and outweigh the code: flags 1, code 0 against flags 0, code 9
    // gives 65536 - 9 = 65527.
    return static_cast<std::int32_t>(m_status.word() - other.m_status.word());
}

int compare(variant const& a, variant const& b)
{
    xtti::type_reg const* ta = a.empty() ? nullptr : a.m_type;
    xtti::type_reg const* tb = b.empty() ? nullptr : b.m_type;
    // Registrations are compared by address, so values set through an alias and through its target
    // count as one type. Two empty variants are equal, as are any two values of a type without a
    // compare function.
    if (ta == tb) {
        if (!ta || !ta->compare)
            return 0;
        return ta->compare(a.value(), b.value(), *ta);
    }
    if (!ta)
        return -1;
    if (!tb)
        return 1;
    return ta->code < tb->code ? -1 : 1;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, variant const& v)
{
    if (!v.empty() && v.m_type->to_text)
        v.m_type->to_text(text, v.value(), *v.m_type);
    return text;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, variant& v)
{
    // The target type comes from the value already held, so an empty variant takes nothing out of
    // the text.
    if (!v.empty() && v.m_type->from_text)
        v.m_type->from_text(text, v.value(), *v.m_type);
    return text;
}

namespace {

variant& of(void* p)
{
    return *static_cast<variant*>(p);
}
variant const& of(void const* p)
{
    return *static_cast<variant const*>(p);
}

// A value of the type can be made from nothing and destroyed again.
bool constructible(xtti::type_reg const& type)
{
    // The two cases differ because _clean() skips a missing pdtor but calls dtor without a test.
    return variant::in_place(type) ? type.pctor != nullptr : (type.ctor && type.dtor);
}

// Makes a default value of the type in the (empty) variant.
void construct(variant& v, xtti::type_reg const& type)
{
    if (variant::in_place(type))
        type.pctor(v.m_value.bytes, type);
    else
        v.m_value.pointer = type.ctor(type);
    // Set after the value exists, so a constructor that throws leaves the variant empty.
    v.m_type = &type;
}

// A value the stream holds but this program cannot make: a stream with
// lengths passes over it; one without cannot, and fails rather than be read
// out of step.
void pass_over(qor::istream& s, int32_t skip, qor::text_base<char> const& text)
{
    // A length of zero or less gives nothing to skip by and fails the stream even when it is
    // tagged.
    if (s.m_tagged && skip > 0)
        s.skip(skip);
    else
        s.setifail(qor::text_base<wchar_t>(text.c_str()).c_str());
}

} // namespace

void variant_pctor(void* p, xtti::type_reg const&)
{
    if (p)
        ::new (p) variant();
}

void* variant_ctor(xtti::type_reg const&)
{
    return new variant();
}

void variant_pdtor(void* p, xtti::type_reg const&)
{
    if (p)
        of(p).~variant();
}

void variant_dtor(void* p, xtti::type_reg const&)
{
    delete static_cast<variant*>(p);
}

void variant_pcpyctor(void* p, void const* src, xtti::type_reg const&)
{
    if (p)
        ::new (p) variant(of(src));
}

void* variant_cpyctor(void const* src, xtti::type_reg const&)
{
    return new variant(of(src));
}

void variant_ass(void* p, void const* src, xtti::type_reg const&)
{
    of(p) = of(src);
}

std::int32_t variant_compare(void const* a, void const* b, xtti::type_reg const&)
{
    return compare(of(a), of(b));
}

void variant_to_text(qor::text_base<wchar_t>& text, void const* p, xtti::type_reg const&)
{
    text << of(p);
}

void variant_from_text(qor::text_base<wchar_t>& text, void* p, xtti::type_reg const&)
{
    text >> of(p);
}

// Writes the type code, a length and then the value. An empty variant is the code 0 alone, without
// a length, and variant_load() stops after that code. The cell status is not written.
void variant_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    variant const& v = of(p);
    if (v.empty()) {
        s.save_tag(qor::tag_type, 0);
        return;
    }
    s.save_tag(qor::tag_type, v.m_type->code);
    int32_t pos = s.save_skip();
    v.m_type->save(s, v.value(), *v.m_type);
    s.write_skip(pos);
}

void variant_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    variant& v = of(p);
    // Done before anything is read, so each early return below leaves an empty variant with a
    // cleared status.
    v._clean();
    v.m_status = cell_status();
    unsigned code = 0;
    s.load_tag(qor::tag_type, code);
    if (!s.igood() || code == 0)
        return;
    int32_t skip = s.load_skip();
    if (!s.igood())
        return;
    xtti::type_reg const* type = xtti::find_type(code);
    if (!type) {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        text << "Unrecognized type code " << code;
        VARIANT_INFO(text);
        pass_over(s, skip, text);
        return;
    }
    // construct() calls the constructor pointers untested, so this check has to come first.
    if (!constructible(*type) || !type->load) {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        text << "No constructor registered for type " << type->name;
        VARIANT_INFO(text);
        pass_over(s, skip, text);
        return;
    }
    // A variant can hold a vector of variants, whose loading can come back here. When the level is
    // not admitted the variant stays empty.
    xtti::nested_load level(s);
    if (!level.admitted())
        return;
    construct(v, *type);
    try {
        type->load(s, v.value(), *type);
    } catch (...) {
        v._clean();
        v.m_status = cell_status();
        throw;
    }
    // A value read only in part is dropped rather than kept.
    if (!s.igood())
        v._clean();
}

void variant_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& reg)
{
    variant const& v = of(p);
    s.save_element_start(reg.name, reg.code);
    s.save_attribute_end();
    // The value writes its own element inside the variant's. An empty variant, or a type without
    // save_text, leaves the outer element without one.
    if (!v.empty() && v.m_type->save_text)
        v.m_type->save_text(s, v.value(), *v.m_type);
    s.save_element_end(reg.name);
}

void variant_load_text(qor::file_istream& s, void* p, xtti::type_reg const& reg)
{
    variant& v = of(p);
    s.load_element_start(reg.name, reg.code);
    s.load_attribute_end();
    v._clean();
    v.m_status = cell_status();
    if (!s.load_element() || !s.igood())
        return;
    unsigned code = 0;
    s.find_attribute(L"type", code);
    s.cache_tag();
    xtti::type_reg const* type = xtti::find_type(code);
    if (!type || !constructible(*type) || !type->load_text) {
        if (!type)
            VARIANT_INFO("Unrecognized type code " << code);
        else
            VARIANT_INFO("No constructor registered for type " << type->name);
        s.skip_element(static_cast<unsigned>(s.m_depth), reg.name);
        return;
    }
    xtti::nested_load level(s);
    if (!level.admitted())
        return;
    construct(v, *type);
    try {
        type->load_text(s, v.value(), *type);
    } catch (...) {
        v._clean();
        v.m_status = cell_status();
        throw;
    }
    // The closing tag is read only after a successful value; on a failed stream the variant is
    // emptied instead.
    if (!s.igood()) {
        v._clean();
        return;
    }
    s.load_element_end(reg.name);
}

// A variant is larger than the in-place limit, so one held inside another lives in an object of
// its own.
xtti::type_reg variant_type_reg(29, "variant", sizeof(variant), 0, nullptr, nullptr, &variant_save, &variant_load,
                                &variant_save_text, &variant_load_text, &variant_pctor, &variant_pdtor, &variant_ctor,
                                &variant_dtor, &variant_cpyctor, &variant_ass, &variant_pcpyctor, &variant_compare,
                                &variant_to_text, &variant_from_text, nullptr, 0);
XTTI_TYPE_CODE(variant, 29)
