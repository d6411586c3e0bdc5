#pragma once

#include "system/qorlib/exception.h"
#include "system/qorlib/hooks.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <memory>

namespace qor {

// The buffered file under the file streams: state bits and the mask of the
// bits that throw archive_failure (naming the file and, while reading, the
// line), read and write buffers, skip blocks patched in place, and the
// UTF-16LE character layer of the text element form.
class filebuf {
public:
    static constexpr unsigned read_buffer_size = 4096;
    // A page, as for reading: every writer makes its file beside the old one
    // and renames it over when whole, so no reader sees a file being written,
    // and a smaller block costs a system call for every kilobyte.
    static constexpr unsigned write_buffer_size = 4096;
    static constexpr unsigned wide_buffer_size = 1024;
    // Reserves the length of a skip block until write_skip patches it.
    static constexpr uint32_t DummySkipValue = 0xDEADBEEF;

    filebuf();
    ~filebuf();
    filebuf(filebuf const&) = delete;
    filebuf& operator=(filebuf const&) = delete;

    // Mode 0 reads, mode 1 writes (created or truncated). A failed open
    // throws nothing: the state stays bad.
    bool open(wchar_t const* path, unsigned mode);
    // Writes out the pending bytes and closes. False when that last write or
    // the close failed, or when a writer had recorded an error before; a
    // failure here is also reported as "write error" through the mask.
    bool close();
    bool is_open() const;
    qor::string<wchar_t> const& filename() const { return m_filename; }
    // Bytes written so far, pending ones included.
    int64_t written() const { return m_file_pos + pending(); }
    // Writes on into the file of the handle, open for writing at its end,
    // in place of this writer's own, which holds nothing and is closed: for a
    // file made whole beside this one and renamed over its name, so that the
    // name never held a part of it. False when the old file's close failed or
    // the new one's length is unknown.
    bool adopt(file_handle handle);
    // For a writer that syncs the file once it is whole: its data goes to
    // the device as it is written, so that the sync does not put all of a
    // large file before the device at once.
    void set_write_behind(bool on) { m_write_behind = on; }

    // The count read, or 0xFFFFFFFF after an error or when the state is not
    // good. Fewer bytes than asked for set end of file and fail.
    unsigned read(void* dst, unsigned len);
    void write(void const* src, unsigned len);
    // ORs the bits into the state; throws when they are in the mask, unless quiet.
    void _SetState(unsigned bits, bool quiet, wchar_t const* message);
    void set_exceptions(unsigned mask) { m_exceptions = mask; }
    unsigned exceptions() const { return m_exceptions; }
    unsigned rdstate() const { return m_state; }

    int32_t save_skip();
    void write_skip(long pos);
    int32_t load_skip();
    void skip(long length);

    // Text primitives: 16-bit little-endian units.
    void fwrite(wchar_t const* text);
    void get_buffer();
    // The characters up to the next stop character, which stays unread.
    qor::string<wchar_t> fread_until(wchar_t stop);
    // Skips past the next begin, then returns the characters up to the next
    // end, which is consumed.
    qor::string<wchar_t> fread(wchar_t const* begin, wchar_t const* end);

protected:
    // Called whenever the state may have changed; a reader opens or closes
    // the window it lends.
    virtual void state_changed() {}
    // Bytes left between the read position and the end of the file.
    int64_t bytes_left() const;
    // Up to len bytes; fewer only at the end of the file.
    unsigned read_some(void* dst, unsigned len);
    bool flush_pending();
    // Counts bytes that went to the file.
    void advance_written(std::size_t written);
    // Hands the bytes written from `from` on to be written behind, when
    // asked; false when writing them out failed.
    bool written_behind(int64_t from);
    unsigned pending() const { return m_out.m_pos; }
    void set_pending(unsigned n) { m_out.m_pos = m_out.m_size = n; }
    bool next_char(wchar_t& c);
    bool peek_char(wchar_t& c);
    // fread that also tells whether both begin and end were found.
    bool fread_found(wchar_t const* begin, wchar_t const* end, qor::string<wchar_t>& text);

    unsigned m_state = state_bad;
    unsigned m_exceptions = state_all;
    int32_t m_handle;
    qor::string<wchar_t> m_filename;
    int32_t m_indent = 0;
    bool m_line_start = false;
    int32_t m_line = -1;

    std::unique_ptr<wchar_t[]> m_wide;
    unsigned m_wide_pos = 0;
    unsigned m_wide_end = 0;
    // The read buffer with its position and end, and the write buffer with
    // its pending bytes (position and end alike), which the stream halves
    // fill and drain directly.
    std::unique_ptr<unsigned char[]> m_read_buffer;
    byte_window m_in;
    std::unique_ptr<unsigned char[]> m_write_buffer;
    byte_window m_out;
    bool m_badskip = false;
    bool m_write_behind = false;

    unsigned m_mode = 0;
    int64_t m_file_pos = 0;  // where the next system read or write happens
    int64_t m_file_size = 0; // of a file open for reading
};

// A tagged input stream over a file, binary or text.
class file_istream : public istream, public filebuf {
public:
    file_istream();
    ~file_istream() override;

    // True when the file is a text file; false for a binary file and for a
    // failure, which the state tells.
    bool open(wchar_t const* path);
    using filebuf::close;

    bool igood() const override { return m_state == 0; }
    bool ieof() const override { return (m_state & state_eof) != 0; }
    bool ifail() const override { return (m_state & state_fail) != 0; }
    bool ibad() const override { return (m_state & state_bad) != 0; }
    // Bytes left in the file, so that counts read from it can be checked.
    int32_t isize() const override;
    // Characters of a text file not yet taken by the element reader: those
    // decoded ahead, those still in the file, and a tag pushed back.
    int64_t chars_left() const;
    void setifail(wchar_t const* message) override { _SetState(state_fail, false, message); }
    void read(void* dst, unsigned len) override { filebuf::read(dst, len); }
    // Not supported: a call is a programming error.
    void ipeek(unsigned pos, void* dst, unsigned len) override;
    void iflush() override {}
    int32_t load_skip() override { return filebuf::load_skip(); }
    void skip(long length) override { filebuf::skip(length); }
    virtual bool hasbadskip() const { return m_badskip; }

    // Text elements.
    bool load_element();
    void load_element_start();
    void load_element_start(char const* name, unsigned type);
    void load_attribute_end() {}
    void load_value();
    void load_element_end(char const* name);
    qor::string<wchar_t> load_attribute(wchar_t const* name);
    void load_attribute(wchar_t const* name, unsigned& value);
    bool find_attribute(wchar_t const* name, unsigned& value);
    bool got_end_tag() const { return !m_tag.empty() && m_tag[0] == L'/'; }
    qor::string<char> get_element() const;
    // Pushes the last tag back, to be read and counted again.
    void cache_tag();
    // Skips to the end tag of the element whose start tag left m_depth at level.
    void skip_element(unsigned level, char const* name);

    qor::string<wchar_t> m_tag;   // the last tag, between "<" and ">"
    qor::string<wchar_t> m_value; // the text read by load_value
    uint32_t m_expected_data = 0; // data code the next typed start tag must carry; 0 for none
    int32_t m_depth = 0;          // open elements
    bool m_cached = false;        // the last tag is to be read again

private:
    void state_changed() override;
    // The next tag, or the pushed-back one; false when none was found.
    bool read_tag();
    // The raw value text of the attribute, compared by its whole name.
    bool attribute_text(wchar_t const* name, qor::string<wchar_t>& text) const;
    static bool parse_number(qor::string<wchar_t> const& text, unsigned& value);

    qor::string<char> m_element; // the element name being looked for, as written
};

// A tagged output stream over a file, binary, text or raw.
class file_ostream : public ostream, public filebuf {
public:
    file_ostream();
    ~file_ostream() override;

    // Binary files start 00 00, text files with the byte-order mark and the
    // XML declaration; without the header flag nothing is written.
    void open(wchar_t const* path, bool text, bool header);
    bool close() { return filebuf::close(); }

    bool ogood() const override { return m_state == 0; }
    bool oeof() const override { return (m_state & state_eof) != 0; }
    bool ofail() const override { return (m_state & state_fail) != 0; }
    bool obad() const override { return (m_state & state_bad) != 0; }
    int32_t osize() const override { return -1; }
    int32_t ocapacity() const override { return -1; }
    void setofail(wchar_t const* message) override { _SetState(state_fail, false, message); }
    // Not supported: a call is a programming error.
    void opeek(unsigned pos, void* dst, unsigned len) override;
    void write(void const* src, unsigned len) override { filebuf::write(src, len); }
    // Writes the pending bytes, then commits the file to the device.
    void oflush() override;
    int32_t save_skip() override { return filebuf::save_skip(); }
    void write_skip(long pos) override { filebuf::write_skip(pos); }

    // Text elements.
    void save_element_start(char const* name);
    void save_element_start(char const* name, unsigned type);
    void save_attribute(wchar_t const* name, wchar_t const* value);
    void save_attribute(wchar_t const* name, char const* value);
    void save_attribute(wchar_t const* name, unsigned value);
    void cache_attribute(wchar_t const* name, wchar_t const* value);
    void cache_attribute(wchar_t const* name, char const* value);
    void cache_attribute(wchar_t const* name, unsigned value);
    void save_attribute_end();
    void save_value(wchar_t const* text);
    void save_value(char const* text);
    void save_element_end(char const* name);

    qor::string<wchar_t> m_attributes; // cached for the next start tag

private:
    qor::string<char> m_element; // the element name being written
};

// Characters allowed in identifiers: A-Z, a-z, 0-9 and underscore.
bool identifier_char(wchar_t c);
// True when every character passes identifier_char; an empty text passes.
bool CheckIdentifier(wchar_t const* text);

} // namespace qor
