/*
 * Checks how errors are raised and described: what report_error does for each action, which name
 * and text the exception kinds give, and which call stack an exception records. The report_error
 * tests replace the Os::Error hook with a lambda that stores its arguments in a static vector, so
 * a report can be told from a throw. The kinds are thrown from a table and caught as
 * qor::exception, so name and text must come through the base class. The stack test throws from
 * three nested functions with external names and looks for them in the text.
 */
#include "system/qorlib/exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "system/os/osfeedback.h"
#include "testsupport/system/FeedbackHooks.h"

namespace {

// Points the error hook at a recorder for the life of the fixture.
class ReportErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        // The lambda captures nothing, and the recorder it fills is static, so it needs no fixture
        // object to reach it. Null arguments are stored as "<null>", since a std::wstring cannot
        // be built from a null pointer.
        Os::Error = [](wchar_t const* message, wchar_t const* caption) {
            calls.push_back({message ? message : L"<null>", caption ? caption : L"<null>"});
            return 0;
        };
    }

    struct Call {
        std::wstring message;
        std::wstring caption;
    };
    static inline std::vector<Call> calls;

private:
    // As a member it is constructed before SetUp replaces the hook, and destroyed only after the
    // test body has run.
    testsupport::SavedFeedbackHooks m_hooks;
};

TEST_F(ReportErrorTest, ActionsChooseThrowReportOrNothing)
{
    report_error(throw_off, L"m", L"c");
    EXPECT_TRUE(calls.empty());

    report_error(exception_action(42), L"m", L"c"); // like throw_off
    EXPECT_TRUE(calls.empty());

    report_error(throw_off_report, L"m", L"c");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, L"m");
    EXPECT_EQ(calls[0].caption, L"c");

    try {
        report_error(throw_on, L"went wrong", L"c");
        FAIL() << "no exception";
    } catch (qor::runtime const& e) {
        EXPECT_EQ(e.gwhat(), L"went wrong");
        EXPECT_EQ(e.name(), L"qor::runtime");
    }
    // Still the one call from throw_off_report: throw_on throws without also calling the hook.
    EXPECT_EQ(calls.size(), 1u);
}

TEST(ExceptionTest, ActionsCompareByCode)
{
    EXPECT_TRUE(throw_on == exception_action(3));
    EXPECT_TRUE(throw_off == exception_action(4));
    EXPECT_TRUE(throw_off_report == exception_action(5));
    EXPECT_FALSE(throw_on == throw_off);
}

TEST(ExceptionTest, KindsTable)
{
    struct Case {
        // Throws the exception itself, so that each row keeps its own static type; a stored base
        // object would be sliced.
        std::function<void()> raise;
        wchar_t const* name;
        wchar_t const* gwhat;
    };
    // Missing, empty and null texts give way to a default. An archive_failure builds its text from
    // file, message and line, and leaves the line out when none is given. The name "b%1.xml" must
    // come through unchanged although it looks like a format placeholder.
    std::vector<Case> const cases = {
        {[] { throw qor::runtime(); }, L"qor::runtime", L"runtime exception"},
        {[] { throw qor::runtime(L""); }, L"qor::runtime", L"runtime exception"},
        {[] { throw qor::invalid(); }, L"qor::invalid", L"invalid exception"},
        {[] { throw qor::boundary(nullptr); }, L"qor::boundary", L"boundary exception"},
        {[] { throw qor::quit_now(); }, L"qor::quit_now", L"qor::quit_now"},
        {[] { throw qor::quit_now(L"bye"); }, L"qor::quit_now", L"bye"},
        {[] { throw qor::reinit_now(); }, L"qor::reinit_now", L"runtime exception"},
        {[] { throw qor::stream_failure(L"short read"); }, L"qor::stream_failure", L"short read"},
        {[] { throw qor::tag_mismatch(3); }, L"qor::tag_mismatch", L"runtime exception"},
        {[] { throw qor::archive_failure(); }, L"qor::archive_failure", L"File error"},
        {[] { throw qor::archive_failure(L"a.z3", L"end of file"); }, L"qor::archive_failure",
         L"Error file 'a.z3': end of file"},
        {[] { throw qor::archive_failure(nullptr, nullptr); }, L"qor::archive_failure", L"Error file '': unknown"},
        {[] { throw qor::archive_failure(L"b%1.xml", L"bad tag", 12); }, L"qor::archive_failure",
         L"Error file 'b%1.xml', line 12: bad tag"},
        {[] { throw qor::exception(); }, L"qor::exception", L"qor::exception"},
    };
    for (Case const& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "no exception";
        } catch (qor::exception const& e) {
            EXPECT_EQ(e.name(), c.name);
            EXPECT_EQ(e.gwhat(), c.gwhat) << e.name();
        }
    }
}

TEST(ExceptionTest, ReinitIsARuntime)
{
    EXPECT_THROW(throw qor::reinit_now(), qor::runtime);
    EXPECT_THROW(throw qor::reinit_now(), qor::exception);
    EXPECT_THROW(throw qor::archive_failure(), qor::stream_failure);
    EXPECT_THROW(throw qor::tag_mismatch(), qor::runtime);

    qor::tag_mismatch m(7);
    EXPECT_EQ(m.m_depth, 7u);
}

TEST(ExceptionTest, NameOfALocalKind)
{
    struct Local : qor::runtime {};
    Local e;
    // Only part of the name is compared, because the spelling of the scopes around a local type
    // depends on the platform.
    EXPECT_NE(e.name().find(L"Local"), std::wstring::npos);
}

} // namespace

// Outside the anonymous namespace so that the symbols show by name in the stack.
__attribute__((noinline)) void ExceptionTestThird()
{
    throw qor::invalid(L"deep");
}
__attribute__((noinline)) void ExceptionTestSecond()
{
    ExceptionTestThird();
    // Keeps the call from being the last thing in the function. As a tail call it could become a
    // jump, and this function's frame would be missing from the stack.
    asm volatile("");
}
__attribute__((noinline)) void ExceptionTestFirst()
{
    ExceptionTestSecond();
    asm volatile("");
}

namespace {

TEST(ExceptionTest, CallStackStartsAtTheConstructor)
{
    try {
        ExceptionTestFirst();
        FAIL() << "no exception";
    } catch (qor::exception const& e) {
        // The constructor, the three helpers and this test body already make five.
        EXPECT_GT(e.frame_count(), 4u);
        EXPECT_LE(e.frame_count(), qor::exception::max_frames);
        std::wstring stack = e.gcallstack(0);
        std::vector<std::wstring> lines;
        size_t from = 0;
        // After each line, from stands just past its line feed. For "a\nb\n" it goes 0, 2, 4 and
        // ends at the size; text left without a line feed would leave it short.
        for (size_t nl; (nl = stack.find(L'\n', from)) != std::wstring::npos; from = nl + 1)
            lines.push_back(stack.substr(from, nl - from));
        EXPECT_EQ(from, stack.size()) << "every line ends in a line feed";
        ASSERT_EQ(lines.size(), e.frame_count() - 1);
        // The first line is the constructor; under the address sanitizer its
        // backtrace interceptor adds one frame in front.
        size_t ctor = lines[0].find(L"qor::exception::exception") != std::wstring::npos ? 0 : 1;
        EXPECT_NE(lines[ctor].find(L"qor::exception::exception"), std::wstring::npos) << stack;
        size_t third = stack.find(L"ExceptionTestThird");
        size_t second = stack.find(L"ExceptionTestSecond");
        size_t first = stack.find(L"ExceptionTestFirst");
        ASSERT_NE(third, std::wstring::npos) << stack;
        ASSERT_NE(second, std::wstring::npos) << stack;
        ASSERT_NE(first, std::wstring::npos) << stack;
        // The innermost call is printed first, so the thrower comes before its callers.
        EXPECT_LT(third, second);
        EXPECT_LT(second, first);

        // The cast holds because ExceptionTestThird throws exactly this type. The copy must carry
        // the stack of the original throw, not one taken at the place of copying.
        qor::invalid copy(static_cast<qor::invalid const&>(e));
        EXPECT_EQ(copy.gcallstack(0), stack);
    }
}

} // namespace
