#pragma once

#include "system/comm/object/comm_object.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/string.h"

// A storable list of wide strings, kept in an object file or in the object
// database like any object: the fixture library's locations, for one.
using StringNode = qor::dlist_object<qor::gstring>;
using StringNodeList = qor::owner_dlist<StringNode>;

class StringList : public Comm::Object, public StringNodeList {
public:
    static constexpr xtti::type_code TypeCode = 680;

    StringList() = default;
    // A list of its own: every string copied into a new node, in order.
    StringList(StringList const& other);
    StringList& operator=(StringList const&) = delete;
    ~StringList() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    void Append(qor::gstring const& text) { push_back(new StringNode(text)); }

    static xtti::member_map const member_list;
};

// Keeps the unit and its registrations linked.
void StringListLinkControl();

XTTI_DECLARE(StringNode);
XTTI_DECLARE(StringNodeList);
XTTI_DECLARE(StringList);
