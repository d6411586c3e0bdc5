#pragma once

// The wing set-up kept across restarts: which wing section shows each
// playback bar ("wing_assignment.%") and each extension wing's display,
// light and LED levels ("xwing_configuration_db.%"), both object files in
// the application's persistent directory.

#include "system/comm/object/comm_object.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <memory>

namespace Os::Log {
class Context;
}

// One playback bar's row: the wing section that shows it.
class PlaybackBarWingAssignmentElement {
public:
    static constexpr xtti::type_code TypeCode = 1091;
    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    bool operator==(PlaybackBarWingAssignmentElement const&) const = default;

    // The wing's widget family; 0xFFFFFFFF in an empty row.
    std::uint32_t wingType = 0xFFFFFFFF;
    // The low 16 bits of the wing's serial number.
    std::uint32_t serialNumber = 0;
    std::uint32_t xWingQuad = 0;

    static xtti::member_map const member_list;
};

using PlaybackBarWingAssignmentVector = qor::vector<PlaybackBarWingAssignmentElement>;

class PlaybackBarWingAssignmentConfig : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1093;
    static constexpr std::size_t PlaybackBars = 9;

    // Nine empty rows, one for each playback bar.
    PlaybackBarWingAssignmentConfig();
    PlaybackBarWingAssignmentConfig(PlaybackBarWingAssignmentConfig const&) = default;
    ~PlaybackBarWingAssignmentConfig() override = default;
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    PlaybackBarWingAssignmentVector playbackBarAssignment;

    static xtti::member_map const member_list;
};

// One extension wing's levels, each sent to the wing as one byte.
class XwingConfigurationRecord {
public:
    static constexpr xtti::type_code TypeCode = 1103;
    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    bool operator==(XwingConfigurationRecord const&) const = default;

    // The key it is stored and looked up under.
    std::uint32_t serialNumber = 0;
    bool enableState = true;
    std::uint32_t contrastLowerLeft = 72;
    std::uint32_t contrastLowerRight = 72;
    std::uint32_t contrastUpperLeft = 72;
    std::uint32_t contrastUpperRight = 72;
    std::uint32_t backlightLevel = 255;
    std::uint32_t desklightWhiteLevel = 255;
    std::uint32_t desklightBlueLevel = 0;
    std::uint32_t ledLevel = 255;

    static xtti::member_map const member_list;
};

using XwingConfigurationRecordVector = qor::vector<XwingConfigurationRecord>;

class XwingConfigurationDatabase : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1105;

    XwingConfigurationDatabase() = default;
    XwingConfigurationDatabase(XwingConfigurationDatabase const&) = default;
    ~XwingConfigurationDatabase() override = default;
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    XwingConfigurationRecordVector xwingConfigurationRecords;

    static xtti::member_map const member_list;
};

// "WingMessages": the wings' context, everything but Debug on.
Os::Log::Context const& WingMessagesLogContext();

// Stores the record under the serial: the first record of that serial takes
// its values, or it is appended. False after an Error line when the file
// could not be written; the file is then as it was.
bool StoreXWingConfigurationRecord(unsigned int serial, XwingConfigurationRecord const& record);
// A copy of the record stored under the serial, or none.
std::unique_ptr<XwingConfigurationRecord> LoadXWingConfigurationRecord(unsigned int serial);
