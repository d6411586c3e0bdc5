/*
 * Serves the "fader" web socket: a browser subscribes to masters, is sent their moves and may move
 * them itself. Moves arrive in rxPlaybackChanged on the moving thread, which only keeps the latest
 * value of each master under m_movedLock and posts one HandOver. That runs on the service's own
 * thread and emits faderValue, whose slot sends what is subscribed and changed. The subscriptions
 * have no lock, so they must be touched on that thread alone. Messages go the other way, from
 * onNewMessage to the subscriptions or to Set.
 */
#include "web/webZub/sockets/websocket_fader.h"

#include "playback/playback/pb_console.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/access/webzub_log.h"
#include "web/webZub/hardware/fader_scale.h"
#include "web/webZub/keys/webrequest_key.h"
#include "web/webZub/sockets/fader_moves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

WebSocket_Registration<webSocket_Fader> const faderRegistration("fader", webZub::EngineName);

using webZub::FaderScale;

// A JSON number of a message; false for any other value, a text among them.
bool NumberOf(QVariant const& value, double& number)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        number = value.toDouble();
        return std::isfinite(number);
    default:
        return false;
    }
}

// A member whose value is null counts as absent, just as one that was not sent.
bool Present(QMap<QString, QVariant> const& message, char const* name)
{
    auto const found = message.find(name);
    return found != message.end() && !found->isNull();
}

// A master number as the keys take it: a whole number of 0 to 150, since
// above it the master id would name another master.
unsigned int MasterOf(QVariant const& value)
{
    double number = 0;
    if (!NumberOf(value, number) || number < 0 || number != std::trunc(number))
        throw std::string("master must be a number");
    // Checked before the cast: a double outside the range of unsigned int has no defined
    // conversion.
    if (number > webRequest_Key_Base::MaxMaster)
        throw std::string("master must be 1-150");
    return static_cast<unsigned int>(number);
}

} // namespace

webSocket_Fader::webSocket_Fader(QObject* parent) : webSocket_Base(parent)
{
    // Moves may come in from another thread from here on; they are only kept, since the queued
    // HandOver cannot run before this thread is back in its event loop.
    webZub::FaderMoves::Get().Join(this);
    // Emitted by the hand-over, on this thread, where the subscriptions are.
    Verify(connect(this, &webSocket_Fader::faderValue, this, &webSocket_Fader::onFaderValue));
}

webSocket_Fader::~webSocket_Fader()
{
    // First, while the members still exist: once it returns, no hand-out can call this service.
    webZub::FaderMoves::Get().Leave(this);
    OS_LOG(webZub::WebSocketFaderLogContext(), Os::Log::Debug, "destructor");
    m_subscriptions.clear();
}

// The low 12 bits count within a surface, the next 4 name the surface: 0x1002 gives 2 + 10 - 11 =
// 1, and 0x2002 gives 2 + 20 - 11 = 11. 0x100C is taken out beforehand, as the formula would make
// 11 of it too.
unsigned int webSocket_Fader::WebMaster(unsigned int masterId)
{
    if (masterId == 0x100C)
        return 0;
    return (masterId & 0xFFF) + 10 * ((masterId >> 12) & 0xF) - 11;
}

void webSocket_Fader::rxPlaybackChanged(pb::HPlayback const& playback, int change)
{
    if (change != pb::Playback::NotifyFaderMoved || !playback.IsValid())
        return;
    // Null when the call does not come from a hand-out of this playback; the move is then read
    // here, into a local that outlives the loop.
    webZub::FaderMoves::Move const* move = webZub::FaderMoves::Current(playback);
    webZub::FaderMoves::Move read;
    if (!move) {
        read = webZub::FaderMoves::Read(playback);
        move = &read;
    }
    // Keep stands left of the || below so that it runs for every master, even after one has asked
    // for the post.
    bool post = false;
    for (unsigned int const master : move->masters)
        post = Keep(master, move->value) || post;
    // Removed with the service if it goes first.
    if (post)
        QMetaObject::invokeMethod(this, &webSocket_Fader::HandOver, Qt::QueuedConnection);
}

// True only if no HandOver is pending, so a burst of moves posts one event. A master moved to 10,
// 20 and 30 before it runs is handed over once, with 30.
bool webSocket_Fader::Keep(unsigned int master, std::uint32_t value)
{
    qor::checked_lock const hold(m_movedLock);
    // A frame moves some tens of masters: a look along them beats a map's nodes.
    auto const found =
        std::find_if(m_moved.begin(), m_moved.end(), [&](auto const& kept) { return kept.first == master; });
    if (found != m_moved.end())
        found->second = value;
    else
        m_moved.emplace_back(master, value);
    return !std::exchange(m_handOverPosted, true);
}

void webSocket_Fader::HandOver()
{
    {
        // List and flag change under one lock: a value kept later finds the flag down and posts
        // again, so none is left waiting. The signals go out after it, so sending never holds up
        // the moving thread.
        qor::checked_lock const hold(m_movedLock);
        m_handing.swap(m_moved);
        m_handOverPosted = false;
    }
    for (auto const& [master, value] : m_handing)
        emit faderValue(master, value);
    m_handing.clear();
}

void webSocket_Fader::onFaderValue(quint32 master, quint32 value)
{
    auto const found = m_subscriptions.find(master);
    if (found == m_subscriptions.end() || found->second == value)
        return;
    // Remembered as the raw fader value, not the position, so that the comparison above skips
    // exact repeats.
    found->second = value;
    unsigned int const position = FaderScale::PositionOfFader(value);
    QByteArray const text = FaderText(master, FaderScale::PercentageOfPosition(position), position);
    sendUtf8Message(text);
    OS_LOG(webZub::WebSocketFaderLogContext(), Os::Log::Debug, "SENT: " << text.constData());
}

QByteArray webSocket_Fader::FaderText(unsigned int master, unsigned int percentage, unsigned int position)
{
    // The JSON writer's layout of the three members, written straight: a move
    // is sent to every subscriber, and a map and its variants cost more than the send.
    char text[96];
    // Cannot be cut short: 47 fixed characters and three numbers of at most 10 digits make 77,
    // below the 96 of the buffer.
    int const length = std::snprintf(text, sizeof text, R"({ "master" : %u, "percentage" : %u, "position" : %u })",
                                     master, percentage, position);
    return QByteArray(text, length);
}

void webSocket_Fader::onNewMessage(QByteArray message)
{
    OS_LOG(webZub::WebSocketFaderLogContext(), Os::Log::Information, "RECV: " << message.constData());
    QMap<QString, QVariant> map;
    parseJSON(message.constData(), map);
    try {
        if (!Present(map, "master") || !Present(map, "command"))
            throw std::string("properties 'master' and 'command' must both be present");
        unsigned int const master = MasterOf(map.value("master"));
        QString const command = map.value("command").toString();
        if (command == "subscribe") {
            // Nothing is sent yet; the first value goes out with the master's next move.
            // Subscribing again resets the entry, so that even an unchanged value is sent once
            // more.
            m_subscriptions[master] = NothingSent;
            OS_LOG(webZub::WebSocketFaderLogContext(), Os::Log::Information, "subscribed to master " << master);
        } else if (command == "unsubscribe") {
            m_subscriptions.erase(master);
            OS_LOG(webZub::WebSocketFaderLogContext(), Os::Log::Information, "unsubscribed to master " << master);
        } else if (command == "set") {
            Set(master, map);
        } else {
            OS_LOG(webZub::WebSocketFaderLogContext(), Os::Log::Error,
                   "unknown command" << command.toUtf8().constData());
        }
    } catch (std::string const& failure) {
        // Refusals thrown by MasterOf, Set and FaderValueOf end here too: they are logged, and the
        // browser gets no answer.
        OS_LOG(webZub::WebSocketFaderLogContext(), Os::Log::Error, failure.c_str());
    }
}

void webSocket_Fader::Set(unsigned int master, QMap<QString, QVariant> const& message)
{
    // Moving acts on the stage: with the PIN required, only a browser that
    // passed it, as its upgrade's cookie tells.
    webZub::RemoteAccess& access = webZub::RemoteAccess::Get();
    if (access.PinRequired() && !access.HasSession(requestHeaders()))
        throw std::string("PIN required");
    pb::HConsole const console = pb::Console::Local(throw_off);
    pb::HPlayback const playback =
        console.IsValid() ? console->PlaybackForMasterId(webRequest_Key_Base::MasterId(master)) : pb::HPlayback();
    // A master without a playback is passed over silently, before the message's value is even
    // looked at.
    if (!playback.IsValid())
        return;
    std::uint32_t const value = FaderValueOf(message);
    playback->SetFaderPos(value, false, false, nullptr, -1);
    OS_LOG(webZub::WebSocketFaderLogContext(), Os::Log::Information,
           "set master " << master << " to " << FaderScale::PercentOfFader(value) << "%");
}

std::uint32_t webSocket_Fader::FaderValueOf(QMap<QString, QVariant> const& message)
{
    double number = 0;
    // Percentage wins when both are present; a bad one is refused and does not fall back to the
    // position.
    if (Present(message, "percentage")) {
        // Compared as the number it is: 100.5 would pass as 100 and set above full.
        if (!NumberOf(message.value("percentage"), number) || number < 0 || number > FaderScale::FullPercentage)
            throw std::string("percentage must be 0-100");
        return FaderScale::FaderOfPercentage(number);
    }
    if (!Present(message, "position"))
        throw std::string("properties 'percentage' or 'position' must be present");
    // Fractions are cut by the cast below, 10.7 to 10, so one just above FullPosition still passes
    // as FullPosition.
    if (!NumberOf(message.value("position"), number) || number < 0 || number >= FaderScale::FullPosition + 1)
        throw std::string("position must be 0-255");
    return FaderScale::FaderOfPosition(static_cast<unsigned int>(number));
}

void webSocket_Fader::disconnected()
{
    OS_LOG(webZub::WebSocketFaderLogContext(), Os::Log::Information, "disconnected");
    // Deferred to the event loop, so the service is not destroyed inside the call that reports the
    // disconnection.
    deleteLater();
}
