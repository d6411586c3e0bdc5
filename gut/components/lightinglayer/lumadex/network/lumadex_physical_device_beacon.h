#pragma once

#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "zubnet/server/zubnet_server.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace PhysicalDevice {

// Asks one node to have one of its devices identify itself: a LAN message
// of its own type sent by TCP to the node, carrying the device id.
class Beacon {
public:
    Beacon() = delete;

    static constexpr std::uint16_t MessageType = 0x9000;

    // The receiver of the node whose devices are asked for; the node program
    // decides what identifying means for each device type.
    class Listener : public ZubNet::Server::MessageHandler {
    public:
        Listener() = default;
        // Still bound here, it lets go of its type, waiting out the calls in
        // flight: a derived listener finalizes itself before it goes.
        virtual ~Listener();
        Listener(Listener const&) = delete;
        Listener& operator=(Listener const&) = delete;

        bool IsAuthNeeded() const override { return true; }
        bool IsAuthProvider() const override { return false; }
        // Hands a whole device id to OnBeacon; a short one is an Error and false.
        bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;
        virtual void OnBeacon(Id const& id) = 0;

        // Binds the listener to the beacon type on the LAN framework's
        // server; false when the type has another handler.
        bool Initialize();
        // Lets go of its own binding, never another handler's.
        void Finalize();

    private:
        bool m_registered = false;
    };

    // Whether the message reached the node.
    static bool Send(Gut::Guid const& node, Id const& id);

    // The message after its LAN header: the device id, 14 bytes.
    static void WriteBody(qor::ostream& stream, Id const& id);
    // The id of a whole body; false, leaving it as it was, for a short one.
    static bool ReadBody(qor::istream& stream, Id& id);
};

// "Beacon" below "PhysicalDevice".
Os::Log::Context const& BeaconLogContext();

} // namespace PhysicalDevice
