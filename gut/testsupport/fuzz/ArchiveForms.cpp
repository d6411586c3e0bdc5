/*
 * Reads and writes single registered objects in plain, tagged and text form, so that fuzz targets
 * can test that the two directions agree. Run splits fuzz bytes into a type code, an error mode
 * and an archive, then takes the archive through Read, Write, Read and Write again, with Check
 * failing on any mismatch. Plain archives stay in memory; the others pass through files in one
 * shared temporary directory. Input and TableInput lay out seeds in the order in which Run and
 * RunTable take them apart, so each pair must change together.
 */
#include "testsupport/fuzz/ArchiveForms.h"

#include "system/qorlib/file_stream.h"
#include "system/qorlib/memory_stream.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/archive_text.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/system/TempDir.h"

#include <fstream>
#include <iterator>

namespace testsupport::fuzz {

namespace {

std::wstring Wide(std::string const& path)
{
    return {path.begin(), path.end()};
}

// Made on first use and kept until the process ends. The names in it are fixed, so each read or
// write replaces the file of the one before.
testsupport::TempDir const& Files()
{
    static testsupport::TempDir dir;
    return dir;
}

std::string ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The cast is unchecked: the text form must come with a file stream, as it does in Read.
void* ReadFromStream(Form form, qor::istream& s, xtti::type_code expected, xtti::type_reg const*& stored)
{
    if (form == Form::text)
        return xtti::load_object_text(static_cast<qor::file_istream&>(s), expected, &stored);
    return xtti::load_object(s, expected, &stored);
}

// A loaded object must come with its stored type, which is dereferenced here. The returned Object
// destroys it.
std::unique_ptr<Object> Take(void* object, xtti::type_code expected, xtti::type_reg const* stored)
{
    if (!object)
        return nullptr;
    return std::make_unique<Object>(object, expected, *stored);
}

} // namespace

bool Storable(Form form, xtti::type_reg const& type)
{
    if (!type.ctor || !type.dtor)
        return false;
    return form == Form::text ? type.save_text && type.load_text : type.save && type.load;
}

// The stored type can differ from the expected one, so both are needed to destroy the object.
Object::~Object()
{
    xtti::destroy_object(m_object, m_expected, m_stored);
}

// Null stands for every refusal, whether the stream threw or only set its state. The version stays
// -1 for plain archives and when no header was reached.
std::unique_ptr<Object> Read(Form form, xtti::type_code expected, std::string_view bytes, bool throwing,
                             std::int32_t& version)
{
    version = -1;
    xtti::type_reg const* stored = nullptr;
    void* object = nullptr;
    try {
        if (form == Form::plain) {
            qor::memory_buffer buffer;
            std::unique_ptr<unsigned char[]> owned;
            qor::memory_stream s(buffer);
            s.exceptions(0);
            s.write(bytes.data(), static_cast<unsigned>(bytes.size()));
            // Taken over only after the write, which may have moved the buffer, and before the
            // load, so that the bytes are freed if that throws.
            owned.reset(buffer.m_data);
            buffer.m_pos = 0;
            s.exceptions(throwing ? unsigned(qor::state_all) : 0u);
            object = ReadFromStream(form, s, expected, stored);
            if (!s.igood())
                Check(!object, "an object read from a failed stream");
        } else {
            std::string const path = Files().WriteFile("in", std::string(bytes));
            xtti::xtti_file_istream s;
            s.set_exceptions(throwing ? unsigned(qor::state_bad | qor::state_fail) : 0u);
            // Bytes that open as the other form are refused, so text given to a tagged read goes
            // no further.
            if (s.open(Wide(path).c_str()) != (form == Form::text) || !s.igood())
                return nullptr;
            version = static_cast<std::int32_t>(s.ReadHeader());
            if (!s.igood())
                return nullptr;
            object = ReadFromStream(form, s, expected, stored);
            if (!s.igood())
                Check(!object, "an object read from a failed stream");
        }
    } catch (qor::exception const&) {
        return nullptr;
    }
    return Take(object, expected, stored);
}

std::string Write(Form form, void const* object, xtti::type_code dynamic, xtti::type_code expected,
                  std::int32_t version)
{
    if (form == Form::plain) {
        qor::memory_buffer buffer;
        qor::memory_stream s(buffer);
        xtti::save_object(s, object, dynamic, expected);
        std::string bytes(reinterpret_cast<char const*>(buffer.m_data), buffer.m_size);
        // The stream leaves the buffer to its user, so it is freed here, after the copy.
        delete[] buffer.m_data;
        return bytes;
    }
    std::string const path = Files() / "out";
    {
        xtti::xtti_file_ostream s;
        s.open(Wide(path).c_str(), form == Form::text);
        // Must be set before the header is written, so that the archive carries the version asked
        // for.
        s.m_version = version;
        s.WriteHeader();
        if (form == Form::text) {
            xtti::save_object_text(s, object, dynamic, expected);
            s.save_element_end("comm_archive");
        } else {
            xtti::save_object(s, object, dynamic, expected);
        }
        Check(s.close(), "archive file cannot be written");
    }
    return ReadFile(path);
}

void Run(Form form, std::uint8_t const* data, std::size_t size, void (*inspect)(Object const&))
{
    testsupport::fuzz::FuzzInput input(data, size);
    xtti::type_code const expected = input.Word();
    // An even byte means that the stream throws, an odd one that it only records the failure.
    bool const throwing = (input.Byte() & 1) == 0;
    Run(form, expected, throwing, input.Rest(), inspect);
}

void Run(Form form, xtti::type_code expected, bool throwing, std::string_view bytes, void (*inspect)(Object const&))
{
    xtti::type_reg const* type = xtti::find_type(expected);
    if (!type || !Storable(form, *type))
        return;

    std::int32_t version = -1;
    std::unique_ptr<Object> const first = Read(form, expected, bytes, throwing, version);
    if (!first)
        return;
    if (inspect)
        inspect(*first);
    // The input itself is not compared, since it may be readable without being what Write would
    // produce. The first writing is the reference for the second, in the version the input had.
    std::string const written = Write(form, first->get(), first->stored().code, expected, version);
    std::int32_t again = -1;
    std::unique_ptr<Object> const second = Read(form, expected, written, true, again);
    Check(second != nullptr, "written object does not read back");
    Check(&second->stored() == &first->stored(), "written object reads back as another type");
    Check(Write(form, second->get(), second->stored().code, expected, version) == written,
          "object read back writes other bytes");
}

std::string Input(Form form, xtti::type_code expected, void const* object, xtti::type_code dynamic,
                  std::int32_t version)
{
    std::string input;
    // High byte first: code 0x1234 gives 0x12, 0x34, and the zero after it selects throwing.
    input.push_back(static_cast<char>(expected >> 8));
    input.push_back(static_cast<char>(expected));
    input.push_back('\0');
    std::string const stored = Write(form, object, dynamic, expected, version);
    std::int32_t read_version = -1;
    Check(Read(form, expected, stored, true, read_version) != nullptr, "a seed does not read back");
    return input + stored;
}

void RunTable(std::span<xtti::type_code const> codes, std::uint8_t const* data, std::size_t size)
{
    FuzzInput input(data, size);
    std::uint8_t const index = input.Byte();
    std::uint8_t const mode = input.Byte();
    if (index >= codes.size())
        return;
    // Bit 0 selects text and bit 1 turns throwing off: mode 3 is text without exceptions, mode 0
    // tagged with them.
    Run(mode & 1 ? Form::text : Form::tagged, codes[index], (mode & 2) == 0, input.Rest());
}

std::string TableInput(std::span<xtti::type_code const> codes, std::uint8_t index, Form form, void const* object,
                       xtti::type_code dynamic, std::int32_t version)
{
    // The index is not checked, so it must lie within the table. A dynamic type of 0 means the
    // table's own type.
    xtti::type_code const code = codes[index];
    std::string const file = Write(form, object, dynamic ? dynamic : code, code, version);
    return std::string{static_cast<char>(index), static_cast<char>(form == Form::text ? 1 : 0)} + file;
}

} // namespace testsupport::fuzz
