#pragma once

// User feedback: information, alerts, errors, questions with buttons and
// progress. Each hook is a process-wide function pointer that a program may
// point at its own function; set them at start-up or while the program runs
// alone, as they are read without a lock. Texts are wide; null means none.

#include <cstdint>

namespace Os {

// Passed to the dialogue as a number.
enum Icon : int {
    IconAlert = 1,
    IconError = 3,
};

// word: an optional in-out value for the hook; callers pass null.
using InfoFunction = void (*)(wchar_t const* text, unsigned int* word);
using AlertFunction = void (*)(wchar_t const* message, wchar_t const* caption, unsigned int* word);
// Returns the button chosen.
using ErrorFunction = int (*)(wchar_t const* message, wchar_t const* caption);
using DetailedErrorFunction = int (*)(wchar_t const* message, wchar_t const* details, wchar_t const* caption);
// Returns the number of the chosen button; with askAgain, the user's choice
// not to be asked again goes through answer.
using DialogueFunction = int (*)(wchar_t const* message, wchar_t const* caption, Icon icon, int defaultButton,
                                 int escapeButton, wchar_t const* button0, wchar_t const* button1,
                                 wchar_t const* button2, wchar_t const* button3, bool askAgain, bool* answer,
                                 void* unused);
// The first call of an operation passes handle 0 and keeps the handle
// returned; 0 returned means cancelled (when cancellable).
using ProgressFunction = unsigned int (*)(unsigned int position, unsigned int end, wchar_t const* text,
                                          unsigned int handle, wchar_t const* heading, bool cancellable);

extern InfoFunction Info;
extern AlertFunction Alert;
extern ErrorFunction Error;
extern ErrorFunction CriticalError;
extern DetailedErrorFunction DetailedError;
extern DialogueFunction Dialogue;
extern ProgressFunction Progress;

// An alert function that logs at Information in the "Os" context instead of
// showing: for work whose alerts must not interrupt the user.
void Alerts_To_Trace(wchar_t const* message, wchar_t const* caption, unsigned int* word);

// Captures the feedback of one kind that the constructing thread raises, for
// the object's lifetime: the oldest interceptor of the thread receives it;
// other threads' feedback reaches the hook that was in place before.
class InterceptFeedback {
public:
    // Passes progress on to the hook in place before any progress
    // interceptor, raising the end past the position so that the intercepted
    // operation never reports completion by itself; one completion report
    // follows when the object goes.
    InterceptFeedback();
    // Null gives NoProgress. `value` is the handle towards the callback.
    InterceptFeedback(ProgressFunction progress, unsigned int value);
    // `value` reaches the callback through its word.
    InterceptFeedback(AlertFunction alert, unsigned int value);
    InterceptFeedback(InfoFunction info, unsigned int value);
    ~InterceptFeedback();
    InterceptFeedback(InterceptFeedback const&) = delete;
    InterceptFeedback& operator=(InterceptFeedback const&) = delete;

    bool IsCancelled() const { return m_cancelled; }

private:
    friend struct FeedbackDispatch;

    void Install();

    InterceptFeedback* m_previous = nullptr;
    InterceptFeedback* m_next = nullptr;
    std::uint64_t m_thread;
    ProgressFunction m_progress = nullptr;
    AlertFunction m_alert = nullptr;
    InfoFunction m_info = nullptr;
    std::uint32_t m_value;
    bool m_cancelled = false;
};

} // namespace Os

// The defaults of the hooks.
void Default_Info(wchar_t const* text, unsigned int* word);
void Default_Alert(wchar_t const* message, wchar_t const* caption, unsigned int* word);
int Default_Error(wchar_t const* message, wchar_t const* caption);
int Default_Stop(wchar_t const* message, wchar_t const* caption);
int Default_DetailedError(wchar_t const* message, wchar_t const* details, wchar_t const* caption);
int Default_Dialogue(wchar_t const* message, wchar_t const* caption, Os::Icon icon, int defaultButton, int escapeButton,
                     wchar_t const* button0, wchar_t const* button1, wchar_t const* button2, wchar_t const* button3,
                     bool askAgain, bool* answer, void* unused);
unsigned int Default_Progress(unsigned int position, unsigned int end, wchar_t const* text, unsigned int handle,
                              wchar_t const* heading, bool cancellable);
// A progress function that does nothing and returns 1.
unsigned int NoProgress(unsigned int position, unsigned int end, wchar_t const* text, unsigned int handle,
                        wchar_t const* heading, bool cancellable);
// One line through the debug output routine: caption, ": ", message.
int Simple_Error(wchar_t const* message, wchar_t const* caption);
