#include "programs/rx5k/gui/RXDmxOutputWindow.h"

#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "pellin/fonts/PegFonts.h"
#include "pellin/peg/PegMessageQueue.h"
#include "pellin/widgets/TinySpinButton.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "playback/merrow/boss.h"
#include "playback/merrow/dmx/dmx_buffer.h"
#include "playback/merrow/dmx/dmx_virtual_engine.h"
#include "programs/rx5k/gui/ScreenSupport.h"

#include <algorithm>

namespace {

constexpr std::int16_t RowTops[RXDmxOutputWindow::RowCount] = {2, 8, 14, 20, 26};
constexpr wchar_t HexDigits[] = L"0123456789ABCDEF";

} // namespace

RXDmxOutputWindow::RXDmxOutputWindow() : TinyMainWindow(0, PegRect(0, 0, 159, 39), 1)
{
    // Made detached: the view starts unzoomed.
    m_zoomRow = new TinyText(1, 0, 1, FormatRow(1, 0, ZoomChannels).c_str(), &hex18, screens::TextLeft);
    for (int k = 0; k < RowCount; ++k) {
        std::wstring const text = FormatRow(static_cast<unsigned int>(1 + RowChannels * k), 0, RowChannels);
        m_rows[k] = new TinyText(1, 0, RowTops[k], text.c_str(), &hex5, screens::TextLeft);
        Add(m_rows[k]);
    }
    auto* toolbar = new TinyToolbar(2, PegRect(0, 32, 159, 39));
    Add(toolbar);
    toolbar->AddToEnd(new TinySpinButton(ScrollId, 0, 0, nullptr));
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    Comm::ConstObjectRef<Lumadex::OutputBox> box;
    if (array)
        box = Comm::ConstObjectRef<Lumadex::OutputBox>(array->GetMyNode());
    if (box) {
        qor::vector<qor::string<wchar_t>> names;
        unsigned int const outputs = box->GetOutputCount(VirtualDevice::DMX);
        for (unsigned int i = 1; i <= outputs; ++i) {
            wchar_t name[8] = L"DMX 00";
            name[4] = static_cast<wchar_t>(L'0' + (i / 10) % 10);
            name[5] = static_cast<wchar_t>(L'0' + i % 10);
            names.push_back(qor::string<wchar_t>(name));
        }
        m_universeSpin = new TinyHorizSpinButton(UniverseId, 0, 0, 5, &names, nullptr);
        toolbar->AddToEnd(m_universeSpin);
        toolbar->AddToEnd(screens::Button(ZoomId, L"Zoom"));
    }
    // Always there, so that the view can be left whatever the node is.
    toolbar->AddToEnd(screens::Button(CloseId, L"Close"));
    if (box) {
        Refresh();
        if (mpMessageQueue)
            mpMessageQueue->ArmTimer(this, TimerId, RefreshTicks, RefreshTicks);
    }
}

RXDmxOutputWindow::~RXDmxOutputWindow()
{
    if (mpMessageQueue)
        mpMessageQueue->CancelTimer(this, TimerId);
    if (m_zoom) {
        for (TinyText* row : m_rows)
            if (row->Parent() != this)
                delete row;
    } else if (m_zoomRow->Parent() != this) {
        delete m_zoomRow;
    }
}

SIGNED RXDmxOutputWindow::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case PegMessageType::Timer:
        Refresh();
        return 0;
    case PegMessageType::KeyDown:
        return 0;
    case TinySignalType(ScrollId, TinySpinControl::SignalDown):
        m_firstChannel = std::min(m_firstChannel + (m_zoom ? ZoomChannels : RowChannels),
                                  m_zoom ? LastZoomedFirstChannel : LastFirstChannel);
        Refresh();
        return 0;
    case TinySignalType(ScrollId, TinySpinControl::SignalUp):
        m_firstChannel = std::max(m_firstChannel - (m_zoom ? ZoomChannels : RowChannels), 1);
        Refresh();
        return 0;
    case TinySignalType(UniverseId, TinySpinControl::SignalDown):
    case TinySignalType(UniverseId, TinySpinControl::SignalUp):
        m_universe = m_universeSpin ? m_universeSpin->index : 0;
        Refresh();
        return 0;
    case TinySignalType(ZoomId, TinyTextButton::SignalClicked):
        m_zoom = !m_zoom;
        if (!m_zoom)
            m_firstChannel = std::min(m_firstChannel, LastFirstChannel);
        Refresh();
        return 0;
    case TinySignalType(CloseId, TinyTextButton::SignalClicked):
        Destroy(this);
        return 0;
    default:
        return TinyWindow::Message(msg);
    }
}

void RXDmxOutputWindow::Attach(TinyText* row, bool attached)
{
    if (attached && row->Parent() != this)
        Add(row);
    else if (!attached && row->Parent() == this)
        Remove(row);
}

void RXDmxOutputWindow::Refresh()
{
    auto const universe = static_cast<unsigned int>(m_universe);
    auto const first = static_cast<unsigned int>(m_firstChannel);
    bool const read = ReadSentLevels(universe);
    for (TinyText* row : m_rows)
        Attach(row, !m_zoom);
    Attach(m_zoomRow, m_zoom);
    if (m_zoom) {
        m_zoomRow->DataSet(FormatSent(first, ZoomChannels, read).c_str());
    } else {
        for (unsigned int k = 0; k < RowCount; ++k)
            m_rows[k]->DataSet(FormatSent(first + RowChannels * k, RowChannels, read).c_str());
    }
    Invalidate(mReal);
}

std::wstring RXDmxOutputWindow::FormatRow(unsigned int first, unsigned int universe, unsigned int count)
{
    return FormatSent(first, count, ReadSentLevels(universe));
}

bool RXDmxOutputWindow::ReadSentLevels(unsigned int universe)
{
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    if (!array || array->GetMyNodeId() == screens::NotInShow || !Boss::Valid())
        return false;
    bool read = false;
    // Making no engine of its own: the view only looks at the one running.
    Boss::s_pBoss->GetEngines().WithEngine(
        array->GetMyNodeId(), VirtualDevice::Id(VirtualDevice::DMX, static_cast<VirtualDevice::Index>(universe)),
        [this, &read](pb::VirtualEngine& engine) {
            auto const* dmx = dynamic_cast<pb::Dmx::VirtualEngine const*>(&engine);
            read = dmx && dmx->GetDmxState(m_sent);
        });
    return read;
}

std::wstring RXDmxOutputWindow::FormatSent(unsigned int first, unsigned int count, bool read) const
{
    std::wstring text;
    text.reserve(3 * count + 5);
    text.push_back(static_cast<wchar_t>(L'0' + (first / 100) % 10));
    text.push_back(static_cast<wchar_t>(L'0' + (first / 10) % 10));
    text.push_back(static_cast<wchar_t>(L'0' + first % 10));
    text.push_back(L':');
    for (unsigned int c = first; c < first + count; ++c) {
        // Channel c is the universe's slot c - 1; none beyond 512.
        std::uint8_t const level = read && c >= 1 && c <= pb::Dmx::Universe::ChannelCount
                                       ? pb::Dmx::Buffer::OutputLevel(m_sent.m_channels[c - 1])
                                       : 0;
        text.push_back(L' ');
        text.push_back(HexDigits[level >> 4]);
        text.push_back(HexDigits[level & 0xF]);
    }
    return text;
}
