/*
 * Appends chat messages to a bounded history, making room at the front before adding at the back,
 * and registers the record with its ShowItem base.
 */
#include "lightinglayer/lumadex/network/lumadex_chat_history.h"

#include <algorithm>

namespace Lumadex {

bool ChatHistory::Append(qor::gstring const& message)
{
    if (message.size() > MaxMessageLength)
        return false;
    if (history.size() >= MaxMessages) {
        // Leaves room for one more: at 1000 messages drop is 1, at 1005 it is 6, and both shrink
        // to 999 before the append. The kept messages move to the front in order, then the tail is
        // cut.
        unsigned int const drop = history.size() - MaxMessages + 1;
        std::move(history.begin() + drop, history.end(), history.begin());
        history.resize_capacity(history.size() - drop, qor::gstring(), history.capacity(), false);
    }
    history.push_back(message);
    return true;
}

} // namespace Lumadex

xtti::member_map const Lumadex::ChatHistory::member_list = XTTI_MEMBERS(
    Lumadex::ChatHistory, XTTI_MEMBER(history, 269, 3205), XTTI_BASE(Lumadex::ShowItem, 5, 3206, L"ShowItem"));

XTTI_CLASS(Lumadex_ChatHistory, Lumadex::ChatHistory, 1610, "ChatHistory", Lumadex::ChatHistory::member_list, heap);
