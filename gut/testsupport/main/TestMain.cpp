// The main of every test program: the tests run with halt and reboot
// switched off and the machine's own programs that change hardware replaced
// by harmless fakes, whichever test happens to reach them, and with the type
// registry closed, as a program's start-up closes it before its threads run.
// The process-wide components end as the tests end: the test programs' Qt
// core lasts to the exit, so its end cannot end them.

#include "system/os/osprocessend.h"
#include "testsupport/system/DeathTestTemporaries.h"
#include "testsupport/system/FakeSensors.h"
#include "testsupport/system/GuardedPrograms.h"
#include "testsupport/system/LeakSuppressions.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/XttiInitialise.h"

#include <gtest/gtest.h>

extern "C" char const* __lsan_default_suppressions()
{
    return testsupport::LeakSuppressions();
}

namespace {

class ProcessEndEnvironment : public ::testing::Environment {
public:
    void TearDown() override { Os::EndProcessComponents(); }
};

// Fails the program when shared-memory names under its own prefixes are left
// at its end: nothing would remove them before the machine restarts.
class SharedNamesEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        for (std::string const& name : testsupport::ScopedSharedMemoryPrefix::NamesLeftByThisProcess())
            ADD_FAILURE() << "left by the tests: " << name;
    }
};

} // namespace

int main(int argc, char** argv)
{
    testsupport::KeepTheMachineUp();
    ::testing::InitGoogleTest(&argc, argv);
    // First, so that it is torn down last, once the process's components ended.
    ::testing::AddGlobalTestEnvironment(new SharedNamesEnvironment);
    ::testing::AddGlobalTestEnvironment(new testsupport::DeathTestTemporariesEnvironment);
    ::testing::AddGlobalTestEnvironment(new testsupport::FakeSensorsEnvironment);
    ::testing::AddGlobalTestEnvironment(new testsupport::GuardedProgramsEnvironment);
    ::testing::AddGlobalTestEnvironment(new testsupport::XttiEnvironment);
    // Last, so that it is torn down first, while the fakes still stand.
    ::testing::AddGlobalTestEnvironment(new ProcessEndEnvironment);
    return RUN_ALL_TESTS();
}
