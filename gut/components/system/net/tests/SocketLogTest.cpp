/*
 * Provokes failures on sockets and on a TcpStream and checks the log lines they leave: text,
 * context and severity. A ScopedLogRecorder is set up first in each test so that it captures what
 * follows, and Find picks a line by its beginning. Expected texts are built from the live
 * descriptor and strerror, so they hold whatever number or wording the system gives.
 */
#include "system/net/socket.h"
#include "system/net/tcpstream.h"

#include "system/net/tests/Loopback.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using Net::Address;
using Net::Socket;
using testsupport::LogRecord;

// The one line whose text starts with the prefix, or an empty record.
LogRecord Find(testsupport::ScopedLogRecorder const& recorder, std::string const& prefix)
{
    // Gives the first match in recorded order, so a test that provokes the same line twice must
    // clear the recorder in between. The record is returned by value and outlives a later Clear.
    for (LogRecord const& r : recorder->Records())
        if (r.text.rfind(prefix, 0) == 0)
            return r;
    return {};
}

TEST(SocketLogTest, FailureLinesNameTheSocketAndTheSystemMessage)
{
    testsupport::ScopedLogRecorder recorder;
    ASSERT_TRUE(recorder.IsRegistered());

    Socket empty;
    char byte = 0;
    empty.Send(&byte, 1, 0);
    LogRecord line = Find(recorder, "Uninitialized socket");
    EXPECT_EQ(line.context, "Net.Socket.Send");
    EXPECT_EQ(line.severity, Os::Log::Information);
    EXPECT_EQ(line.text.rfind("Uninitialized socket: ", 0), 0u); // no record: no descriptor

    recorder->Clear();
    // Both handles share one record, so closing b closes a as well. Unlike the empty handle above,
    // a still has a record, and its line names descriptor -1 and the message for error 0.
    Socket a(Socket::Udp);
    Socket b = a;
    b.Close();
    EXPECT_EQ(a.GetDescriptor(), -1);
    EXPECT_EQ(Find(recorder, "Uninitialized").text,
              std::string("Uninitialized socket for socket -1: ") + std::strerror(0));
    EXPECT_EQ(Find(recorder, "Uninitialized").context, "Net.Socket.GetDescriptor");

    recorder->Clear();
    Socket s(Socket::Udp);
    // 7 is no known condition. The line carries neither descriptor nor system message, and its
    // severity is Error where the empty socket gave Information.
    EXPECT_FALSE(s.Wait(static_cast<Socket::WaitCondition>(7), 0));
    line = Find(recorder, "Unknown wait condition");
    EXPECT_EQ(line.text, "Unknown wait condition 7");
    EXPECT_EQ(line.severity, Os::Log::Error);
    EXPECT_EQ(line.context, "Net.Socket.Wait");

    recorder->Clear();
    EXPECT_FALSE(s.JoinMulticastGroup(0x0A000001));
    EXPECT_EQ(Find(recorder, "Join failure").text, "Join failure for group 10.0.0.1 on interface 0.0.0.0 for socket " +
                                                       std::to_string(s.GetDescriptor()) + ": " +
                                                       std::strerror(EINVAL));

    // Debug traces are off until someone turns them on.
    recorder->Clear();
    Socket quiet(Socket::Tcp);
    quiet.Bind();
    for (LogRecord const& r : recorder->Records())
        EXPECT_NE(r.severity, Os::Log::Debug) << r.text;
}

TEST(SocketLogTest, ConnectAndVectorLines)
{
    testsupport::ScopedLogRecorder recorder;
    Address closed;
    {
        // The probe gets a free port from the system and never listens on it, so the connect below
        // is refused at once.
        Socket probe(Socket::Tcp);
        ASSERT_TRUE(probe.Bind(Address(nettest::Loopback, 0)));
        closed = probe.GetAddress();
    }
    Socket refused(Socket::Tcp);
    EXPECT_FALSE(refused.Connect(closed, 1000));
    EXPECT_EQ(Find(recorder, "Connect failure").text, "Connect failure for socket " +
                                                          std::to_string(refused.GetDescriptor()) + ": " +
                                                          std::strerror(ECONNREFUSED));

    nettest::TcpPair pair;
    std::vector<char> bytes(70000, 'v');
    // 70000 entries of one byte each are far more than the 1024 Linux takes in one vector call,
    // yet both sides must move the whole amount.
    std::vector<Socket::IoVector> vector(70000);
    for (std::size_t i = 0; i < vector.size(); ++i)
        vector[i] = {&bytes[i], 1};
    // Receives on another thread, so that a send larger than the socket buffers is not left
    // waiting for a reader.
    auto draining = std::async(std::launch::async, [&] {
        std::vector<char> sink(70000);
        std::vector<Socket::IoVector> entries(sink.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = {&sink[i], 1};
        return pair.server.ReceiveVector(entries.data(), entries.size(), 10000);
    });
    EXPECT_EQ(pair.client.SendVector(vector.data(), vector.size(), 10000), 70000);
    EXPECT_EQ(draining.get(), 70000);
    std::vector<std::string> contexts;
    for (LogRecord const& r : recorder->Records())
        if (r.text.rfind("Maximum vector length exceeded for socket ", 0) == 0)
            contexts.push_back(r.context);
    // The two sides log from different threads in no fixed order, so the contexts are sorted. The
    // exact list also proves one line per transfer, not one per system call.
    std::sort(contexts.begin(), contexts.end());
    EXPECT_EQ(contexts, (std::vector<std::string>{"Net.Socket.ReceiveVector", "Net.Socket.SendVector"}));
}

TEST(SocketLogTest, StreamLines)
{
    testsupport::ScopedLogRecorder recorder;
    Net::TcpStream stream;
    EXPECT_FALSE(stream.ifetch(0));
    EXPECT_EQ(Find(recorder, "Null receive size").context, "Net.TcpStream");
    // A datagram socket under a stream is the wrong protocol. The write's own result is not looked
    // at; the commit is where the failure must show.
    stream.SetSocket(Socket(Socket::Udp));
    stream.write("x", 1);
    EXPECT_FALSE(stream.ocommit());
    EXPECT_EQ(Find(recorder, "Invalid protocol").severity, Os::Log::Information);
}

} // namespace
