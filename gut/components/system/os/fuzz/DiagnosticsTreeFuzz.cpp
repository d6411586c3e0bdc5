// Diagnostics trees in their binary form, as a peer sends them: whatever a
// read leaves behind (a failed read keeps what it read) is written, and what
// is written reads back as the same tree.

#include "system/os/osdiagnosticselement.h"
#include "system/qorlib/memory_stream.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <string>

using Os::Diagnostics::Tree;
using testsupport::fuzz::Check;

namespace {

// A plain stream over bytes that fails without throwing; owns its block.
struct Bytes {
    qor::memory_buffer buffer;
    qor::memory_stream stream{buffer};

    Bytes() { stream.exceptions(0); }
    Bytes(void const* data, std::size_t size) : Bytes()
    {
        stream.write(data, static_cast<unsigned>(size));
        buffer.m_pos = 0;
    }
    ~Bytes() { delete[] buffer.m_data; }
    std::string str() const { return {reinterpret_cast<char const*>(buffer.m_data), buffer.m_size}; }
};

std::string Text(Tree const& tree)
{
    qor::ctext text;
    qor::TextOut(text, tree, 0);
    return text.c_str();
}

std::string Written(Tree const& tree)
{
    Bytes out;
    out.stream << tree;
    Check(out.stream.ogood(), "tree cannot be written");
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Bytes in(data, size);
    Tree tree;
    qor::StreamIn(in.stream, tree);

    std::string const written = Written(tree);
    Bytes again(written.data(), written.size());
    Tree back;
    qor::StreamIn(again.stream, back);
    Check(again.stream.igood() && again.stream.isize() == 0, "written tree does not read back");
    Check(Text(back) == Text(tree), "tree read back differs");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Tree tree;
    tree.value().value = "root";
    tree["Hardware!Sensors!CPU"].value() = {"80 C", 2};
    tree["Hardware!Sensors!Board"].value().value = "35 C";
    tree["Memory!RAM free"].value().value = "1500 MB";
    tree["Processes!gut!Threads"].value().value = "12";
    seeds.Add("tree", Written(tree));
    seeds.Add("empty", Written(Tree()));
    Tree deep;
    std::string path = "n";
    for (unsigned i = 1; i < Tree::max_stream_depth; ++i)
        path += "!n";
    deep[path].value().value = "deepest";
    seeds.Add("deepest", Written(deep));
}
