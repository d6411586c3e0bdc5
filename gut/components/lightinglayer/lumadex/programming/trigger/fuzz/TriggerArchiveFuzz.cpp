// The triggers, trigger macros, their lists and the MIDI mapper in binary
// and text archive files, behind the file header: the first byte picks the
// type, the second the form (bit 0: text) and whether streams throw (bit 1
// clear), the rest is the file. Whatever reads writes a file that reads back
// and writes the same bytes again.

#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "testsupport/fuzz/ArchiveForms.h"

namespace {

using namespace Lumadex;
using testsupport::fuzz::Form;

xtti::type_code const archiveCodes[] = {406, 894, 898, 901, 922, 900, 921, 1652, 1248};

// The input that stores the value in the form.
std::string Seed(std::uint8_t index, Form form, void const* value, std::int32_t version = 18)
{
    return testsupport::fuzz::TableInput(archiveCodes, index, form, value, 0, version);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::RunTable(archiveCodes, data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Trigger clock;
    clock.type = TriggerType_Clock;
    clock.data = TriggerUnion(7);
    Trigger wait;
    wait.type = TriggerType_Wait;
    wait.data = TriggerUnion(1500);
    TriggerMacro macro(TriggerMacroType_GoCuelist);
    auto* target = new MacroTargetItem(decimal(6, 1000));
    target->data = 4u << 16;
    target->strData = QStringLiteral("a & <b>");
    macro.AddTargetItem(*target);
    macro.time = 5000;
    TriggerMacro halt(TriggerMacroType_HaltMacro);
    halt.AddTargetItem(*new MacroTargetItem(decimal(3, 0)));
    MacroTargetVector targets;
    targets.push_back(*target);
    TriggerMacroVector vector;
    vector.push_back(macro);
    vector.push_back(halt);
    TriggerMacros list;
    list.push_back(new TriggerMacro(macro));
    TriggerMacroStdList standard(vector.begin(), vector.end());
    MidiMapper mapper;
    mapper.SetMidiChannelType(3, MidiChannelType_Wheels);
    mapper.AddTriggerMacroForMidiNote(list, 61);

    for (Form form : {Form::tagged, Form::text}) {
        std::string const kind = form == Form::text ? "text-" : "tagged-";
        seeds.Add(kind + "clock", Seed(0, form, &clock));
        seeds.Add(kind + "wait", Seed(0, form, &wait));
        seeds.Add(kind + "macro", Seed(1, form, &macro));
        seeds.Add(kind + "haltmacro", Seed(1, form, &halt));
        seeds.Add(kind + "target", Seed(2, form, target));
        seeds.Add(kind + "targetvector", Seed(3, form, &targets));
        seeds.Add(kind + "targetlist", Seed(4, form, &macro.targetItems));
        seeds.Add(kind + "macrovector", Seed(5, form, &vector));
        seeds.Add(kind + "macrolist", Seed(6, form, &list));
        seeds.Add(kind + "macrostdlist", Seed(7, form, &standard));
        seeds.Add(kind + "mapper", Seed(8, form, &mapper));
    }
    // Archives of version 5 hold a macro's targets as a vector.
    seeds.Add("tagged-macro-version5", Seed(1, Form::tagged, &macro, 5));
}
