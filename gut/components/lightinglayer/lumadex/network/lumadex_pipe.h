#pragma once

#include "system/net/address.h"
#include "zubnet/server/zubnet_server.h"

namespace Lumadex {

// The base of a receiver of one LAN message family, usually on a multicast
// group of its own: it binds itself to its message type on the LAN
// framework's message server and joins and leaves its group. Register and
// Unregister run on the owner's thread; HandleMessage on the framework's
// receiving thread.
class Pipe : public ZubNet::Server::MessageHandler {
public:
    explicit Pipe(unsigned short type);
    // An owner unregisters its pipe before it goes away, while the derived
    // part still stands; a pipe still registered here is unregistered with
    // an Error, after the calls in flight ended, so nothing reaches it later.
    virtual ~Pipe();
    Pipe(Pipe const&) = delete;
    Pipe& operator=(Pipe const&) = delete;

    bool IsAuthNeeded() const override { return true; }
    bool IsAuthProvider() const override { return false; }

    // Binds the pipe to its type on the message server; false, binding
    // nothing, when the type has another handler.
    virtual bool Register();
    // Keeps the address and, for a multicast one, joins its group (leaving
    // the one joined before) ahead of the binding of Register(), an override
    // included; false, keeping the address it had, when the group cannot be
    // joined.
    virtual bool Register(Net::Address const& address);
    // Lets go of this pipe's binding (never another handler's) and of its
    // group, and forgets the address.
    virtual void Unregister();

    unsigned short GetType() const { return m_type; }
    // Invalid until registered on an address.
    Net::Address const& GetAddress() const { return m_address; }
    bool IsRegistered() const { return m_registered; }

private:
    unsigned short const m_type;
    Net::Address m_address;
    bool m_registered = false;
    bool m_joined = false;
};

} // namespace Lumadex
