#pragma once

// One value of any registered type with a cell status: the cell type of data
// sets and row buffers. Every operation on the value goes through the
// registered operations of its type.

#include "system/xtti/glue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Os::Log {
class Context;
}

// The display status of a table cell: the data sets that fill cells give
// codes and flag bits their meaning.
struct cell_status {
    std::uint16_t code = 0;
    std::uint16_t flags = 0;

    // Status code in the low 16 bits, flags in the high 16 bits.
    constexpr std::uint32_t word() const { return code | (static_cast<std::uint32_t>(flags) << 16); }
    constexpr bool operator==(cell_status const&) const = default;
};

class variant {
public:
    variant() = default;
    variant(variant const& other);
    // Takes the value over, leaving `other` empty (its cell status stays), so
    // that vectors of variants relocate without copying every value.
    variant(variant&& other) noexcept;
    variant& operator=(variant const& other);
    ~variant() { _clean(); }

    // Holds a copy of the value; the cell status is left as it was. Throws
    // xtti::unknown, leaving the variant empty, for an unregistered type.
    template <class T>
    requires(!std::is_same_v<T, variant>) void Set(T const& value)
    {
        if (ReplacePlain(value))
            return;
        _clean();
        _init(&value, xtti::TypeReg(get_type_code(static_cast<T const*>(nullptr))));
    }

    // As Set, with the cell status cleared.
    template <class T>
    requires(!std::is_same_v<T, variant>) variant& operator=(T const& value)
    {
        bool const replaced = ReplacePlain(value);
        if (!replaced)
            _clean();
        m_status = cell_status();
        if (!replaced)
            _init(&value, xtti::TypeReg(get_type_code(static_cast<T const*>(nullptr))));
        return *this;
    }

    // Makes an empty variant hold a copy of a value of the given type.
    void _init(void const* value, xtti::type_reg const& type);
    // Destroys the value and empties the variant; the cell status stays.
    void _clean();

    // compare(), then the difference of the cell status words.
    int full_compare(variant const& other) const;

    bool empty() const { return !m_type || (!in_place(*m_type) && !m_value.pointer); }
    xtti::type_reg const* type() const { return m_type; }
    cell_status const& status() const { return m_status; }
    cell_status& status() { return m_status; }

    // The value, or null when empty.
    void const* value() const { return empty() ? nullptr : address(); }
    void* value() { return empty() ? nullptr : address(); }
    // The value as T when the variant holds exactly T's registration.
    template <class T>
    T const* get() const
    {
        xtti::type_reg const* t = s_placed<T>.load(std::memory_order_relaxed);
        if (!t) [[unlikely]]
            return GetLookingUp<T>();
        if (t != m_type)
            return nullptr;
        if constexpr (sizeof(T) <= in_place_size)
            return reinterpret_cast<T const*>(m_value.bytes);
        else
            return static_cast<T const*>(m_value.pointer); // null when empty
    }

    // Values of at most this many bytes live in the variant itself; larger
    // ones in an object it owns.
    static constexpr unsigned in_place_size = 4;
    static bool in_place(xtti::type_reg const& type) { return type.size <= in_place_size; }

    // Empty, or holding plain bytes in place: _clean() would call nothing.
    bool PlainOrEmpty() const
    {
        return !m_type || (in_place(*m_type) && (!m_type->pdtor || m_type->pdtor == &xtti::POD_pdtor));
    }

    // The three members, which row access reads and writes directly.
    xtti::type_reg const* m_type = nullptr;
    cell_status m_status;
    union storage {
        void* pointer;
        alignas(8) unsigned char bytes[8];
    } m_value = {nullptr};

private:
    // T's registration, looked up until it is there (registrations stay
    // from initialise() to the end of the run); null before.
    template <class T>
    static inline std::atomic<xtti::type_reg const*> s_found{nullptr};
    // The same, once known, for get(): only a registration that holds T
    // where T's size says (in place or by pointer), so that get() decides
    // where the value lies without reading the registration's size. get()
    // on any other goes the whole way each time.
    template <class T>
    static inline std::atomic<xtti::type_reg const*> s_placed{nullptr};
    template <class T>
    static bool placed(xtti::type_reg const& type)
    {
        return in_place(type) == (sizeof(T) <= in_place_size);
    }
    template <class T>
    static xtti::type_reg const* Registration()
    {
        xtti::type_reg const* type = s_found<T>.load(std::memory_order_relaxed);
        return type ? type : Lookup<T>();
    }
    // Out of line, so that setting a cell keeps no registers for the call.
    template <class T>
    [[gnu::noinline, gnu::cold]] static xtti::type_reg const* Lookup()
    {
        xtti::type_reg const* type = xtti::find_type(get_type_code(static_cast<T const*>(nullptr)));
        s_found<T>.store(type, std::memory_order_relaxed);
        return type;
    }
    // get() before T's registration is known, or on one held elsewhere than
    // T's size says: whole, so that get() itself only ever hands over to it.
    template <class T>
    [[gnu::noinline, gnu::cold]] T const* GetLookingUp() const
    {
        xtti::type_reg const* t = Registration<T>();
        if (t && placed<T>(*t))
            s_placed<T>.store(t, std::memory_order_relaxed);
        return t && t == m_type ? static_cast<T const*>(value()) : nullptr;
    }

    // Set and operator= without calls where the glue would only copy bytes:
    // the old value is of plain bytes held in place (destroying it does
    // nothing), or none, and so is the new one. False, with nothing done,
    // for anything else.
    template <class T>
    bool ReplacePlain(T const& value)
    {
        if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= in_place_size) {
            xtti::type_reg const* type = Registration<T>();
            if (type && type->size == sizeof(T) && type->pcpyctor == &xtti::POD_pcpyctor && PlainOrEmpty()) {
                std::memcpy(m_value.bytes, &value, sizeof(T));
                m_type = type;
                return true;
            }
        }
        return false;
    }

    void const* address() const { return in_place(*m_type) ? m_value.bytes : m_value.pointer; }
    void* address() { return in_place(*m_type) ? m_value.bytes : m_value.pointer; }
};

// The compiled row copies of member_plan.h write cells by this layout.
static_assert(sizeof(variant) == xtti::cell_layout::stride && offsetof(variant, m_type) == xtti::cell_layout::type &&
              offsetof(variant, m_status) == xtti::cell_layout::status && sizeof(cell_status) == 4 &&
              offsetof(variant, m_value) == xtti::cell_layout::value &&
              variant::in_place_size == xtti::cell_layout::in_place);

// Empty first, then by type code, then by the type's own comparison.
int compare(variant const& a, variant const& b);

// The value's display text; nothing for an empty variant.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, variant const& v);
// Parses a value of the type already held; nothing for an empty variant.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, variant& v);

XTTI_DECLARE(variant);

namespace xtti {
// "Variant", a child of the registry's context.
Os::Log::Context const& VariantLogContext();
} // namespace xtti
