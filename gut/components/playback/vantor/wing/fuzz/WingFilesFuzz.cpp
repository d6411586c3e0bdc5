// The wing set-up files as a disk holds them: the first byte picks the
// assignment or the extension wings' database, the second its form, the rest
// is the object file. Whatever reads writes back and reads as itself again.

#include "playback/vantor/wing/wing_messages.h"
#include "testsupport/fuzz/ArchiveForms.h"

namespace {

xtti::type_code const wingFileCodes[] = {PlaybackBarWingAssignmentConfig::TypeCode,
                                         XwingConfigurationDatabase::TypeCode};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::RunTable(wingFileCodes, data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    PlaybackBarWingAssignmentConfig config;
    config.playbackBarAssignment[2] = PlaybackBarWingAssignmentElement{2, 17, 1};
    XwingConfigurationDatabase database;
    XwingConfigurationRecord record;
    record.serialNumber = 17;
    database.xwingConfigurationRecords.push_back(record);
    for (auto const form : {testsupport::fuzz::Form::tagged, testsupport::fuzz::Form::text}) {
        char const* suffix = form == testsupport::fuzz::Form::text ? "-text" : "";
        seeds.Add(std::string("assignment") + suffix,
                  testsupport::fuzz::TableInput(wingFileCodes, 0, form, &config, config.GetTypeCode_private()));
        seeds.Add(std::string("database") + suffix,
                  testsupport::fuzz::TableInput(wingFileCodes, 1, form, &database, database.GetTypeCode_private()));
    }
}
