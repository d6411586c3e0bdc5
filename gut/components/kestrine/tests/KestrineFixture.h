#pragma once

// The HTTP client's test fixture: a client of its own with the alive checks
// driven by hand, fake media servers in Python on loopback, the client's
// signals and log lines as they come. As root the test program runs in a
// network namespace of its own, so that a capture sees only the test.

#include "kestrine/kestrine_log.h"
#include "kestrine/kestrine_stack.h"
#include "system/qorlib/qtjson.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QTcpServer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrinetest {

using namespace std::chrono_literals;
using KESTRINE::kestrine_stack;

// Whether the program runs in a namespace of its own; entered once, before
// the first client or fake starts.
inline bool InOwnNamespace()
{
    static bool const entered = ::geteuid() == 0 && testsupport::EnterNetNamespace().empty();
    return entered;
}

// One fake media server (tests/fake_kestrine.py) on 127.0.0.1.
class FakeKestrine {
public:
    FakeKestrine() : m_program("/usr/bin/python3", {{GUT_FAKE_KESTRINE}, {}, ""})
    {
        auto const found = m_program.AwaitLineFrom(
            0, [](testsupport::ChildProgram::Line const& line) { return Event(line.text)["event"] == "port"; }, 20s);
        if (found)
            m_port = static_cast<unsigned short>(Event(found->line.text)["port"].toUInt());
    }

    // Whether it runs and listens.
    bool Started() const { return m_port != 0; }
    unsigned short Port() const { return m_port; }
    QString Key() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString Url(QString const& path) const { return QStringLiteral("http://") + Key() + path; }
    pid_t Pid() const { return m_program.Pid(); }

    // Sets how the path is answered; true once the fake took it.
    bool Answer(QString const& path, QVariantMap const& answer)
    {
        std::size_t const from = m_program.Lines().size();
        QVariantMap command{{"path", path}, {"answer", answer}};
        if (!m_program.Send(QtJson::serialize(command).toStdString()))
            return false;
        return m_program
            .AwaitLineFrom(
                from,
                [&](testsupport::ChildProgram::Line const& line) {
                    QVariantMap const event = Event(line.text);
                    return event["event"] == "set" && event["path"] == path;
                },
                20s)
            .has_value();
    }
    bool AnswerStatus(QString const& path, int status, QByteArray const& body = {}, QVariantMap const& headers = {})
    {
        return Answer(path,
                      {{"status", status}, {"body_hex", QString::fromLatin1(body.toHex())}, {"headers", headers}});
    }
    bool AnswerWith(QString const& path, char const* kind) { return Answer(path, {{kind, true}}); }

    // The events of a kind for a path, in the order they came.
    std::vector<QVariantMap> Events(char const* kind, QString const& path) const
    {
        std::vector<QVariantMap> events;
        for (testsupport::ChildProgram::Line const& line : m_program.Lines()) {
            QVariantMap const event = Event(line.text);
            if (event["event"] == kind && event["path"] == path)
                events.push_back(event);
        }
        return events;
    }
    std::size_t Requests(QString const& path) const { return Events("request", path).size(); }
    bool AwaitEvents(char const* kind, QString const& path, std::size_t count,
                     std::chrono::milliseconds limit = 20s) const
    {
        return testsupport::Eventually([&] { return Events(kind, path).size() >= count; },
                                       static_cast<unsigned>(limit.count()), 10);
    }

private:
    static QVariantMap Event(std::string const& line) { return QtJson::parse(QString::fromStdString(line)).toMap(); }

    testsupport::ChildProgram m_program;
    unsigned short m_port = 0;
};

// A port on 127.0.0.1 that nothing listens on.
inline unsigned short RefusingPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    unsigned short const port = probe.serverPort();
    probe.close();
    return port;
}

// The client's signals as they are emitted, on its thread.
class SignalLog {
public:
    explicit SignalLog(kestrine_stack& stack) : m_stack(stack)
    {
        QObject::connect(
            &stack, &kestrine_stack::serverUp, &m_context, [this](QString const& key) { Add("up " + key); },
            Qt::DirectConnection);
        QObject::connect(
            &stack, &kestrine_stack::serverDown, &m_context,
            [this](QString const& key) {
                // Whether the server was still in the table when it went.
                Add("down " + key + (m_stack.getServers().contains(key) ? " (listed)" : ""));
            },
            Qt::DirectConnection);
        QObject::connect(
            &stack, &kestrine_stack::enumerationReceived, &m_context,
            [this](QString const& key, KESTRINE::Msg_Enumeration_Response const& response) {
                qor::checked_lock lock(m_mutex);
                m_events.push_back("enumeration " + key.toStdString());
                m_enumerations.emplace_back(response);
            },
            Qt::DirectConnection);
        QObject::connect(
            &stack, &kestrine_stack::thumbnailReceived, &m_context,
            [this](QString const& key, KESTRINE::Msg_Thumbnail_Response const& response) {
                qor::checked_lock lock(m_mutex);
                m_events.push_back("thumbnail " + key.toStdString());
                m_thumbnails.push_back(response);
            },
            Qt::DirectConnection);
    }

    std::vector<std::string> Events() const
    {
        qor::checked_lock lock(m_mutex);
        return m_events;
    }
    std::vector<KESTRINE::Msg_Enumeration_Response> Enumerations() const
    {
        qor::checked_lock lock(m_mutex);
        return m_enumerations;
    }
    std::vector<KESTRINE::Msg_Thumbnail_Response> Thumbnails() const
    {
        qor::checked_lock lock(m_mutex);
        return m_thumbnails;
    }

private:
    void Add(QString const& event)
    {
        qor::checked_lock lock(m_mutex);
        m_events.push_back(event.toStdString());
    }

    kestrine_stack& m_stack;
    QObject m_context;
    mutable qor::checked_mutex m_mutex;
    std::vector<std::string> m_events GUT_GUARDED_BY(m_mutex);
    std::vector<KESTRINE::Msg_Enumeration_Response> m_enumerations GUT_GUARDED_BY(m_mutex);
    std::vector<KESTRINE::Msg_Thumbnail_Response> m_thumbnails GUT_GUARDED_BY(m_mutex);
};

// Ticks only when the test calls Tick; requests fail after `transferMs`
// without a byte.
inline kestrine_stack::Timing HandTiming(int transferMs = 10000)
{
    kestrine_stack::Timing timing;
    timing.pollMs = 24 * 3600 * 1000;
    timing.transferTimeoutMs = transferMs;
    return timing;
}

class KestrineStackFixture : public ::testing::Test {
protected:
    KestrineStackFixture()
    {
        testsupport::EnsureQtCore();
        InOwnNamespace();
    }

    // A client of the test's own, made after the log recorder is in place.
    kestrine_stack& MakeStack(kestrine_stack::Timing const& timing = HandTiming())
    {
        DropStack();
        m_stack = std::make_unique<kestrine_stack>(timing);
        m_signals = std::make_unique<SignalLog>(*m_stack);
        return *m_stack;
    }
    // The client first, whose thread emits into the log until it stops.
    void DropStack()
    {
        m_stack.reset();
        m_signals.reset();
    }
    ~KestrineStackFixture() override { DropStack(); }
    kestrine_stack& Stack() { return *m_stack; }
    SignalLog& Signals() { return *m_signals; }

    // One 30-second tick, run on the client's thread.
    void Tick() { ASSERT_TRUE(QMetaObject::invokeMethod(m_stack.get(), "timepop", Qt::BlockingQueuedConnection)); }

    void SetList(std::vector<QString> const& keys)
    {
        KESTRINE::Msg_ServerList list;
        for (QString const& key : keys)
            list.m_servers.append(key);
        m_stack->controlServers(list);
    }

    std::size_t CountLines(Os::Log::Severity severity, std::string const& text) const
    {
        return m_log->Count(severity, text);
    }
    // Waits until the client has logged the line that many times and has
    // finished the slot that logged it: a slot goes on after its line (the
    // state it sets, its signals, its next lines), and the client's thread
    // takes the empty call queued here only once that slot has returned.
    bool AwaitLine(Os::Log::Severity severity, std::string const& text, std::size_t count = 1,
                   std::chrono::milliseconds limit = 20s) const
    {
        return testsupport::Eventually([&] { return CountLines(severity, text) >= count; },
                                       static_cast<unsigned>(limit.count()), 10) &&
               QMetaObject::invokeMethod(
                   m_stack.get(), [] {}, Qt::BlockingQueuedConnection);
    }
    // The requests the client sent to the URL: Qt may send one again, once,
    // when a server closes without a word, so the fake can count more.
    std::size_t CountRequests(QString const& url) const
    {
        return CountLines(Os::Log::Debug, "HTTP request -->" + url.toStdString());
    }
    // Lines of the severity that begin so.
    std::size_t CountLinesStarting(Os::Log::Severity severity, std::string const& start) const
    {
        std::size_t count = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            count += record.severity == severity && record.text.rfind(start, 0) == 0;
        return count;
    }
    // The line that ends one request, however it ended.
    static std::string Response(QString const& url, char const* error)
    {
        return "HTTP response <-- " + url.toStdString() + " error=" + error;
    }
    bool AwaitResponses(FakeKestrine const& fake, QString const& path, char const* error, std::size_t count = 1,
                        std::chrono::milliseconds limit = 20s) const
    {
        Os::Log::Severity const severity =
            std::string(error) == "none" || path == "/checkAlive" ? Os::Log::Debug : Os::Log::Error;
        return AwaitLine(severity, Response(fake.Url(path), error), count, limit);
    }

    testsupport::ScopedNoFloodControl m_noFloodControl;
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedLogMask m_mask{StackContext(), Os::Log::All};

private:
    // The client's context, made before its mask is set.
    static qor::string<char> StackContext()
    {
        KESTRINE::StackLogContext();
        return "KESTRINE.Stack";
    }

    // Declared after the client, the signal log goes before it: its
    // connections end while the client still runs.
    std::unique_ptr<kestrine_stack> m_stack;
    std::unique_ptr<SignalLog> m_signals;
};

} // namespace kestrinetest
