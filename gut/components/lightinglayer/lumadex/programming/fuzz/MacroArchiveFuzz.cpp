// The macro events and their list and pointer, the macro steps, macros, clock
// triggers, their list and the clock trigger record in binary and text
// archive files, behind the file header: the first byte picks the type, the
// second the form (bit 0: text) and whether streams throw (bit 1 clear), the
// rest is the file. Whatever reads writes a file that reads back and writes
// the same bytes again. A show is current, so that the directories read bind
// to it.

#include "lightinglayer/lumadex/programming/lumadex_clock_trigger_record.h"
#include "lightinglayer/lumadex/programming/lumadex_macro.h"
#include "lightinglayer/lumadex/programming/lumadex_macro_step.h"
#include "testsupport/fuzz/ArchiveForms.h"
#include "testsupport/lumadex/CurrentShow.h"

namespace {

using namespace Lumadex;
using testsupport::fuzz::Form;

xtti::type_code const archiveCodes[] = {1287, 1213, 1285, 1288, 1185, 1187, 1119, 1120, 1121};

std::string Seed(std::uint8_t index, Form form, void const* value)
{
    return testsupport::fuzz::TableInput(archiveCodes, index, form, value);
}

// Never destroyed: the show must stay current until the process ends.
void OpenShow()
{
    static testsupport::CurrentShow* const show = [] {
        auto* made = new testsupport::CurrentShow({1, MACRO_ID_SPACE, MACROSTEP_ID_SPACE});
        made->Open();
        return made;
    }();
    (void)show;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    OpenShow();
    testsupport::fuzz::RunTable(archiveCodes, data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    OpenShow();
    MacroStep step;
    auto* key = new MacroKeyEvent;
    key->physicalId = 12;
    key->m_comment = L"a & <b>";
    auto* fader = new MacroFaderEvent;
    fader->faderPos = 0x8000;
    fader->m_elapsedTime = 40;
    auto* view = new MacroViewEvent;
    view->viewId = ShowItemId(12, 3);
    step.macroEvents.push_back(key);
    step.macroEvents.push_back(fader);
    step.macroEvents.push_back(new MacroWheelEvent);
    step.macroEvents.push_back(new MacroScreenEvent);
    step.macroEvents.push_back(new MacroTrackballEvent);
    step.macroEvents.push_back(view);
    step.macroEvents.push_back(new MacroClearCommandLineEvent);
    step.macroEvents.push_back(new MacroEvent);
    step.trigger.type = TriggerType_Wait;
    step.trigger.data = TriggerUnion(1500);
    step.SetDirectoryId(DirectoryId(42, 4));
    MacroEventPtr held(new MacroFaderEvent(*fader));
    Macro macro;
    macro.name = L"Intro";
    macro.macroSteps.m_list.push_back(ShowItemId(41, 2));
    ClockTrigger trigger;
    trigger.m_cueObjectId = 7;
    trigger.m_time = UtcTime(1700000000);
    trigger.m_isRecurring = true;
    trigger.m_recurrancePattern = ClockRecurrancePattern_Monthly;
    trigger.m_monthlyType = ClockRecurranceMonthlyType_Conditional;
    trigger.m_interval = ClockRecurranceMonthlyInterval_Last;
    ClockTriggerRecord record;
    record.clockTriggers.push_back(new ClockTrigger(trigger));
    trigger.m_cueObjectId = 9;
    record.clockTriggers.push_back(new ClockTrigger(trigger));

    for (Form form : {Form::tagged, Form::text}) {
        std::string const kind = form == Form::text ? "text-" : "tagged-";
        seeds.Add(kind + "events", Seed(0, form, &step.macroEvents));
        seeds.Add(kind + "pointer", Seed(1, form, &held));
        seeds.Add(kind + "key", Seed(2, form, key));
        seeds.Add(kind + "fader", Seed(3, form, fader));
        seeds.Add(kind + "step", Seed(4, form, &step));
        seeds.Add(kind + "macro", Seed(5, form, &macro));
        seeds.Add(kind + "trigger", Seed(6, form, &trigger));
        seeds.Add(kind + "triggers", Seed(7, form, &record.clockTriggers));
        seeds.Add(kind + "record", Seed(8, form, &record));
    }
}
