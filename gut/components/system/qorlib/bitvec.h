#pragma once

#include "system/qorlib/globals.h"
#include "system/qorlib/vector.h"

namespace qor {

class istream;
class ostream;
template <class T>
class text_base;

// A resizable vector of bits over 32-bit storage words: word 0 holds the
// length in bits, bit i lives in word 1 + i / 32 at position i % 32 from the
// least significant bit. Bits of the last word at or beyond the length are
// always 0, so whole words can be combined and counted.
class bitvec : private passive_vector<unsigned int> {
    using words_type = passive_vector<unsigned int>;

public:
    bitvec();
    bitvec(unsigned n, bool value);
    bitvec(bitvec const& other);
    ~bitvec();
    bitvec& operator=(bitvec const& other);

    // Replaces the vector by `n` bits equal to `value`.
    void init(unsigned n, bool value);

    // Makes the length `n` with storage of exactly the words it needs; bits
    // from the old length up to `n` take `value`.
    void resize(unsigned n, bool value);
    // The same with storage for `capacity` bits, so that callers can grow in steps.
    void resize_capacity(unsigned n, unsigned capacity, bool value);

    unsigned size() const { return (*this)[0]; }

    // False for bits at or beyond the length.
    bool test(unsigned i) const { return i < size() && ((*this)[1 + i / 32] >> (i % 32) & 1u) != 0; }
    void set(unsigned i, bool value = true)
    {
        Trap(i >= size());
        unsigned& w = (*this)[1 + i / 32];
        unsigned const bit = 1u << (i % 32);
        w = value ? (w | bit) : (w & ~bit);
    }
    void reset(unsigned i) { set(i, false); }

    // Every bit below the length.
    void set();
    void reset();
    void flip();

    unsigned count() const;
    bool none() const;
    // True for the empty vector.
    bool all() const;

    // Bit by bit; nothing at all happens when the lengths differ.
    bitvec& operator&=(bitvec const& other);
    bitvec& operator|=(bitvec const& other);
    // Clears the bits that are set in `other`.
    bitvec& operator-=(bitvec const& other);

    // Whether both vectors have a 1 at some index below the smaller length.
    // Inline: access checks ask it several times a question.
    bool overlap(bitvec const& other) const
    {
        // The shorter vector's spare bits are 0, so its whole words can be used.
        unsigned const k = word_count() < other.word_count() ? word_count() : other.word_count();
        unsigned const* a = words();
        unsigned const* b = other.words();
        for (unsigned i = 0; i < k; ++i)
            if ((a[i] & b[i]) != 0)
                return true;
        return false;
    }

    // Extends the shorter vector with 0 bits to the longer one's length, giving
    // it at least the longer one's capacity.
    static void match_size(bitvec& a, bitvec& b);

    // The words that hold the bits, bit 0 in the lowest bit of the first.
    unsigned const* words() const { return begin() + 1; }
    unsigned word_count() const { return words_for(size()); }
    // Bits the storage holds without reallocating.
    unsigned bit_capacity() const { return (capacity() - 1) * 32; }

    static unsigned words_for(unsigned bits) { return static_cast<unsigned>((std::uint64_t(bits) + 31) / 32); }

private:
    friend qor::istream& read_bitvec(qor::istream& s, bitvec& v, unsigned max_bits);

    unsigned* bit_words() { return begin() + 1; }
    void regrow(unsigned n, unsigned capacity_words, bool force, bool value);
    // Sets the bits from `from` up to `to`.
    void fill_bits(unsigned from, unsigned to);
    void clear_spare_bits();
};

// Binary form: the length, then each bit word, all 32-bit big-endian.
qor::ostream& operator<<(qor::ostream& s, bitvec const& v);
// Refuses, through the stream's failure and leaving the vector empty, a length
// whose words would exceed the vector limit or the data left in the stream.
qor::istream& operator>>(qor::istream& s, bitvec& v);
// The same, refusing also a length above `max_bits`, for holders whose bits
// name things of which there are at most so many.
qor::istream& read_bitvec(qor::istream& s, bitvec& v, unsigned max_bits);

// Text form: "bitvec(" length "){" one "1" or "0" per bit from bit 0 "}".
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, bitvec const& v);
// Reads the bracketed form or a bare run of "0" and "1". A stated length that
// the content cannot hold leaves the vector empty and the text used up.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, bitvec& v);

} // namespace qor
