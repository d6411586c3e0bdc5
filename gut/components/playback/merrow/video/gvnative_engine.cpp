/*
 * Sends crosspoints to a router one way, as binary messages. Refresh collects the playback values
 * that changed since they were last sent into m_batch, and SendBatch completes and sends it;
 * AddFixture sends a set-up message for a newly patched output. Both draw on m_sequence, so
 * set-ups and batches share one run of numbers. ReadData changes no state and just logs what
 * arrives.
 */
#include "playback/merrow/video/gvnative_engine.h"

#include "playback/merrow/playparam.h"
#include "playback/merrow/video/video_log.h"
#include "playback/merrow/video/video_qthread.h"

namespace pb::Video {

Os::Log::Context const& GVNativeLogContext()
{
    static Os::Log::Context context("GVNative", VideoLogContext(), Os::Log::AllButDebug);
    return context;
}

#define GVN_LOG(severity, message) OS_LOG(GVNativeLogContext(), (severity), message)

GVNative::GVNative(QString const& id)
    : RouterDriver(id, GVNativeThread::Get(), "GVNative", GVNativeLogContext()), m_batch(std::make_unique<GVMessage>())
{
    // Id and command are written once, because SendBatch rewrites nothing in the header but length
    // and sequence.
    m_batch->SetId(GVMessage::NativeProtocol);
    m_batch->SetCommand(GVMessage::CrosspointBatch);
    // Nothing of the router's is read back, so neither its silence nor a tick matters.
    Bind(BindWrite | BindConnected | BindRead);
    m_ports = OutportsOf(m_properties, {16, 32}, 8);
    GVN_LOG(Os::Log::Information, "GVNative creation with ports " << m_ports);
}

GVNative::~GVNative()
{
    Unbind();
}

void GVNative::SendBatch(std::uint32_t count)
{
    // The length covers the used entries alone, so older ones left in the reused buffer are not
    // sent: 2 entries give 16 + 4 + 2 * 16 = 52 bytes.
    m_batch->FinishBatch(count);
    m_batch->SetSequence(m_sequence++);
    Send(m_batch->Data(), m_batch->GetLength());
}

void GVNative::Refresh()
{
    std::uint32_t count = 0;
    Os::ReadKey hold(m_lock);
    ForEachParam(m_ports, [&](unsigned int output, PlayParam const& param) {
        if (param.Config().m_funcId != InputFunc)
            return;
        // The value the playels set, before masters: what this router is given.
        auto const value = static_cast<std::int32_t>(param.m_baseLevel);
        // The record starts at zero, so an output whose value is 0 from the start causes no entry.
        if (value == m_lastSent[output])
            return;
        m_lastSent[output] = value;
        m_batch->SetEntry(count, static_cast<std::uint32_t>(value), output);
        // A full batch leaves at once; the frame goes on in the next.
        if (++count == GVMessage::MaxEntries) {
            // MaxEntries is 2042. One more entry would start at byte 32692 and need 16, past the
            // buffer's end at 32704.
            SendBatch(count);
            count = 0;
        }
    });
    // A frame without changes sends nothing and uses up no sequence number.
    if (count)
        SendBatch(count);
}

int GVNative::AddFixture(std::uint32_t fixture, QString const& id)
{
    Os::WriteKey hold(m_lock);
    Lumadex::VideoId::Properties properties;
    int offset = 0;
    // A refused fixture leaves the map and the sequence as they were; the caller gets the
    // unchanged count.
    if (!ReadFixture(id, properties, offset) || !OffsetFits(offset, m_ports))
        return static_cast<int>(m_fixtures.size());
    m_fixtures[fixture] = Payload{nullptr, offset};
    GVMessage setup;
    setup.SetOutputSetup(static_cast<std::uint32_t>(offset));
    setup.SetSequence(m_sequence++);
    Send(setup.Data(), GVMessage::SetupLength);
    return static_cast<int>(m_fixtures.size());
}

void GVNative::Connected()
{
    SlotHold slot(m_slotLock);
    GVN_LOG(Os::Log::Information, "GVNative Connected() to " << Narrow(m_address).constData());
}

void GVNative::ReadData(QString const& address, QByteArray const& bytes)
{
    SlotHold slot(m_slotLock);
    if (address != m_address)
        return;
    // The answers are logged as text, up to their first zero byte.
    qsizetype const end = bytes.indexOf('\0');
    QByteArray const text = end < 0 ? bytes : bytes.left(end);
    GVN_LOG(Os::Log::Information,
            "GVNative ReadData() from " << Narrow(address).constData() << " " << text.constData());
}

} // namespace pb::Video
