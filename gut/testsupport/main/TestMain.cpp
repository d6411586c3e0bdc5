// The main of every test program: the tests run with halt and reboot
// switched off and the machine's own programs that change hardware replaced
// by harmless fakes, whichever test happens to reach them.

#include "testsupport/system/FakeSensors.h"
#include "testsupport/system/GuardedPrograms.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testsupport::KeepTheMachineUp();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new testsupport::FakeSensorsEnvironment);
    ::testing::AddGlobalTestEnvironment(new testsupport::GuardedProgramsEnvironment);
    return RUN_ALL_TESTS();
}
