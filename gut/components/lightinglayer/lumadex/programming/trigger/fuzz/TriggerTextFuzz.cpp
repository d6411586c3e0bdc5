// The texts users type: a time code (first byte 0) or a trigger macro's
// command (first byte 1, 2 for one typed without the default node), one
// character a byte after it. A time code's text writes back a text that
// reads as the same time code; a command that reads writes a text that
// reads back to a macro writing that text again.

#include "lightinglayer/lumadex/programming/trigger/lumadex_time_code.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "system/qorlib/text.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/lumadex/FakeTriggerServices.h"

#include <memory>
#include <string>

namespace {

using namespace Lumadex;
using testsupport::fuzz::Check;

constexpr std::size_t maxText = 256;

std::wstring Widened(std::string_view bytes)
{
    std::wstring text;
    for (char c : bytes.substr(0, maxText))
        if (c != 0)
            text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return text;
}

std::unique_ptr<TriggerMacro> Read(std::wstring const& command, bool noDefaultNode)
{
    qor::text_base<wchar_t> text(command.c_str());
    return std::unique_ptr<TriggerMacro>(TriggerMacro::CreateFromText(text, noDefaultNode));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::uint8_t const kind = input.Byte();
    std::wstring const text = Widened(input.Rest());
    if (kind == 0) {
        TimeCode code;
        code.fromString(text.c_str());
        Check(code.Hours() <= 23 && code.Minutes() <= 59 && code.Seconds() <= 59 && code.Frames() <= 29,
              "a time code read past its limits");
        TimeCode again;
        again.fromString(code.toString());
        Check(again == code, "a time code's text does not read back as itself");
        return 0;
    }
    testsupport::FakeTriggerServices services;
    services.Console(3);
    services.notes = {QStringLiteral("note")};
    bool const noDefaultNode = kind == 2;
    auto const macro = Read(text, noDefaultNode);
    if (!macro)
        return 0;
    std::wstring const once = macro->ToText().c_str();
    auto const again = Read(once, noDefaultNode);
    Check(again != nullptr, "a macro's text does not read back");
    Check(std::wstring(again->ToText().c_str()) == once, "a macro's text reads back to another text");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    for (char const* text : {"01/02/03.04", "24/60/60.30", "10:20:30:15", "/5/6.7"})
        seeds.Add(std::string("timecode-") + std::to_string(seeds.All().size()), std::string(1, '\0') + text);
    for (char const* text :
         {"GM1/2,3/7t2", "GM1>8p4", "FM2/100t10", "GL6.1,23/4t5", "CM+", "CP2.5", "RV2z2", "OTi1", "OTr1/2", "RNi1",
          "MSz1/a0 b0 c0 d0", "MSz1/.240 7f .247", "FGM75t10", "RA", "MNnote", "GK1,2", "ET1", "GM1t2p4"})
        seeds.Add("macro-" + std::to_string(seeds.All().size()), std::string(1, '\1') + text);
}
