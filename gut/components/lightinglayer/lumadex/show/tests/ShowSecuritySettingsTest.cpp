// The show's security switches: object 0 of their array, made when missing
// at each start, and whether security is on for the current show.

#include "lightinglayer/lumadex/show/lumadex_show_security_settings.h"

#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/server/comm_server.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ArchiveRoundTrip.h"

#include <gtest/gtest.h>

namespace {

using Lumadex::ShowSecuritySettings;

// Checks the settings object a server start puts at id 0 of array 32 and the answer
// Security::IsEnabled draws from it. Each show lives in its own scope, so one current show is gone
// before the next is opened, and after the last scope there is none at all. Further checks run the
// start step again over changed settings and pass the switches through both archive forms.
Comm::ConstObjectRef<ShowSecuritySettings> SettingsIn(Comm::ArrayRef const& array)
{
    return Comm::ConstObjectRef<ShowSecuritySettings>(array->GetObject(0, throw_off));
}

TEST(ShowSecuritySettingsTest, AStartMakesTheSettingsWithEverySwitchOff)
{
    testsupport::ShowServer show{{Security::GetSchema()}};
    ASSERT_TRUE(show.Open());
    Comm::ConstObjectRef<ShowSecuritySettings> const made = SettingsIn(show.Array(32));
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->securityOn || made->allowGuestLogin || made->allowBlankPasswords);
    EXPECT_TRUE(made->zoneset.none());

    // Settings that are there stay as they are.
    auto* on = static_cast<ShowSecuritySettings*>(made->Clone());
    on->securityOn = true;
    // What the array hands out is const, so the switch is set in a clone, and the clone then
    // replaces the stored object.
    ASSERT_TRUE(show.Array(32)->UpdateObject(0, Comm::ObjectRef<Comm::Object>(on), throw_off));
    // The step runs a second time over settings that exist. Making them afresh would turn the
    // switch off again, and adding more would raise the size above 1.
    ASSERT_TRUE(Security::GetSchema()->Initialize(show.Server()));
    EXPECT_TRUE(SettingsIn(show.Array(32))->securityOn);
    EXPECT_EQ(show.Array(32)->GetSize(), 1u);

    testsupport::ShowServer bare;
    // Without the schema and its array the step has nowhere to put the settings and returns false.
    bare.Server().SetInitializeSchema(false);
    ASSERT_TRUE(bare.Open());
    EXPECT_FALSE(Security::GetSchema()->Initialize(bare.Server()));
}

TEST(ShowSecuritySettingsTest, SecurityIsOnOnlyWhereTheSettingsSaySo)
{
    {
        testsupport::CurrentShow show({32});
        show.Open();
        EXPECT_FALSE(Security::IsEnabled());
    }
    {
        // This show has array 31 but no array 32, which counts as security off, not as an error.
        testsupport::CurrentShow show({31});
        show.Open();
        EXPECT_FALSE(Security::IsEnabled());
    }
    {
        testsupport::CurrentShow show({32});
        auto* settings = new ShowSecuritySettings;
        settings->securityOn = true;
        // Stored before the show is opened, so the settings are in place when the question is
        // asked.
        show.Store(32, 0, settings);
        show.Open();
        EXPECT_TRUE(Security::IsEnabled());
    }
    {
        testsupport::CurrentShow show({32});
        // An object of another class sits where the settings belong. It must read as off and not
        // be taken for settings.
        show.Store(32, 0, new Lumadex::ShowItem);
        show.Open();
        EXPECT_FALSE(Security::IsEnabled());
    }
    // With no current show there is no answer to give, so the call throws; a plain false would
    // look like a show without security.
    EXPECT_THROW(Security::IsEnabled(), qor::invalid);
}

TEST(ShowSecuritySettingsTest, TheSwitchesRoundTripThroughBothArchives)
{
    testsupport::TempDir dir;
    ShowSecuritySettings settings;
    // securityOn stays false while the other two are true, so a switch stored in another's place
    // would be noticed.
    settings.allowGuestLogin = true;
    settings.allowBlankPasswords = true;
    for (bool text : {false, true}) {
        std::unique_ptr<ShowSecuritySettings> const back = testsupport::ArchiveRoundTrip(dir, settings, text);
        ASSERT_TRUE(back) << text;
        EXPECT_FALSE(back->securityOn);
        EXPECT_TRUE(back->allowGuestLogin);
        EXPECT_TRUE(back->allowBlankPasswords);
    }
}

} // namespace
