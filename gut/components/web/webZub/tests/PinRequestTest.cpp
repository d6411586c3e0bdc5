// "/zub/pin/verify" against the PIN of this machine's physical-node record:
// the exact texts that pass, the failures, the session a pass opens, the
// failures counted by address on an injected clock, and no PIN in the log.

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "web/skarn/skarn_log.h"
#include "web/webZub/access/webzub_log.h"
#include "web/webZub/pin/webrequest_pin.h"
#include "web/webZub/tests/RemoteRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using webzubtest::HeaderOf;
using webzubtest::StatusOf;

// Both texts are compared byte for byte, including the spaces inside the braces.
constexpr char const* Pass = "{ \"status\" : \"pass\" }";
constexpr char const* Fail = "{ \"status\" : \"fail\" }";

// Time stands still in these tests unless they add to m_now, so the failure window and the block
// can be checked to the millisecond without waiting.
class PinRequestTest : public webzubtest::RemoteRig {
protected:
    PinRequestTest()
    {
        // The lambda reads m_now anew on each call, so a step made by the test counts from the
        // next request on.
        webZub::RemoteAccess::Get().SetClock([this] { return m_now.load(); });
    }

    // The show with this machine's record holding the PIN.
    void OpenShow(std::uint16_t pin)
    {
        // The show needs the schema of the physical node array before a record can be stored in
        // it. The record goes in at index 0 before Open, and SetMyNodeId(0) then makes that same
        // record this machine's own.
        m_show = std::make_unique<testsupport::CurrentShow>(
            std::initializer_list<unsigned int>{},
            std::initializer_list<Comm::SchemaRef>{Lumadex::PhysicalNodeArray::GetSchema()});
        auto* own = new Lumadex::PhysicalNode;
        own->nodeData.pin = pin;
        m_show->Store(Lumadex::PhysicalNodeArray::ArrayId, 0, own);
        m_show->Open();
        // A failed ASSERT in a helper returns from the helper alone; the test body would carry on
        // after it.
        ASSERT_TRUE(Lumadex::PhysicalNodeArray::GetArray()->SetMyNodeId(0));
    }
    std::string AskPin(std::string const& query) { return Get(std::string(webRequest_PIN::Path) + query); }
    std::string Status(std::string const& query) { return skarntest::BodyOf(AskPin(query)); }

    // Atomic, because the clock may be read on another thread than the one that advances it.
    std::atomic<std::uint64_t> m_now{1000000};
    std::unique_ptr<testsupport::CurrentShow> m_show;
};

TEST_F(PinRequestTest, OnlyTheStoredPinInFourDigitsPasses)
{
    // The number 42 has to be typed as "0042". Fewer digits, an extra zero, a trailing space and a
    // parameter name in capitals all fail, although some of them would read as the same number.
    OpenShow(42);
    struct Case {
        char const* query;
        char const* status;
    } const cases[] = {
        {"?pin=0042", Pass}, {"?pin=42", Fail}, {"?pin=0042%20", Fail}, {"?pin=00042", Fail},
        {"?pin=", Fail},     {"", Fail},        {"?pin=0043", Fail},    {"?PIN=0042", Fail},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.query);
        std::string const answer = AskPin(c.query);
        // A wrong PIN is still a 200; the verdict is in the body alone.
        EXPECT_EQ(StatusOf(answer), 200);
        EXPECT_EQ(HeaderOf(answer, "Content-Type"), "application/json");
        EXPECT_EQ(skarntest::BodyOf(answer), c.status);
        std::string const cookie = HeaderOf(answer, "Set-Cookie");
        // This compares pointers, not texts. It works because the table's entries are copies of
        // the Pass and Fail pointers, so a new case must use these constants and not a literal of
        // its own.
        if (c.status == Pass) {
            EXPECT_EQ(cookie.rfind("ZubSession=", 0), 0u) << cookie;
            EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
        } else {
            // "(none)" is what HeaderOf gives for a header that is not there.
            EXPECT_EQ(cookie, "(none)");
        }
        // Far apart, so that the failures never add up to a block here.
        m_now += webZub::RemoteAccess::FailureWindowMs;
    }
    // Four digits are the least, not the most: a longer number is written in full.
    EXPECT_EQ(webRequest_PIN::PinText(10000), "10000");
}

TEST_F(PinRequestTest, WithoutTheNodeRecordsEveryPinFails)
{
    // No show is open yet, so there is no record to compare with, and even the PIN that
    // TheBuiltInPinIsWarnedOfOnce sees pass is refused.
    EXPECT_EQ(Status("?pin=5806"), Fail);
    OpenShow(7);
    // The record with the matching PIN is still in the show; only the link that makes it this
    // machine's own is gone.
    Lumadex::PhysicalNodeArray::GetArray()->SetMyNodeId(Lumadex::PhysicalNodeArray::NoNode);
    EXPECT_EQ(Status("?pin=0007"), Fail);
}

TEST_F(PinRequestTest, FiveFailuresWithinAMinuteLeaveTheAddressUncheckedForThirtySeconds)
{
    OpenShow(1234);
    // Four failures, then a minute on: they no longer count.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Status("?pin=0000"), Fail);
    // A step of exactly the window is enough for the first four to expire. Otherwise the next
    // failure would be the fifth, and the right PIN below would be refused.
    m_now += webZub::RemoteAccess::FailureWindowMs;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Status("?pin=0000"), Fail);
    EXPECT_EQ(Status("?pin=1234"), Pass);
    // A pass forgets the failures before it; five in a row then block.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Status("?pin=0000"), Fail);
    // During the block the right PIN gets the same answer as a wrong one.
    EXPECT_EQ(Status("?pin=1234"), Fail);
    // One millisecond before the end the block still holds. The attempt made then does not prolong
    // it, since a single millisecond more lets the PIN pass.
    m_now += webZub::RemoteAccess::BlockMs - 1;
    EXPECT_EQ(Status("?pin=1234"), Fail);
    m_now += 1;
    EXPECT_EQ(Status("?pin=1234"), Pass);
}

TEST_F(PinRequestTest, AnotherAddressIsCheckedWhileOneIsBlocked)
{
    OpenShow(1234);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Status("?pin=9999"), Fail);
    // The peer connects from probeAddress, so its request is counted apart from those sent through
    // Get.
    skarntest::RawPeer other(m_engine.Port(), skarntest::probeAddress);
    other.Send("GET /zub/pin/verify?pin=1234 HTTP/1.1\r\nHost: " + Host() + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(skarntest::BodyOf(other.Read()), Pass);
    // The pass from the other address does not lift the block of this one.
    EXPECT_EQ(Status("?pin=1234"), Fail);
}

TEST_F(PinRequestTest, AFailureIsAWarningWithTheAddressAndNoLineHoldsThePin)
{
    // With the masks wide open the detailed lines are recorded too; otherwise the search for PINs
    // could miss a line that is merely switched off.
    testsupport::ScopedLogMasks const everything(
        {{"Skarn", Os::Log::All}, {"Skarn.PIN", Os::Log::All}, {"Skarn.Keys", Os::Log::All}});
    OpenShow(42);
    EXPECT_EQ(Status("?pin=0042"), Pass);
    EXPECT_EQ(Status("?pin=0041"), Fail);
    EXPECT_EQ(
        StatusOf(Ask("POST", webRequest_PIN::Path, "Content-Type: application/x-www-form-urlencoded\r\n", "pin=0040")),
        200);
    std::size_t warnings = 0;
    // At least two are expected, as two of the requests carry the PIN in their query; the POST has
    // it in its body.
    std::size_t masked = 0;
    for (auto const& record : m_log->Records()) {
        masked += record.text.find("pin=****") != std::string::npos;
        for (char const* secret : {"0042", "0041", "0040"})
            EXPECT_EQ(record.text.find(secret), std::string::npos) << record.text;
        if (record.severity == Os::Log::Warning && record.text.find("error validating PIN from 127.0.0.1") == 0)
            ++warnings;
    }
    EXPECT_EQ(warnings, 2u);
    // The request lines were logged, their PINs masked.
    EXPECT_GE(masked, 2u);
}

TEST_F(PinRequestTest, TheBuiltInPinIsWarnedOfOnce)
{
    // A default-constructed record supplies the built-in PIN, so the test stores exactly the value
    // that is warned of.
    OpenShow(Lumadex::PersistentNodeData().pin);
    EXPECT_EQ(Status("?pin=5806"), Pass);
    EXPECT_EQ(Status("?pin=5806"), Pass);
    std::size_t warned = 0;
    for (std::string const& text : m_log->Texts())
        warned += text.find("built-in PIN") != std::string::npos;
    EXPECT_EQ(warned, 1u);
}

TEST_F(PinRequestTest, ThePinsCookieAdmitsAKeyWhenTheNodeRequiresThePin)
{
    OpenShow(42);
    webZub::RemoteAccess::Get().SetPinRequired(true);
    // The cookie argument is a whole header line with its line end, or empty for none, as it is
    // appended straight to the headers.
    auto const press = [&](std::string const& cookie) {
        return StatusOf(Ask("POST", "/zub/hardware/go", "Content-Type: application/x-www-form-urlencoded\r\n" + cookie,
                            "master=1&key=dn"));
    };
    EXPECT_EQ(press(""), 400);
    std::string const passed = HeaderOf(AskPin("?pin=0042"), "Set-Cookie");
    ASSERT_EQ(passed.rfind("ZubSession=", 0), 0u);
    // A client sends back only the name and value, so everything from the first semicolon on, such
    // as HttpOnly, is cut off.
    EXPECT_EQ(press("Cookie: " + passed.substr(0, passed.find(';')) + "\r\n"), 204);
    // A single message arrived although the key was pressed twice, so the refused press posted
    // nothing.
    EXPECT_EQ(Received(), (std::vector<webzubtest::Posted>{{93, 71, 0x1002}}));
}

} // namespace
