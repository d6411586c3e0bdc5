#pragma once

// Byte and file helpers of the archive tests.

#include "system/qorlib/file_stream.h"
#include "system/qorlib/memory_stream.h"
#include "system/xtti/archive_file.h"
#include "testsupport/system/TempDir.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace xtti_test {

// Expected bytes, built in the wire's big-endian order.
class Bytes {
public:
    Bytes() = default;
    Bytes(std::initializer_list<std::uint8_t> b) : m_bytes(b) {}

    Bytes& u8(std::uint32_t v)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Bytes& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
    // Byte by byte: GCC 12 at -O3 reports a range insert after pushes as an
    // overflow of the vector (a false stringop-overflow).
    Bytes& add(Bytes const& other)
    {
        for (std::uint8_t b : other.m_bytes)
            m_bytes.push_back(b);
        return *this;
    }
    Bytes& wide(std::wstring const& s)
    {
        u32(static_cast<std::uint32_t>(s.size()));
        for (wchar_t c : s)
            u16(static_cast<std::uint32_t>(c));
        return *this;
    }
    // A tagged member: type tag, data code, the length that counts itself, the value.
    Bytes& member(std::uint32_t type, std::uint32_t data, Bytes const& value)
    {
        u16(0xD731).u16(type).u16(data).u32(4 + static_cast<std::uint32_t>(value.size()));
        return add(value);
    }
    Bytes& delimit() { return u16(0xD733); }

    std::size_t size() const { return m_bytes.size(); }
    std::vector<std::uint8_t> const& vec() const { return m_bytes; }
    std::string str() const { return std::string(m_bytes.begin(), m_bytes.end()); }

private:
    std::vector<std::uint8_t> m_bytes;
};

inline std::vector<std::uint8_t> ToBytes(std::string const& s)
{
    return {s.begin(), s.end()};
}

inline std::wstring Wide(std::string const& s)
{
    return std::wstring(s.begin(), s.end());
}

// The bytes of an archive file written by `body` after the header.
inline std::string WriteArchive(testsupport::TempDir const& dir, std::string const& name,
                                std::function<void(xtti::xtti_file_ostream&)> const& body, bool text = false,
                                int version = 18)
{
    std::string path = dir / name;
    {
        xtti::xtti_file_ostream out;
        out.open(Wide(path).c_str(), text);
        out.m_version = version;
        out.WriteHeader();
        body(out);
        if (text)
            out.save_element_end("comm_archive");
        out.close();
    }
    return testsupport::TempDir::ReadFile(path);
}

// Reads an archive file through `body` after its header.
inline void ReadArchive(std::string const& path, std::function<void(xtti::xtti_file_istream&)> const& body)
{
    xtti::xtti_file_istream in;
    in.open(Wide(path).c_str());
    in.ReadHeader();
    body(in);
}

// A value written by its registration into a binary archive, which is
// tagged, and read back into `back`: whether the read was good, and the
// bytes the value took after the archive's header.
inline bool TaggedRoundTrip(testsupport::TempDir const& dir, void const* value, void* back, xtti::type_reg const& reg,
                            std::vector<std::uint8_t>* bytes = nullptr)
{
    std::string const file =
        WriteArchive(dir, "tagged", [&](xtti::xtti_file_ostream& out) { reg.save(out, value, reg); });
    if (bytes) {
        std::string const header = WriteArchive(dir, "header", [](xtti::xtti_file_ostream&) {});
        *bytes = ToBytes(file.substr(header.size()));
    }
    bool good = false;
    ReadArchive(dir / "tagged", [&](xtti::xtti_file_istream& in) {
        reg.load(in, back, reg);
        good = in.igood();
    });
    return good;
}

// The registered save of a value into an archive of either kind, and its load.
inline void SaveAs(xtti::xtti_file_ostream& out, void const* value, xtti::type_reg const& reg, bool text)
{
    if (text)
        reg.save_text(out, value, reg);
    else
        reg.save(out, value, reg);
}

inline void LoadAs(xtti::xtti_file_istream& in, void* value, xtti::type_reg const& reg, bool text)
{
    if (text)
        reg.load_text(in, value, reg);
    else
        reg.load(in, value, reg);
}

// A plain stream over the bytes written so far, read from the start.
struct MemoryStream {
    qor::memory_buffer buffer;
    qor::memory_stream stream{buffer};

    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> const& bytes)
    {
        stream.write(bytes.data(), static_cast<unsigned>(bytes.size()));
        buffer.m_pos = 0;
    }
    ~MemoryStream() { delete[] buffer.m_data; }
    MemoryStream(MemoryStream const&) = delete;
    MemoryStream& operator=(MemoryStream const&) = delete;

    std::vector<std::uint8_t> Bytes() const { return {buffer.m_data, buffer.m_data + buffer.m_size}; }
    void Rewind() { buffer.m_pos = 0; }
};

} // namespace xtti_test

namespace xtti_test {

// A text file's bytes: the byte-order mark, then each character as a
// 16-bit little-endian unit.
inline std::string Utf16File(std::wstring const& text)
{
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

// The text of a text file's bytes, past the byte-order mark: the reverse
// of Utf16File.
inline std::wstring Utf16Text(std::string const& bytes)
{
    std::wstring text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back(
            static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

inline std::wstring const xml_header = L"<?xml version=\"1.0\"?>\n";

// The archive element around a body, as a text archive of version 18 holds it.
inline std::wstring TextArchive(std::wstring const& body, unsigned version = 18)
{
    return xml_header + L"<comm_archive xmlns=\"urn:gut:comm_archive\" archive_version=\"" + std::to_wstring(version) +
           L"\">" + body + L"</comm_archive>\n";
}

} // namespace xtti_test
