#include "lightinglayer/lumadex/network/lumadex_chat_history.h"

xtti::member_map const Lumadex::ChatHistory::member_list =
    XTTI_MEMBERS(Lumadex::ChatHistory, XTTI_BASE(Lumadex::ShowItem, 5, 1, L"ShowItem"));

XTTI_CLASS(Lumadex_ChatHistory, Lumadex::ChatHistory, 1610, "ChatHistory", Lumadex::ChatHistory::member_list, heap);
