#include "lightinglayer/lumadex/library/lumadex_value_archive.h"

#include "system/qorlib/file_stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_text.h"

void Lumadex::SaveValueElement(qor::file_ostream& s, xtti::type_code code, wchar_t const* text, char const* failure,
                               Os::Log::Context const& context)
{
    xtti::save_value_element(s, xtti::TypeReg(code), failure ? L"?" : text);
    if (!failure)
        return;
    OS_LOG(context, Os::Log::Error, failure);
    s.setofail(qor::text_base<wchar_t>(failure).c_str());
}
