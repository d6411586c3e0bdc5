// The output of the sensors program, read into a diagnostics tree; the tree
// it makes can be written and dumped, and reads back whole.

#include "system/os/ossensordiagnostics.h"
#include "system/qorlib/memory_stream.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <string>

using Os::Diagnostics::Tree;
using testsupport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Tree tree;
    Os::SensorDiagnostics::Fill(tree, std::string_view(reinterpret_cast<char const*>(data), size));

    qor::memory_buffer buffer;
    {
        qor::memory_stream stream(buffer);
        stream.exceptions(0);
        stream << tree;
        Check(stream.ogood(), "sensor tree cannot be written");
        buffer.m_pos = 0;
        Tree back;
        qor::StreamIn(stream, back);
        Check(stream.igood() && stream.isize() == 0, "written sensor tree does not read back");
    }
    delete[] buffer.m_data;

    qor::ctext text;
    qor::TextOut(text, tree, 0);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // As "sensors -A" prints with LANG=C; the program is not run here.
    seeds.Add("two-chips", "coretemp-isa-0000\n"
                           "Package id 0:  +45.0 C  (high = +80.0 C, crit = +100.0 C)\n"
                           "Core 0:        +43.0 C  (high = +80.0 C, crit = +100.0 C)\n"
                           "\n"
                           "w83627ehf-isa-0290\n"
                           "Vcore:          1.10 V  (min =  +0.00 V, max =  +1.74 V)\n"
                           "fan1:          1200 RPM  (min =  300 RPM)  ALARM\n"
                           "Board!Temp:     +35.0 C\r\n");
}
