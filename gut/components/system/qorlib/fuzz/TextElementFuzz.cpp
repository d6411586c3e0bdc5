// Text element files (UTF-16 with a byte-order mark): every element is read
// with its attributes, and its value read or the element skipped, as the
// text archives do. The first byte of the input chooses, bit by bit for the
// elements in turn, skipping over reading; the rest is the file.

#include "system/qorlib/file_stream.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/TempDir.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::wstring Wide(std::string const& path)
{
    return {path.begin(), path.end()};
}

testsupport::TempDir const& Files()
{
    static testsupport::TempDir dir;
    return dir;
}

// Bounds the walk of a file whose reads never fail.
constexpr unsigned max_steps = 10000;

void Walk(qor::file_istream& s, std::uint8_t skips)
{
    for (unsigned step = 0; step < max_steps && s.igood(); ++step) {
        if (!s.load_element())
            continue;
        qor::string<char> const name = s.get_element();
        unsigned number = 0;
        s.find_attribute(L"type", number);
        s.find_attribute(L"data", number);
        s.find_attribute(L"size", number);
        if (!s.m_tag.empty() && s.m_tag.back() == L'/') {
            --s.m_depth;
            continue;
        }
        if (skips >> (step % 8) & 1)
            s.skip_element(static_cast<unsigned>(s.m_depth), name.c_str());
        else
            s.load_value();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::uint8_t const skips = input.Byte();
    std::string const path = Files().WriteFile("in", std::string(input.Rest()));
    for (unsigned mask : {0u, unsigned(qor::state_all)}) {
        qor::file_istream s;
        s.set_exceptions(mask);
        try {
            if (s.open(Wide(path).c_str()))
                Walk(s, skips);
        } catch (qor::exception const&) {
        }
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    std::string const path = Files() / "seed";
    {
        qor::file_ostream s;
        s.open(Wide(path).c_str(), true, true);
        s.save_element_start("outer", 7);
        s.save_attribute(L"size", 2u);
        s.save_attribute_end();
        s.cache_attribute(L"data", 12u);
        s.cache_attribute(L"name", L"first & \"quoted\"");
        s.save_element_start("inner", 21);
        s.save_attribute_end();
        s.save_value(L"<a value> & 'more' \x20AC");
        s.save_element_end("inner");
        s.save_element_start("std::set< unsigned int >", 1311);
        s.save_attribute_end();
        s.save_value("narrow");
        s.save_element_end("std::set< unsigned int >");
        s.save_element_end("outer");
        s.close();
    }
    std::ifstream in(path, std::ios::binary);
    std::string const file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    seeds.Add("elements-read", std::string(1, '\0') + file);
    seeds.Add("elements-skipped", std::string(1, '\x01') + file);
}
