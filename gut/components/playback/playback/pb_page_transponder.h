#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_transponder.h"
#include "system/comm/object/comm_object_map.h"
#include "system/qorlib/thread_safety.h"

#include <QPointer>

#include <array>
#include <memory>

namespace pb {

// The tag of a page watcher: only its array, whose changes Known hands on.
template <unsigned int N>
struct TPageTransponder {
    static constexpr unsigned int ArrayId = N;
    void Known(Comm::ObjectMap const& changes) const;
};

// The watchers of the show arrays that pages depend on, one an array for
// the whole process: a change reaches each page once, however many pages
// the node holds.
class PageTransponders {
public:
    static PageTransponders& Get();

    // Builds each watcher that is missing or stands on another array than
    // the show's; the preferences watcher only when asked, and kept from
    // then on. False, with an Error, while an array is not open.
    bool Setup(bool preferences);
    // Every watcher due so far stands on its array.
    bool Complete() const;
    void Clear();

private:
    struct Watcher {
        std::unique_ptr<Comm::TransponderObjectChange_Base> transponder;
        // Cleared by Qt when the array goes, so that a new array at the
        // same address is not taken for it.
        QPointer<QObject> array;
    };
    // Preferences, pages, master descriptors, cuelists, scenes, groups, batches.
    static constexpr std::array<unsigned int, 7> Arrays = {35, 8, 31, 2, 5, 6, 51};

    bool SetupOne(std::size_t slot) GUT_REQUIRES(m_lock);

    mutable qor::checked_mutex m_lock; // a leaf
    std::array<Watcher, Arrays.size()> m_watchers GUT_GUARDED_BY(m_lock);
    bool m_preferences GUT_GUARDED_BY(m_lock) = false;
    bool m_complete GUT_GUARDED_BY(m_lock) = false;
};

} // namespace pb
