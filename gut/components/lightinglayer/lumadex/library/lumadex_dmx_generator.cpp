/*
 * Writes and reads a generator as a text element and registers the class and its vector type.
 * Saving and loading walk the same five values in the same fixed order, since bare values are told
 * apart by position alone. The registry enters through the two free functions, which hand the
 * untyped object on to the class.
 */
#include "lightinglayer/lumadex/library/lumadex_dmx_generator.h"

#include "lightinglayer/lumadex/library/lumadex_bare_values.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/xtti/containers.h"

namespace Lumadex {

DmxGenerator::DmxGenerator() = default;

void DmxGenerator::save_text(qor::file_ostream& s) const
{
    // The cast makes the comparison unsigned, so a negative version would count as a late one,
    // here and in load_text.
    if (static_cast<unsigned int>(s.m_version) < FirstTextVersion) {
        s.setofail(L"DmxGenerator save not supported for versions earlier than 4.");
        return;
    }
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    s.save_element_start(reg.name, reg.code);
    s.save_attribute(L"comment", comment.c_str());
    s.save_attribute_end();
    SaveBareText(s, isNoValue);
    SaveBareText(s, isInverted);
    SaveBareText(s, dmxBase);
    SaveBareText(s, dmxRange);
    SaveBareText(s, inputId);
    s.save_element_end(reg.name);
}

// Stops at the first value that cannot be read: members read before it keep their new values, and
// the element's end is not consumed. The comment member keeps whatever it held before.
void DmxGenerator::load_text(qor::file_istream& s)
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    s.load_element_start(reg.name, reg.code);
    s.load_attribute_end();
    if (!(LoadBareText(s, isNoValue) && LoadBareText(s, isInverted) && LoadBareText(s, dmxBase) &&
          LoadBareText(s, dmxRange)))
        return;
    // Older archives held a conversion curve here, which the playback no
    // longer takes from the generator.
    if (static_cast<unsigned int>(s.m_version) < FirstTextVersion) {
        // Read only to move the stream past it; otherwise inputId would be taken from the curve's
        // place.
        ConvCurveId dropped;
        if (!LoadBareText(s, dropped))
            return;
    }
    if (LoadBareText(s, inputId))
        s.load_element_end(reg.name);
}

xtti::member_map const DmxGenerator::member_list =
    XTTI_MEMBERS(DmxGenerator, XTTI_MEMBER(isNoValue, 18, 165), XTTI_MEMBER(isInverted, 18, 166),
                 XTTI_MEMBER(dmxBase, 20, 167), XTTI_MEMBER(dmxRange, 20, 168), XTTI_MEMBER(inputId, 22, 170));

} // namespace Lumadex

void DmxGenerator_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<Lumadex::DmxGenerator const*>(p)->save_text(s);
}

void DmxGenerator_load_text(qor::file_istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::DmxGenerator*>(p)->load_text(s);
}

using DmxGeneratorVector = Lumadex::DmxGenerators;

XTTI_CLASS(DmxGenerator, Lumadex::DmxGenerator, 234, "DmxGenerator", Lumadex::DmxGenerator::member_list, user_save_text,
           user_load_text);
XTTI_VECTOR(qor_vectorTDmxGeneratorT, DmxGeneratorVector, 235, "qor::vector<DmxGenerator>", 234);
xtti::typedef_reg DmxGenerators_reg(511, 235);
