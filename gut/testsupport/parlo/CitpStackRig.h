#pragma once

// Header-only: the CITP stack's rig on the fixture network, for its tests and
// benchmarks: a stack of its own on "fix0" (10.60.0.1) with short periods,
// the fake media server in Python (fake_media_server.py beside this header)
// in the peer namespace at 10.60.0.2, the stack's signals and log lines as
// they come.

#include "parlo/stack/citp_stack.h"
#include "parlo/stack/citp_stack_log.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/parlo/CitpMessageBuilder.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport::citp {

using namespace std::chrono_literals;
using CITP::citp_stack;
using testsupport::ChildProgram;

inline constexpr char const* ServerIp = "10.60.0.2";

inline QVariantMap Event(std::string const& line)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object().toVariantMap();
}

inline QString Key(unsigned short port)
{
    return QStringLiteral("%1:%2").arg(QLatin1String(ServerIp)).arg(port);
}

// The fake media server, started in the peer namespace.
class FakeMediaServer {
public:
    explicit FakeMediaServer(testsupport::PeerNamespace& peer)
    {
        m_error = peer.Run([this] {
            m_program = std::make_unique<ChildProgram>("/usr/bin/python3",
                                                       ChildProgram::Options{{GUT_FAKE_MEDIA_SERVER}, {}, ""});
            return m_program->StartError();
        });
    }

    std::string const& Error() const { return m_error; }

    // Carries out a command; true once the fake reports it done.
    bool Do(QVariantMap const& command)
    {
        std::size_t const from = Lines();
        if (!m_program->Send(QJsonDocument::fromVariant(command).toJson(QJsonDocument::Compact).toStdString()))
            return false;
        QString const op = command.value("op").toString();
        auto const done = Await(
            from, [&](QVariantMap const& e) { return e["event"] == "done" && e["op"] == op; }, 10s);
        if (done)
            m_started = done->value("started").toDouble();
        return done.has_value();
    }

    // When the fake began the last command it carried out, on the monotonic
    // clock its events are stamped with.
    double Started() const { return m_started; }

    unsigned short Listen()
    {
        std::size_t const from = Lines();
        if (!Do({{"op", "listen"}}))
            return 0;
        auto const found = Await(
            from, [](QVariantMap const& e) { return e["event"] == "listening"; }, 10s);
        return found ? static_cast<unsigned short>(found->value("port").toUInt()) : 0;
    }

    // Announces a server at the port once, or `count` times `interval` apart.
    bool Ploc(unsigned short port, QVariantMap extra = {})
    {
        extra["op"] = "ploc";
        extra["port"] = port;
        extra.insert("from", ServerIp);
        return Do(extra);
    }

    bool Send(int connection, QByteArray const& bytes)
    {
        return Do({{"op", "send"}, {"conn", connection}, {"hex", QString::fromLatin1(bytes.toHex())}});
    }

    std::size_t Lines() const { return m_program->Lines().size(); }

    // The first event from line `from` on that meets the condition.
    std::optional<QVariantMap> Await(std::size_t from, std::function<bool(QVariantMap const&)> const& condition,
                                     std::chrono::milliseconds limit)
    {
        auto const found = m_program->AwaitLineFrom(
            from, [&](ChildProgram::Line const& line) { return condition(Event(line.text)); }, limit);
        if (!found)
            return std::nullopt;
        return Event(found->line.text);
    }

    std::vector<QVariantMap> Events(QString const& name) const
    {
        std::vector<QVariantMap> events;
        for (ChildProgram::Line const& line : m_program->Lines()) {
            QVariantMap const event = Event(line.text);
            if (event["event"] == name)
                events.push_back(event);
        }
        return events;
    }

    // The messages received on one connection.
    std::vector<QVariantMap> Messages(int connection) const
    {
        std::vector<QVariantMap> messages;
        for (QVariantMap const& event : Events("message"))
            if (event["conn"].toInt() == connection)
                messages.push_back(event);
        return messages;
    }

private:
    std::string m_error;
    std::unique_ptr<ChildProgram> m_program;
    double m_started = 0;
};

// The stack's signals, recorded on its thread.
class SignalRecorder {
public:
    struct Signal {
        std::string name;
        QString key;
    };

    explicit SignalRecorder(citp_stack& stack)
    {
        auto record = [this](char const* name) {
            return [this, name](QString const& key) {
                qor::checked_lock lock(m_mutex);
                m_signals.push_back({name, key});
            };
        };
        m_connections = {
            QObject::connect(&stack, &citp_stack::serverUp, record("serverUp")),
            QObject::connect(&stack, &citp_stack::serverDown, record("serverDown")),
            QObject::connect(&stack, &citp_stack::libraryInfo,
                             [f = record("libraryInfo")](QString const& key, CITP::Msg_MSEX_ELIN const&) { f(key); }),
            QObject::connect(&stack, &citp_stack::effectInfo,
                             [f = record("effectInfo")](QString const& key, CITP::Msg_MSEX_EEIN const&) { f(key); }),
            QObject::connect(&stack, &citp_stack::layerStatus,
                             [f = record("layerStatus")](QString const& key, CITP::Msg_MSEX_LSTA const&) { f(key); }),
        };
    }
    ~SignalRecorder()
    {
        for (QMetaObject::Connection const& connection : m_connections)
            QObject::disconnect(connection);
    }
    SignalRecorder(SignalRecorder const&) = delete;
    SignalRecorder& operator=(SignalRecorder const&) = delete;

    std::vector<Signal> Signals() const
    {
        qor::checked_lock lock(m_mutex);
        return m_signals;
    }
    std::size_t Count(std::string const& name) const
    {
        std::size_t n = 0;
        for (Signal const& s : Signals())
            n += s.name == name;
        return n;
    }
    bool Await(std::string const& name, std::size_t count, unsigned int ms = 10000) const
    {
        return testsupport::Eventually([&] { return Count(name) >= count; }, ms, 10);
    }

private:
    mutable qor::checked_mutex m_mutex;
    std::vector<Signal> m_signals GUT_GUARDED_BY(m_mutex);
    std::vector<QMetaObject::Connection> m_connections GUT_GUARDED_BY(m_mutex);
};

inline citp_stack::Timing FastTiming()
{
    citp_stack::Timing timing;
    timing.tickMs = 100;
    return timing;
}

// The stack's context, made before its mask is set; the rig's first step.
inline qor::string<char> StackContext()
{
    // The stack's thread runs its event loop only with one.
    testsupport::EnsureQtCore();
    CITP::StackLogContext();
    return "CITP.Stack";
}

// Everything a test on the fixture network needs, discovery open.
class Rig {
public:
    explicit Rig(testsupport::PeerNamespace& peer, citp_stack::Timing const& timing = FastTiming())
        : m_mask(StackContext(), Os::Log::AllButDebug | Os::Log::Debug), fake(peer), stack(timing), recorded(stack)
    {
        if (!fake.Error().empty())
            return;
        stack.setEnabled(true);
        m_ready = testsupport::Eventually([&] { return log->Count(Os::Log::Information, "UDP socket started ") > 0; },
                                          10000, 10);
    }

    // Whether the fake runs and discovery is open.
    bool Ready() const { return fake.Error().empty() && m_ready; }

    // A PLoc for the port, then the connection the fake accepts on it: its
    // number, or 0.
    int Connect(unsigned short port, QString const& name = QStringLiteral("Fake"))
    {
        std::size_t const from = fake.Lines();
        if (!fake.Ploc(port, {{"name", name}}))
            return 0;
        auto const accepted = fake.Await(
            from, [&](QVariantMap const& e) { return e["event"] == "accepted" && e["port"].toUInt() == port; }, 10s);
        if (!accepted)
            return 0;
        int const connection = accepted->value("conn").toInt();
        // The greeting has come when its third message has.
        bool const greeted = testsupport::Eventually([&] { return fake.Messages(connection).size() >= 3; }, 10000, 10);
        return greeted ? connection : 0;
    }

    // Connects and sends an SInf: the connection once the server is up.
    int Announce(unsigned short port, QString const& product, int minor = 2)
    {
        int const connection = Connect(port);
        std::size_t const up = recorded.Count("serverUp");
        if (connection == 0 ||
            !fake.Do({{"op", "sinf"}, {"conn", connection}, {"minor", minor}, {"product", product}}) ||
            !recorded.Await("serverUp", up + 1))
            return 0;
        return connection;
    }

    // Returns once the stack has read everything the connection sent before:
    // a message it does not handle comes back as its Debug line.
    bool Sync(int connection)
    {
        static int round = 0;
        std::string const cookie = std::string("S").append(std::to_string(100 + (++round % 900)));
        QByteArray const bytes = testsupport::citp::MessageBuilder::Msex(2, cookie).Bytes();
        std::string const line = "unhandled MSEX " + cookie;
        return fake.Send(connection, bytes) &&
               testsupport::Eventually([&] { return log->Count(Os::Log::Debug, line) > 0; }, 10000, 10);
    }

    std::size_t Lines(Os::Log::Severity severity, std::string const& text) const { return log->Count(severity, text); }
    std::vector<std::string> LinesStartingWith(std::string const& start) const
    {
        std::vector<std::string> lines;
        for (std::string const& text : log->Texts())
            if (text.rfind(start, 0) == 0)
                lines.push_back(text);
        return lines;
    }

    testsupport::ScopedNoFloodControl noFlood;
    testsupport::ScopedLogRecorder log;

private:
    testsupport::ScopedLogMask m_mask;

public:
    FakeMediaServer fake;
    citp_stack stack;
    SignalRecorder recorded;

private:
    bool m_ready = false;
};

// Runs the body on the fixture network with a rig whose discovery is open;
// skips where the test cannot make one.
inline void WithRig(citp_stack::Timing const& timing, std::function<void(Rig&)> const& body)
{
    testsupport::FixtureNetwork network;
    network.Run([&](testsupport::PeerNamespace& peer) {
        Rig rig(peer, timing);
        ASSERT_TRUE(rig.Ready());
        body(rig);
    });
}

// A rig with a server announced at a port of the fake: the body gets the
// rig, the port and the server's connection.
inline void WithServer(citp_stack::Timing const& timing, QString const& product,
                       std::function<void(Rig&, unsigned short, int)> const& body)
{
    WithRig(timing, [&](Rig& rig) {
        unsigned short const port = rig.fake.Listen();
        int const connection = rig.Announce(port, product);
        ASSERT_NE(connection, 0);
        body(rig, port, connection);
    });
}

} // namespace testsupport::citp
