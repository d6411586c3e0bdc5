#pragma once

#include "system/net/address.h"
#include "system/net/netexception.h"
#include "system/net/socket.h"
#include "system/qorlib/stream.h"

#include <cstdint>

namespace Net {

// A bidirectional untagged binary stream bound to one socket and one peer.
// Writers fill a message and ocommit() sends it; oflush() starts the next;
// ifetch() brings in the next message before it is read. The stream adds no
// framing of its own.
class Stream : public qor::iostream {
public:
    class Exception : public Net::Exception {
    public:
        Exception() : Net::Exception(L"Net::Stream exception") {}
        explicit Exception(wchar_t const* message) : Net::Exception(message) {}
    };

    // Bits of the input and the output state; 0 is good.
    enum State : std::uint32_t {
        StateEnd = 1,
        StateFail = 2,
        StateBad = 4,
        StateTimeout = 8
    };

    Stream() : qor::iostream(false) {}
    // Copies the settings, the time-out, the socket (shared) and the address; both states start good.
    Stream(Stream const& other);
    Stream& operator=(Stream const& other);
    ~Stream() override = default;

    millisecs GetTimeout() const { return m_timeout; }
    void SetTimeout(millisecs timeout) { m_timeout = timeout; }
    Socket& GetSocket() { return m_socket; }
    Socket const& GetSocket() const { return m_socket; }
    Address const& GetAddress() const { return m_address; }

    virtual void SetSocket(Socket const& socket) { m_socket = socket; }
    virtual void SetAddress(Address const& address) { m_address = address; }
    virtual bool Send() = 0;
    // Takes the socket (the peer address stays), then receives.
    virtual bool Receive(Socket& socket, unsigned int n);
    virtual bool Receive(unsigned int n) = 0;

    bool igood() const override { return m_istate == 0; }
    bool ieof() const override { return m_istate & StateEnd; }
    bool ifail() const override { return m_istate & StateFail; }
    bool ibad() const override { return m_istate & StateBad; }
    void setifail(wchar_t const*) override { m_istate |= StateFail; }
    bool ifetch(unsigned int n) override { return Receive(n); }
    virtual bool itimeout() const { return m_istate & StateTimeout; }

    bool ogood() const override { return m_ostate == 0; }
    bool oeof() const override { return m_ostate & StateEnd; }
    bool ofail() const override { return m_ostate & StateFail; }
    bool obad() const override { return m_ostate & StateBad; }
    void setofail(wchar_t const*) override { m_ostate |= StateFail; }
    bool ocommit() override { return Send(); }
    virtual bool otimeout() const { return m_ostate & StateTimeout; }

    void setigood() { m_istate = 0; }
    void setogood() { m_ostate = 0; }
    void setibad() { m_istate |= StateBad; }
    void setobad() { m_ostate |= StateBad; }
    void clearibad() { m_istate &= ~std::uint32_t(StateBad); }
    void clearobad() { m_ostate &= ~std::uint32_t(StateBad); }
    void setieof() { m_istate |= StateEnd; }
    void setoeof() { m_ostate |= StateEnd; }
    void clearieof() { m_istate &= ~std::uint32_t(StateEnd); }
    void clearoeof() { m_ostate &= ~std::uint32_t(StateEnd); }
    void setitimeout() { m_istate |= StateTimeout; }
    void setotimeout() { m_ostate |= StateTimeout; }

    // The output byte at position i; throws qor::boundary beyond the data.
    virtual std::uint8_t const& At(unsigned int i) const = 0;
    virtual std::uint8_t& At(unsigned int i) = 0;

protected:
    millisecs m_timeout = 0;
    Socket m_socket;
    Address m_address;
    std::uint32_t m_istate = 0;
    std::uint32_t m_ostate = 0;
};

} // namespace Net
