/*
 * Stops one of two adapters while signals keep arriving, and checks that it completes the listing
 * it is writing and is silent afterwards. An emitter thread feeds both adapters through the shared
 * client, and the calls in the shared manager are told apart by the thread that made them. The
 * signals are emitted by hand, so no server has to answer.
 */
#include "gearbox/protocol/kestrine_protocol.h"

#include "gearbox/thumbnail/tests/ThumbnailRig.h"
#include "kestrine/tests/KestrineFixture.h"
#include "testsupport/gearbox/RecordingProtocolManager.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using GearBox::KestrineProtocol;
using testsupport::RecordingProtocolManager;

// Each folder yields one SetMediaElements call, so a complete listing adds exactly 12 of them.
constexpr unsigned Folders = 12;

// Waits for the object's thread to answer, so it must be called from a different one.
pthread_t ThreadOf(QObject* object)
{
    pthread_t thread{};
    EXPECT_TRUE(QMetaObject::invokeMethod(
        object, [&thread] { thread = pthread_self(); }, Qt::BlockingQueuedConnection));
    return thread;
}

std::size_t ElementRecordsFrom(RecordingProtocolManager const& manager, pthread_t thread)
{
    std::size_t count = 0;
    for (RecordingProtocolManager::Call const& call : manager.Calls())
        count += pthread_equal(call.thread, thread) && call.text.rfind("SetMediaElements ", 0) == 0;
    return count;
}

// Two adapters hear one client and write to one manager; the first is
// stopped while it is in the middle of a listing and a thread goes on
// emitting the client's signals. Round after round.
TEST(KestrineProtocolThreadsTest, AStoppedAdapterFinishesTheListingInHandAndCallsNothingAfter)
{
    if (!kestrinetest::InOwnNamespace())
        GTEST_SKIP() << "needs root for a network namespace with port 9000 free";
    ASSERT_TRUE(thumbnailtest::StartService());
    KESTRINE::kestrine_stack* const client = KESTRINE::kestrine_stack::Get();
    // No one listens there: the listing requests the adapters send fail.
    QString const key = QStringLiteral("127.0.0.1:%1").arg(kestrinetest::RefusingPort());
    KESTRINE::Msg_Enumeration_Response listing;
    for (unsigned folder = 0; folder < Folders; ++folder)
        for (unsigned file = 0; file < 6; ++file)
            listing.addElement(static_cast<unsigned char>(folder * 7), static_cast<unsigned char>(file * 3),
                               QStringLiteral("f%1").arg(file));
    KESTRINE::Msg_Thumbnail_Response thumbnail;
    thumbnail.m_folder = 7;
    thumbnail.m_file = 3;
    thumbnail.m_hash = "0123456789abcdef0123456789abcdef01234567";

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        RecordingProtocolManager manager;
        // Slows every call down, which stretches a listing enough for the stop to land inside it.
        manager.callDelayUs = 100;
        QPointer<KestrineProtocol> first = new KestrineProtocol(manager);
        QPointer<KestrineProtocol> second = new KestrineProtocol(manager);
        pthread_t const firstThread = ThreadOf(first);
        pthread_t const secondThread = ThreadOf(second);
        emit client->serverUp(key);

        std::atomic<bool> stop{false};
        std::thread emitter([&] {
            for (int i = 0; i < 400 && !stop; ++i) {
                emit client->enumerationReceived(key, listing);
                emit client->thumbnailReceived(key, thumbnail);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // More than 27 records means that two listings of 12 are out and at least four folders of
        // the third, so the stop comes in mid-listing.
        ASSERT_TRUE(testsupport::Eventually([&] { return ElementRecordsFrom(manager, firstThread) > Folders * 2 + 3; },
                                            20000, 1));
        emit first->finished();
        EXPECT_TRUE(first.isNull()) << "deleted before finished() returned";
        std::size_t const firstCalls = manager.CallsFrom(firstThread);
        // A remainder would mean a listing cut short: 28 records leave 4, while 36 leave 0.
        EXPECT_EQ(ElementRecordsFrom(manager, firstThread) % Folders, 0u) << "the listing in hand went out whole";

        // Taken after the first adapter is gone, so the 50 further calls prove that the second was
        // not held up by it.
        std::size_t const secondCalls = manager.CallsFrom(secondThread);
        EXPECT_TRUE(
            testsupport::Eventually([&] { return manager.CallsFrom(secondThread) > secondCalls + 50; }, 20000, 1))
            << "the other adapter goes on";
        stop = true;
        // The emitter uses locals of this round by reference and must end before they do.
        emitter.join();
        emit client->enumerationReceived(key, listing);
        // Once the second adapter has worked through the last signal, a call by the first would
        // have had its chance to appear.
        QMetaObject::invokeMethod(
            second, [] {}, Qt::BlockingQueuedConnection);
        EXPECT_EQ(manager.CallsFrom(firstThread), firstCalls);
        emit second->finished();
        EXPECT_TRUE(second.isNull());
    }
}

} // namespace
