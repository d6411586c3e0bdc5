#include "gearbox/view/metadata_monitor.h"

#include "gearbox/model/fixture_publisher.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/schema.h"
#include "gearbox/model/tree_guard.h"
#include "gearbox/model/tree_node_publisher.h"
#include "gearbox/view/metadata_statistic.h"
#include "gearbox/view/product.h"
#include "gearbox/view/view_log.h"

#include "cloud/cloud.h"

#include "system/os/oslock.h"
#include "system/os/osthread.h"
#include "system/qorlib/globals.h"

#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace GearBox {

namespace {

// The process's monitor, when the model is asked for one.
[[maybe_unused]] bool const monitorFactoryFilled = [] {
    FixtureMonitor::SetFactory(
        []() -> std::shared_ptr<FixtureMonitor> { return MetadataMonitor::GetMetadataMonitor(); });
    return true;
}();

// A show fixture id written under one of the product's show types.
QRegularExpression const& ShowLinkPath()
{
    static QRegularExpression const pattern(QRegularExpression::anchoredPattern(R"(//Product/\d+/\d+/FixtureId)"));
    return pattern;
}

// The server's own status leaf.
QRegularExpression const& StatusPath()
{
    static QRegularExpression const pattern(QRegularExpression::anchoredPattern("(?://Status|Status)"));
    return pattern;
}

QString GuidText(cloud::Guid const& id)
{
    QString text;
    text << id;
    return text;
}

QStringList PathList(std::list<qor::cstring> const& paths)
{
    QStringList list;
    for (qor::cstring const& path : paths)
        list.append(QString::fromLatin1(path.data(), static_cast<qsizetype>(path.size())));
    return list;
}

bool ReadsReady(TreeNode::Ptr const& node)
{
    return node && node->GetValueAsCString() == Schema::Schema::Ready();
}

bool BranchReady(TreeNode::Ptr const& branch)
{
    auto const status = branch->GetChildren().find(Schema::Schema::Status());
    return status != branch->GetChildren().end() && ReadsReady(status->second);
}

} // namespace

std::shared_ptr<MetadataMonitor> MetadataMonitor::GetMetadataMonitor()
{
    return GetMetadataMonitor(DefaultIntervals);
}

std::shared_ptr<MetadataMonitor> MetadataMonitor::GetMetadataMonitor(Intervals intervals)
{
    auto monitor = std::make_shared<MetadataMonitor>(Private{}, intervals);
    monitor->Start();
    return monitor;
}

MetadataMonitor::MetadataMonitor(Private, Intervals intervals) : m_intervals(intervals), m_thread("MetadataMonitor", 0)
{}

void MetadataMonitor::Start()
{
    m_testTimer = new QTimer(this);
    m_testTimer->setInterval(m_intervals.testMs);
    Verify(connect(m_testTimer, &QTimer::timeout, this, &MetadataMonitor::testMetadata, Qt::DirectConnection));
    Verify(connect(this, &MetadataMonitor::finished, m_testTimer, &QTimer::stop));
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(m_intervals.updateMs);
    Verify(connect(m_updateTimer, &QTimer::timeout, this, &MetadataMonitor::updatedNodes, Qt::DirectConnection));
    Verify(connect(this, &MetadataMonitor::finished, m_updateTimer, &QTimer::stop));
    m_thread.Start(this, [this] {
        OS_LOG(MonitorMetaDataLogContext(), Os::Log::Debug, "exec thread " << Os::Thread::GetId());
        m_testTimer->start();
        m_updateTimer->start();
    });
}

MetadataMonitor::~MetadataMonitor()
{
    m_stopping.store(true);
    {
        Os::Key hold(m_listLock);
        m_monitored.clear();
    }
    {
        Os::Key hold(m_queueLock);
        m_created.clear();
        m_updated.clear();
        m_removed.clear();
    }
    // The timers stop where they run; the monitor and they come back here
    // before the thread's end, to be deleted on this thread.
    m_thread.Stop([this, owner = QThread::currentThread()] {
        emit finished();
        moveToThread(owner);
    });
}

void MetadataMonitor::AddFixture(cloud::Guid const& fixture)
{
    {
        Os::Key hold(m_listLock);
        if (std::find(m_monitored.begin(), m_monitored.end(), fixture) != m_monitored.end())
            return;
        m_monitored.push_back(fixture);
    }
    OS_LOG(MonitorMetaDataLogContext(), Os::Log::Debug, "adding a fixture");
}

void MetadataMonitor::RemoveFixture(cloud::Guid const& fixture)
{
    Os::Key hold(m_listLock);
    std::erase(m_monitored, fixture);
}

void MetadataMonitor::Enqueue(Queue MetadataMonitor::*queue, cloud::Guid const& fixture, QStringList paths,
                              char const* what, char const* unit)
{
    if (!fixture.IsValid() || paths.isEmpty())
        return;
    QString const key = GuidText(fixture);
    unsigned int length = 0;
    {
        Os::Key hold(m_queueLock);
        Queue& queued = this->*queue;
        auto const known = queued.find(key);
        if (known == queued.end()) {
            queued.insert(key, std::move(paths));
            return;
        }
        known->append(paths);
        length = static_cast<unsigned int>(known->size());
    }
    OS_LOG(MonitorPathsLogContext(), Os::Log::Debug, what << length << unit);
}

void MetadataMonitor::NodeCreated(cloud::Guid const& fixture, qor::cstring const& path)
{
    NodeCreated(fixture, std::list<qor::cstring>{path});
}

void MetadataMonitor::NodeCreated(cloud::Guid const& fixture, std::list<qor::cstring> const& paths)
{
    Enqueue(&MetadataMonitor::m_created, fixture, PathList(paths), "creating a path, ", " paths queued for creation");
}

void MetadataMonitor::NodeUpdated(cloud::Guid const& fixture, qor::cstring const& path)
{
    NodeUpdated(fixture, std::list<qor::cstring>{path});
}

void MetadataMonitor::NodeUpdated(cloud::Guid const& fixture, std::list<qor::cstring> const& paths)
{
    Enqueue(&MetadataMonitor::m_updated, fixture, PathList(paths), "a path was updated, ", " updated paths queued");
}

void MetadataMonitor::NodeRemoved(cloud::Guid const& fixture, qor::cstring const& path)
{
    NodeRemoved(fixture, std::list<qor::cstring>{path});
}

void MetadataMonitor::NodeRemoved(cloud::Guid const& fixture, std::list<qor::cstring> const& paths)
{
    Enqueue(&MetadataMonitor::m_removed, fixture, PathList(paths), "a path was removed, ", " paths queued for removal");
}

void MetadataMonitor::updatedNodes()
{
    Queue created;
    Queue updated;
    Queue removed;
    {
        Os::Key hold(m_queueLock);
        created.swap(m_created);
        updated.swap(m_updated);
        removed.swap(m_removed);
    }
    OS_LOG(MonitorMetaDataLogContext(), Os::Log::Debug, "MetadataMonitor update timer expired " << Os::Thread::GetId());
    TreeNodePublisher* const publisher = TreeNodePublisher::GetInstance();
    for (auto entry = created.cbegin(); entry != created.cend() && !m_stopping.load(); ++entry) {
        publisher->EmitNodeCreated(entry.value(), entry.key());
        AnnounceLinkAndStatus(entry.value(), entry.key());
    }
    for (auto entry = updated.cbegin(); entry != updated.cend() && !m_stopping.load(); ++entry) {
        publisher->EmitNodeUpdated(entry.value(), entry.key());
        AnnounceLinkAndStatus(entry.value(), entry.key());
    }
    for (auto entry = removed.cbegin(); entry != removed.cend() && !m_stopping.load(); ++entry)
        publisher->EmitNodeRemoved(entry.value(), entry.key());
}

void MetadataMonitor::AnnounceLinkAndStatus(QStringList const& paths, QString const& idText) const
{
    // Any path of the batch may be the link or the status: a batch that
    // links a server usually starts with the type's own leaves.
    auto const any = [&](QRegularExpression const& pattern) {
        return std::any_of(paths.begin(), paths.end(),
                           [&](QString const& path) { return pattern.match(path).hasMatch(); });
    };
    if (any(ShowLinkPath()))
        FixturePublisher::GetInstance()->EmitAssociatedToShowFixture(idText);
    if (!any(StatusPath()))
        return;
    Product const product(idText);
    if (product.IsOffline())
        FixturePublisher::GetInstance()->EmitFixtureOffline(idText);
    else if (product.IsOnline())
        FixturePublisher::GetInstance()->EmitFixtureOnline(idText);
}

void MetadataMonitor::testMetadata()
{
    std::vector<cloud::Guid> monitored;
    {
        Os::Key hold(m_listLock);
        monitored = m_monitored;
    }
    if (monitored.empty()) {
        OS_LOG(MonitorMetaDataLogContext(), Os::Log::Debug, "no fixtures to monitor");
        return;
    }
    OS_LOG(MonitorMetaDataLogContext(), Os::Log::Debug,
           "MetadataMonitor test metadata timer expired " << Os::Thread::GetId());
    std::erase_if(m_announced, [&](cloud::Guid const& id) {
        return std::find(monitored.begin(), monitored.end(), id) == monitored.end();
    });
    for (cloud::Guid const& id : monitored) {
        if (m_stopping.load())
            return;
        HFixture const fixture(Cloud()->Object(id));
        if (!fixture.IsValid())
            continue;
        TreeNode::Ptr const root = fixture->GetRootNode();
        if (!root)
            continue;
        Outcome const outcome = IsMetadataComplete(fixture, root);
        if (outcome == Outcome::Incomplete)
            m_announced.erase(id);
        bool const announce =
            outcome == Outcome::MarkedReady || (outcome == Outcome::Complete && !m_announced.contains(id));
        if (outcome == Outcome::MarkedReady || outcome == Outcome::Complete)
            m_announced.insert(id);
        if (announce)
            TreeNodePublisher::GetInstance()->EmitMetadataCompleted(fixture->IdText());
    }
}

MetadataMonitor::Outcome MetadataMonitor::IsMetadataComplete(HFixture const& fixture, TreeNode::Ptr const& root) const
{
    MetadataStatistics statistics;
    bool markLibraries = false;
    bool markPreviews = false;
    {
        TreeGuard const hold(fixture);
        if (ReadsReady(root->Find(Schema::FunctionPreview::Status())))
            return Outcome::Skipped;
        // Each branch keeps its own flag: a Libraries branch that is ready
        // leaves the FunctionPreview branch to be tested and marked.
        if (TreeNode::Ptr const libraries = root->Find(Schema::Libraries::Path());
            libraries && !BranchReady(libraries)) {
            GetBranchLibraries(libraries, statistics, LibraryWalker::MonitorLibraries);
            markLibraries = true;
        }
        if (TreeNode::Ptr const previews = root->Find(Schema::FunctionPreview::Path())) {
            GetBranchLibraries(previews, statistics, LibraryWalker::MonitorPreviews);
            markPreviews = true;
        }
    }
    for (MetadataStatistic const& record : statistics)
        OS_LOG(MonitorValidateLogContext(), Os::Log::Debug,
               "IsMetadataComplete path " << record.path.c_str() << ", libraries " << record.libraryCount
                                          << ", actual library count " << record.actualLibraryCount << ", elements "
                                          << record.elementCount << ", actual element count "
                                          << record.actualElementCount << ", stats "
                                          << "not complete");
    if (!statistics.empty())
        return Outcome::Incomplete;
    if (markLibraries)
        fixture->SetNodeValue(Schema::Libraries::Status(), Schema::Schema::Ready());
    if (markPreviews)
        fixture->SetNodeValue(Schema::FunctionPreview::Status(), Schema::Schema::Ready());
    return markLibraries || markPreviews ? Outcome::MarkedReady : Outcome::Complete;
}

} // namespace GearBox
