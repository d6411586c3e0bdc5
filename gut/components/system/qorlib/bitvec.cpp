#include "system/qorlib/bitvec.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <bit>
#include <cstdint>

namespace qor {

namespace {

// Words moved per stream call, converted on the stack.
constexpr unsigned stream_chunk = 64;

unsigned low_mask(unsigned bits)
{
    return bits >= 32 ? ~0u : (1u << bits) - 1;
}

} // namespace

bitvec::bitvec()
{
    zero();
    words_type::resize_capacity(1, 0u, 1, false);
}

bitvec::bitvec(unsigned n, bool value)
{
    zero();
    init(n, value);
}

bitvec::bitvec(bitvec const& other)
{
    _init(other);
}

bitvec::~bitvec()
{
    clear();
}

bitvec& bitvec::operator=(bitvec const& other)
{
    if (this != &other) {
        // Copy first, so that a failed allocation leaves this vector whole; the
        // emptied copy only frees nothing when it goes.
        bitvec copy(other);
        clear();
        steal(copy);
    }
    return *this;
}

void bitvec::init(unsigned n, bool value)
{
    clear();
    unsigned const w = 1 + words_for(n);
    words_type::resize_capacity(w, value ? ~0u : 0u, w, false);
    (*this)[0] = n;
    clear_spare_bits();
}

void bitvec::resize(unsigned n, bool value)
{
    unsigned const w = 1 + words_for(n);
    regrow(n, w, capacity() != w, value);
}

void bitvec::resize_capacity(unsigned n, unsigned capacity, bool value)
{
    regrow(n, 1 + words_for(capacity), false, value);
}

void bitvec::regrow(unsigned n, unsigned capacity_words, bool force, bool value)
{
    unsigned const old = size();
    words_type::resize_capacity(1 + words_for(n), 0u, capacity_words, force);
    (*this)[0] = n;
    if (n < old)
        clear_spare_bits();
    else if (value)
        fill_bits(old, n);
}

void bitvec::fill_bits(unsigned from, unsigned to)
{
    unsigned* w = bit_words();
    while (from < to && from % 32 != 0) {
        w[from / 32] |= 1u << (from % 32);
        ++from;
    }
    for (; to - from >= 32; from += 32)
        w[from / 32] = ~0u;
    if (from < to)
        w[from / 32] |= low_mask(to - from);
}

void bitvec::clear_spare_bits()
{
    unsigned const n = size();
    if (n % 32 != 0)
        bit_words()[n / 32] &= low_mask(n % 32);
}

void bitvec::set()
{
    unsigned* w = bit_words();
    for (unsigned i = 0, k = word_count(); i < k; ++i)
        w[i] = ~0u;
    clear_spare_bits();
}

void bitvec::reset()
{
    unsigned* w = bit_words();
    for (unsigned i = 0, k = word_count(); i < k; ++i)
        w[i] = 0;
}

void bitvec::flip()
{
    unsigned* w = bit_words();
    for (unsigned i = 0, k = word_count(); i < k; ++i)
        w[i] = ~w[i];
    clear_spare_bits();
}

unsigned bitvec::count() const
{
    unsigned total = 0;
    unsigned const* w = words();
    for (unsigned i = 0, k = word_count(); i < k; ++i)
        total += static_cast<unsigned>(std::popcount(w[i]));
    return total;
}

bool bitvec::none() const
{
    unsigned const* w = words();
    for (unsigned i = 0, k = word_count(); i < k; ++i)
        if (w[i] != 0)
            return false;
    return true;
}

bool bitvec::all() const
{
    return count() == size();
}

bitvec& bitvec::operator&=(bitvec const& other)
{
    if (size() == other.size()) {
        unsigned* w = bit_words();
        unsigned const* o = other.words();
        for (unsigned i = 0, k = word_count(); i < k; ++i)
            w[i] &= o[i];
    }
    return *this;
}

bitvec& bitvec::operator|=(bitvec const& other)
{
    if (size() == other.size()) {
        unsigned* w = bit_words();
        unsigned const* o = other.words();
        for (unsigned i = 0, k = word_count(); i < k; ++i)
            w[i] |= o[i];
    }
    return *this;
}

bitvec& bitvec::operator-=(bitvec const& other)
{
    if (size() == other.size()) {
        unsigned* w = bit_words();
        unsigned const* o = other.words();
        for (unsigned i = 0, k = word_count(); i < k; ++i)
            w[i] &= ~o[i];
    }
    return *this;
}

void bitvec::match_size(bitvec& a, bitvec& b)
{
    if (a.size() == b.size())
        return;
    bitvec& shorter = a.size() < b.size() ? a : b;
    bitvec const& longer = a.size() < b.size() ? b : a;
    unsigned const cap = longer.bit_capacity() > longer.size() ? longer.bit_capacity() : longer.size();
    shorter.resize_capacity(longer.size(), cap, false);
}

qor::ostream& operator<<(qor::ostream& s, bitvec const& v)
{
    s << v.size();
    unsigned char buffer[stream_chunk * 4];
    unsigned const* w = v.words();
    unsigned left = v.word_count();
    while (left > 0) {
        unsigned const k = left < stream_chunk ? left : stream_chunk;
        for (unsigned i = 0; i < k; ++i)
            qor::put_be32(buffer, 4 * i, w[i]);
        s.write(buffer, 4 * k);
        w += k;
        left -= k;
    }
    return s;
}

qor::istream& operator>>(qor::istream& s, bitvec& v)
{
    return read_bitvec(s, v, 0xFFFFFFFF);
}

qor::istream& read_bitvec(qor::istream& s, bitvec& v, unsigned max_bits)
{
    try {
        unsigned n = 0;
        s >> n;
        if (!s.igood()) {
            v.init(0, false);
            return s;
        }
        std::uint64_t const words = bitvec::words_for(n);
        v.init(0, false);
        if (n > max_bits || !fits_vector_limit(1 + words, sizeof(unsigned))) {
            s.setifail(L"bit vector too long");
            return s;
        }
        if (!s.check_count(words, 4))
            return s;
        v.init(n, false);
        unsigned char buffer[stream_chunk * 4];
        unsigned* w = v.bit_words();
        unsigned todo = static_cast<unsigned>(words);
        while (todo > 0 && s.igood()) {
            unsigned const k = todo < stream_chunk ? todo : stream_chunk;
            s.read(buffer, 4 * k);
            for (unsigned i = 0; i < k; ++i)
                w[i] = qor::get_be32(buffer, 4 * i);
            w += k;
            todo -= k;
        }
        if (!s.igood()) {
            v.init(0, false);
            return s;
        }
        // A writer never sets spare bits; keep the invariant whatever came in.
        v.clear_spare_bits();
    } catch (...) {
        v.init(0, false);
        throw;
    }
    return s;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, bitvec const& v)
{
    unsigned const n = v.size();
    text << L"bitvec(" << n << L"){";
    wchar_t chunk[257];
    unsigned i = 0;
    while (i < n) {
        unsigned k = 0;
        for (; k < 256 && i < n; ++k, ++i)
            chunk[k] = v.test(i) ? L'1' : L'0';
        chunk[k] = 0;
        text.append(chunk);
    }
    text << L"}";
    return text;
}

namespace {

bool is_bit_char(wchar_t c)
{
    return c == L'0' || c == L'1';
}

// Takes `n` characters of the text's content as bits and consumes them.
void take_bits(qor::text_base<wchar_t>& text, bitvec& v, unsigned n)
{
    v.init(n, false);
    wchar_t const* p = text.c_str();
    for (unsigned i = 0; i < n; ++i)
        if (p[i] == L'1')
            v.set(i);
    text.extract(n);
}

} // namespace

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, bitvec& v)
{
    text.eatwhite();
    wchar_t const* p = text.c_str();
    unsigned const available = text.length();
    if (available > 0 && is_bit_char(p[0])) {
        unsigned run = 0;
        while (run < available && is_bit_char(p[run]))
            ++run;
        if (!fits_vector_limit(1 + std::uint64_t(bitvec::words_for(run)), sizeof(unsigned))) {
            v.init(0, false);
            text.erase();
            return text;
        }
        take_bits(text, v, run);
        return text;
    }
    unsigned n = 0;
    text >> L"bitvec(";
    text >> n;
    text >> L"){";
    if (text.length() == 0 || !is_bit_char(text.c_str()[0]))
        n = 0;
    if (n > text.length() || !fits_vector_limit(1 + std::uint64_t(bitvec::words_for(n)), sizeof(unsigned))) {
        // The content cannot hold the stated bits.
        v.init(0, false);
        text.erase();
        return text;
    }
    take_bits(text, v, n);
    text >> L"}";
    return text;
}

} // namespace qor
