/*
 * Turns the bytes of one CITP message into the message object for its kind, or into an empty
 * Incoming when it is not handled here. The content type in the header picks the branch, and the
 * cookie behind it picks the class. The origin decides how far a message gets: a datagram can
 * yield a peer location and nothing else. IsValid is not asked on the way, so the receiver has to
 * look at it.
 */
#include "parlo/stack/citp_incoming.h"

#include "parlo/messages/citp_fields.h"
#include "parlo/messages/citp_msex.h"
#include "parlo/stack/citp_stack_log.h"

namespace CITP {

namespace {

// Cookies are compared with their case, so "ELIn" matches and "ELIN" would end up in the log as
// unhandled.
Incoming ReadMsex(QByteArray const& bytes)
{
    QString const cookie = Msg_MSEX::GetCookie(bytes);
    if (cookie == QLatin1String("EThn"))
        return Msg_MSEX_ETHN(bytes);
    if (cookie == QLatin1String("SInf"))
        return Msg_MSEX_SINF(bytes);
    if (cookie == QLatin1String("ELTh"))
        return Msg_MSEX_ELTH(bytes);
    if (cookie == QLatin1String("ELIn"))
        return Msg_MSEX_ELIN(bytes);
    if (cookie == QLatin1String("MEIn"))
        return Msg_MSEX_MEIN(bytes);
    if (cookie == QLatin1String("EEIn"))
        return Msg_MSEX_EEIN(bytes);
    if (cookie == QLatin1String("GLEI"))
        return Msg_MSEX_GLEI(bytes);
    if (cookie == QLatin1String("LSta"))
        return Msg_MSEX_LSTA(bytes);
    if (cookie == QLatin1String("ELUp"))
        return Msg_MSEX_ELUP(bytes);
    OS_LOG(StackLogContext(), Os::Log::Debug, "unhandled MSEX " << LogText(cookie).constData());
    return {};
}

} // namespace

Incoming ReadIncoming(QByteArray const& bytes, QString const& peer, Origin origin)
{
    // Comes ahead of the checks, so bytes that are then refused show in the traffic log too.
    OS_LOG(TrafficLogContext(), Os::Log::Debug,
           "<- " << LogText(peer).constData() << " " << LogText(hexDump(bytes)).constData());
    // Has to precede the reading of the content type, which lies within these 20 bytes.
    if (bytes.size() < Msg_Header::Length) {
        OS_LOG(StackLogContext(), Os::Log::Error, "invalid size for CITP");
        return {};
    }
    if (!bytes.startsWith("CITP")) {
        OS_LOG(StackLogContext(), Os::Log::Error, "lost in the byte stream");
        return {};
    }
    QString const type = Msg_Header::contentType(bytes);
    // Stands before the origin check because peer locations are taken from datagrams as well;
    // below it they would be dropped.
    if (type == QLatin1String("PINF")) {
        QString const cookie = Msg_PEER::contentType(bytes);
        if (cookie == QLatin1String("PLoc")) {
            Msg_PEER_PLOC ploc(bytes);
            // The text is built outside the log macro, so the level is asked first to spare that
            // work.
            if (PlocLogContext().IsEnabled(Os::Log::Debug)) {
                QString text;
                text >> ploc;
                OS_LOG(PlocLogContext(), Os::Log::Debug, "PLOC: " << LogText(text).constData());
            }
            return ploc;
        }
        // A peer name is dropped too, but as a known message it leaves no "unhandled" line.
        if (cookie != QLatin1String("PNam"))
            OS_LOG(StackLogContext(), Os::Log::Debug, "unhandled PINF " << LogText(cookie).constData());
        return {};
    }
    // Replies come on a server's connection; a datagram that claims to be one
    // could come from anyone on the network.
    if (origin == Origin::Datagram) {
        OS_LOG(StackLogContext(), Os::Log::Debug, "unhandled datagram " << LogText(type).constData());
        return {};
    }
    if (type == QLatin1String("MSEX"))
        return ReadMsex(bytes);
    if (type == QLatin1String("FPTC")) {
        QString const cookie = Msg_FPTC::GetCookie(bytes);
        if (cookie == QLatin1String("Ptch"))
            return Msg_FPTC_PTCH(bytes);
        OS_LOG(StackLogContext(), Os::Log::Debug, "unhandled FPTC " << LogText(cookie).constData());
        return {};
    }
    OS_LOG(StackLogContext(), Os::Log::Debug, "unhandled CITP " << LogText(type).constData());
    return {};
}

} // namespace CITP
