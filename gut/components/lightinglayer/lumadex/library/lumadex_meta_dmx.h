#pragma once

#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "system/qorlib/string.h"
#include "system/qorlib/value_list.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <utility>

namespace Lumadex {

class MetaParam;
class MetaType;
class MultiMetaParamIterator;

// One DMX output of a definition: a channel, or the channels of one value
// (coarse first), counted from the fixture's first channel.
class MetaDmxOutRec {
public:
    static constexpr xtti::type_code TypeCode = 1038;
    static xtti::member_map const member_list;

    // The channel numbers (offsets plus one), ", " between them.
    qor::gstring Display() const;

    unsigned GetTypeCode_private() const { return TypeCode; }

    qor::value_list<unsigned short> channelOffsets;
    unsigned short patchPointIdx = 0xFFFF;
};

// A condition on the state of one function.
class DmxQualifierEl {
public:
    static constexpr xtti::type_code TypeCode = 1039;
    static constexpr unsigned int AnyFeature = 0xFFFFFFFF;
    static xtti::member_map const member_list;

    // Ranges compare without their wrap flags.
    bool operator==(DmxQualifierEl const&) const = default;

    unsigned GetTypeCode_private() const { return TypeCode; }

    unsigned int funcId = 0xFFFFFFFF;
    unsigned int featureId = AnyFeature;
    // Invalid: any range.
    ActValRange actValRange;
    // Holds whatever the function's state.
    bool isTouched = false;
};

// The condition under which a DMX entry applies: all its elements, or one of
// them. Without elements it places none.
class DmxQualifier {
public:
    static constexpr xtti::type_code TypeCode = 1040;
    static xtti::member_map const member_list;

    // The same elements, each matched once, whatever their order; two
    // qualifiers without elements are equal whatever their kind.
    bool operator==(DmxQualifier const& other) const;

    // Whether every element's function has a parameter among `params`.
    bool AllElementsContainedInSet(qor::vector<MetaParam> const& params) const;
    // Whether the combination the iterator stands at meets the condition.
    bool SatisfiesCombo(MultiMetaParamIterator const& combo) const;

    // `destination` becomes `source` for a reverse entry: the old element
    // (or, of an OR, every element) gives way to the new one, at the end.
    static void ChangeSource(DmxQualifier const& source, DmxQualifier& destination, DmxQualifierEl const& newElement,
                             DmxQualifierEl const& oldElement);

    unsigned GetTypeCode_private() const { return TypeCode; }

    qor::value_list<DmxQualifierEl> elements;
    bool isOr = false;
};

// One DMX production rule of a parameter range: the value, or the values
// from field1 to field2, that an out record takes in the range.
class MetaDmxEntry {
public:
    static constexpr xtti::type_code TypeCode = 1041;
    static constexpr unsigned int FixedValue = 0xFFFFFFFF;
    // The bits of `flags`.
    static constexpr unsigned short NonAsserting = 0x0001;
    static constexpr unsigned short Disallowed = 0x0002;
    static constexpr unsigned short Reverse = 0x0004;
    static constexpr unsigned short FromInputRow = 0x0008;

    static xtti::member_map const member_list;

    MetaDmxEntry() = default;
    MetaDmxEntry(unsigned short outRec, unsigned int first, unsigned int second, unsigned short entryFlags,
                 DmxQualifier const& entryQualifier)
        : outRecIdx(outRec), field1(first), field2(second), flags(entryFlags), qualifier(entryQualifier)
    {}

    bool ExactMatch(MetaDmxEntry const& other) const
    {
        return outRecIdx == other.outRecIdx && field1 == other.field1 && field2 == other.field2 &&
               flags == other.flags && qualifier == other.qualifier;
    }
    bool IsContinuous() const { return field2 != FixedValue; }

    unsigned GetTypeCode_private() const { return TypeCode; }

    unsigned short outRecIdx = 0xFFFF;
    unsigned int field1 = 0xFFFFFFFF;
    unsigned int field2 = FixedValue;
    unsigned short flags = 0;
    DmxQualifier qualifier;
};

// The DMX value rule of one output of a driver in one combination of
// parameter states. Never stored.
class MetaDmxGenerator {
public:
    static constexpr unsigned int Unset = 0xFFFFFFFF;

    // A value, or the span from min to max moved by input `inputId` (max
    // Unset: a fixed value). A falling span is kept as rising and inverted.
    void SetValues(unsigned int min, unsigned int max, unsigned int inputId);
    unsigned int DmxBase() const { return dmxBase; }
    unsigned int DriverInputId() const { return driverInputId; }

    bool isInvalidCombo = false;
    bool isInverted = false;
    bool isNoValue = false;
    bool isAsserted = false;
    // Kept on the first generator of each combination only.
    qor::gstring comboText;
    unsigned int dmxBase = Unset;
    unsigned int dmxRange = Unset;
    unsigned int driverInputId = Unset;
};

// The DMX driver of one parameter, or of twined parameters, while a
// definition is compiled. Never stored.
class MetaDmxDriver {
public:
    // The low 16 bits of a function id and the factor of its parameter in
    // the combination index, as wide as the stored factor.
    using Input = std::pair<std::uint16_t, std::uint32_t>;
    // The playback engine keeps the positions of no more inputs.
    static constexpr unsigned int MaxInputs = 8;
    // Bounds the memory one definition can make the compiler take.
    static constexpr std::uint64_t MaxGenerators = 1048576;

    // Fills this empty driver from its parameters, in driver order; `meta`
    // names out records in the messages. Throws qor::exception naming the
    // fault, leaving the driver half filled.
    void Create(MetaType const& meta, qor::vector<MetaParam>& params);
    // The outputs: the out records the parameters drive with no qualifier
    // naming a function outside them, continuous ones first.
    void CreateOutputs(qor::vector<MetaParam>& params);

    qor::value_list<unsigned short> driverOutRecs;
    qor::value_list<Input> driverInputs;
    // One block per combination, one generator per output in output order.
    qor::vector<MetaDmxGenerator> metaGenerators;
};

// Keeps this unit's registrations linked.
void MetaDmxLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::MetaDmxOutRec);
XTTI_DECLARE(Lumadex::DmxQualifierEl);
XTTI_DECLARE(qor::value_list<Lumadex::DmxQualifierEl>);
XTTI_DECLARE(Lumadex::DmxQualifier);
XTTI_DECLARE(Lumadex::MetaDmxEntry);
