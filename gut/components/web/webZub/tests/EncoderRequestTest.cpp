// The encoder wheels through the remote's engine: what reaches system object
// 3 through the real local message queue for each wheel and delta, the
// refusals, and the remote's access.

#include "web/webZub/hardware/webrequest_encoder.h"
#include "web/webZub/tests/RemoteRig.h"

#include <gtest/gtest.h>

namespace {

using webzubtest::Posted;
using webzubtest::StatusOf;

constexpr std::uint32_t Wheel = 23;
static_assert(Gut::MID_WHEEL_MOVE == Wheel);

// The application is system object 1 here; the test listens as 3.
class EncoderRequestTest : public webzubtest::RemoteRig {
protected:
    EncoderRequestTest() : RemoteRig(Critical, Desktop) {}
};

TEST_F(EncoderRequestTest, EachRequestPostsItsWheelAndDeltaOrIsRefused)
{
    struct Case {
        char const* query;
        int status;
        char const* body;
        std::vector<Posted> posted;
    } const cases[] = {
        {"wheel=1&delta=10", 204, "", {{Wheel, 4, 10}}},
        {"wheel=5&delta=-3", 204, "", {{Wheel, 8, 0xFFFFFFFD}}},
        {"wheel=3&delta=0", 204, "", {{Wheel, 6, 0}}},
        {"wheel=3&delta=%2B7", 204, "", {{Wheel, 6, 7}}},
        // A delta that is no number moves by 0; one beyond 32 bits stops at the limit.
        {"wheel=2&delta=x", 204, "", {{Wheel, 5, 0}}},
        {"wheel=2&delta=12abc", 204, "", {{Wheel, 5, 12}}},
        {"wheel=4&delta=99999999999", 204, "", {{Wheel, 7, 0x7FFFFFFF}}},
        {"wheel=4&delta=-99999999999", 204, "", {{Wheel, 7, 0x80000000}}},
        {"wheel=0&delta=1", 400, "wheel must be 1-5\n", {}},
        {"wheel=6&delta=1", 400, "wheel must be 1-5\n", {}},
        {"wheel=x&delta=1", 400, "wheel must be 1-5\n", {}},
        {"wheel=-1&delta=1", 400, "wheel must be 1-5\n", {}},
        // 2^32 + 1 is no wheel 1.
        {"wheel=4294967297&delta=1", 400, "wheel must be 1-5\n", {}},
        {"wheel=1", 400, "wheel and/or delta not on request\n", {}},
        {"delta=1", 400, "wheel and/or delta not on request\n", {}},
        {"", 400, "wheel and/or delta not on request\n", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.query);
        // Appended in place: gcc 12 misreads the bounds of a chain of
        // temporaries in the optimised build.
        std::string target(webRequest_Encoder::Path);
        target.append("?").append(c.query);
        std::string const answer = Get(target);
        EXPECT_EQ(StatusOf(answer), c.status);
        EXPECT_EQ(skarntest::BodyOf(answer), c.body);
        EXPECT_EQ(Received(), c.posted);
    }
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Adjust wheel 5 by delta -3"), 1u);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "wheel must be 1-5"), 5u);
}

TEST_F(EncoderRequestTest, AFormPostTurnsTheWheelAndThePinGuardsIt)
{
    std::string const form = "Content-Type: application/x-www-form-urlencoded\r\n";
    EXPECT_EQ(StatusOf(Ask("POST", webRequest_Encoder::Path, form, "wheel=2&delta=-1")), 204);
    EXPECT_EQ(Received(), (std::vector<Posted>{{Wheel, 5, 0xFFFFFFFF}}));

    webZub::RemoteAccess& access = webZub::RemoteAccess::Get();
    access.SetPinRequired(true);
    std::string const session = access.OpenSession().toStdString();
    std::string const cookie = "Cookie: " + session.substr(0, session.find(';')) + "\r\n";
    std::string const refused = Ask("POST", webRequest_Encoder::Path, form, "wheel=2&delta=1");
    EXPECT_EQ(skarntest::BodyOf(refused), "PIN required\n");
    EXPECT_EQ(StatusOf(Ask("POST", webRequest_Encoder::Path, form + cookie, "wheel=2&delta=1")), 204);
    EXPECT_EQ(Received(), (std::vector<Posted>{{Wheel, 5, 1}}));
}

} // namespace
