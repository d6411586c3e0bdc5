/*
 * Stores and loads a look in binary and text form across archive versions, and works out what its
 * elements use. Both forms put the flags before the elements, with extra fields chosen by the
 * stream's version, so saving and loading must keep the same order. After a binary load, old
 * global looks are retargeted first and extra effect layers are merged away second. The Generate
 * methods and GetAllPlots walk the elements without changing them; the two stored flags are
 * carried through here and not worked out from the elements.
 */
#include "lightinglayer/lumadex/programming/lumadex_look.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel_v1.h"
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"
#include "lightinglayer/lumadex/programming/lumadex_look_merger.h"
#include "lightinglayer/lumadex/programming/lumadex_look_support.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive_text.h"

#include <bitset>
#include <cstdint>
#include <stdexcept>

namespace Lumadex {

namespace {

// The code under which the member table below lists both flags; the text form looks up its reader
// and writer by it.
constexpr xtti::type_code boolCode = 18;
constexpr xtti::type_code typeIdCode = 144;
constexpr char const* lookName = "Look";

// The archive versions whose looks hold a global flag first, and a type id
// after the flags.
constexpr std::uint32_t lastGlobalFlagVersion = 5;
constexpr std::uint32_t lastTypeIdVersion = 7;
// Tagged looks up to this version may hold effects on several layers.
constexpr std::uint32_t lastMultiLayerVersion = 7;

// A stream without an archive header holds the newest form.
std::uint32_t Version(int version)
{
    // A version of -1 becomes 4294967295, so it passes every "up to version" test below as newer
    // than all of them.
    return static_cast<std::uint32_t>(version);
}

// While an old look's elements are read, its global flag stands in the
// stream's context, where the value sequence reads it.
class GlobalLookScope {
public:
    // The slot is filled only if a flag is given and the slot is empty. A pointer already there
    // stays, and the destructor then leaves it alone. The flag must outlive the scope, since the
    // stream holds just its address.
    GlobalLookScope(qor::istream& s, bool const* global) : m_stream(s), m_set(global && !s.ReadContext(slot))
    {
        if (m_set)
            s.SetContext(slot, global);
    }
    // A copy would clear the slot a second time, perhaps after someone else had filled it.
    GlobalLookScope(GlobalLookScope const&) = delete;
    GlobalLookScope& operator=(GlobalLookScope const&) = delete;
    ~GlobalLookScope()
    {
        if (m_set)
            m_stream.ClearContext(slot);
    }

private:
    static constexpr unsigned int slot = v1::Lkel::GlobalLookContext;
    qor::istream& m_stream;
    bool m_set;
};

// An old global look was programmed on fixture 0 and now belongs to the
// global target. One element elsewhere makes the look unusable: it is
// dropped whole, and the log names what went.
void ConvertGlobalLook(Pack<Lkel>& pack)
{
    // The whole pack is checked before anything is converted, so a look is never left half moved.
    // An empty pack passes.
    auto const off =
        std::find_if(pack.begin(), pack.end(), [](Lkel const& lkel) { return lkel.Header().GetFgtId() != 0; });
    if (off != pack.end()) {
        OS_LOG(LookLogContext(), Os::Log::Warning,
               "Global look with an element off fixture 0 (target " << off->Header().GetFgtId() << "): its "
                                                                    << pack.size() << " elements are dropped");
        for (Lkel const& lkel : pack)
            OS_LOG(LookLogContext(), Os::Log::Warning,
                   "Dropped the element of target " << lkel.Header().GetFgtId() << ", function "
                                                    << lkel.Header().GetFuncId());
        pack.Clean();
        return;
    }
    // The elements are retargeted as copies and collected in the builder; the pack is replaced
    // only after the loop, so it does not change while it is walked.
    LookBuilder builder(false);
    for (Lkel const& lkel : pack) {
        Lkel global(lkel);
        global.Header().SetFgtId(LkelBasicData::GlobalTarget);
        builder.Add(global, 0, LookBuilder::NoCue, false);
    }
    builder.Build(pack, nullptr);
}

// Merging drops what a newer console cannot play: effects above layer 1.
void DropExtraEffectLayers(Pack<Lkel>& pack)
{
    bool dropped = false;
    // The merger is built from the pack and its result goes back into the same pack. The flag
    // collects any loss, so there is one alert for the look and not one for each element.
    LookMerger const merger(pack, false, true, &dropped);
    merger.GetLook(pack);
    if (dropped)
        Os::Alert(L"Look detected with >1 effect layer, please report", nullptr, nullptr);
}

} // namespace

Os::Log::Context const& LookLogContext()
{
    // Created on the first call, so it can be used while other units are still initialising their
    // statics.
    static Os::Log::Context const context("Look", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

void LookLinkControl() {}

void Look::Clean()
{
    progPack.Clean();
    hasEmbedded = false;
    hasGreedy = false;
}

// An archive of an older version gets the flags its readers take: the
// global flag (never set here) first, or the type id after the flags.
void Look::save(qor::ostream& s) const
{
    std::uint32_t const version = Version(s.m_version);
    if (version <= lastGlobalFlagVersion) {
        // These versions have no place for hasGreedy, so it is not written.
        s << false << hasEmbedded;
    } else {
        s << hasEmbedded << hasGreedy;
        if (version <= lastTypeIdVersion) {
            xtti::type_reg const& typeId = xtti::TypeReg(typeIdCode);
            // A default id fills the place, written through its registered class so that it has
            // the form the reader expects.
            TypeId const none;
            typeId.save(s, &none, typeId);
        }
    }
    progPack.save(s);
}

void Look::load(qor::istream& s)
{
    std::uint32_t const version = Version(s.m_version);
    bool global = false;
    if (version <= lastGlobalFlagVersion) {
        s >> global >> hasEmbedded;
    } else {
        s >> hasEmbedded >> hasGreedy;
        if (version <= lastTypeIdVersion) {
            xtti::type_reg const& typeId = xtti::TypeReg(typeIdCode);
            // Read through the registered class into a temporary, which moves the stream on to the
            // elements.
            TypeId dropped;
            typeId.load(s, &dropped, typeId);
        }
    }
    if (!s.igood())
        return;
    {
        // The inner block ends the scope as soon as the elements are read, so the slot is free
        // again before the conversion. For newer versions the pointer is null and the scope does
        // nothing.
        GlobalLookScope const scope(s, version <= lastGlobalFlagVersion ? &global : nullptr);
        progPack.load(s);
    }
    // After a failed read the pack may be incomplete, so it is neither converted nor merged.
    if (!s.igood())
        return;
    if (version <= lastGlobalFlagVersion && global)
        ConvertGlobalLook(progPack);
    // Tagged archives up to version 5 can go through both steps; the merge then sees the
    // retargeted elements.
    if (s.m_tagged && version <= lastMultiLayerVersion)
        DropExtraEffectLayers(progPack);
}

void Look::save_text(qor::file_ostream& s) const
{
    if (!progPack.empty()) {
        // Fails the stream before anything of the look is written.
        progPack.save_text(s);
        return;
    }
    xtti::type_reg const& flag = xtti::TypeReg(boolCode);
    std::uint32_t const version = Version(s.m_version);
    // From here on the pack is known to be empty, so the flags are all the look has to say.
    s.save_element_start(lookName, TypeCode);
    s.save_attribute_end();
    if (version <= lastGlobalFlagVersion) {
        bool const global = false;
        flag.save_text(s, &global, flag);
        flag.save_text(s, &hasEmbedded, flag);
    } else {
        flag.save_text(s, &hasEmbedded, flag);
        flag.save_text(s, &hasGreedy, flag);
        if (version <= lastTypeIdVersion) {
            xtti::type_reg const& typeId = xtti::TypeReg(typeIdCode);
            TypeId const none;
            typeId.save_text(s, &none, typeId);
        }
    }
    progPack.save_text(s);
    s.save_element_end(lookName);
}

void Look::load_text(qor::file_istream& s)
{
    // Mirrors save_text field by field; the version decides between the global flag in front and
    // the type id behind.
    xtti::type_reg const& flag = xtti::TypeReg(boolCode);
    std::uint32_t const version = Version(s.m_version);
    s.load_element_start(lookName, TypeCode);
    s.load_attribute_end();
    if (version <= lastGlobalFlagVersion) {
        bool global = false;
        flag.load_text(s, &global, flag);
        flag.load_text(s, &hasEmbedded, flag);
        if (!s.igood())
            return;
        progPack.load_text(s);
        // Text archives are not converted: a global look loads empty.
        if (global)
            progPack.Clean();
    } else {
        flag.load_text(s, &hasEmbedded, flag);
        flag.load_text(s, &hasGreedy, flag);
        if (version <= lastTypeIdVersion) {
            xtti::type_reg const& typeId = xtti::TypeReg(typeIdCode);
            TypeId dropped;
            typeId.load_text(s, &dropped, typeId);
        }
        if (!s.igood())
            return;
        progPack.load_text(s);
    }
    // The end is looked for only while the stream is good, so an earlier failure is not followed
    // by a second one.
    if (s.igood())
        s.load_element_end(lookName);
}

Kind Look::GenerateKind(bool includeLayers) const
{
    // One more than the highest id, so that every function id of a header, the marker for none
    // included, is a valid index.
    constexpr std::size_t functionIds = LkelBasicData::NoFunction + 1;
    std::bitset<functionIds> seen;
    unsigned int kind = 0;
    for (Lkel const& lkel : progPack) {
        LkelBasicData const& header = lkel.Header();
        if (header.GetSettingType() != LkelBasicData::NO_SETTING) {
            bool const layered = lkel.GetLayerId() != 0;
            std::uint32_t const funcId = header.GetFuncId();
            // An element without a function has no kind to give; it is
            // passed over rather than failing the whole look.
            if ((!layered || includeLayers) && funcId != LkelBasicData::NoFunction && !seen.test(funcId)) {
                // Marked before the lookup, so each function is looked up once even if it is not
                // found. An effect element passed over is not marked, so a later element of the
                // same function on layer 0 still counts. With includeLayers false, function 7 on
                // layers 0 and 2 gives its kind once, plus Effects.
                seen.set(funcId);
                if (auto const function = FindObject<Function>(Function::parray.get(), funcId))
                    kind |= function->kind.data;
            }
            if (layered)
                kind |= Kind::Effects;
        }
        // Tested apart from the setting, so an element that holds nothing but timing or a timing
        // palette still gives Time.
        if (header.GetTimingType() != LkelBasicData::NO_TIMING ||
            header.GetTimingPaletteId() != LkelBasicData::NoPalette)
            kind |= Kind::Time;
    }
    Kind const result(kind);
    OS_LOG(LookLogContext(), Os::Log::Debug, "Generated kind: " << result);
    return result;
}

void Look::GenerateSections(LkelBasicData::Sections& sections) const
{
    // Sections already in the set stay, so one set can gather several looks.
    for (Lkel const& lkel : progPack)
        for (LkelBasicData::Section section : LkelBasicData::AllSections)
            if (lkel.Header().HasSection(section))
                sections.insert(section);
}

void Look::GenerateUsage(qor::bitvec& palettes, qor::bitvec& groups) const
{
    unsigned int const paletteCount = LookSupport::NextId(Palette::parray.get());
    unsigned int const groupCount = LookSupport::NextId(Group::parray.get());
    // The vectors only grow and no bit is cleared, so calls for several looks add up in the same
    // pair. A vector of 10 with a next id of 25 becomes 25 long, its new bits clear.
    if (palettes.size() < paletteCount)
        palettes.resize(paletteCount, false);
    if (groups.size() < groupCount)
        groups.resize(groupCount, false);
    for (Lkel const& lkel : progPack) {
        LkelBasicData const& header = lkel.Header();
        // An id at or past the vector's end, such as one left from a palette beyond the array's
        // next id, is passed over instead of written out of bounds.
        for (std::uint32_t const id :
             {header.GetTimingPaletteId(), header.GetSettingPaletteId(), header.GetFanningPaletteId()})
            if (id != LkelBasicData::NoPalette && id < palettes.size())
                palettes.set(id);
        std::uint32_t group = 0;
        // The group is used only where GroupOf reports one; other targets mark nothing.
        if (LookSupport::GroupOf(header.GetFgtId(), group) && group < groups.size())
            groups.set(group);
    }
}

void Look::GenerateUsageDiffs(qor::bitvec const& oldPalettes, qor::bitvec const& oldGroups, qor::bitvec& addedPalettes,
                              qor::bitvec& removedPalettes, qor::bitvec& addedGroups, qor::bitvec& removedGroups) const
{
    qor::bitvec newPalettes;
    qor::bitvec newGroups;
    GenerateUsage(newPalettes, newGroups);
    // Usage taken when the arrays were smaller differs only by clear bits
    // at the end, which must not make every use look changed.
    auto const diff = [](qor::bitvec const& before, qor::bitvec const& after, qor::bitvec& added,
                         qor::bitvec& removed) {
        // Both sides are copied because matching the sizes may change either, and the caller's
        // usage is const.
        qor::bitvec old = before;
        qor::bitvec now = after;
        qor::bitvec::match_size(old, now);
        // With 1 and 2 used before and 2 and 3 now, added is 3 and removed is 1. The results
        // replace what the caller's vectors held.
        added = now;
        added -= old;
        removed = old;
        removed -= now;
    };
    diff(oldPalettes, newPalettes, addedPalettes, removedPalettes);
    diff(oldGroups, newGroups, addedGroups, removedGroups);
}

void Look::GenerateUsageDiffs(Look const& old, qor::bitvec& addedPalettes, qor::bitvec& addedGroups,
                              qor::bitvec& removedPalettes, qor::bitvec& removedGroups) const
{
    qor::bitvec oldPalettes;
    qor::bitvec oldGroups;
    old.GenerateUsage(oldPalettes, oldGroups);
    // The two overloads order their results differently: this one takes both added vectors and
    // then both removed ones, the other takes the palettes' pair and then the groups'. All four
    // have the same type, so the compiler would not notice a swap.
    GenerateUsageDiffs(oldPalettes, oldGroups, addedPalettes, removedPalettes, addedGroups, removedGroups);
}

unsigned int Look::GetAllPlots(std::set<PlotId>& plots) const
{
    unsigned int added = 0;
    for (Lkel const& lkel : progPack) {
        // The plot field belongs to the map layout of the setting, so it is read only after the
        // type is checked.
        if (lkel.Header().GetSettingType() != LkelBasicData::MAP_SETTING)
            continue;
        std::uint32_t const plot = lkel.GetSetting(Lkel::Map::Plot);
        // The marker for no palette also stands for no plot here. Only new entries count: a set
        // that holds 4 and a look that names 4, 9 and 9 gives 1.
        if (plot != LkelBasicData::NoPalette && plots.insert(PlotId(plot)).second)
            ++added;
    }
    return added;
}

xtti::member_map const Look::member_list = XTTI_MEMBERS(
    Look, XTTI_MEMBER(progPack, 454, 495), XTTI_MEMBER(hasEmbedded, 18, 496), XTTI_MEMBER(hasGreedy, 18, 1654));

} // namespace Lumadex

// The code 455 must match Look::TypeCode, which the text form writes and expects at the element's
// start.
XTTI_CLASS(Look, Lumadex::Look, 455, "Look", Lumadex::Look::member_list, ctor, dtor, stream, text_stream);
