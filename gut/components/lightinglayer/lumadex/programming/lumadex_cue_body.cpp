#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"

#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/text.h"

namespace Lumadex {

namespace {

// A cue body that fails to load is reported with its cue (misc/lumadex_show_item.h).
bool FillCueBodyError()
{
    ShowItem::reportCueBodyError = [](unsigned int objectId) {
        if (!Cue::parray)
            return false;
        Comm::ConstObjectRef<Cue> const cue(Cue::parray->GetObject(objectId, throw_off));
        if (!cue)
            return false;
        qor::gtext message(255, 0);
        message << L"Failed to load " << L"cue:\n"
                << ShowItemId(CUELIST_ID_SPACE, cue->cuelistId) << L", " << cue->GetName().c_str()
                << L".\nIt will be replaced by an empty Look.";
        message.newline();
        Os::Error(message.c_str(), nullptr);
        return true;
    };
    return true;
}

[[maybe_unused]] bool const cueBodyErrorFilled = FillCueBodyError();

} // namespace

xtti::member_map const CueBody::member_list =
    XTTI_MEMBERS(CueBody, XTTI_BASE(LookBody, LookBody::TypeCode, 931, L"LookBody"));

} // namespace Lumadex

XTTI_CLASS(CueBody, Lumadex::CueBody, 415, "CueBody", Lumadex::CueBody::member_list, heap);
