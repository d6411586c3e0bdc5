#pragma once

// Header-only: include from tests that link liblumadex.

#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_services.h"

#include <QString>

#include <atomic>
#include <optional>
#include <set>

namespace testsupport {

// Services the trigger macros and the MIDI mapper see while it lives, set by
// the test: this node's record (none at first), a wing, the platform's
// answer, the named MIDI notes. Counts the gate's questions.
class FakeTriggerServices : public Lumadex::TriggerServices {
public:
    FakeTriggerServices() : m_before(Install(this)) {}
    ~FakeTriggerServices() override { Install(m_before); }
    FakeTriggerServices(FakeTriggerServices const&) = delete;
    FakeTriggerServices& operator=(FakeTriggerServices const&) = delete;

    std::optional<Lumadex::ThisNodeRecord> ThisNode() const override { return node; }
    std::uint32_t ThisLogicalNode() const override { return logicalNode; }
    bool WingPresent() const override
    {
        ++wingQuestions;
        return wing;
    }
    bool ThirdPartyInputsSupported() const override
    {
        ++platformQuestions;
        return m_platform;
    }
    bool HasMidiNote(QString const& name) const override { return notes.count(name) > 0; }

    // This node as a console, an I/O processor or a DMX processor.
    void Console(std::uint32_t userNum) { node = Lumadex::ThisNodeRecord{283, userNum}; }
    void IOBox(std::uint32_t userNum) { node = Lumadex::ThisNodeRecord{282, userNum}; }
    // The platform's answer from the next question on: the gate keeps the
    // answer it got.
    void SetPlatform(bool supported)
    {
        m_platform = supported;
        ForgetPlatformAnswer();
    }

    std::optional<Lumadex::ThisNodeRecord> node;
    std::uint32_t logicalNode = 0xFFFFFFFF;
    bool wing = false;
    std::set<QString> notes;
    mutable std::atomic<int> wingQuestions{0};
    mutable std::atomic<int> platformQuestions{0};

private:
    std::atomic<bool> m_platform{false};
    Lumadex::TriggerServices const* const m_before;
};

} // namespace testsupport
