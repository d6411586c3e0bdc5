#pragma once

#include "system/qorlib/decimal.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/ptr.h"
#include "system/qorlib/text.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Lumadex {

// One condition of an active group's tree. The client that edits active
// groups decides what a tree selects; here it is stored, copied, compared
// and described.
class ActiveCondition : public qor::dlist_node<ActiveCondition> {
public:
    static constexpr xtti::type_code TypeCode = 436;

    static xtti::member_map const member_list;

    virtual xtti::type_code GetTypeCode_private() const = 0;
    virtual ~ActiveCondition() = default;
    // Whether the other is of the same kind with equal fields.
    virtual bool Compare(ActiveCondition const& other) const = 0;
    // Appends the description.
    virtual void TextOut(qor::text_base<wchar_t>& t) const = 0;

    // A heap copy of the dynamic type, through its registration: the
    // registry's unknown-type error for an unregistered type, qor::invalid
    // for one without a copy constructor.
    ActiveCondition* Clone() const;

protected:
    ActiveCondition() = default;
    ActiveCondition(ActiveCondition const&) = default;
    ActiveCondition& operator=(ActiveCondition const&) = default;
};

// Fixtures whose intensity lies from `lowBound` to `highBound`.
class IntensityCondition : public ActiveCondition {
public:
    static constexpr xtti::type_code TypeCode = 437;

    static xtti::member_map const member_list;

    IntensityCondition() = default;
    IntensityCondition(std::uint32_t low, std::uint32_t high) : lowBound(low), highBound(high) {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    bool Compare(ActiveCondition const& other) const override;
    // Token 244 and the low bound; token 242 and the high bound when it
    // differs.
    void TextOut(qor::text_base<wchar_t>& t) const override;

    std::uint32_t lowBound = 0xFFFFFFFF;
    std::uint32_t highBound = 0xFFFFFFFF;
};

// Fixtures that a palette, numbered `number` in the public directory
// `directoryId`, addresses.
class PaletteCondition : public ActiveCondition {
public:
    static constexpr xtti::type_code TypeCode = 438;

    static xtti::member_map const member_list;

    PaletteCondition() = default;
    PaletteCondition(std::uint32_t directory, decimal paletteNumber) : directoryId(directory), number(paletteNumber) {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    bool Compare(ActiveCondition const& other) const override;
    // The palette's name; the directory's name and the number for a
    // number the directory does not file; nothing without the directory.
    void TextOut(qor::text_base<wchar_t>& t) const override;

    std::uint32_t directoryId = 0xFFFFFFFF;
    decimal number;
};

// Each condition is stored with its own type code.
using ActiveConditionList = qor::owner_dlist<ActiveCondition>;

// Conditions of which any one holds, in their order.
class ActiveConditionUnion : public qor::dlist_node<ActiveConditionUnion> {
public:
    static constexpr xtti::type_code TypeCode = 441;

    static xtti::member_map const member_list;

    ActiveConditionUnion() = default;
    // Every condition cloned, in order.
    ActiveConditionUnion(ActiveConditionUnion const& other);
    ActiveConditionUnion& operator=(ActiveConditionUnion const& other);
    virtual ~ActiveConditionUnion() = default;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    // The same conditions in the same order.
    bool operator==(ActiveConditionUnion const& other) const;
    // Each condition's description, separated by token 240.
    void TextOut(qor::text_base<wchar_t>& t) const;

    ActiveConditionList conditionList;
};

using ActiveConditionUnionList = qor::owner_dlist<ActiveConditionUnion>;

// Unions that all hold: the tree of an active group.
class ActiveConditionIntersection {
public:
    static constexpr xtti::type_code TypeCode = 444;

    static xtti::member_map const member_list;

    ActiveConditionIntersection() = default;
    // Every union copied with clones of its conditions, in order.
    ActiveConditionIntersection(ActiveConditionIntersection const& other);
    ActiveConditionIntersection& operator=(ActiveConditionIntersection const& other);
    virtual ~ActiveConditionIntersection() = default;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    bool operator==(ActiveConditionIntersection const& other) const;
    // Each union's description, separated by token 243.
    void TextOut(qor::text_base<wchar_t>& t) const;

    ActiveConditionUnionList unionList;
};

using ActiveConditionIntersectionPtr = qor::ptr<ActiveConditionIntersection>;

// Three-way orders that agree with the equality operators.
std::int32_t OrderConditions(ActiveCondition const& a, ActiveCondition const& b);
std::int32_t OrderUnions(ActiveConditionUnion const& a, ActiveConditionUnion const& b);
std::int32_t OrderIntersections(ActiveConditionIntersection const& a, ActiveConditionIntersection const& b);

// Keeps the unit and its registrations linked.
void ActiveConditionLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ActiveCondition);
XTTI_DECLARE(Lumadex::IntensityCondition);
XTTI_DECLARE(Lumadex::PaletteCondition);
XTTI_DECLARE(Lumadex::ActiveConditionList);
XTTI_DECLARE(Lumadex::ActiveConditionUnion);
XTTI_DECLARE(Lumadex::ActiveConditionUnionList);
XTTI_DECLARE(Lumadex::ActiveConditionIntersection);
XTTI_DECLARE(Lumadex::ActiveConditionIntersectionPtr);
