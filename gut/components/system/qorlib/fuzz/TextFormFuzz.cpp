// The binary form of text buffers, narrow and wide: what reads in writes a
// form that reads back as the same text.

#include "system/qorlib/memory_stream.h"
#include "system/qorlib/text.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <string>

using testsupport::fuzz::Check;

namespace {

// A plain stream that fails without throwing; owns its block.
struct Bytes {
    // Declared before the stream, which is built on a reference to it: members are initialised in
    // the order of declaration.
    qor::memory_buffer buffer;
    qor::memory_stream stream{buffer};

    Bytes() { stream.exceptions(0); }
    Bytes(void const* data, std::size_t size) : Bytes()
    {
        stream.write(data, static_cast<unsigned>(size));
        // Back to the start, so that the loads read the bytes just written.
        buffer.m_pos = 0;
    }
    ~Bytes() { delete[] buffer.m_data; }
};

template <class T>
void Whole(qor::text_base<T> const& text)
{
    Check(text.c_str()[text.length()] == 0, "text is not terminated after its length");
    for (unsigned i = 0; i < text.length(); ++i)
        Check(text.c_str()[i] != 0, "text holds a zero");
}

template <class T>
void ReadsBack(std::uint8_t const* data, std::size_t size)
{
    Bytes in(data, size);
    qor::text_base<T> text;
    text._load(in.stream);
    Whole(text);
    // A failed load does not end the run: the empty text it must leave goes through the same round
    // trip below.
    if (!in.stream.igood())
        Check(text.length() == 0, "a failed read leaves text behind");

    Bytes out;
    text._save(out.stream);
    Bytes again(out.buffer.m_data, out.buffer.m_size);
    qor::text_base<T> back;
    back._load(again.stream);
    // Nothing may remain unread either: a form longer than what its own load takes would shift
    // whatever follows it in a stream.
    Check(again.stream.igood() && again.stream.isize() == 0, "written text does not read back");
    Check(back == text, "text read back differs");
}

template <class T>
std::string Stored(qor::text_base<T> const& text)
{
    Bytes out;
    text._save(out.stream);
    // Built with an explicit size, because the stored form may hold zero bytes. The copy is made
    // before `out` is destroyed and frees the block.
    return {reinterpret_cast<char const*>(out.buffer.m_data), out.buffer.m_size};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ReadsBack<char>(data, size);
    ReadsBack<wchar_t>(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("narrow", Stored(qor::ctext("narrow \xE9 text")));
    seeds.Add("wide", Stored(qor::gtext(L"wide \x20AC text")));
    seeds.Add("empty", Stored(qor::ctext()));
}
