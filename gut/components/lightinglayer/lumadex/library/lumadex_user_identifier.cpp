/*
 * Converts a user identifier to and from text, for narrow and wide buffers alike, and registers
 * the class with its members and their labels. The stream operators all forward to one writer and
 * one reader template, so both character widths share one format.
 */
#include "lightinglayer/lumadex/library/lumadex_user_identifier.h"

#include "lightinglayer/lumadex/misc/lumadex_text_line.h"
#include "system/qorlib/text.h"

namespace Lumadex {

namespace {

template <class T>
qor::text_base<T>& Write(qor::text_base<T>& t, UserIdentifier const& id)
{
    if (id.userNum == 0)
        return t;
    t << id.userNum;
    if (!id.userName.empty()) {
        t << ": ";
        // The name holds wide characters, so they go in one by one, which serves a narrow buffer
        // as well.
        for (wchar_t c : id.userName)
            t.inserter(c);
    }
    return t;
}

template <class T>
qor::text_base<T>& Read(qor::text_base<T>& t, UserIdentifier& id)
{
    t >> id.userNum;
    // The length is tested first, so neither character is looked up in a shorter rest. From "7:
    // Spot" the number takes 7, and "Spot" becomes the name.
    if (t.length() >= 2 && t.c_str()[0] == T(':') && t.c_str()[1] == T(' ')) {
        t.extract(2);
        t.eatwhite();
        id.userName = TakeLine(t);
    }
    return t;
}

} // namespace

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, UserIdentifier const& id)
{
    return Write(t, id);
}
qor::text_base<char>& operator<<(qor::text_base<char>& t, UserIdentifier const& id)
{
    return Write(t, id);
}
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, UserIdentifier& id)
{
    return Read(t, id);
}
qor::text_base<char>& operator>>(qor::text_base<char>& t, UserIdentifier& id)
{
    return Read(t, id);
}

} // namespace Lumadex

using Lumadex::UserIdentifier;

xtti::member_map const UserIdentifier::member_list =
    XTTI_MEMBERS(UserIdentifier, XTTI_MEMBER(userNum, 22, 1), XTTI_MEMBER(userName, 27, 2));

XTTI_CLASS(Lumadex_UserIdentifier, UserIdentifier, 2, "UserIdentifier", UserIdentifier::member_list, lifecycle,
           class_compare, text);

xtti::data_label_reg UserIdentifier_userNum_label_reg(1, L"Net #");
xtti::data_label_reg UserIdentifier_userName_label_reg(2, L"Name");
// A node's configured net number: the node index of its guid.
xtti::typedef_reg NodeUserNum_reg(290, 1148);
