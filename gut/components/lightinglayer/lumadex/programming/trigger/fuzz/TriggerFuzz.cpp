// The triggers and trigger macros in their plain binary forms, as peers send
// them inside cues, scenes, pages and preferences: the first byte picks the
// type, the second the archive version (0 for none, so that the trigger
// value's old top bits are read too), the rest is the form. Whatever reads
// whole writes back a form that reads whole as the same bytes.

#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "testsupport/fuzz/PlainForms.h"

namespace {

using namespace Lumadex;

// Time codes, wait times, trigger values and triggers; macro targets and
// their vector and list; macros, their vector, list and standard list.
xtti::type_code const triggerCodes[] = {402, 403, 405, 406, 898, 901, 922, 894, 900, 921, 1652};
testsupport::fuzz::PlainForms const forms(triggerCodes, testsupport::fuzz::PlainForms::Versions::picked);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    forms.Test(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    forms.AddSeed(seeds, "timecode", TimeCode(1, 2, 3, 4));
    forms.AddSeed(seeds, "waittime", WaitTime(1500));
    TriggerUnion const flagged(0xC0000005);
    forms.AddSeed(seeds, "union-v4", TriggerUnion::TypeCode, &flagged, 4);
    Trigger trigger;
    trigger.type = TriggerType_Clock;
    trigger.data = TriggerUnion(12);
    trigger.hasSpecialTrigger = true;
    forms.AddSeed(seeds, "trigger", trigger);

    TriggerMacro macro(TriggerMacroType_MidiStringOutput);
    auto* target = new MacroTargetItem(decimal(0xF07F, 0xF700));
    target->data = 3u << 28 | 283u << 16 | 1;
    target->strData = QStringLiteral("note");
    macro.AddTargetItem(*target);
    macro.time = 2000;
    forms.AddSeed(seeds, "target", *target);
    MacroTargetVector targets;
    targets.push_back(*target);
    forms.AddSeed(seeds, "targetvector", targets);
    forms.AddSeed(seeds, "targetlist", macro.targetItems);
    forms.AddSeed(seeds, "macro", macro);
    TriggerMacroVector vector;
    vector.push_back(macro);
    vector.push_back(TriggerMacro(TriggerMacroType_ReleaseAll));
    forms.AddSeed(seeds, "macrovector", vector);
    TriggerMacros list;
    list.push_back(new TriggerMacro(macro));
    forms.AddSeed(seeds, "macrolist", list);
    TriggerMacroStdList standard(vector.begin(), vector.end());
    forms.AddSeed(seeds, "macrostdlist", standard);
}
