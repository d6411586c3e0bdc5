#pragma once

#include "lightinglayer/lumadex/basics/lumadex_user_color.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/qorlib/decimal.h"
#include "system/qorlib/ptr.h"
#include "system/qorlib/string.h"

#include <variant>

namespace Lumadex {

class Directory;

// How a subclass builds its directory item: the name as a wide text or as
// an entry of the language table, the number, and the zone it starts in.
struct DirectoryItemInit {
    std::variant<wchar_t const*, unsigned int> name = static_cast<wchar_t const*>(nullptr);
    unsigned int whole = 0;
    unsigned int fraction = 0;
    unsigned int zone = ShowItem::NoZone;
};

// A show item that users file in a numbered directory and address by its
// number, with a name, a comment and a colour of their choosing.
//
// Names may hold placeholders: "&D" and "&N" (the directory's name and the
// item's number) are kept and expanded whenever the name is shown, so that
// it follows a renumbering; "&d", "&n" and "&o" (the other text) are
// expanded once, when the name is set.
class DirectoryItem : public UndoableShowItem {
public:
    static constexpr xtti::type_code TypeCode = 186;

    DirectoryItem() : DirectoryItem(DirectoryItemInit{}) {}
    explicit DirectoryItem(DirectoryItemInit const& init);
    ~DirectoryItem() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // The stored name with "&D" and "&N" expanded; "???" stands for a
    // directory that cannot be found and for an invalid number. Needs the
    // current show unless the holder is a cuelist or a macro.
    qor::gstring GetName() const override;

    // The array the item lives in.
    virtual unsigned int GetArrayId() const = 0;
    // The item that holds the directory it is filed in.
    virtual DirectoryId GetDirectoryId() const = 0;
    // Items that cannot change holder ignore it.
    virtual void SetDirectoryId(DirectoryId const& id);
    // Expands "&d", "&n" and "&o" (as `other`) in `text` and stores it.
    virtual void SetName(qor::text_base<wchar_t>& text, wchar_t const* other);
    virtual UserColor GetUserColor() const { return userColor; }
    virtual void SetUserColor(UserColor color) { userColor = color; }
    // The directory of the items this one holds (a cuelist its cues, a macro
    // its steps), which the directory gateway reaches; none for an item that
    // holds none.
    virtual Directory* GetItemDirectory() { return nullptr; }
    virtual Directory const* GetItemDirectory() const { return nullptr; }

    void SetName(wchar_t const* name, wchar_t const* other);
    void SetName(wchar_t const* name);
    void SetName(char const* name);

    // Zero and a whole part above 32767 (the invalid number included) file
    // nothing: a directory holds only numbers from 0.0001 to 32767.9999.
    static bool numberInvalid(decimal number);

    // The shown name, as a data-tree column; setting a non-empty text stores
    // it as it stands.
    void get_ResolvedName(DataTreeIterator& it, RowBuffer& row) const;
    void set_ResolvedName(DataTreeIterator& it, RowBuffer const& row);

    qor::gstring comment;
    qor::gstring name;
    decimal number;
    UserColor userColor;

    static xtti::member_map const member_list;
};

// Keeps the unit and its registrations linked.
void DirectoryItemLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::DirectoryItem);
XTTI_DECLARE(qor::ptr<Lumadex::DirectoryItem>);
