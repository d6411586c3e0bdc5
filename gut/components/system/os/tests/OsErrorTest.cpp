/*
 * Checks the text an os_exception builds from its number and message, and the two flags of
 * Os::ThrowError that decide whether it throws and whether it logs.
 */
#include "system/os/oserror.h"

#include "testsupport/system/RecordingLogWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

TEST(OsErrorTest, ExceptionTextCarriesNumberAndText)
{
    EXPECT_EQ(Os::os_exception(2, L"No such file or directory").gwhat(), L"Os Error 2: No such file or directory");
    EXPECT_EQ(Os::os_exception(-1, "bad").gwhat(), L"Os Error -1: bad");
    // The cast picks the narrow overload for null, which must read as an empty text.
    Os::os_exception const empty(5, static_cast<char const*>(nullptr));
    EXPECT_EQ(empty.GetError(), 5);
    EXPECT_EQ(empty.GetText(), L"");
}

TEST(OsErrorTest, ThrowErrorLogsAndThrows)
{
    testsupport::ScopedLogRecorder recorder;
    try {
        Os::ThrowError(ENOENT, false, false);
        FAIL() << "no exception";
    } catch (Os::os_exception const& e) {
        EXPECT_EQ(e.GetError(), ENOENT);
        EXPECT_EQ(e.gwhat(), L"Os Error 2: No such file or directory");
    }
    EXPECT_THAT(recorder->Texts(), testing::ElementsAre("OS error 2: No such file or directory"));

    recorder->Clear();
    // With the second argument true the error is logged and the call returns.
    Os::ThrowError(EPERM, true, false);
    EXPECT_THAT(recorder->Texts(), testing::ElementsAre("OS error 1: Operation not permitted"));

    recorder->Clear();
    try {
        // With the third argument true nothing is logged and the exception carries the number with
        // an empty text.
        Os::ThrowError(EIO, false, true);
        FAIL() << "no exception";
    } catch (Os::os_exception const& e) {
        EXPECT_EQ(e.GetError(), EIO);
        EXPECT_EQ(e.GetText(), L"");
    }
    EXPECT_TRUE(recorder->Texts().empty());
}
