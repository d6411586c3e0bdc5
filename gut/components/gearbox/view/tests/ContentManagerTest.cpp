/*
 * Checks how the status of a server's preview branch decides readiness, marking and the reported
 * library mismatches, and which servers a refresh reaches. Each test starts with a fresh server
 * whose preview library is incomplete and which has no status leaf. Changes are made on the local
 * object, store.Run() is called, and the effect is then read from the peer's copy, the count of
 * messages or the recorded log. Most operations are tried with a guid, an id text or a tree node,
 * and also with ids that name nothing.
 */
#include "gearbox/view/content_manager.h"

#include "gearbox/view/tests/ViewRig.h"
#include "gearbox/view/view_log.h"

#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

namespace {

using cloud::HObject;
using GearBox::ContentManager;
using GearBox::Fixture;
using GearBox::MetadataStatistics;
using gearboxviewtest::ViewStore;
using gearboxviewtest::Write;
namespace Schema = GearBox::Schema;

QString TextOf(cloud::Guid const& id)
{
    QString text;
    text << id;
    return text;
}

class ContentManagerTest : public ::testing::Test {
protected:
    ContentManagerTest() : server(store.Push(new Fixture(L"Server"))), text(TextOf(server->guid))
    {
        // Clips declares 2 elements but holds only `a`, so it fails the count by one. Library 5
        // declares 4 libraries and holds none; it is there to show that the Libraries branch is
        // not examined for previews.
        Write(server, {{"//FunctionPreview/299:0,300:0/Clips/LibraryCount", "0"},
                       {"//FunctionPreview/299:0,300:0/Clips/ElementCount", "2"},
                       {"//FunctionPreview/299:0,300:0/Clips/a/Name", "a"},
                       {"//Libraries/1/5/LibraryCount", "4"},
                       {"//Libraries/1/5/ElementCount", "0"}});
        store.Run();
    }
    // The status as the other node holds it.
    std::string StatusOnPeer()
    {
        GearBox::TreeNode::Ptr const node =
            store.OnPeer(server->guid)->GetRootNode()->Find(Schema::FunctionPreview::Status());
        // "(none)" keeps a missing leaf apart from one that holds empty text.
        return node ? node->GetValueAsCString() : "(none)";
    }
    // The same id with the number 0xFFFFFFFF, and one naming no object.
    QString NoId() const { return text.left(text.indexOf(':') + 1) + "4294967295"; }
    // Keeps the id text up to and including its first colon and puts another number after it, so
    // only the number differs from the server's id.
    QString Unknown() const { return text.left(text.indexOf(':') + 1) + "12"; }

    // Members are initialised in this order, and it matters: the server is pushed into the store,
    // and the text is built from the server's guid.
    ViewStore store;
    HObject<Fixture> server;
    QString const text;
    ContentManager const content{};
    // The context is made before its mask is set.
    Os::Log::Context const& context = GearBox::ContentLogContext();
    testsupport::ScopedLogMask const debug{context.GetFullName(), Os::Log::All};
    testsupport::ScopedNoFloodControl const noFlood;
    testsupport::ScopedLogRecorder log;
};

TEST_F(ContentManagerTest, ThePreviewsAreReadyExactlyWhenTheirStatusReadsReady)
{
    EXPECT_FALSE(content.IsFunctionPreviewReady(server->GetRootNode())) << "no status";
    EXPECT_TRUE(log->Texts().empty());
    struct Case {
        char const* status;
        bool ready;
    } const cases[] = {{"Ready", true}, {"ready", false}, {"Ready ", false}, {"Refreshing", false}, {"", false}};
    // The comparison is exact: a different case or a trailing space is not ready.
    for (Case const& c : cases) {
        server->SetNodeValue(Schema::FunctionPreview::Status(), qor::cstring(c.status));
        GearBox::TreeNode::Ptr const deep = server->GetRootNode()->Find("//FunctionPreview/299:0,300:0/Clips/a");
        EXPECT_EQ(content.IsFunctionPreviewReady(deep), c.ready) << "from any node of the tree: " << c.status;
        EXPECT_EQ(content.IsFunctionPreviewReady(text), c.ready) << c.status;
    }
    // Five statuses are asked in two ways, which makes ten calls; only the two made while the
    // status is exactly "Ready" write this line.
    EXPECT_EQ(log->Count(Os::Log::Debug, "IsFunctionPreviewReady Ready "), 2u);
    for (QString const& id : {QString(), NoId(), Unknown(), QString("nonsense")})
        EXPECT_FALSE(content.IsFunctionPreviewReady(id)) << id.toStdString();
    EXPECT_FALSE(content.IsFunctionPreviewReady(GearBox::TreeNode::Ptr()));
    EXPECT_FALSE(content.IsFunctionPreviewReady(store.Push(new Fixture(L"Bare"))->GetRootNode())) << "no branch";
}

TEST_F(ContentManagerTest, MarkingReadyWritesThroughTheObjectUnlessItReadsReady)
{
    // Without a status leaf it is made.
    content.SetFunctionPreviewReady(server->guid);
    store.Run();
    EXPECT_EQ(StatusOnPeer(), "Ready");
    EXPECT_TRUE(log->Texts().empty());

    // Earlier writes have already sent messages, so the count is taken as a baseline and only a
    // change from it would show a new write.
    std::size_t const sent = store.PeerMessages(GearBox::SetNodeValueMsg::Id);
    content.SetFunctionPreviewReady(text);
    content.SetFunctionPreviewReady(server->GetRootNode()->Find("//FunctionPreview/299:0,300:0"));
    store.Run();
    EXPECT_EQ(store.PeerMessages(GearBox::SetNodeValueMsg::Id), sent) << "already ready";
    // One line for each of the two calls above, which found the status already set. The first
    // marking, which did write, logged nothing.
    EXPECT_EQ(log->Count(Os::Log::Debug, "SetFunctionPreviewReady Ready"), 2u);

    server->SetNodeValue(Schema::FunctionPreview::Status(), qor::cstring("Refreshing"));
    store.Run();
    content.SetFunctionPreviewReady(server->GetRootNode());
    store.Run();
    EXPECT_EQ(StatusOnPeer(), "Ready");

    // The status is moved away from "Ready" first; otherwise a write wrongly made by one of the
    // calls below would leave the same value and go unnoticed.
    server->SetNodeValue(Schema::FunctionPreview::Status(), qor::cstring("Refreshing"));
    store.Run();
    content.SetFunctionPreviewReady(NoId());
    content.SetFunctionPreviewReady(cloud::Guid());
    content.SetFunctionPreviewReady(GearBox::TreeNode::Ptr());
    store.Run();
    EXPECT_EQ(StatusOnPeer(), "Refreshing");
}

TEST_F(ContentManagerTest, ARefreshReachesTheOtherNodeAsOneMessage)
{
    content.RefreshFunctionPreview(server->GetRootNode());
    store.Run();
    EXPECT_EQ(store.PeerMessages(GearBox::RefreshNodeMsg::Id), 1u);
    EXPECT_EQ(log->Count(Os::Log::Debug, "RefreshFunctionPreview for " + server->IdText()), 1u);
    // A second refresh sends a second message: unlike marking, a repeated request is not dropped.
    content.RefreshFunctionPreview(text);
    store.Run();
    EXPECT_EQ(store.PeerMessages(GearBox::RefreshNodeMsg::Id), 2u);

    content.RefreshFunctionPreview(NoId());
    content.RefreshFunctionPreview(Unknown());
    content.RefreshFunctionPreview(QString());
    content.RefreshFunctionPreview(GearBox::TreeNode::Ptr());
    store.Run();
    EXPECT_EQ(store.PeerMessages(GearBox::RefreshNodeMsg::Id), 2u);
}

TEST_F(ContentManagerTest, TheFailedStatisticsAreThePreviewLibrariesThatDoNotMatchUntilReady)
{
    // Declared libraries 0 and elements 2, then actual libraries 0 and elements 1. The library
    // count is not compared because 0 is declared.
    MetadataStatistics const expected{{"Clips", 0, 2, 0, 1}};
    EXPECT_EQ(content.GetFailedStatistics(server->guid), expected) << "the libraries' own branch is not looked at";
    EXPECT_EQ(content.GetFailedStatistics(text), expected);
    // Two lines because the branch was walked twice, once by guid and once by text. The one child
    // of the preview is Clips.
    EXPECT_EQ(log->Count(Os::Log::Debug,
                         "GetFailedStatistics Enumerating child //FunctionPreview/299:0,300:0, has 1 children"),
              2u);

    for (QString const& id : {QString(), NoId(), Unknown()})
        EXPECT_TRUE(content.GetFailedStatistics(id).empty()) << id.toStdString();
    EXPECT_TRUE(content.GetFailedStatistics(cloud::Guid()).empty());

    // The counts still disagree, but a branch that reads "Ready" is no longer reported.
    server->SetNodeValue(Schema::FunctionPreview::Status(), Schema::Schema::Ready());
    EXPECT_TRUE(content.GetFailedStatistics(server->guid).empty());
}

TEST_F(ContentManagerTest, TheTestRefreshReachesOnlyTheServersOfItsUuid)
{
    HObject<Fixture> const other = store.Push(new Fixture(L"Other"));
    HObject<Fixture> const near = store.Push(new Fixture(L"Near"));
    Write(server, {{Schema::Product::UUID(), ContentManager::RefreshTestUuid}});
    // The trailing space makes this a near miss, so the test fails if the UUID is trimmed or
    // matched by prefix. The server `other` has no UUID at all.
    Write(near, {{Schema::Product::UUID(), qor::cstring(ContentManager::RefreshTestUuid) + " "}});
    store.Run();
    std::vector<std::string> refreshed;
    // The lambda holds a reference to the local vector and the connection has no receiver object
    // to end it, so it must be cut before the test returns.
    QObject::connect(GearBox::TreeNodePublisher::GetInstance(),
                     qOverload<QString, QString>(&GearBox::TreeNodePublisher::nodeRefresh),
                     [&](QString const& path, QString const& id) {
                         refreshed.push_back(path.toStdString() + " " + id.toStdString());
                     });
    content.RefreshTest();
    store.Run();
    EXPECT_EQ(refreshed, (std::vector<std::string>{"//FunctionPreview " + server->IdText()}));
    EXPECT_EQ(
        log->Count(Os::Log::Debug, std::string("RefreshFunctionPreview node found ") + ContentManager::RefreshTestUuid),
        1u);
    // With null for the other arguments Qt drops every connection from the publisher's signals,
    // not just the one made here.
    QObject::disconnect(GearBox::TreeNodePublisher::GetInstance(), nullptr, nullptr, nullptr);
}

} // namespace
