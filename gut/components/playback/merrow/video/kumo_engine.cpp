/*
 * Keeps a router's crosspoints in step with playback over HTTP and reads back what the router has
 * set. Refresh and AddFixture emit Post, which KumoThread queues and sends at its tick. That tick
 * also leads to KeepTimeout, which queues status requests; finished replies return through
 * KumoReply to ReadReply, and ParseStatus picks the crosspoints out of them. m_lock guards the
 * fixtures and pending outputs between the threads, and m_lastInput is atomic because Refresh
 * writes it while ReadReply compares against it.
 */
#include "playback/merrow/video/kumo_engine.h"

#include "playback/merrow/playparam.h"
#include "playback/merrow/video/kumo_thread.h"
#include "playback/merrow/video/video_log.h"
#include "playback/merrow/video/video_reply.h"

#include <QNetworkReply>
#include <QUrl>

#include <limits>
#include <string>

namespace pb::Video {

namespace {

#define KUMO_LOG(severity, message) OS_LOG(KumoLogContext(), (severity), message)

constexpr std::string_view DestinationWord = "eParamID_XPT_Destination";
constexpr std::string_view IdMarker = "paramid\":";
constexpr std::string_view ValueMarker = "\"value\":\"";

QString StatusParameter(unsigned int number)
{
    return QStringLiteral("eParamID_XPT_Destination%1_Status").arg(number);
}

} // namespace

Kumo::Kumo(QString const& id) : RouterDriver(id, KumoThread::Get(), "Kumo", KumoLogContext())
{
    auto& thread = static_cast<KumoThread&>(m_thread);
    auto const direct = Qt::DirectConnection;
    // Direct, so the thread's slot runs in the emitting thread and the request is already queued
    // when emit returns.
    if (!connect(this, &Kumo::Post, &thread, &KumoThread::Post, direct))
        KUMO_LOG(Os::Log::Error, "Kumo Post connection fails");
    // KumoThread also has a static Get() without arguments, so the overload must be named.
    if (!connect(this, &Kumo::Get, &thread, qOverload<QString const&, QNetworkRequest const&>(&KumoThread::Get),
                 direct))
        KUMO_LOG(Os::Log::Error, "Kumo Get connection fails");
    Bind(BindKeepTimeout);
    KumoReply* const replies = thread.Replies();
    // Replies() is null when the thread is not running; m_replies then stays an empty connection,
    // which the next check reports.
    if (replies)
        m_replies = connect(replies, &KumoReply::Reply, this, &Kumo::ReadReply, direct);
    if (!m_replies)
        KUMO_LOG(Os::Log::Error, "Kumo ReadData connection fails");
    m_ports = OutportsOf(m_properties, {16, 32}, 8);
    KUMO_LOG(Os::Log::Information, "Kumo creation at level " << m_level << ", ports " << m_ports);
}

Kumo::~Kumo()
{
    KUMO_LOG(Os::Log::Information, "KumoEngine deletion of " << Narrow(m_address).constData());
    // Replies are cut off first, so no new ReadReply begins while the driver is being taken down.
    disconnect(m_replies);
    Unbind();
}

// Only the value is encoded, so the parameter name must already be fit for a form. "Cam & 1"
// becomes "Cam%20%26%201", and its ampersand cannot start another field.
QString Kumo::FormBody(QString const& parameter, QString const& value)
{
    return QStringLiteral("paramName=") + parameter + QStringLiteral("&newValue=") +
           QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QNetworkRequest Kumo::OptionsRequest(QString const& query) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // KumoReply takes the address from the reply's URL host, and ReadReply compares that with
    // m_address, so the host must be this same text.
    url.setHost(m_address);
    // A router elsewhere than on port 80 is a test's fake.
    if (m_thread.Port() != 80)
        url.setPort(m_thread.Port());
    url.setPath(QStringLiteral("/options"));
    if (!query.isEmpty())
        url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Connection", "keep-alive");
    return request;
}

void Kumo::PostParameter(QString const& parameter, QString const& value)
{
    QNetworkRequest request = OptionsRequest({});
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    emit Post(m_address, request, FormBody(parameter, value));
}

void Kumo::GetStatus(unsigned int destination)
{
    // Destinations count from 0 here and from 1 at the router: 0 asks for Destination1.
    emit Get(m_address,
             OptionsRequest(QStringLiteral("action=get&configid=0&paramid=") + StatusParameter(destination + 1)));
}

void Kumo::Refresh()
{
    Os::ReadKey hold(m_lock);
    ForEachParam(m_ports, [&](unsigned int output, PlayParam const& param) {
        if (param.Config().m_funcId != InputFunc)
            return;
        std::uint32_t const v = param.m_totalVal;
        // The exchange stores the new value and yields the old in one step. Relaxed order is
        // enough, as no other data hangs on the value.
        if (m_lastInput[output].exchange(v, std::memory_order_relaxed) == v)
            return;
        // Handed to the thread, which sends it at its next tick.
        PostParameter(StatusParameter(output + 1), QString::number(v));
    });
}

int Kumo::AddFixture(std::uint32_t fixture, QString const& id)
{
    Os::WriteKey hold(m_lock);
    Lumadex::VideoId::Properties properties;
    int offset = 0;
    if (!ReadFixture(id, properties, offset) || !OffsetFits(offset, m_ports))
        return static_cast<int>(m_fixtures.size());
    m_fixtures[fixture] = Payload{nullptr, offset};
    auto const number = static_cast<unsigned int>(offset) + 1;
    // Makes the next tick ask for this output's status without waiting for the poll.
    m_pendingOutputs.push_back(static_cast<std::uint32_t>(offset));
    constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();
    QString const output = Lumadex::VideoId::FindElement(properties, Lumadex::VideoId::PropertyStrings::OutputLabel);
    if (!output.isEmpty()) {
        PostParameter(QStringLiteral("eParamID_XPT_Destination%1_Line_1").arg(number), CleanLabel(output, whole));
        // An empty second line clears whatever the router showed there. Without an OutputLabel
        // neither line is touched.
        PostParameter(QStringLiteral("eParamID_XPT_Destination%1_Line_2").arg(number), {});
    }
    QString const input = Lumadex::VideoId::FindElement(properties, Lumadex::VideoId::PropertyStrings::InputLabel);
    if (!input.isEmpty()) {
        // The input label goes to the source with the same number as the fixture's output: offset
        // 4 labels Source5.
        PostParameter(QStringLiteral("eParamID_XPT_Source%1_Line_1").arg(number), CleanLabel(input, whole));
        PostParameter(QStringLiteral("eParamID_XPT_Source%1_Line_2").arg(number), {});
    }
    return static_cast<int>(m_fixtures.size());
}

void Kumo::KeepTimeout()
{
    SlotHold slot(m_slotLock);
    std::vector<std::uint32_t> pending;
    {
        Os::WriteKey hold(m_lock);
        // Swapped out under the lock, so a fixture added meanwhile lands in the emptied list and
        // is asked for at a later tick.
        pending.swap(m_pendingOutputs);
    }
    if (!pending.empty()) {
        for (std::uint32_t const destination : pending)
            GetStatus(destination);
        return;
    }
    m_pollTimer += VideoQThread::TickMs;
    // The sum of nominal ticks must exceed PollMs; at exactly 2000 it waits one tick more.
    if (m_pollTimer <= PollMs)
        return;
    {
        // GetStatus takes the thread's own lock inside this one, as posting does in Refresh and
        // AddFixture. Keep that order: OnTimeout releases its lock before it emits KeepTimeout.
        Os::ReadKey hold(m_lock);
        for (auto const& [fixture, payload] : m_fixtures)
            GetStatus(static_cast<unsigned int>(payload.output));
    }
    m_pollTimer = 0;
}

// Scans the text between commas instead of parsing JSON, and remembers the last destination seen.
// The pieces "paramid":"1", "name":"eParamID_XPT_Destination3_Status" and "value":"7" clear the
// destination, set it to 2 and report (2, 7).
void Kumo::ParseStatus(std::string_view answer, QString const& address,
                       std::function<void(unsigned int destination, unsigned int source)> const& report)
{
    constexpr unsigned int none = std::numeric_limits<unsigned int>::max();
    if (std::size_t const end = answer.find('\0'); end != std::string_view::npos)
        answer = answer.substr(0, end);
    unsigned int destination = none;
    std::size_t start = 0;
    while (start <= answer.size()) {
        std::size_t comma = answer.find(',', start);
        if (comma == std::string_view::npos)
            comma = answer.size();
        std::string_view const piece = answer.substr(start, comma - start);
        start = comma + 1;
        if (piece.find(IdMarker) != std::string_view::npos) {
            // A new parameter begins, so its value must not be credited to the destination before
            // it.
            destination = none;
        } else if (std::size_t const word = piece.find(DestinationWord); word != std::string_view::npos) {
            std::string_view number = piece.substr(word + DestinationWord.size());
            // "3_Status" is cut to "3"; without the suffix the whole rest must read as a number.
            number = number.substr(0, number.find("_Status"));
            unsigned int n = 0;
            // A destination numbered 0, or not at all, is none: the router counts from 1.
            destination = ParseUnsigned(number, n) && n != 0 ? n - 1 : none;
            // The bound is the size of m_lastInput, which ReadReply indexes with the reported
            // destination: number 33 gives 32 and is refused.
            if (destination != none && destination >= MaxPorts) {
                KUMO_LOG(Os::Log::Error,
                         "Kumo ReadReply() from " << Narrow(address).constData() << ", offset invalid" << destination);
                destination = none;
            }
        } else if (std::size_t const marker = piece.find(ValueMarker);
                   marker != std::string_view::npos && destination != none) {
            std::string_view value = piece.substr(marker + ValueMarker.size());
            value = value.substr(0, value.find('"'));
            unsigned int source = 0;
            // A value that is no number reads as 0.
            if (!ParseUnsigned(value, source))
                source = 0;
            // The destination is kept, so another value before the next id is reported for it as
            // well.
            report(destination, source);
        }
    }
}

// Every connected driver is offered the reply, and one for another address leaves it unread.
// KumoReply deletes it afterwards, so it must not be deleted or kept here.
void Kumo::ReadReply(QString const& address, QNetworkReply* reply)
{
    SlotHold slot(m_slotLock);
    if (address != m_address || !reply)
        return;
    // A request that got no HTTP answer has no such attribute; it reads as 0 and takes the failure
    // path.
    int const status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        // Once a router: a router that refuses every request would fill the log.
        if (!m_warnedStatus)
            KUMO_LOG(Os::Log::Warning, "Kumo reply from " << Narrow(address).constData() << ": status " << status
                                                          << ", " << Narrow(reply->errorString()).constData());
        m_warnedStatus = true;
        return;
    }
    QByteArray const answer = reply->readAll();
    ParseStatus(std::string_view(answer.constData(), static_cast<std::size_t>(answer.size())), address,
                [this](unsigned int destination, unsigned int source) {
                    // The last argument is true when the router's source differs from the value
                    // last posted, so an echo of the driver's own crosspoint can be told from a
                    // change made elsewhere.
                    SetExternal(InputFunc, destination, source,
                                source != m_lastInput[destination].load(std::memory_order_relaxed));
                });
}

} // namespace pb::Video
