#include "os/osfeedback.h"

#include "qorlib/globals.h"
#include "qorlib/text.h"

namespace Os {

InfoFunction Info = Default_Info;
AlertFunction Alert = Default_Alert;
ErrorFunction Error = Default_Error;
ErrorFunction CriticalError = Default_Stop;
DetailedErrorFunction DetailedError = Default_DetailedError;
DialogueFunction Dialogue = Default_Dialogue;
ProgressFunction Progress = Default_Progress;

} // namespace Os

namespace {

wchar_t const* LangText(unsigned id)
{
    return _string_table && id < _string_table_size ? _string_table[id] : nullptr;
}

bool Out(wchar_t const* text)
{
    if (!_dtools_out || !_dtools_out(text))
        return _dtools_standard_out(text);
    return true;
}

constexpr unsigned text_ok = 75;
constexpr unsigned text_back = 1117;
constexpr unsigned text_details = 1455;

} // namespace

void Default_Info(wchar_t const* text, unsigned int* /*word*/)
{
    _DebugOut(text, 0, static_cast<char const*>(nullptr));
}

void Default_Alert(wchar_t const* message, wchar_t const* caption, unsigned int* /*word*/)
{
    Os::Dialogue(message, caption, Os::IconAlert, 0, 0, nullptr, nullptr, nullptr, nullptr, false, nullptr,
                 nullptr);
}

int Default_Error(wchar_t const* message, wchar_t const* caption)
{
    return Os::Dialogue(message, caption, Os::IconError, 0, 0, LangText(text_ok), nullptr, nullptr, nullptr,
                        false, nullptr, nullptr);
}

int Default_Stop(wchar_t const* message, wchar_t const* caption)
{
    return Default_Error(message, caption);
}

int Default_DetailedError(wchar_t const* message, wchar_t const* details, wchar_t const* caption)
{
    if (!details)
        return Default_Error(message, caption);

    qor::gtext detailed(message);
    detailed.newline();
    detailed.newline();
    detailed << details;
    for (;;) {
        int button = Os::Dialogue(message, caption, Os::IconError, 1, 1, LangText(text_details),
                                  LangText(text_ok), nullptr, nullptr, false, nullptr, nullptr);
        if (button != 0)
            return button;
        button = Os::Dialogue(detailed.c_str(), caption, Os::IconError, 1, 1, LangText(text_back),
                              LangText(text_ok), nullptr, nullptr, false, nullptr, nullptr);
        if (button != 0)
            return button;
    }
}

// Without a dialogue program the question falls back to one line of text,
// and the escape button stands for the answer.
int Default_Dialogue(wchar_t const* message, wchar_t const* caption, Os::Icon /*icon*/, int /*defaultButton*/,
                     int escapeButton, wchar_t const* /*button0*/, wchar_t const* /*button1*/,
                     wchar_t const* /*button2*/, wchar_t const* /*button3*/, bool /*askAgain*/, bool* /*answer*/,
                     void* /*unused*/)
{
    Simple_Error(message, caption);
    return escapeButton;
}

unsigned int Default_Progress(unsigned int position, unsigned int end, wchar_t const* /*text*/,
                              unsigned int /*handle*/, wchar_t const* heading, bool /*cancellable*/)
{
    if (heading)
        Out(heading);
    Out(position < end ? L"." : L"\n");
    return 1;
}

unsigned int NoProgress(unsigned int, unsigned int, wchar_t const*, unsigned int, wchar_t const*, bool)
{
    return 1;
}

int Simple_Error(wchar_t const* message, wchar_t const* caption)
{
    qor::gtext line(8192, 0);
    if (caption)
        line << caption << L": ";
    line << message;
    line.newline();
    Out(line.c_str());
    return 0;
}
