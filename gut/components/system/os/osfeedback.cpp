/*
 * Supplies the default feedback hooks and the interceptors that divert one thread's progress,
 * alerts or information. The default alert and error functions all end in the Dialogue hook, whose
 * default starts a separate program and reads the answer from its exit code. Interceptors sit in
 * process-wide lists under one lock. The first of a kind saves the current hook and puts a
 * dispatcher in its place, and the last one to go restores it. In between, the dispatcher looks up
 * the calling thread's interceptor and otherwise forwards to the saved hook.
 */
#include "system/os/osfeedback.h"

#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/os/osplatform.h"
#include "system/os/osprocess.h"
#include "system/os/osprogramrunner.h"
#include "system/qorlib/crt_compat.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

#include <string>

namespace Os {

// Function addresses are constants, so these hooks are set before any static constructor runs and
// feedback raised that early already finds a function.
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
    // Null when there is no table or the id lies past its end; AddText then leaves that option off
    // the dialogue's command line.
    return _string_table && id < _string_table_size ? _string_table[id] : nullptr;
}

bool Out(wchar_t const* text)
{
    // Standard output is the fallback both when no output routine is installed and when the
    // installed one reports failure.
    if (!_dtools_out || !_dtools_out(text))
        return _dtools_standard_out(text);
    return true;
}

constexpr unsigned text_ok = 75;
constexpr unsigned text_back = 1117;
constexpr unsigned text_details = 1455;
constexpr unsigned text_completed = 2193;

// The argument in the locale's multibyte form the program reads; a text the
// locale cannot carry falls back to the system's narrowing rule.
qor::string<char> Narrow(qor::string<wchar_t> const& wide)
{
    if (char* converted = _wcs_to_mbs_dup(wide.c_str())) {
        qor::string<char> narrow(converted);
        // The converted text is a heap array that belongs to this function, so it is freed once
        // copied.
        delete[] converted;
        return narrow;
    }
    qor::string<char> narrow;
    for (wchar_t c : wide)
        narrow.push_back(qor::to_narrow(c));
    return narrow;
}

// Each option brings its own leading space, and the text is escaped because Default_Dialogue
// splits the joined line into arguments again. A null text adds nothing, which is how an unused
// button stays out of the command.
void AddText(qor::string<wchar_t>& line, wchar_t const* option, wchar_t const* text)
{
    if (text)
        line += option + Os::Process::EscapeString(text);
}

} // namespace

void Default_Info(wchar_t const* text, unsigned int* /*word*/)
{
    _DebugOut(text, 0, static_cast<char const*>(nullptr));
}

// The shown caption: the product's name stands in for a missing one.
static wchar_t const* CaptionOrProduct(wchar_t const* caption)
{
    return caption ? caption : Os::Platform().GetProductName().c_str();
}

void Default_Alert(wchar_t const* message, wchar_t const* caption, unsigned int* /*word*/)
{
    // No button texts are passed, so the default dialogue does not wait: the alert returns while
    // its message is still on the screen.
    Os::Dialogue(message, CaptionOrProduct(caption), Os::IconAlert, 0, 0, nullptr, nullptr, nullptr, nullptr, false,
                 nullptr, nullptr);
}

int Default_Error(wchar_t const* message, wchar_t const* caption)
{
    // Default and escape button are both 0, so a dialogue that cannot start or ends unanswered
    // gives the same result as pressing the single button.
    return Os::Dialogue(message, CaptionOrProduct(caption), Os::IconError, 0, 0, LangText(text_ok), nullptr, nullptr,
                        nullptr, false, nullptr, nullptr);
}

int Default_Stop(wchar_t const* message, wchar_t const* caption)
{
    return Default_Error(message, caption);
}

int Default_DetailedError(wchar_t const* message, wchar_t const* details, wchar_t const* caption)
{
    if (!details)
        return Default_Error(message, caption);

    caption = CaptionOrProduct(caption);
    qor::gtext detailed(message);
    detailed.newline();
    detailed.newline();
    detailed << details;
    // Two pages alternate: button 0 is Details on the first and Back on the second, and any other
    // result ends the loop. Pressing Details, Back, then OK gives 0, 0, 1 and returns 1. The
    // escape button must stay 1: with 0, a dialogue that cannot start would switch pages forever.
    for (;;) {
        int button = Os::Dialogue(message, caption, Os::IconError, 1, 1, LangText(text_details), LangText(text_ok),
                                  nullptr, nullptr, false, nullptr, nullptr);
        if (button != 0)
            return button;
        button = Os::Dialogue(detailed.c_str(), caption, Os::IconError, 1, 1, LangText(text_back), LangText(text_ok),
                              nullptr, nullptr, false, nullptr, nullptr);
        if (button != 0)
            return button;
    }
}

// Asks through the dialogue program; its exit code holds the chosen button
// in bits 0 to 2 and the "do not ask again" choice in bit 3. Without the
// program the question falls back to one line of text, and the escape button
// stands for the answer.
int Default_Dialogue(wchar_t const* message, wchar_t const* caption, Os::Icon icon, int defaultButton, int escapeButton,
                     wchar_t const* button0, wchar_t const* button1, wchar_t const* button2, wchar_t const* button3,
                     bool askAgain, bool* answer, void* /*unused*/)
{
    // Builds for example "-icon=3 -default=1 -escape=1", to which the texts are added as further
    // options.
    qor::string<wchar_t> line = L"-icon=" + std::to_wstring(static_cast<int>(icon)) + L" -default=" +
                                std::to_wstring(defaultButton) + L" -escape=" + std::to_wstring(escapeButton);
    AddText(line, L" -message=", message);
    AddText(line, L" -caption=", caption);
    AddText(line, L" -button0=", button0);
    AddText(line, L" -button1=", button1);
    AddText(line, L" -button2=", button2);
    AddText(line, L" -button3=", button3);
    if (askAgain)
        line += L" -dontask";

    Os::ProgramRunner::Arguments arguments;
    for (qor::string<wchar_t> const& argument : Os::Process::SplitArguments(line.c_str()))
        arguments.push_back(Narrow(argument));
    int const pid = Os::ProgramRunner::Start("dialogue", arguments);
    // A pid of 0 means the program did not start. This way out leaves answer as the caller set it.
    if (pid == 0) {
        Simple_Error(message, caption);
        return escapeButton;
    }
    // Without buttons nobody waits for an exit code, so this default is what the function returns.
    int code = defaultButton;
    if (button0) {
        // A dialogue that ends without an answer counts as escaped.
        if (!Os::ProgramRunner::Wait(pid, code))
            code = escapeButton;
    } else {
        // A message without buttons stays on screen while the caller goes on.
        Os::ProgramRunner::Reap(pid);
    }
    // An exit code of 9 is 8 + 1: the choice not to be asked again is set, and button 1 is
    // returned.
    if (askAgain && answer)
        *answer = (code & 8) != 0;
    return code & 7;
}

unsigned int Default_Progress(unsigned int position, unsigned int end, wchar_t const* /*text*/, unsigned int /*handle*/,
                              wchar_t const* heading, bool /*cancellable*/)
{
    if (heading)
        Out(heading);
    // Prints one dot for each report below the end and a line break once the position reaches it,
    // so 1 of 3, 2 of 3 and 3 of 3 give two dots and a new line.
    Out(position < end ? L"." : L"\n");
    // Any value but 0 serves as the handle and means not cancelled.
    return 1;
}

unsigned int NoProgress(unsigned int, unsigned int, wchar_t const*, unsigned int, wchar_t const*, bool)
{
    return 1;
}

int Simple_Error(wchar_t const* message, wchar_t const* caption)
{
    qor::gtext line(8192, 0);
    line << CaptionOrProduct(caption) << L": ";
    line << message;
    line.newline();
    Out(line.c_str());
    return 0;
}

namespace Os {

void Alerts_To_Trace(wchar_t const* message, wchar_t const* caption, unsigned int* /*word*/)
{
    Log::Context const& context = OsLogContext();
    // Tested before the text is built, so that a disabled level costs no formatting.
    if (!context.IsEnabled(Log::Information))
        return;
    qor::text_base<char> text(Log::TextCapacity, 0);
    if (caption)
        text << caption;
    text << ": ";
    if (message)
        text << message;
    void* frames[Thread::MaxFrames];
    context.Log(Log::Information, __FILE__, __PRETTY_FUNCTION__, __LINE__, frames, 0, text.c_str(), text.length());
}

// The interception lists, one per kind, with the hook each replaced.
struct FeedbackDispatch {
    // A doubly linked list threaded through the interceptors' own m_previous and m_next. It owns
    // none of them; new entries go to the end, so first is the oldest.
    struct List {
        InterceptFeedback* first = nullptr;
        InterceptFeedback* last = nullptr;
        // Zero tells Install that the current hook must still be saved, and tells the destructor
        // that it must be put back.
        unsigned int count = 0;
    };

    // Guards the lists and the saved hooks. Mine, Append and Unlink do not take it themselves, so
    // their callers must hold it.
    CriticalSection lock;
    List progress;
    List alert;
    List info;
    ProgressFunction savedProgress = nullptr;
    AlertFunction savedAlert = nullptr;
    InfoFunction savedInfo = nullptr;

    // Made once and never destroyed: a thread still reporting while the
    // process exits (a commit thread writing its journal) takes the lock.
    static FeedbackDispatch& Get()
    {
        static FeedbackDispatch& dispatch = *new FeedbackDispatch;
        return dispatch;
    }

    // The oldest interceptor of the calling thread in a list.
    static InterceptFeedback* Mine(List const& list)
    {
        // Callers use the entry found here after releasing the lock, which relies on an
        // interceptor being destroyed by the thread that made it.
        ThreadId const self = Thread::GetId();
        for (InterceptFeedback* entry = list.first; entry; entry = entry->m_next)
            if (entry->m_thread == self)
                return entry;
        return nullptr;
    }

    static void Append(List& list, InterceptFeedback* entry)
    {
        entry->m_previous = list.last;
        entry->m_next = nullptr;
        (list.last ? list.last->m_next : list.first) = entry;
        list.last = entry;
        ++list.count;
    }

    // True when the list is empty afterwards.
    static bool Unlink(List& list, InterceptFeedback* entry)
    {
        (entry->m_previous ? entry->m_previous->m_next : list.first) = entry->m_next;
        (entry->m_next ? entry->m_next->m_previous : list.last) = entry->m_previous;
        entry->m_previous = entry->m_next = nullptr;
        return --list.count == 0;
    }

    static unsigned int InterceptProgress(unsigned int position, unsigned int end, wchar_t const* text,
                                          unsigned int handle, wchar_t const* heading, bool cancellable)
    {
        FeedbackDispatch& dispatch = Get();
        InterceptFeedback* mine;
        // The entry and the saved hook are copied out under the lock and called after it is
        // released, so a callback may itself report progress or create an interceptor.
        ProgressFunction saved;
        {
            Key hold(dispatch.lock);
            mine = Mine(dispatch.progress);
            saved = dispatch.savedProgress;
        }
        if (!mine)
            return saved ? saved(position, end, text, handle, heading, cancellable) : 1;
        // A report of 100 of 100 becomes 100 of 101, so the callback does not take the end of one
        // step for the end of the whole operation.
        if (position >= end)
            end = position + 1;
        // The callback gets the interceptor's own handle, not the operation's, so several
        // operations in a row share one display.
        unsigned int const result = mine->m_progress(position, end, text, mine->m_value, heading, cancellable);
        // With no handle yet, the first one returned is kept for all later reports and for the
        // completion report.
        if (mine->m_value == 0)
            mine->m_value = result;
        // A 0 counts as cancelled only if the operation allows it. The mark is not taken back by
        // later reports and suppresses the completion report.
        if (result == 0 && cancellable)
            mine->m_cancelled = true;
        return result;
    }

    static void InterceptAlert(wchar_t const* message, wchar_t const* caption, unsigned int* word)
    {
        FeedbackDispatch& dispatch = Get();
        InterceptFeedback* mine;
        AlertFunction saved;
        {
            Key hold(dispatch.lock);
            mine = Mine(dispatch.alert);
            saved = dispatch.savedAlert;
        }
        // The callback receives the address of m_value instead of the caller's word, so what it
        // stores there is still present at the next alert.
        if (mine)
            mine->m_alert(message, caption, &mine->m_value);
        else if (saved)
            saved(message, caption, word);
    }

    static void InterceptInfo(wchar_t const* text, unsigned int* word)
    {
        FeedbackDispatch& dispatch = Get();
        InterceptFeedback* mine;
        InfoFunction saved;
        {
            Key hold(dispatch.lock);
            mine = Mine(dispatch.info);
            saved = dispatch.savedInfo;
        }
        // As with alerts, the value lives in the interceptor; with neither an interceptor nor a
        // saved hook the text is dropped.
        if (mine)
            mine->m_info(text, &mine->m_value);
        else if (saved)
            saved(text, word);
    }
};

InterceptFeedback::InterceptFeedback() : m_thread(Thread::GetId()), m_value(0)
{
    FeedbackDispatch& dispatch = FeedbackDispatch::Get();
    {
        Key hold(dispatch.lock);
        // While any progress interceptor exists, Progress is the dispatcher itself. Taking it as
        // the callback would make the dispatcher call itself without end, so the saved hook is
        // used instead.
        m_progress = dispatch.progress.count ? dispatch.savedProgress : Progress;
    }
    Install();
}

InterceptFeedback::InterceptFeedback(ProgressFunction progress, unsigned int value)
    : m_thread(Thread::GetId()), m_progress(progress ? progress : NoProgress), m_value(value)
{
    Install();
}

InterceptFeedback::InterceptFeedback(AlertFunction alert, unsigned int value)
    : m_thread(Thread::GetId()), m_alert(alert), m_value(value)
{
    Install();
}

InterceptFeedback::InterceptFeedback(InfoFunction info, unsigned int value)
    : m_thread(Thread::GetId()), m_info(info), m_value(value)
{
    Install();
}

void InterceptFeedback::Install()
{
    FeedbackDispatch& dispatch = FeedbackDispatch::Get();
    Key hold(dispatch.lock);
    // The callback that is set decides the list. The destructor tests in the same order, so an
    // entry is unlinked from the list it was added to.
    if (m_progress) {
        // Only the first interceptor saves the hook; a second would save the dispatcher and lose
        // the real one. A hook assigned while interceptors exist is overwritten by the next
        // Install or by the final restore.
        if (dispatch.progress.count == 0)
            dispatch.savedProgress = Progress;
        Progress = FeedbackDispatch::InterceptProgress;
        FeedbackDispatch::Append(dispatch.progress, this);
    } else if (m_alert) {
        if (dispatch.alert.count == 0)
            dispatch.savedAlert = Alert;
        Alert = FeedbackDispatch::InterceptAlert;
        FeedbackDispatch::Append(dispatch.alert, this);
    } else {
        if (dispatch.info.count == 0)
            dispatch.savedInfo = Info;
        Info = FeedbackDispatch::InterceptInfo;
        FeedbackDispatch::Append(dispatch.info, this);
    }
}

InterceptFeedback::~InterceptFeedback()
{
    FeedbackDispatch& dispatch = FeedbackDispatch::Get();
    if (m_progress) {
        // The completion report calls m_progress directly, because through the dispatcher its 100
        // of 100 would be raised to 100 of 101. A handle of 0 means no display was opened, so
        // there is nothing to complete.
        bool report;
        {
            Key hold(dispatch.lock);
            report = m_value != 0 && !m_cancelled && dispatch.progress.first == this;
        }
        // The completion report that the raised end held back; the lock is
        // never held while a callback runs.
        if (report)
            m_progress(100, 100, LangText(text_completed), m_value, nullptr, false);
    }
    Key hold(dispatch.lock);
    if (m_progress) {
        // The hook returns only when the last interceptor of any thread goes; until then the
        // dispatcher keeps forwarding for the others.
        if (FeedbackDispatch::Unlink(dispatch.progress, this))
            Progress = dispatch.savedProgress;
    } else if (m_alert) {
        if (FeedbackDispatch::Unlink(dispatch.alert, this))
            Alert = dispatch.savedAlert;
    } else if (FeedbackDispatch::Unlink(dispatch.info, this)) {
        Info = dispatch.savedInfo;
    }
}

} // namespace Os
