#include "playback/vantor/wing/wing_messages.h"

#include "system/application/gutapplication.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/oslog.h"
#include "system/os/ospath.h"
#include "system/qorlib/thread_safety.h"
#include "system/xtti/containers.h"

Os::Log::Context const& WingMessagesLogContext()
{
    static Os::Log::Context const context("WingMessages", Os::Log::AllButDebug);
    return context;
}

PlaybackBarWingAssignmentConfig::PlaybackBarWingAssignmentConfig()
{
    for (std::size_t i = 0; i < PlaybackBars; ++i)
        playbackBarAssignment.push_back(PlaybackBarWingAssignmentElement());
}

namespace {

qor::gstring DatabasePath()
{
    return Os::make_path(GutApplication::Get()->GetPersistentDirectory().c_str(), L"xwing_configuration_db.%");
}

// Covers each read, change and write of the database file in this process.
qor::checked_mutex& DatabaseLock()
{
    static qor::checked_mutex lock;
    return lock;
}

// The stored database; empty when the file is missing, damaged or holds
// another class.
Comm::ConstObjectRef<XwingConfigurationDatabase> ReadDatabase() GUT_REQUIRES(DatabaseLock())
{
    bool badSkip = false;
    Comm::ObjectRef<Comm::Object> const object =
        Comm::ObjectFile::ReadObject(DatabasePath(), nullptr, false, 0xFFFFFFFF, throw_off, badSkip);
    return Comm::ConstObjectRef<XwingConfigurationDatabase>(
        dynamic_cast<XwingConfigurationDatabase const*>(object.get()));
}

bool WriteDatabase(XwingConfigurationDatabase* database) GUT_REQUIRES(DatabaseLock())
{
    if (Comm::ObjectFile::WriteObject(Comm::ObjectRef<Comm::Object>(database), DatabasePath(), nullptr, false,
                                      Comm::ObjectFile::CurrentFileVersion, throw_off, true))
        return true;
    OS_LOG(WingMessagesLogContext(), Os::Log::Error,
           "Extension wing configurations not written to " << DatabasePath().c_str());
    return false;
}

} // namespace

bool StoreXWingConfigurationRecord(unsigned int serial, XwingConfigurationRecord const& record)
{
    qor::checked_lock const hold(DatabaseLock());
    Comm::ConstObjectRef<XwingConfigurationDatabase> const stored = ReadDatabase();
    // A copy of our own to change: the stored object may be shared.
    auto* database = stored ? new XwingConfigurationDatabase(*stored) : new XwingConfigurationDatabase;
    XwingConfigurationRecordVector& records = database->xwingConfigurationRecords;
    bool found = false;
    for (unsigned int i = 0; i < records.size() && !found; ++i)
        if (records[i].serialNumber == serial) {
            records[i] = record;
            found = true;
        }
    if (!found)
        records.push_back(record);
    return WriteDatabase(database);
}

std::unique_ptr<XwingConfigurationRecord> LoadXWingConfigurationRecord(unsigned int serial)
{
    qor::checked_lock const hold(DatabaseLock());
    Comm::ConstObjectRef<XwingConfigurationDatabase> const database = ReadDatabase();
    if (!database)
        return nullptr;
    for (XwingConfigurationRecord const& record : database->xwingConfigurationRecords)
        if (record.serialNumber == serial)
            return std::make_unique<XwingConfigurationRecord>(record);
    return nullptr;
}

xtti::member_map const PlaybackBarWingAssignmentElement::member_list =
    XTTI_MEMBERS(PlaybackBarWingAssignmentElement, XTTI_MEMBER(wingType, 22, 0x91C),
                 XTTI_MEMBER(serialNumber, 22, 0x91D), XTTI_MEMBER(xWingQuad, 22, 0x91E));
XTTI_CLASS(PlaybackBarWingAssignmentElement, PlaybackBarWingAssignmentElement, 1091, "PlaybackBarWingAssignmentElement",
           PlaybackBarWingAssignmentElement::member_list);
XTTI_VECTOR(qor_vectorTPlaybackBarWingAssignmentElementT, PlaybackBarWingAssignmentVector, 1092,
            "qor::vector<PlaybackBarWingAssignmentElement>", 1091);
xtti::member_map const PlaybackBarWingAssignmentConfig::member_list =
    XTTI_MEMBERS(PlaybackBarWingAssignmentConfig, XTTI_MEMBER(playbackBarAssignment, 1092, 0x91F),
                 XTTI_BASE(Comm::Object, 54, 0x920, L"Comm::Object"));
XTTI_CLASS(PlaybackBarWingAssignmentConfig, PlaybackBarWingAssignmentConfig, 1093, "PlaybackBarWingAssignmentConfig",
           PlaybackBarWingAssignmentConfig::member_list, heap);

xtti::member_map const XwingConfigurationRecord::member_list =
    XTTI_MEMBERS(XwingConfigurationRecord, XTTI_MEMBER(serialNumber, 22, 0x925), XTTI_MEMBER(enableState, 18, 0x926),
                 XTTI_MEMBER(contrastLowerLeft, 22, 0x927), XTTI_MEMBER(contrastLowerRight, 22, 0x928),
                 XTTI_MEMBER(contrastUpperLeft, 22, 0x929), XTTI_MEMBER(contrastUpperRight, 22, 0x92A),
                 XTTI_MEMBER(backlightLevel, 22, 0x92B), XTTI_MEMBER(desklightWhiteLevel, 22, 0x92C),
                 XTTI_MEMBER(desklightBlueLevel, 22, 0x92D), XTTI_MEMBER(ledLevel, 22, 0x92E));
XTTI_CLASS(XwingConfigurationRecord, XwingConfigurationRecord, 1103, "XwingConfigurationRecord",
           XwingConfigurationRecord::member_list);
XTTI_VECTOR(qor_vectorTXwingConfigurationRecordT, XwingConfigurationRecordVector, 1104,
            "qor::vector<XwingConfigurationRecord>", 1103);
xtti::member_map const XwingConfigurationDatabase::member_list =
    XTTI_MEMBERS(XwingConfigurationDatabase, XTTI_MEMBER(xwingConfigurationRecords, 1104, 0x92F),
                 XTTI_BASE(Comm::Object, 54, 0x930, L"Comm::Object"));
XTTI_CLASS(XwingConfigurationDatabase, XwingConfigurationDatabase, 1105, "XwingConfigurationDatabase",
           XwingConfigurationDatabase::member_list, heap);
