/*
 * Checks which publisher calls turn into Qt signals and what those signals carry. A listener
 * connects to the signals of both shared publishers and turns every one it receives into a line of
 * text, in order of arrival. Each test creates its own listener first, calls the publishers
 * directly or through an object's message handler, and compares the whole list, so an extra,
 * absent or reordered signal fails it.
 */
#include "gearbox/model/fixture.h"
#include "gearbox/model/fixture_publisher.h"
#include "gearbox/model/tree_node_publisher.h"

#include "cloud/cloud.h"

#include <gtest/gtest.h>

#include <QObject>

#include <list>
#include <string>
#include <vector>

using GearBox::FixturePublisher;
using GearBox::TreeNodePublisher;

namespace {

// What the publishers' signals carried, as "signal args".
class Heard {
public:
    Heard()
    {
        TreeNodePublisher* const nodes = TreeNodePublisher::GetInstance();
        FixturePublisher* const objects = FixturePublisher::GetInstance();
        // The tree signals are overloaded for a single path and for a list, so qOverload has to
        // pick one before its address can be taken.
        Listen(nodes, qOverload<QString, QString>(&TreeNodePublisher::nodeCreated), "created");
        Listen(nodes, qOverload<QStringList, QString>(&TreeNodePublisher::nodeCreated), "created list");
        Listen(nodes, qOverload<QString, QString>(&TreeNodePublisher::nodeUpdated), "updated");
        Listen(nodes, qOverload<QStringList, QString>(&TreeNodePublisher::nodeUpdated), "updated list");
        Listen(nodes, qOverload<QString, QString>(&TreeNodePublisher::nodeRemoved), "removed");
        Listen(nodes, qOverload<QStringList, QString>(&TreeNodePublisher::nodeRemoved), "removed list");
        Listen(nodes, qOverload<QString, QString>(&TreeNodePublisher::nodeRefresh), "refresh");
        Listen(nodes, qOverload<QStringList, QString>(&TreeNodePublisher::nodeRefresh), "refresh list");
        // This signal has one argument, while the lambda in Listen takes two, so it is connected
        // by itself.
        m_connections.push_back(QObject::connect(nodes, &TreeNodePublisher::metadataCompleted,
                                                 [this](QString id) { Note("completed", id); }));
        // The five signals share one pointer type, which lets a braced list hold them. The lambda
        // stores its own string because the loop's name is gone by the time a signal arrives.
        for (auto [signal, name] : {std::pair{&FixturePublisher::fixtureCreated, "fixture created"},
                                    std::pair{&FixturePublisher::fixtureUpdated, "fixture updated"},
                                    std::pair{&FixturePublisher::fixtureOnline, "online"},
                                    std::pair{&FixturePublisher::fixtureOffline, "offline"},
                                    std::pair{&FixturePublisher::associatedToShowFixture, "associated"}})
            m_connections.push_back(
                QObject::connect(objects, signal, [this, name = std::string(name)](QString id) { Note(name, id); }));
    }
    // The connections have no receiver object that would end them, and their lambdas hold this.
    // Left connected, a signal emitted after the listener is gone would write into a destroyed
    // vector.
    ~Heard()
    {
        for (QMetaObject::Connection const& connection : m_connections)
            QObject::disconnect(connection);
    }

    std::vector<std::string> lines;

private:
    template <class Signal>
    void Listen(TreeNodePublisher* publisher, Signal signal, std::string name)
    {
        // Without a context object the lambda runs directly inside the emit call, so the line is
        // there as soon as the call returns.
        m_connections.push_back(QObject::connect(publisher, signal, [this, name](auto const& what, QString id) {
            // One generic lambda serves both overloads. The branch must be chosen at compile time,
            // since join exists for the list and not for a single string.
            if constexpr (std::is_same_v<std::decay_t<decltype(what)>, QString>)
                Note(name, what + " " + id);
            else
                Note(name, what.join(",") + " " + id);
        }));
    }
    void Note(std::string const& name, QString const& args) { lines.push_back(name + " " + args.toStdString()); }

    std::vector<QMetaObject::Connection> m_connections;
};

TEST(PublishersTest, EmptyPathsListsOrIdsSuppressTheTreeSignals)
{
    Heard heard;
    TreeNodePublisher& nodes = *TreeNodePublisher::GetInstance();
    nodes.EmitNodeCreated(qor::cstring("//"), qor::cstring("id"));
    nodes.EmitNodeCreated(qor::cstring(""), qor::cstring("id"));
    nodes.EmitNodeCreated(qor::cstring("//a"), qor::cstring(""));
    nodes.EmitNodeCreated(std::list<qor::cstring>{"a", "b"}, qor::cstring("id"));
    nodes.EmitNodeCreated(std::list<qor::cstring>{}, qor::cstring("id"));
    nodes.EmitNodeCreated(QStringList{"q"}, QString("id"));
    nodes.EmitNodeCreated(QStringList{}, QString("id"));
    nodes.EmitNodeUpdated(qor::cstring("u"), qor::cstring("id"));
    nodes.EmitNodeUpdated(std::list<qor::cstring>{"u1"}, qor::cstring(""));
    nodes.EmitNodeUpdated(QStringList{"u2"}, QString("id"));
    nodes.EmitNodeRemoved(qor::cstring("r"), qor::cstring("id"));
    nodes.EmitNodeRemoved(QStringList{"r1", "r2"}, QString("id"));
    nodes.EmitNodeRemoved(QStringList{"r3"}, QString(""));
    nodes.EmitNodeRefresh(qor::cstring("f"), qor::cstring("id"));
    nodes.EmitNodeRefresh(std::list<qor::cstring>{"f1"}, qor::cstring("id"));
    nodes.EmitMetadataCompleted(qor::cstring("id"));
    nodes.EmitMetadataCompleted(qor::cstring(""));
    // Ten of the seventeen calls get through. The seven with an empty path, list or id leave no
    // line, while "//" counts as a path. Lists given as std::list and as QStringList reach the
    // same signal, hence "created list" for both a,b and q.
    EXPECT_EQ(heard.lines,
              (std::vector<std::string>{"created // id", "created list a,b id", "created list q id", "updated u id",
                                        "updated list u2 id", "removed r id", "removed list r1,r2 id", "refresh f id",
                                        "refresh list f1 id", "completed id"}));
}

TEST(PublishersTest, TheObjectSignalsAlwaysEmit)
{
    Heard heard;
    FixturePublisher& objects = *FixturePublisher::GetInstance();
    objects.EmitFixtureCreated(qor::cstring(""));
    objects.EmitFixtureUpdated(qor::cstring("u"));
    objects.EmitFixtureOnline(QString("on"));
    objects.EmitFixtureOffline(QString(""));
    objects.EmitAssociatedToShowFixture(qor::cstring("a"));
    objects.EmitAssociatedToShowFixture(QString("b"));
    // An empty id still emits, unlike in the tree publisher, and shows as a line ending in the
    // separating space.
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"fixture created ", "fixture updated u", "online on", "offline ",
                                                     "associated a", "associated b"}));
}

TEST(PublishersTest, TheCreatedMessageAnnouncesTheRootPath)
{
    Heard heard;
    GearBox::Fixture fixture(nullptr, cloud::NoGroup);
    // The id is set before the message is handled, because the signal carries it and the expected
    // line is built from it.
    fixture.guid = cloud::Guid(Gut::DeviceId(), 3);
    fixture.HandleMessage(cloud::HMessage<cloud::Message>(std::make_shared<cloud::CreatedMsg>()));
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"created // " + std::string(fixture.IdText())}));
}

} // namespace
