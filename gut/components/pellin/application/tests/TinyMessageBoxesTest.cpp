/*
 * Checks what Tiny_Dialogue, Tiny_Error and Tiny_DetailedError show, return and log. The panel
 * tests run a body inside the application's loop through RunInLoop, and fill the PEG queue before
 * a dialogue blocks, so that the dialogue itself takes the waiting messages. A Probe among them
 * looks at the dialog while it is up, and the keys behind it give the answer. The other tests call
 * from a second thread, where a fake program answers, or with no application at all, where the log
 * and the debug output are read.
 */
#include "pellin/application/TinyMessageBoxes.h"

#include "pellin/application/tests/PanelApplicationFixture.h"
#include "pellin/peg/PegPresentationManager.h"
#include "pellin/screen/PegLCDMultiScreen.h"
#include "pellin/widgets/TinyDialog.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "system/os/osplatform.h"
#include "testsupport/pellin/PanePicture.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedProductType.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using pellintest::PanelApplication;

namespace {

// Runs `body` inside the application's loop, on its run thread, and quits.
int RunInLoop(PanelApplication& app, std::function<void()> const& body)
{
    // Other messages reach this callback too, so only 2000 starts the body. A failed ASSERT inside
    // `body` returns from the body alone, so Quit still follows and the loop ends.
    app.onMessage = [&](Gut::Message const& message) {
        if (message.GetMID() != 2000)
            return;
        body();
        app.Quit(0);
    };
    app.Post(Gut::Message(2000, 0, 0), Self);
    return app.Run();
}

// A thing outside the tree that runs a check when its message is handled.
class Probe : public PegThing {
public:
    explicit Probe(std::function<void()> check) : m_check(std::move(check)) {}
    SIGNED Message(PegMessage const&) override
    {
        m_check();
        return 0;
    }
    void Queue()
    {
        // The target is the probe itself, and its Message ignores the type, so the check runs
        // whenever the message is delivered.
        PegMessage msg;
        msg.wType = 1;
        msg.pTarget = this;
        mpMessageQueue->Push(msg);
    }

private:
    std::function<void()> m_check;
};

void PushKey(std::uint16_t type, std::int16_t key)
{
    // No target is set, unlike in Probe::Queue: the key is not addressed to a particular thing.
    PegMessage msg;
    msg.wType = type;
    msg.iData = key;
    PegThing::mpMessageQueue->Push(msg);
}

std::wstring Product()
{
    return Os::Platform().GetProductName();
}

// `ups` is how many Up keys are pressed before Select, and `answer` the index Tiny_Dialogue must
// then return: two presses reach 0, one reaches 1.
struct Choice {
    int ups;
    int answer;
};

TEST(TinyMessageBoxesTest, ADialogueOnTheRunThreadIsAModalPanelDialogAnsweringFromZero)
{
    for (Choice const& choice : {Choice{2, 0}, Choice{1, 1}}) {
        testsupport::SavedFeedbackHooks hooks;
        PanelApplication app;
        // The reference picture's title names the product.
        testsupport::ScopedProductType const product(Os::ProductZubPC);
        // No expected answer is -5, so a call that never assigned its result fails the comparison.
        int answer = -5;
        std::wstring title;
        std::wstring text;
        // Title and text are copied into strings because the dialog exists only while
        // Tiny_Dialogue is blocking; the comparisons come after the loop has ended.
        Probe probe([&] {
            auto* dialog = dynamic_cast<TinyDialog*>(PegThing::mpPresentation->First());
            ASSERT_NE(dialog, nullptr);
            title = static_cast<TinyText*>(dialog->Find(TinyDialog::TitleId))->DataGet();
            PegTextBox const* box = nullptr;
            // Keeps the first text box among the children; later ones are passed over by the test
            // on `box`.
            for (PegThing* child = dialog->First(); child; child = child->Next())
                if (!box)
                    box = dynamic_cast<PegTextBox const*>(child);
            text = box->DataGet();
            EXPECT_EQ(PegThing::mpPresentation->GetCurrentThing()->Id(), 7) << "the last button has the focus";
            // The probe runs before any key is handled, so both rounds show the same picture and
            // one comparison is enough.
            if (choice.answer == 0)
                testsupport::ExpectPaneMatchesReference(*static_cast<PegLCDMultiScreen*>(PegThing::mpScreen)->Pane(0),
                                                        "application", "message_box");
        });
        EXPECT_EQ(RunInLoop(app,
                            [&] {
                                // Everything is queued before the call, which does not return
                                // until it is answered. The probe goes first so that it sees the
                                // focus before the Up keys move it.
                                probe.Queue();
                                for (int i = 0; i < choice.ups; ++i)
                                    PushKey(PegMessageType::KeyDown, TINY_KEY_UP);
                                PushKey(PegMessageType::KeyUp, TINY_KEY_SELECT);
                                // With no caption the title falls back to the product name, and
                                // the text gains the prefix "Error: ", as checked below.
                                answer = Tiny_Dialogue(L"disk full", nullptr, static_cast<Os::Icon>(2), 3, 4, L"Retry",
                                                       L"Stop", nullptr, nullptr, false, nullptr, nullptr);
                            }),
                  0);
        EXPECT_EQ(answer, choice.answer);
        EXPECT_EQ(title, Product());
        EXPECT_EQ(text, L"Error: disk full");
        EXPECT_EQ(PegThing::mpPresentation->First(), nullptr) << "the dialog went when it was answered";
    }
}

TEST(TinyMessageBoxesTest, ADialogueWithoutButtonsLeavesAnOkDialogThatItsButtonCloses)
{
    testsupport::SavedFeedbackHooks hooks;
    PanelApplication app;
    int answer = -5;
    RunInLoop(app, [&] {
        // With no button labels the call returns without waiting, so the body can inspect the
        // dialog that is still open.
        answer = Tiny_Dialogue(L"saved", L"Note", static_cast<Os::Icon>(1), 4, 0, nullptr, nullptr, nullptr, nullptr,
                               false, nullptr, nullptr);
        auto* dialog = dynamic_cast<TinyDialog*>(PegThing::mpPresentation->First());
        ASSERT_NE(dialog, nullptr);
        auto* toolbar = static_cast<TinyToolbar*>(dialog->Find(TinyDialog::ToolbarId));
        ASSERT_EQ(toolbar->First()->Next(), nullptr) << "one button";
        EXPECT_EQ(static_cast<TinyTextButton*>(toolbar->First())->Line(0), L"OK");
        PushKey(PegMessageType::KeyUp, TINY_KEY_SELECT);
    });
    EXPECT_EQ(answer, 4);
    EXPECT_NE(PegThing::mpPresentation->First(), nullptr) << "the click's signal is still queued";
    // Another turn of the loop with an empty body handles what the first one left queued, and the
    // dialog goes with it.
    RunInLoop(app, [] {});
    EXPECT_EQ(PegThing::mpPresentation->First(), nullptr);
}

TEST(TinyMessageBoxesTest, ADialogueFromAnotherThreadAsksTheDialogueProgramAndNeverTouchesThePanel)
{
    testsupport::SavedFeedbackHooks hooks;
    PanelApplication app;
    testsupport::FakeProgram dialogue("dialogue", 1);
    int answer = -5;
    bool touched = false;
    // The loop is never run here, so the answer cannot depend on it. The results are plain
    // variables, read only after the join.
    std::thread other([&] {
        answer = Tiny_Dialogue(L"sure?", L"Ask", static_cast<Os::Icon>(1), 0, 0, L"Yes", L"No", nullptr, nullptr, false,
                               nullptr, nullptr);
        Tiny_Error(L"from elsewhere", L"Caption");
        touched = PegThing::mpPresentation->First() != nullptr;
    });
    other.join();
    EXPECT_FALSE(touched);
    EXPECT_EQ(answer, 1) << "the program's answer";
    // Tiny_Error on the same thread adds no call to the program: the one counted is the question.
    ASSERT_EQ(dialogue.Calls().size(), 1u);
}

TEST(TinyMessageBoxesTest, AnErrorIsLoggedWithItsCaptionAndItsMessageGoesToTheDebugOutput)
{
    testsupport::SavedFeedbackHooks hooks;
    testsupport::ScopedLogRecorder recorder;
    testsupport::DebugOutputCapture output;
    Tiny_Error(L"disk full", nullptr);
    Tiny_DetailedError(L"no room", L"sda1", L"Store");
    Tiny_Error(nullptr, L"Empty");
    std::wstring const wide = Product();
    // Narrows character by character, which is enough for a product name in ASCII.
    std::string const product(wide.begin(), wide.end());
    EXPECT_EQ(recorder->Count(Os::Log::Error, "Error (" + product + "): disk full"), 1u);
    EXPECT_EQ(recorder->Count(Os::Log::Error, "Error (Store): no room, details: sda1"), 1u);
    // A null message is logged as empty text after the caption.
    EXPECT_EQ(recorder->Count(Os::Log::Error, "Error (Empty): "), 1u);
    std::wstring const text = output.Text();
    EXPECT_NE(text.find(L"disk full"), std::wstring::npos);
    EXPECT_EQ(text.find(L"Error ("), std::wstring::npos) << "the debug output has the message alone";
}

} // namespace
