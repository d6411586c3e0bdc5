#pragma once

#include "gearbox/model/fixture.h"
#include "gearbox/model/fixture_monitor.h"
#include "gearbox/model/tree_node.h"

#include "system/os/oscriticalsection.h"
#include "system/os/osqtthread.h"
#include "system/qorlib/thread_safety.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <list>
#include <memory>
#include <set>
#include <vector>

class QTimer;

namespace GearBox {

// Watches the media-server objects that this process mirrors, on a thread
// of its own. Once a second it hands each server's queued tree paths to the
// tree-node publisher, one announcement of each kind per server, and tells
// the fixture publisher when a batch links the server to a show fixture or
// carries its status. Every ten seconds it tests each server's metadata: a
// server whose library nodes hold as many libraries and elements as they
// declare is complete; its branches are marked "Ready" and
// `metadataCompleted` is announced once it becomes complete (or the first
// time this monitor finds it so). A branch that reads "Ready" is not walked
// again, and a server whose FunctionPreview branch reads "Ready" is skipped.
//
// The monitored list and the queues have a lock each, held only to copy or
// move them; trees are read under their own lock, and nothing is written or
// announced under any of these.
class MetadataMonitor : public QObject, public FixtureMonitor {
    Q_OBJECT

    struct Private {};

public:
    struct Intervals {
        int testMs;
        int updateMs;
    };
    static constexpr Intervals DefaultIntervals{10000, 1000};

    // A new monitor with its thread and timers running; every call makes
    // another.
    static std::shared_ptr<MetadataMonitor> GetMetadataMonitor();
    static std::shared_ptr<MetadataMonitor> GetMetadataMonitor(Intervals intervals);

    MetadataMonitor(Private, Intervals intervals);
    // Empties the list and the queues, stops both timers on their thread
    // (a test or flush under way ends at its next server) and waits for the
    // thread to end. Never on the monitor's own thread.
    ~MetadataMonitor() override;
    MetadataMonitor(MetadataMonitor const&) = delete;
    MetadataMonitor& operator=(MetadataMonitor const&) = delete;

    // An object already monitored is not added again.
    void AddFixture(cloud::Guid const& fixture) override;
    void RemoveFixture(cloud::Guid const& fixture);
    // Queue the paths for the next flush; the invalid id or no path is
    // ignored.
    void NodeCreated(cloud::Guid const& fixture, qor::cstring const& path) override;
    void NodeCreated(cloud::Guid const& fixture, std::list<qor::cstring> const& paths) override;
    void NodeUpdated(cloud::Guid const& fixture, qor::cstring const& path) override;
    void NodeUpdated(cloud::Guid const& fixture, std::list<qor::cstring> const& paths) override;
    void NodeRemoved(cloud::Guid const& fixture, qor::cstring const& path) override;
    void NodeRemoved(cloud::Guid const& fixture, std::list<qor::cstring> const& paths);

signals:
    // On the monitor's thread, as it ends: stops both timers.
    void finished();

public slots:
    // The completeness test, from the test timer; on one thread at a time.
    void testMetadata();
    // The flush of the queues, from the update timer.
    void updatedNodes();

private:
    using Queue = QHash<QString, QStringList>;
    enum class Outcome {
        Skipped,
        Incomplete,
        Complete,
        MarkedReady
    };

    void Start();
    // The queue is named by its member, reached under the lock.
    void Enqueue(Queue MetadataMonitor::*queue, cloud::Guid const& fixture, QStringList paths, char const* what,
                 char const* unit);
    // One batch's announcements after the publisher's own.
    void AnnounceLinkAndStatus(QStringList const& paths, QString const& idText) const;
    Outcome IsMetadataComplete(HFixture const& fixture, TreeNode::Ptr const& root) const;

    Intervals const m_intervals;
    Os::CriticalSection m_listLock;
    Os::CriticalSection m_queueLock;
    std::vector<cloud::Guid> m_monitored GUT_GUARDED_BY(m_listLock);
    Queue m_created GUT_GUARDED_BY(m_queueLock);
    Queue m_updated GUT_GUARDED_BY(m_queueLock);
    Queue m_removed GUT_GUARDED_BY(m_queueLock);
    // The servers announced complete and not found otherwise since; the
    // test's own.
    std::set<cloud::Guid> m_announced;
    std::atomic<bool> m_stopping{false};
    // Children of the monitor, so they move to its thread with it.
    QTimer* m_testTimer = nullptr;
    QTimer* m_updateTimer = nullptr;
    Os::QtThread m_thread;
};

} // namespace GearBox
