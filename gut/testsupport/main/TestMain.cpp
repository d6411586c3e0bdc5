// The main of every test program: the tests run with halt and reboot
// switched off and the machine's own programs that change hardware replaced
// by harmless fakes, whichever test happens to reach them, and with the type
// registry closed, as a program's start-up closes it before its threads run.

#include "testsupport/system/FakeSensors.h"
#include "testsupport/system/GuardedPrograms.h"
#include "testsupport/system/LeakSuppressions.h"
#include "testsupport/system/XttiInitialise.h"

#include <gtest/gtest.h>

extern "C" char const* __lsan_default_suppressions()
{
    return testsupport::LeakSuppressions();
}

int main(int argc, char** argv)
{
    testsupport::KeepTheMachineUp();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new testsupport::FakeSensorsEnvironment);
    ::testing::AddGlobalTestEnvironment(new testsupport::GuardedProgramsEnvironment);
    ::testing::AddGlobalTestEnvironment(new testsupport::XttiEnvironment);
    return RUN_ALL_TESTS();
}
