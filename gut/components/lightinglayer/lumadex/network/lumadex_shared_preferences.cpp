#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"

xtti::member_map const Lumadex::SharedPreferences::member_list =
    XTTI_MEMBERS(Lumadex::SharedPreferences, XTTI_BASE(Lumadex::ShowItem, 5, 1, L"ShowItem"));

XTTI_CLASS(Lumadex_SharedPreferences, Lumadex::SharedPreferences, 1590, "SharedPreferences",
           Lumadex::SharedPreferences::member_list, heap);
