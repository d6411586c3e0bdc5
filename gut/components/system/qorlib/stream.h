#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "system/qorlib/byte_order.h"
#include "system/qorlib/string.h"

namespace qor {

// 16-bit tags of the tagged binary form.
enum file_tag : uint16_t {
    tag_version = 0xD730, // archive version follows (16-bit)
    tag_type = 0xD731,    // a type code follows (16-bit)
    tag_delimit = 0xD733, // closes a class or container ("DELIMIT")
};

// Names a tagged number whose tag is not written: only the 16-bit value is.
enum file_tag_not : uint16_t {
    tag_data = 0xD830,
};

// State bits of every concrete stream, and of its mask of bits that throw.
enum stream_state : unsigned {
    state_bad = 1,
    state_fail = 2,
    state_eof = 4,
    state_all = 7,
};

// Counts read from a stream are refused above this many bytes of payload, so a
// corrupt or hostile count never drives an allocation.
constexpr uint64_t max_stream_payload = 16777216;

// Bytes in memory that a concrete stream lets the stream operators reach
// directly: data from m_data, the position m_pos and the end of the data
// m_size, within m_capacity bytes. The memory buffer is one; the file
// buffer keeps one for each direction.
struct byte_window {
    unsigned char* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_pos = 0;
    uint32_t m_size = 0;
};

// The window of a stream that lends none, or whose read window is closed:
// its position lies past its end, so no read, not even of 0 bytes, finds
// room in it, and none writes it.
inline byte_window closed_window{nullptr, 0, 1, 0};
// The state of a stream that lends no write window: never good.
inline constexpr uint32_t no_window_state = state_bad;

// Four untyped slots through which nested save and load functions find the
// objects they need: 0 the object database, 1 an object number, 2 the
// directory being saved or loaded, 3 a flag of the look loader.
//
// Beside them a memo of a few look-ups, which readers and writers of values
// keep for the stream's life so that what they find for a key once is not
// looked up again for every value: each entry a key, a number and what was
// found; when all are taken the oldest goes. The stream never reads them,
// and forgets them all when a slot changes, so nothing found for the objects
// of one context outlives it.
class StreamContextStore {
public:
    static constexpr unsigned context_count = 4;
    static constexpr unsigned memo_count = 4;

    // What was kept for the key and number, or null.
    void* FindMemo(void const* key, std::uint32_t number) const
    {
        for (Memo const& m : m_memo)
            if (m.key == key && m.number == number && m.value)
                return m.value;
        return nullptr;
    }
    void KeepMemo(void const* key, std::uint32_t number, void* value) const
    {
        m_memo[m_memoNext] = {key, number, value};
        m_memoNext = (m_memoNext + 1) % memo_count;
    }
    void ForgetMemos() const
    {
        for (Memo& m : m_memo)
            m = Memo();
    }

    // The slot must be empty.
    void const* SetContext(unsigned i, void const* p);
    void const* ReadContext(unsigned i) const { return m_contexts[i]; }
    void const* ClearContext(unsigned i)
    {
        void const* p = m_contexts[i];
        m_contexts[i] = nullptr;
        ForgetMemos();
        return p;
    }

protected:
    void const* m_contexts[context_count] = {};

private:
    struct Memo {
        void const* key = nullptr;
        std::uint32_t number = 0;
        void* value = nullptr;
    };
    mutable Memo m_memo[memo_count] = {};
    mutable unsigned m_memoNext = 0;
};

// Abstract byte stream for writing; every number is written big-endian.
class ostream : public StreamContextStore {
public:
    explicit ostream(bool tagged) : m_tagged(tagged) {}
    // Contexts, version and tagging; the window stays the stream's own.
    ostream(ostream const& other) : StreamContextStore(other), m_version(other.m_version), m_tagged(other.m_tagged) {}
    ostream& operator=(ostream const& other)
    {
        StreamContextStore::operator=(other);
        m_version = other.m_version;
        m_tagged = other.m_tagged;
        return *this;
    }
    virtual ~ostream() = default;

    virtual bool ogood() const = 0;
    virtual bool oeof() const = 0;
    virtual bool ofail() const = 0;
    virtual bool obad() const = 0;
    // Bytes written so far; -1 when the stream cannot tell.
    virtual int32_t osize() const = 0;
    // Bytes the stream can hold; -1 when unbounded.
    virtual int32_t ocapacity() const = 0;
    virtual void setofail(wchar_t const* message);
    virtual void opeek(unsigned pos, void* dst, unsigned len) = 0;
    virtual void write(void const* src, unsigned len) = 0;
    virtual bool replace(unsigned pos, void const* src, unsigned len);
    virtual bool oresize(unsigned pos, int delta);
    virtual void oflush();
    virtual bool ocommit();
    // Skip blocks: a length that counts itself, reserved by save_skip and
    // patched by write_skip. Streams that cannot patch keep these no-ops.
    virtual int32_t save_skip();
    virtual void write_skip(long pos);
    virtual void BeginMessage();
    virtual void EndMessage();

    void save_tag(file_tag tag) { put_uint(tag, 2); }
    void save_tag(file_tag tag, unsigned value)
    {
        put_uint(tag, 2);
        put_uint(value & 0xFFFF, 2);
    }
    void save_tag(file_tag_not, unsigned value) { put_uint(value & 0xFFFF, 2); }

    // Strings: a 32-bit count, then bytes (narrow) or 16-bit units (wide).
    ostream& operator<<(qor::string<char> const& s) { return ostringout(s.data(), static_cast<unsigned>(s.size())); }
    ostream& operator<<(qor::string<wchar_t> const& s) { return ostringout(s.data(), static_cast<unsigned>(s.size())); }
    ostream& operator<<(char const* s);
    ostream& operator<<(wchar_t const* s);
    ostream& ostringout(char const* text, unsigned count);
    ostream& ostringout(wchar_t const* text, unsigned count);

    ostream& operator<<(bool v) { return put_uint(v ? 1 : 0, 1); }
    // A pointer would otherwise be written as a bool.
    ostream& operator<<(void const*) = delete;
    ostream& operator<<(char v) { return put_uint(static_cast<uint8_t>(v), 1); }
    ostream& operator<<(signed char v) { return put_uint(static_cast<uint8_t>(v), 1); }
    ostream& operator<<(unsigned char v) { return put_uint(v, 1); }
    ostream& operator<<(short v) { return put_uint(static_cast<uint16_t>(v), 2); }
    ostream& operator<<(unsigned short v) { return put_uint(v, 2); }
    ostream& operator<<(int v) { return put_uint(static_cast<uint32_t>(v), 4); }
    ostream& operator<<(unsigned int v) { return put_uint(v, 4); }
    // 8 bytes: on this platform long is 64 bits, so size_t also lands here;
    // cast counts to uint32_t where the stored form has 32 bits.
    ostream& operator<<(long v) { return put_uint(static_cast<uint64_t>(v), 8); }
    ostream& operator<<(unsigned long v) { return put_uint(v, 8); }
    // IEEE-754 bit patterns, big-endian.
    ostream& operator<<(float v) { return put_uint(std::bit_cast<uint32_t>(v), 4); }
    ostream& operator<<(double v) { return put_uint(std::bit_cast<uint64_t>(v), 8); }

    int32_t m_version = -1; // archive version; set by the archive layer
    bool m_tagged;          // members written with tags and skip blocks

    // Where the next len bytes go when the window has room for them at the
    // end of the data and the stream is good; they then count as written.
    // Null otherwise: write() is the way, with its growth and its errors.
    unsigned char* put_room(unsigned len)
    {
        if (*m_put_state != 0)
            return nullptr;
        byte_window* w = m_put_window;
        uint32_t const pos = w->m_pos;
        if (pos > w->m_size || w->m_capacity < pos || w->m_capacity - pos < len)
            return nullptr;
        // Two stores, kept apart: one wide store of both would hold up the
        // next value's loads of them, which cannot be forwarded from it.
        w->m_size = pos + len;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        w->m_pos = pos + len;
        return w->m_data + pos;
    }
    // write() without a virtual call while the window has room.
    void put_bytes(void const* src, unsigned len)
    {
        if (unsigned char* p = put_room(len))
            std::memcpy(p, src, len);
        else
            write(src, len);
    }

    // True when save_skip puts its four bytes where put_room or write would
    // put them and write_skip patches them there with the length, so that a
    // writer may write a member of known length whole, length and all; a
    // stream whose save_skip writes nothing never lends that, and a window
    // closed to put_room (of no capacity) lends it no more.
    bool skips_in_put_window() const { return m_skips_in_put_window && m_put_window->m_capacity != 0; }

protected:
    // A concrete stream that writes into memory lends it here, with its state
    // word: bytes go straight into the window while the state is 0.
    void lend_put_window(byte_window* window, uint32_t const* state, bool skips_in_window = false)
    {
        m_put_window = window;
        m_put_state = state;
        m_skips_in_put_window = skips_in_window;
    }

private:
    ostream& put_uint(uint64_t v, unsigned bytes)
    {
        if (unsigned char* p = put_room(bytes))
            store_big_endian(p, v, bytes);
        else
            put_uint_slow(v, bytes);
        return *this;
    }
    void put_uint_slow(uint64_t v, unsigned bytes);

    byte_window* m_put_window = &closed_window;
    uint32_t const* m_put_state = &no_window_state;
    bool m_skips_in_put_window = false;
};

// Abstract byte stream for reading; every number is read big-endian.
class istream : public StreamContextStore {
public:
    explicit istream(bool tagged) : m_tagged(tagged) {}
    // Contexts, version and tagging; the window stays the stream's own.
    istream(istream const& other) : StreamContextStore(other), m_version(other.m_version), m_tagged(other.m_tagged) {}
    istream& operator=(istream const& other)
    {
        StreamContextStore::operator=(other);
        m_version = other.m_version;
        m_tagged = other.m_tagged;
        return *this;
    }
    virtual ~istream() = default;

    virtual bool igood() const = 0;
    virtual bool ieof() const = 0;
    virtual bool ifail() const = 0;
    virtual bool ibad() const = 0;
    // Bytes left to read; -1 when the stream cannot tell.
    virtual int32_t isize() const = 0;
    virtual void setifail(wchar_t const* message) = 0;
    // A short read is recorded in the state.
    virtual void read(void* dst, unsigned len) = 0;
    virtual void ipeek(unsigned pos, void* dst, unsigned len) = 0;
    virtual bool ifetch(unsigned n);
    virtual void iflush() = 0;
    virtual bool irewind();
    virtual bool iforward(unsigned n);
    virtual int32_t load_skip();
    virtual void skip(long length);

    // Mismatches are reported through setifail; the value is still read,
    // except by load_tag_delimit.
    void load_tag(file_tag tag)
    {
        unsigned const got = static_cast<unsigned>(get_uint(2));
        if (got != tag)
            report_mismatch(L"expected tag %1, got %2", tag, got);
    }
    void load_tag(file_tag tag, unsigned& value)
    {
        load_tag(tag);
        value = static_cast<unsigned>(get_uint(2));
    }
    void load_tag(file_tag_not, unsigned& value) { value = static_cast<unsigned>(get_uint(2)); }
    void check_tag(file_tag tag, unsigned value);
    // False on DELIMIT (nothing more read) and on a wrong tag (reported).
    bool load_tag_delimit(file_tag tag, unsigned& value)
    {
        unsigned const got = static_cast<unsigned>(get_uint(2));
        if (got == tag_delimit)
            return false;
        if (got != tag) {
            report_mismatch(L"expected tag %1 or DELIMIT, got %2", tag, got);
            return false;
        }
        value = static_cast<unsigned>(get_uint(2));
        return true;
    }

    // A failed read leaves the string empty.
    istream& operator>>(qor::string<char>& s);
    istream& operator>>(qor::string<wchar_t>& s);
    // A block of count + 1 characters from new[], zero-terminated, owned by the
    // caller; null for count 0. Nothing is stored when the read fails.
    void istringin(char*& text, unsigned& count);
    void istringin(wchar_t*& text, unsigned& count);
    istream& operator>>(char*& text);
    istream& operator>>(wchar_t*& text);

    istream& operator>>(bool& v)
    {
        v = get_uint(1) != 0;
        return *this;
    }
    istream& operator>>(char& v) { return get_int(v); }
    istream& operator>>(signed char& v) { return get_int(v); }
    istream& operator>>(unsigned char& v) { return get_int(v); }
    istream& operator>>(short& v) { return get_int(v); }
    istream& operator>>(unsigned short& v) { return get_int(v); }
    istream& operator>>(int& v) { return get_int(v); }
    istream& operator>>(unsigned int& v) { return get_int(v); }
    istream& operator>>(long& v) { return get_int(v); }
    istream& operator>>(unsigned long& v) { return get_int(v); }
    istream& operator>>(float& v)
    {
        v = std::bit_cast<float>(static_cast<uint32_t>(get_uint(4)));
        return *this;
    }
    istream& operator>>(double& v)
    {
        v = std::bit_cast<double>(get_uint(8));
        return *this;
    }

    // True when count items of unit bytes each are within max_stream_payload
    // and within what is left in the stream (when it can tell); otherwise
    // reports the stream failed and returns false. Call before allocating.
    bool check_count(uint64_t count, unsigned unit) { return check_count(count, unit, isize()); }
    // The same against `left` units of input, such as the characters of a
    // text stream; negative when that cannot be told.
    bool check_count(uint64_t count, unsigned unit, int64_t left);
    // For count bytes read whole into a block of just that size: within
    // what is left in the stream when it can tell, which bounds the block by
    // the data however long it runs (stored media pass max_stream_payload);
    // check_count's bound otherwise.
    bool check_bytes(uint64_t count);

    int32_t m_version = -1;
    bool m_tagged;

    // Where the next len bytes are when the window holds them and the stream
    // is good; they then count as read. Null otherwise: read() is the way.
    unsigned char const* get_room(unsigned len)
    {
        byte_window* w = m_get_window;
        uint64_t const pos = w->m_pos;
        // In 64 bits, so that a position past the end needs no test of its own.
        uint64_t const end = pos + len;
        if (end > w->m_size)
            return nullptr;
        // A window that holds bytes has a block.
        if (len && !w->m_data)
            __builtin_unreachable();
        w->m_pos = static_cast<uint32_t>(end);
        return w->m_data + pos;
    }
    // The same, leaving the bytes unread, so that a reader can look at them
    // before it takes them with get_room.
    unsigned char const* peek_room(unsigned len) const
    {
        byte_window const* w = m_get_window;
        uint64_t const pos = w->m_pos;
        if (pos + len > w->m_size)
            return nullptr;
        return w->m_data + pos;
    }
    // All the unread bytes the window holds, and their count in `len`, so
    // that a reader of many values takes as many as are there at once; null
    // with 0 when there is no window or the stream is not good.
    unsigned char const* peek_window(uint32_t& len) const
    {
        byte_window const* w = m_get_window;
        len = 0;
        if (w->m_pos > w->m_size)
            return nullptr;
        len = w->m_size - w->m_pos;
        return w->m_data + w->m_pos;
    }
    // read() without a virtual call while the window holds the bytes.
    void get_bytes(void* dst, unsigned len)
    {
        if (unsigned char const* p = get_room(len))
            std::memcpy(dst, p, len);
        else
            read(dst, len);
    }

    // True when load_skip takes its four bytes from the window as get_room
    // would, so that a reader may take a member's header from the window
    // whole; a stream whose load_skip reads nothing never lends that.
    bool skips_in_window() const { return m_skips_in_window; }

protected:
    // A concrete stream that reads from memory lends it here, and keeps it
    // open only while its state is 0: closed, the window stands aside for
    // closed_window, so the window's bounds alone tell whether bytes are there.
    void lend_get_window(byte_window* window, bool skips_in_window = false)
    {
        m_lent_get_window = window;
        m_skips_in_window = skips_in_window;
    }
    void open_get_window(bool open) { m_get_window = open ? m_lent_get_window : &closed_window; }

private:
    uint64_t get_uint(unsigned bytes)
    {
        if (unsigned char const* p = get_room(bytes))
            return load_big_endian(p, bytes);
        return get_uint_slow(bytes);
    }
    uint64_t get_uint_slow(unsigned bytes);
    // setifail with the layout's %1 and %2 replaced by the numbers.
    void report_mismatch(wchar_t const* layout, unsigned expected, unsigned got);
    template <class V>
    istream& get_int(V& v)
    {
        v = static_cast<V>(get_uint(sizeof(V)));
        return *this;
    }

    byte_window* m_get_window = &closed_window;
    byte_window* m_lent_get_window = &closed_window;
    bool m_skips_in_window = false;
};

// Both directions, each with its own context slots, version and tagging.
class iostream : public ostream, public istream {
public:
    explicit iostream(bool tagged) : ostream(tagged), istream(tagged) {}
    iostream(iostream const&) = default;
    iostream& operator=(iostream const&) = default;

    // Input first, then output.
    virtual void ioflush();
};

} // namespace qor
