/*
 * Splits a packet into records and gives each to the reader installed for the code in its control
 * byte. ProcessPacket takes just that byte off the stream, so a reader must consume exactly the
 * rest of its record, or the next record is read from the wrong place.
 */
#include "cloud/cloud_records.h"

#include "cloud/cloud_log.h"

#include "system/net/stream.h"
#include "system/net/udpstream.h"
#include "system/qorlib/exception.h"

#include <cstdint>
#include <exception>

namespace cloud {

bool RecordReaders::ByDatagram(packet::Header const& header, Net::Stream const& stream)
{
    return (header.flags & packet::Datagram) || dynamic_cast<Net::UdpStream const*>(&stream);
}

RecordReaders::RecordHandler RecordReaders::RequestReader(char const* kind, Os::Log::Context const& context,
                                                          RecordHandler process)
{
    // The reader keeps the pointer and the reference, not copies: the text and the log context
    // must outlive it.
    return [kind, &context, process = std::move(process)](Gut::Guid const& sender, packet::Header const& header,
                                                          std::uint8_t control, Net::Stream& stream) {
        if (!ByDatagram(header, stream)) {
            process(sender, header, control, stream);
            return;
        }
        // Reading past the record leaves the packet's later records readable.
        packet::Skip(stream, control);
        OS_LOG(context, Os::Log::Error,
               kind << " record by datagram from " << sender.GetTextName(true).c_str() << " dropped");
    };
}

void RecordReaders::Reply(Net::Stream& stream)
{
    stream.oflush();
    stream.BeginMessage();
    std::uint8_t const done = 0;
    stream.write(&done, 1);
    stream.EndMessage();
    stream.ocommit();
}

void RecordReaders::SetRecordHandler(unsigned int code, RecordHandler handler)
{
    Trap( code >= packet::Unrecognized );
    m_handlers[code] = std::move(handler);
}

void RecordReaders::ProcessPacket(Gut::Guid const& sender, packet::Header const& header, Net::Stream& stream) const
{
    try {
        while (stream.igood() && !stream.ieof() && stream.isize() > 0) {
            std::uint8_t control = 0;
            stream.read(&control, 1);
            // After a failed read control would still be 0, and the reader of code 0 would run on
            // nothing.
            if (!stream.igood())
                break;
            // The table has CodeMask slots, so the highest value the mask lets through has none
            // and must not reach the index below.
            unsigned int const code = control & packet::CodeMask;
            if (code == packet::Unrecognized) {
                OS_LOG(ZubCloudLogContext(), Os::Log::Error,
                       "Unrecognized control code " << code << " from " << sender.GetTextName(true).c_str());
                continue;
            }
            if (!m_handlers[code]) {
                // Its length is the handler's to know: the rest cannot be read.
                OS_LOG(ZubCloudLogContext(), Os::Log::Error,
                       "No reader for control code " << code << " from " << sender.GetTextName(true).c_str());
                return;
            }
            m_handlers[code](sender, header, control, stream);
        }
    } catch (qor::exception const& e) {
        OS_LOG(ActivityLogContext(), Os::Log::Error, e.gwhat().c_str());
    } catch (std::exception const& e) {
        OS_LOG(ActivityLogContext(), Os::Log::Error, e.what());
    }
}

} // namespace cloud
