// What the stack is before any server: its switch, its keys, the signals and
// types its users connect by name, its shut-down.

#include "parlo/stack/citp_stack.h"
#include "parlo/stack/citp_stack_log.h"

#include "testsupport/system/Eventually.h"
#include "testsupport/system/InNetNamespace.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <QMetaMethod>
#include <QMetaType>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using CITP::citp_stack;

TEST(CitpStackInterfaceTest, KeysAreTheAddressAndThePort)
{
    EXPECT_EQ(citp_stack::buildServerKey(QStringLiteral("10.0.0.7"), 6000), "10.0.0.7:6000");
    struct Case {
        char const* key;
        char const* address;
    };
    // The port is optional when reading an address back: a key without a colon is all address, and
    // one ending in a colon still gives what stands before it.
    Case const cases[] = {{"10.0.0.7:6000", "10.0.0.7"}, {"192.168.1.20", "192.168.1.20"}, {"1.2.3.4:", "1.2.3.4"}};
    for (Case const& c : cases)
        EXPECT_EQ(citp_stack::getHostAddressFromSERV_ID(QLatin1String(c.key)), QHostAddress(QLatin1String(c.address)))
            << c.key;
}

TEST(CitpStackInterfaceTest, TheSignalsComeInTheirOrderAndTheirTypesByName)
{
    // Read from the static meta object, so no stack has to be running. Starting at methodOffset
    // leaves out the signals inherited from QObject.
    std::vector<QByteArray> names;
    QMetaObject const& meta = citp_stack::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            names.push_back(meta.method(i).name());
    // The whole list is compared, so a signal added, removed, renamed or moved has to be changed
    // here too.
    EXPECT_EQ(names, (std::vector<QByteArray>{"libraryThumbnail", "elementThumbnail", "libraryInfo", "mediaInfo",
                                              "effectInfo", "genericInfo", "libraryUpdated", "layerStatus",
                                              "patchMessage", "serverUp", "serverDown", "__passDown"}));
}

TEST(CitpStackInterfaceTest, StartsDisabledSwitchesOnceAndShutsDown)
{
    testsupport::EnsureQtCore();
    GUT_RUN_IN_NET_NAMESPACE([] {
        CITP::StackLogContext();
        testsupport::ScopedNoFloodControl const noFlood;
        // The recorder has to exist before the stack, whose constructor already logs that
        // processing is disabled.
        testsupport::ScopedLogRecorder log;
        // Taken before the stack is built, so the limit at the end covers its start, the wait for
        // the socket and its destruction.
        auto const started = std::chrono::steady_clock::now();
        {
            // The block ends the stack's life before the clock is read again: its destructor is
            // the shut-down being timed.
            citp_stack::Timing timing;
            timing.tickMs = 50;
            citp_stack stack(timing);
            EXPECT_EQ(log->Count(Os::Log::Information, "CITP processing now disabled"), 1u);
            // Queued receivers on other threads find every argument type by name.
            for (char const* name :
                 {"CITP::citp_stack::SERV_ID", "CITP::Msg_MSEX_ELTH", "CITP::Msg_MSEX_ETHN", "CITP::Msg_MSEX_ELIN",
                  "CITP::Msg_MSEX_MEIN", "CITP::Msg_MSEX_EEIN", "CITP::Msg_MSEX_GLEI", "CITP::Msg_MSEX_LSTA",
                  "CITP::Msg_MSEX_ELUP", "CITP::Msg_FPTC_PTCH"})
                EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
            stack.setEnabled(true);
            // Setting the value it already has does nothing, so the line below is still counted
            // once.
            stack.setEnabled(true);
            EXPECT_EQ(log->Count(Os::Log::Information, "CITP processing now enabled"), 1u);
            // The socket is opened after setEnabled has returned, so its line is polled for, while
            // the switch's own line can be checked at once.
            EXPECT_TRUE(testsupport::Eventually(
                [&] { return log->Count(Os::Log::Information, "UDP socket started ") == 1; }, 5000, 10));
            EXPECT_EQ(stack.getNumNotified(), 0);
        }
        // The shut-down waits for the stack's thread, not for a tick.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    });
}

} // namespace
