/*
 * Saves and loads DMX driver tables in binary and text form and rejects those whose counts or
 * indexes do not fit together. A load fills the fields first and then asks Fault for a reason to
 * refuse; if there is one, or the read failed, the records are emptied and the stream is left
 * failed. DmxDriver handles its own fields and checks its input factors against its generator
 * table, while DmxDrivers lets the registry load its members and checks the references between
 * them. The free functions pass the registry's calls on to these methods.
 */
#include "lightinglayer/lumadex/library/lumadex_dmx_driver.h"

#include "lightinglayer/lumadex/library/lumadex_bare_values.h"
#include "system/xtti/containers.h"

#include <cstdint>

namespace Lumadex {

namespace {

// Empties records whose read failed, or that cannot be evaluated, failing
// the stream with the reason: nothing downstream takes a part for the whole
// or indexes past them.
template <class Records>
void RefuseFaulty(qor::istream& s, Records& records)
{
    // The stream already carries its failure, so only the partly filled records need resetting.
    if (!s.igood()) {
        records = Records();
        return;
    }
    // The reasons are string literals, so `why` outlives the records it was asked of.
    if (wchar_t const* why = records.Fault()) {
        records = Records();
        s.setifail(why);
    }
}

} // namespace

void DmxDriverInput::save_text(qor::file_ostream& s) const
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    s.save_element_start(reg.name, reg.code);
    s.save_attribute(L"comment", comment.c_str());
    // Written for readers of the text: load_text assigns only the two numbers, and member_list
    // leaves the comment out as well.
    s.save_attribute_end();
    SaveBareText(s, dmxParameterIndex);
    SaveBareText(s, dmxFactor);
    s.save_element_end(reg.name);
}

void DmxDriverInput::load_text(qor::file_istream& s)
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    s.load_element_start(reg.name, reg.code);
    s.load_attribute_end();
    // The order must be that of save_text. After a failed value the closing element is not looked
    // for.
    if (LoadBareText(s, dmxParameterIndex) && LoadBareText(s, dmxFactor))
        s.load_element_end(reg.name);
}

// Returns null when the driver can be evaluated, otherwise the reason. The checks build on each
// other: the divisions further down need the zero tests before them.
wchar_t const* DmxDriver::Fault() const
{
    unsigned int const inputs = dmxDriverInputs.size();
    unsigned int const outputs = dmxDriverOutputs.size();
    unsigned int const generators = dmxGenerators.size();
    if (inputs > MaxInputs)
        return L"DmxDriver has more than 8 inputs";
    // A generator with range 0 may carry any inputId. A driver without inputs can therefore hold
    // only such generators.
    for (DmxGenerator const& generator : dmxGenerators)
        if (generator.dmxRange != 0 && generator.inputId >= inputs)
            return L"DmxGenerator names no input of its driver";
    // A table without generators has no block to index: an input without
    // ranges never lets the driver write.
    if (outputs == 0 || generators == 0)
        return nullptr;
    // 6 generators for 2 outputs make 3 blocks; 7 would leave one over and are refused.
    if (generators % outputs != 0)
        return L"DmxDriver generators are not whole blocks of its outputs";
    // Mixed radix, input 0 least significant: each factor a multiple of the
    // one before, the table whole multiples of the last, so that every block
    // number of range numbers within that radix lies within the table.
    std::uint64_t const blocks = generators / outputs;
    // Example: factors 1, 3, 6 with 12 blocks pass, as 3 is a multiple of 1, 6 of 3 and 12 of 6.
    // The highest range numbers 2, 1, 1 then give block 2*1 + 1*3 + 1*6 = 11, the last one.
    // Factors 1, 4 with 6 blocks fail at the end, because 6 is no multiple of 4.
    std::uint64_t factor = 1;
    for (unsigned int k = 0; k < inputs; ++k) {
        std::uint64_t const next = dmxDriverInputs[k].dmxFactor;
        // Zero is refused here because this factor becomes the divisor of the next step and of the
        // final test.
        if (k == 0 ? next != 1 : (next == 0 || next % factor != 0))
            return L"DmxDriver input factors do not divide its generator table into blocks";
        factor = next;
    }
    // Without inputs the factor is still 1, and any number of blocks passes.
    if (blocks % factor != 0)
        return L"DmxDriver input factors do not divide its generator table into blocks";
    return nullptr;
}

void DmxDriver::save(qor::ostream& s) const
{
    SaveBare(s, dmxDriverInputs);
    SaveBare(s, dmxDriverOutputs);
    SaveBare(s, dmxGenerators);
    // A tagged stream does without the type, which load then derives again from the other fields.
    if (!s.m_tagged)
        s << dmxDriverType;
}

void DmxDriver::load(qor::istream& s)
{
    // Reads in the order save writes, and stops at the first part that fails. Shape() works on the
    // fields of this object, so it has to wait until all three vectors are in.
    if (LoadBare(s, dmxDriverInputs) && LoadBare(s, dmxDriverOutputs) && LoadBare(s, dmxGenerators)) {
        if (s.m_tagged)
            dmxDriverType = Shape();
        else
            s >> dmxDriverType;
    }
    // Also runs after a failed read, to empty what was filled until then.
    Check(s);
}

// dmxDriverType is not written: load_text gets it from Shape().
void DmxDriver::save_text(qor::file_ostream& s) const
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    s.save_element_start(reg.name, reg.code);
    s.save_attribute_end();
    SaveBareText(s, dmxDriverInputs);
    SaveBareText(s, dmxDriverOutputs);
    SaveBareText(s, dmxGenerators);
    s.save_element_end(reg.name);
}

void DmxDriver::load_text(qor::file_istream& s)
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    s.load_element_start(reg.name, reg.code);
    s.load_attribute_end();
    if (LoadBareText(s, dmxDriverInputs) && LoadBareText(s, dmxDriverOutputs) && LoadBareText(s, dmxGenerators)) {
        dmxDriverType = Shape();
        s.load_element_end(reg.name);
    }
    Check(s);
}

// Replaces the whole object with a default one if it is refused, so references into its vectors do
// not survive a load.
void DmxDriver::Check(qor::istream& s)
{
    RefuseFaulty(s, *this);
}

// Covers what spans several records; the rules within one driver are in DmxDriver::Fault. With 4
// out records an output may name 0 to 3, and with none any output is refused.
wchar_t const* DmxDrivers::Fault() const
{
    if (dmxDriverVec.size() > MaxDrivers)
        return L"DmxDrivers hold more than 65535 drivers";
    for (DmxOutRec const& record : dmxOutRecs)
        if (record.dmxChannelOffsets.size() > DmxOutRec::MaxOffsets)
            return L"DmxOutRec has more than two channel offsets";
    for (DmxDriver const& driver : dmxDriverVec)
        for (DmxDriverOutput const& output : driver.dmxDriverOutputs)
            if (output.dmxOutValId >= dmxOutRecs.size())
                return L"DmxDriverOutput names no out record";
    return nullptr;
}

void DmxDrivers::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    // Waits for the complete load, because the outputs of the drivers can only be checked against
    // the final number of out records.
    RefuseFaulty(s, *this);
}

void DmxDrivers::load_text(qor::file_istream& s)
{
    xtti::load_class_text(s, this, xtti::TypeReg(TypeCode));
    RefuseFaulty(s, *this);
}

// Does nothing when called. A reference to it from elsewhere makes the linker take this object out
// of a static library, together with the registrations below.
void dmxdriverLinkControl() {}

xtti::member_map const DmxDriverInput::member_list =
    XTTI_MEMBERS(DmxDriverInput, XTTI_MEMBER(dmxParameterIndex, 22, 156), XTTI_MEMBER(dmxFactor, 22, 157));
xtti::member_map const DmxDriverOutput::member_list = XTTI_MEMBERS(DmxDriverOutput, XTTI_MEMBER(dmxOutValId, 22, 158));
// The number after each member's name is the code of its type: 227 and 228 are the two vectors
// registered below. dmxDriverType is listed although text and tagged streams leave it out.
xtti::member_map const DmxDriver::member_list =
    XTTI_MEMBERS(DmxDriver, XTTI_MEMBER(dmxDriverInputs, 227, 159), XTTI_MEMBER(dmxDriverOutputs, 228, 160),
                 XTTI_MEMBER(dmxGenerators, 235, 161), XTTI_MEMBER(dmxDriverType, 22, 162));
xtti::member_map const DmxPatchPoint::member_list =
    XTTI_MEMBERS(DmxPatchPoint, XTTI_MEMBER(dmxPatchPointId, 231, 163), XTTI_MEMBER(dmxFootprint, 22, 164));
xtti::member_map const DmxOutRec::member_list =
    XTTI_MEMBERS(DmxOutRec, XTTI_MEMBER(dmxPatchPointId, 231, 237), XTTI_MEMBER(dmxChannelOffsets, 233, 238));
xtti::member_map const DmxDrivers::member_list =
    XTTI_MEMBERS(DmxDrivers, XTTI_MEMBER(dmxPatchPoints, 276, 239), XTTI_MEMBER(dmxOutRecs, 277, 240),
                 XTTI_MEMBER(dmxDriverVec, 230, 241));
xtti::member_map const PatchAddress::member_list =
    XTTI_MEMBERS(PatchAddress, XTTI_MEMBER(universe, 22, 1871), XTTI_MEMBER(channel, 22, 1872));

} // namespace Lumadex

// These forwarders cast from void*, so the pointer must be to exactly the class named.
void DmxDriverInput_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<Lumadex::DmxDriverInput const*>(p)->save_text(s);
}

void DmxDriverInput_load_text(qor::file_istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::DmxDriverInput*>(p)->load_text(s);
}

void DmxDriver_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<Lumadex::DmxDriver const*>(p)->save(s);
}

void DmxDriver_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::DmxDriver*>(p)->load(s);
}

void DmxDriver_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<Lumadex::DmxDriver const*>(p)->save_text(s);
}

void DmxDriver_load_text(qor::file_istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::DmxDriver*>(p)->load_text(s);
}

void DmxDrivers_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::DmxDrivers*>(p)->load(s);
}

void DmxDrivers_load_text(qor::file_istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::DmxDrivers*>(p)->load_text(s);
}

using DmxDriverInputVector = Lumadex::DmxDriverInputs;
using DmxDriverOutputVector = Lumadex::DmxDriverOutputs;
using DmxDriverVector = Lumadex::DmxDriverVec;
using DmxPatchPointVector = Lumadex::DmxPatchPoints;
using DmxOutRecVector = Lumadex::DmxOutRecs;

// Only the text form has functions of its own; in binary the members in member_list are what
// describes an input.
XTTI_CLASS(DmxDriverInput, Lumadex::DmxDriverInput, 225, "DmxDriverInput", Lumadex::DmxDriverInput::member_list,
           user_save_text, user_load_text);
XTTI_CLASS(DmxDriverOutput, Lumadex::DmxDriverOutput, 226, "DmxDriverOutput", Lumadex::DmxDriverOutput::member_list);
// The last number is the code of the element type, here 225 for DmxDriverInput.
XTTI_VECTOR(qor_vectorTDmxDriverInputT, DmxDriverInputVector, 227, "qor::vector<DmxDriverInput>", 225);
XTTI_VECTOR(qor_vectorTDmxDriverOutputT, DmxDriverOutputVector, 228, "qor::vector<DmxDriverOutput>", 226);
XTTI_CLASS(DmxDriver, Lumadex::DmxDriver, 229, "DmxDriver", Lumadex::DmxDriver::member_list, user_save, user_load,
           user_save_text, user_load_text);
XTTI_VECTOR(qor_vectorTDmxDriverT, DmxDriverVector, 230, "qor::vector<DmxDriver>", 229);
XTTI_ENUM(DmxPatchPointId, Lumadex::DmxPatchPointId, 231, "DmxPatchPointId", 0, 0, 0, L"Fixture", L"Intensity");
XTTI_CLASS(DmxPatchPoint, Lumadex::DmxPatchPoint, 232, "DmxPatchPoint", Lumadex::DmxPatchPoint::member_list);
XTTI_CLASS(DmxOutRec, Lumadex::DmxOutRec, 275, "DmxOutRec", Lumadex::DmxOutRec::member_list);
XTTI_VECTOR(qor_vectorTDmxPatchPointT, DmxPatchPointVector, 276, "qor::vector<DmxPatchPoint>", 232);
XTTI_VECTOR(qor_vectorTDmxOutRecT, DmxOutRecVector, 277, "qor::vector<DmxOutRec>", 275);
// Only loading is special, for the check that follows it; saving has no function here.
XTTI_CLASS(DmxDrivers, Lumadex::DmxDrivers, 278, "DmxDrivers", Lumadex::DmxDrivers::member_list, user_load,
           user_load_text);
XTTI_CLASS(PatchAddress, Lumadex::PatchAddress, 964, "PatchAddress", Lumadex::PatchAddress::member_list, single_field,
           lifecycle, class_compare, class_text);
// Refers by code to the vector registered above as 227, as the next line does to 228.
xtti::typedef_reg DmxDriverInputs_reg(509, 227);
xtti::typedef_reg DmxDriverOutputs_reg(510, 228);
