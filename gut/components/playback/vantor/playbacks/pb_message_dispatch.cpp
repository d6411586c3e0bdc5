#include "playback/vantor/playbacks/pb_message_dispatch.h"

#include <atomic>

namespace {

std::atomic<pb::GutMessageDispatch::PageLoader> s_pageLoader{nullptr};

} // namespace

bool pb::GutMessageDispatch::HandleSetPage(FunctionalMessage const& message)
{
    std::uint32_t const pageIndex = message.GetData2();
    if (pageIndex >= 0xFFFF)
        return false;
    PageLoader const loader = s_pageLoader.load();
    if (!loader)
        return false;
    HConsole const console = Console::Local(throw_off);
    if (!console.IsValid())
        return false;
    loader(console, pageIndex);
    return true;
}

pb::GutMessageDispatch::PageLoader pb::GutMessageDispatch::SetPageLoader(PageLoader loader)
{
    return s_pageLoader.exchange(loader);
}
