#pragma once

#include "gearbox/entity/media_element.h"
#include "gearbox/entity/media_library.h"
#include "gearbox/protocol/protocol_manager.h"
#include "gearbox/thumbnail/web_thumbnail_request.h"
#include "parlo/messages/citp_msex_eein.h"
#include "parlo/messages/citp_msex_elin.h"
#include "parlo/messages/citp_msex_elup.h"
#include "parlo/messages/citp_msex_glei.h"
#include "parlo/messages/citp_msex_mein.h"
#include "parlo/messages/citp_msex_requests.h"
#include "parlo/messages/citp_msex_sinf.h"
#include "system/os/oslog.h"

#include "cloud/cloud_guid.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace GearBox {

// Where the requests that replies lead to go: the server's connection.
using CitpSend = std::function<void(CITP::Msg_MSEX const& request)>;

// What the records of one server's replies are made with.
struct CitpServer {
    // "a.b.c.d:port", as the CITP stack names the server.
    QString key;
    // The server's CITP media-server object.
    cloud::Guid id;
    // This node's address, where the thumbnail URLs point.
    std::string host;
};

// "GearBox.Protocol", all but Debug: the CITP adapter's.
Os::Log::Context const& CitpProtocolLogContext();

// The library types whose root libraries a server is asked for, rising: at
// MSEX 1.2 the types its SInf supports, at 1.1 type 1 for an Mbox and 1 to
// 9 otherwise, at 1.0 type 1 for ArKaos and coolux and 1 to 3 otherwise.
std::vector<unsigned char> RootLibraryTypes(CITP::Msg_MSEX_SINF const& sinf);
// One GELI of the server's version for each of those types.
std::vector<CITP::Msg_MSEX_GELI> RootLibraryRequests(CITP::Msg_MSEX_SINF const& sinf);

// The enumeration of one server's libraries: turns its library listings and
// updates into records and the requests for what lies below them. A server
// can list a library among its own children, or invent new ones without
// end, and every record is replicated to every node; so sub-libraries are
// asked for only of an entry exactly one level below the library whose
// listing holds it (the server answers a type's GELIs in order), below
// level 3, at most once per library in an enumeration, and at most
// MaxLibraries libraries of a server are taken.
class CitpEnumeration {
public:
    static constexpr std::size_t MaxLibraries = 4096;

    // A new enumeration, from the root libraries the server is asked for.
    void Restart(CITP::Msg_MSEX_SINF const& sinf);

    // An ELIn: its libraries to the manager, after the GEIn and GELI requests
    // for their elements and sub-libraries, in `minor`, the server's MSEX
    // minor version.
    void LibraryInfo(ProtocolManager& manager, CitpServer const& server, unsigned char minor,
                     CITP::Msg_MSEX_ELIN const& elin, CitpSend const& send);
    // An ELUp: the library leaves the object; its sub-libraries are asked for
    // again and, from MSEX 1.1 on, the library itself under its parent.
    void LibraryUpdated(ProtocolManager& manager, CitpServer const& server, CITP::Msg_MSEX_ELUP const& elup,
                        CitpSend const& send);

    std::size_t Libraries() const { return m_known.size(); }

private:
    // A library type and a library id (its packed four bytes).
    using Library = std::pair<unsigned int, unsigned int>;

    // A GELI went out for the sub-libraries of `parent`.
    void Sent(unsigned int type, unsigned int parent);

    // Whose sub-libraries were asked for in this enumeration.
    std::set<Library> m_asked;
    // By type, the parents of the GELIs still to be answered, oldest first;
    // kept across enumerations, as their answers still come.
    std::map<unsigned int, std::deque<unsigned int>> m_pending;
    // The libraries taken in this enumeration.
    std::set<Library> m_known;
    bool m_fullLogged = false;
};

// An MEIn, EEIn or GLEI: the elements of one library to the manager, with
// their thumbnail URLs; nothing when every entry is a placeholder.
void ReportMediaInfo(ProtocolManager& manager, CitpServer const& server, CITP::Msg_MSEX_MEIN const& mein);
void ReportEffectInfo(ProtocolManager& manager, CitpServer const& server, CITP::Msg_MSEX_EEIN const& eein);
void ReportGenericInfo(ProtocolManager& manager, CitpServer const& server, CITP::Msg_MSEX_GLEI const& glei);

// A thumbnail's hash to its library (element 0xFFFFFFFF) or element.
void ReportHash(ProtocolManager& manager, cloud::Guid const& id,
                ThumbnailService::WebThumbnailRequest::HASH_INFO const& info);

} // namespace GearBox
