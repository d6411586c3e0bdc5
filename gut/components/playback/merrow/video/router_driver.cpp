/*
 * Ties a driver to the network thread of its kind: registers the router's address there, connects
 * the chosen signals in both directions and takes it all down again. Commands pass from Send
 * through the Write signal to the thread, while ticks, connection changes and data reach the
 * driver's virtual slots. Derived drivers call Bind in their constructors and Unbind in their
 * destructors. The remaining helpers read ports and offsets from an id and clean labels.
 */
#include "playback/merrow/video/router_driver.h"

#include "playback/merrow/video/video_log.h"
#include "playback/merrow/video/video_qthread.h"

#include "system/qorlib/globals.h"

namespace pb::Video {

// Reads m_context, so it works only inside non-static members.
#define DRIVER_LOG(severity, message) OS_LOG(m_context, (severity), message)

RouterDriver::RouterDriver(QString const& id, VideoQThread& thread, char const* name, Os::Log::Context const& context)
    : Engine(id), m_thread(thread), m_name(name), m_context(context)
{
    m_thread.Add(m_address);
}

RouterDriver::~RouterDriver()
{
    // A driver whose constructor threw before it bound still gives its address up.
    if (m_added)
        Unbind();
}

void RouterDriver::Bind(unsigned int bindings)
{
    // Each slot runs on the emitting thread, so a write is handled before Send returns, and the
    // driver's slots run under m_slotLock on a thread that is not the driver's own.
    auto const direct = Qt::DirectConnection;
    // A failed connection is only logged; the driver goes on without it.
    auto check = [this](bool made, char const* slot) {
        if (!made)
            DRIVER_LOG(Os::Log::Error, m_name << " " << slot << " connection fails");
    };
    if (bindings & BindWrite)
        check(static_cast<bool>(connect(this, &RouterDriver::Write, &m_thread, &VideoQThread::WriteData, direct)),
              "WriteData");
    if (bindings & BindAbort)
        check(static_cast<bool>(connect(this, &RouterDriver::Abort, &m_thread, &VideoQThread::Abort, direct)), "Abort");
    if (bindings & BindConnected)
        check(static_cast<bool>(connect(&m_thread, &VideoQThread::Connected, this, &RouterDriver::Connected, direct)),
              "Connected");
    if (bindings & BindDisconnected)
        check(static_cast<bool>(
                  connect(&m_thread, &VideoQThread::Disconnected, this, &RouterDriver::Disconnected, direct)),
              "Disconnected");
    if (bindings & BindKeepTimeout)
        check(
            static_cast<bool>(connect(&m_thread, &VideoQThread::KeepTimeout, this, &RouterDriver::KeepTimeout, direct)),
            "KeepTimeout");
    if (bindings & BindRead)
        check(static_cast<bool>(connect(&m_thread, &VideoQThread::Read, this, &RouterDriver::ReadData, direct)),
              "ReadData");
}

void RouterDriver::Unbind()
{
    // Both directions are cut before the wait below, or a new slot call could begin after it.
    disconnect(&m_thread, nullptr, this, nullptr);
    disconnect(this, nullptr, &m_thread, nullptr);
    // A slot that began before the disconnection ends first.
    {
        SlotHold hold(m_slotLock);
    }
    // The base destructor may follow a derived one that has already unbound; the flag keeps the
    // address from being removed twice.
    if (m_added)
        m_thread.Remove(m_address);
    m_added = false;
}

// Acts on the thread itself, which the drivers of one kind share, not on this driver alone.
void RouterDriver::Finish()
{
    DRIVER_LOG(Os::Log::Information, "Finish " << m_name << "  engine");
    m_thread.Finish();
}

// Lets a driver that does not bind reads leave this slot out.
void RouterDriver::ReadData(QString const&, QByteArray const&) {}

// The address tells the thread which router is meant. Callers reuse their buffers as soon as this
// returns.
void RouterDriver::Send(char const* bytes, std::size_t length)
{
    emit Write(m_address, bytes, static_cast<int>(length));
}

QString RouterDriver::CleanLabel(QString const& label, std::size_t room)
{
    QString clean;
    for (QChar const c : label) {
        // Room counts UTF-16 units kept, not those dropped: A, tab, B, C with room 2 gives AB.
        if (static_cast<std::size_t>(clean.size()) == room)
            break;
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            continue;
        clean.append(c);
    }
    return clean;
}

// If the id does not parse, offset keeps the caller's value. An offset text that is no number
// gives 0.
bool RouterDriver::ReadFixture(QString const& id, Lumadex::VideoId::Properties& properties, int& offset)
{
    QString protocol;
    QString address;
    if (!Lumadex::VideoId::Parse(id, protocol, address, properties))
        return false;
    offset = Lumadex::VideoId::FindElement(properties, Lumadex::VideoId::PropertyStrings::Offset).toInt();
    return true;
}

bool RouterDriver::OffsetFits(int offset, unsigned int ports) const
{
    // The cast also refuses negative offsets: -1 becomes the largest unsigned value. With 16
    // ports, 0 to 15 pass.
    if (static_cast<unsigned int>(offset) < ports)
        return true;
    DRIVER_LOG(Os::Log::Error, m_name << " offset out of range for device max " << ports << ", " << offset);
    return false;
}

unsigned int RouterDriver::OutportsOf(Lumadex::VideoId::Properties const& properties,
                                      std::initializer_list<unsigned int> allowed, unsigned int otherwise)
{
    QString const text = Lumadex::VideoId::FindElement(properties, Lumadex::VideoId::PropertyStrings::Outports);
    bool ok = false;
    unsigned int const ports = text.toUInt(&ok);
    if (!ok)
        return otherwise;
    // With 16 and 32 allowed and 8 otherwise, 16 stays 16 while 24 becomes 8.
    for (unsigned int const one : allowed)
        if (ports == one)
            return ports;
    return otherwise;
}

} // namespace pb::Video
