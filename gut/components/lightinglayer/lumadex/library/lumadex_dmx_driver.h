#pragma once

// A fixture type's DMX description: the parts of a fixture that are patched
// on their own, the 16-bit out values bound to their channels, and the
// drivers that turn the ranges of the type's parameters into out values.
// The playback engine evaluates the drivers; these are the stored records.

#include "lightinglayer/lumadex/library/lumadex_dmx_generator.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// One parameter a driver reads: its position among the type body's
// parameters, and the weight of its range number in the block number.
class DmxDriverInput {
public:
    static constexpr xtti::type_code TypeCode = 225;

    static xtti::member_map const member_list;

    // The text form holds the comment, which is not read back.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    unsigned GetTypeCode_private() const { return TypeCode; }

    unsigned int dmxParameterIndex = 0;
    unsigned int dmxFactor = 1;
    // Free text, not stored in binary forms.
    qor::gstring comment;
};

// One out value a driver writes, by its index in the out records.
class DmxDriverOutput {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 226; }

    unsigned int dmxOutValId = 0;
};

using DmxDriverInputs = qor::vector<DmxDriverInput>;
using DmxDriverOutputs = qor::vector<DmxDriverOutput>;

// Reads its inputs' ranges and writes its outputs: output j of the block
// that the inputs' range numbers select takes generator b × outputs + j.
class DmxDriver {
public:
    static constexpr xtti::type_code TypeCode = 229;
    // The playback engine keeps the positions of no more inputs.
    static constexpr unsigned int MaxInputs = 8;

    static xtti::member_map const member_list;

    // The inputs in the high byte, the outputs in the low one.
    unsigned int Shape() const { return dmxDriverInputs.size() << 8 | dmxDriverOutputs.size(); }
    // Why the driver cannot be evaluated within its own records, or null:
    // too many inputs, a generator that names no input, or a generator table
    // that the inputs' factors do not divide into whole blocks.
    wchar_t const* Fault() const;

    // The shape is stored in plain binary streams only; every other load
    // takes it from the vectors. A load that fails, or meets a Fault, leaves
    // the driver empty; a Fault fails the stream.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    unsigned GetTypeCode_private() const { return TypeCode; }

    DmxDriverInputs dmxDriverInputs;
    DmxDriverOutputs dmxDriverOutputs;
    DmxGenerators dmxGenerators;
    // Kept as its builder set it.
    unsigned int dmxDriverType = 0;

private:
    // Empties a driver whose read failed or that has a Fault.
    void Check(qor::istream& s);
};

// The part of a fixture that one patch record patches.
enum class DmxPatchPointId : unsigned int {
    Fixture = 0,
    // The first of several patch points: a separately patched intensity part.
    Intensity = 1,
};

class DmxPatchPoint {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 232; }

    DmxPatchPointId dmxPatchPointId = DmxPatchPointId::Fixture;
    // Consecutive channels from the start channel of its patch record.
    unsigned int dmxFootprint = 0;
};

// One 16-bit out value: its low byte to the channel at the first offset
// from its patch point's start channel, its high byte to the second.
class DmxOutRec {
public:
    // A low and a high byte.
    static constexpr unsigned int MaxOffsets = 2;

    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 275; }

    DmxPatchPointId dmxPatchPointId = DmxPatchPointId::Fixture;
    qor::vector<unsigned int> dmxChannelOffsets;
};

using DmxDriverVec = qor::vector<DmxDriver>;
using DmxPatchPoints = qor::vector<DmxPatchPoint>;
using DmxOutRecs = qor::vector<DmxOutRec>;

// The whole DMX description of a type body; its drivers are indexed by the
// driver ids of the parameters.
class DmxDrivers {
public:
    static constexpr xtti::type_code TypeCode = 278;
    // The playback engine reads a driver id's low 16 bits, 0xFFFF meaning none.
    static constexpr unsigned int MaxDrivers = 65535;

    static xtti::member_map const member_list;

    // Why the drivers cannot be evaluated within these records, or null: too
    // many drivers, an out record with more than two channel offsets, or an
    // output that names no out record.
    wchar_t const* Fault() const;

    // The registry's class forms; a load that fails, or meets a Fault,
    // leaves the records empty; a Fault fails the stream.
    void load(qor::istream& s);
    void load_text(qor::file_istream& s);

    unsigned GetTypeCode_private() const { return TypeCode; }

    DmxPatchPoints dmxPatchPoints;
    DmxOutRecs dmxOutRecs;
    DmxDriverVec dmxDriverVec;
};

// One DMX channel address; no stored record holds one.
class PatchAddress {
public:
    static xtti::member_map const member_list;

    bool operator==(PatchAddress const&) const = default;

    unsigned GetTypeCode_private() const { return 964; }

    unsigned int universe = 0;
    unsigned int channel = 0;
};

// Keeps this unit's registrations linked.
void dmxdriverLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::DmxDriverInput);
XTTI_DECLARE(Lumadex::DmxDriverOutput);
XTTI_DECLARE(Lumadex::DmxDriverInputs);
XTTI_DECLARE(Lumadex::DmxDriverOutputs);
XTTI_DECLARE(Lumadex::DmxDriver);
XTTI_DECLARE(Lumadex::DmxDriverVec);
XTTI_DECLARE(Lumadex::DmxPatchPointId);
XTTI_DECLARE(Lumadex::DmxPatchPoint);
XTTI_DECLARE(Lumadex::DmxOutRec);
XTTI_DECLARE(Lumadex::DmxPatchPoints);
XTTI_DECLARE(Lumadex::DmxOutRecs);
XTTI_DECLARE(Lumadex::DmxDrivers);
XTTI_DECLARE(Lumadex::PatchAddress);
