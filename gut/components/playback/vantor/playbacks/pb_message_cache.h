#pragma once

#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "system/comm/object/comm_object_map.h"
#include "system/comm/object/comm_object_ref.h"

#include <QObject>

#include <atomic>
#include <cstdint>

namespace pb {

// The rate wheel's sensitivity of the show's preferences (16.16, setting 5
// is 0x10000), kept current from the preferences array's changes for the
// thruster, which reads it as one word without a lock.
class RateSensitivityTransponder : public QObject {
    Q_OBJECT

public:
    // From the preferences given; the default setting for an empty one.
    explicit RateSensitivityTransponder(Comm::ConstObjectRef<Lumadex::Preferences> const& preferences);

    std::int32_t Sensitivity() const { return m_sensitivity.load(std::memory_order_relaxed); }
    static std::int32_t SensitivityOf(Comm::ConstObjectRef<Lumadex::Preferences> const& preferences);

public slots:
    // On the committing thread: a change set of the preferences array that
    // holds the show's preferences object sets the sensitivity again.
    void rxObjectChange(const Comm::ObjectMap& objects);

private:
    std::atomic<std::int32_t> m_sensitivity;
};

// Builds the process's one transponder from the show's preferences and
// connects it to the preferences array; a later call keeps the first.
// Without the array there is nothing to follow and nothing is built.
void InitGutMessageCache(Comm::ConstObjectRef<Lumadex::Preferences> preferences);

} // namespace pb
