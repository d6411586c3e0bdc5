#pragma once

#include "system/application/message_event.h"
#include "system/comm/database/comm_transponder.h"
#include "system/messaging/message_handler.h"

#include <cstdint>
#include <map>
#include <memory>

// The schedule of the show's clock-triggered cues: for a given moment, the
// next expiry of each clock trigger whose cue is live and triggered by the
// clock, in time order. It watches the show's clock-trigger record and the
// cues and cuelists the triggers name, and each change reaches
// MonitorRefresh through a message to itself on the application's loop.
class ClockMonitor : public Gut::MessageHandler {
public:
    struct ClockMonitorItemData {
        std::uint32_t cueId;
        std::uint32_t cuelistId;
        std::int32_t time;
    };
    // The targeted messages' kinds: the record, a watched cuelist, a watched cue.
    enum : Gut::TargettedMessageType {
        RecordChanged = 6,
        CuelistChanged = 7,
        CueChanged = 8
    };

    ClockMonitor();
    ~ClockMonitor() override;

    bool HandleMessage(Gut::Message const& message) override;
    // For the host to act on a change; nothing here.
    virtual void MonitorRefresh();

    // Watches the cues and cuelists that the record's triggers name now.
    void SetTranspondersFromTriggerRecords();
    // The schedule as of that moment (UTC seconds; 0 and -1 for none).
    void IntializeMonitorData(std::int32_t time);

protected:
    // Expiry to item; equal times in the order they were entered. Times are
    // compared as the 32-bit values they are stored as.
    std::multimap<std::int32_t, ClockMonitorItemData> m_items;

private:
    using RecordTransponder = Comm::ChangeTransponder<Gut::MessageEvent>;
    using IdTransponder = Comm::MultipleChangeTransponder<Gut::KnownMessageEvent>;

    // A transponder of the ids, not connected, posting this handler the kind.
    std::unique_ptr<IdTransponder> Watching(std::set<Comm::ObjectId> ids, Gut::TargettedMessageType kind) const;

    std::unique_ptr<RecordTransponder> m_recordTransponder;
    std::unique_ptr<IdTransponder> m_cuelistTransponder;
    std::unique_ptr<IdTransponder> m_cueTransponder;
};
