/*
 * Walks the elements of a look under filters, handing out a copy of each that may be changed for
 * another target, and builds merging and timing edits on that walk. Both filter setters and each
 * step end in CheckValid, which moves on to the next element that passes the kind filter, the
 * target mapping and the range check and leaves it in m_current. The look's pack is only read
 * during a walk. Merge feeds a walk to a LookMerger; SetTiming collects changed copies first and
 * then merges them back.
 */
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_kind_mask.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "lightinglayer/lumadex/programming/lumadex_look_merger.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "system/qorlib/exception.h"

#include <algorithm>
#include <cstdint>

namespace Lumadex {

namespace {

// The status bit of a function that is the first of a function pair.
constexpr std::uint16_t firstOfPairStatus = 0x0004;
constexpr unsigned int allKinds = 255;

Os::Log::Context const& SmartIteratorLogContext()
{
    static Os::Log::Context const context("SmartIterator", LookLogContext(), Os::Log::AllButDebug);
    return context;
}

// The section's type and data from the other element.
void TakeSectionOf(Lkel& copy, Lkel const& from, LkelBasicData::Section section)
{
    copy.Header().CopySectionType(from.Header(), section);
    copy.CopySection(from, section);
}

} // namespace

// Starts on the first element with no filter set, so no search is needed yet. The look is held by
// pointer and must outlive the iterator.
Look::smart_iterator::smart_iterator(Look const& look)
    : m_look(&look), m_position(look.progPack.begin()), m_kinds(allKinds)
{
    if (m_position != look.progPack.end())
        m_current = *m_position;
}

Look::smart_iterator::~smart_iterator() = default;
Look::smart_iterator::smart_iterator(smart_iterator&&) noexcept = default;
Look::smart_iterator& Look::smart_iterator::operator=(smart_iterator&&) noexcept = default;

Look::smart_iterator Look::GetSmartIterator() const
{
    return smart_iterator(*this);
}

// One step can pass over many elements, since CheckValid searches on from the next one. An
// iterator at the end stays there.
Look::smart_iterator& Look::smart_iterator::operator++()
{
    if (IsValid())
        ++m_position;
    CheckValid();
    return *this;
}

// Sets both halves of the kind filter: the mask and the set of function IDs gathered from the
// kinds. The position is not rewound, so the filter belongs before the first step.
void Look::smart_iterator::SetKindMask(std::set<UserKindId> const& kinds)
{
    Comm::Database* const database = Database::Get();
    m_kinds = database ? toKindMask(kinds, *database) : Kind(0);
    m_functions.reset();
    Comm::ArrayRef const userKinds = database ? database->GetArray(UserKind::ArrayId) : Comm::ArrayRef();
    for (UserKindId const& id : kinds) {
        auto const kind = FindObject<UserKind>(userKinds.get(), id);
        if (!kind)
            continue;
        for (FuncId const& funcId : kind->m_funcIds) {
            // A stored id past the function ids cannot be a function: it is
            // passed over rather than failing the whole filter.
            if (funcId.id >= m_functions.size()) {
                OS_LOG(SmartIteratorLogContext(), Os::Log::Warning,
                       "User kind " << static_cast<unsigned int>(id) << " holds function ID " << funcId.id
                                    << ", which is no function, skipping");
                continue;
            }
            m_functions.set(funcId.id);
        }
    }
    CheckValid();
}

// Selects elements by target and gives them new ones, in the order of the list. With an empty list
// the elements keep their own targets and none is left out by target.
void Look::smart_iterator::SetSelectionMask(qor::vector<FOGMapping> const& mappings, bool rangeCheck)
{
    if (&mappings != &m_mappings)
        m_mappings = mappings;
    m_mapping = 0;
    m_rangeCheck = rangeCheck;
    CheckValid();
}

bool Look::smart_iterator::Passes(Lkel const& lkel)
{
    unsigned int const kinds = m_kinds.data;
    if (kinds == Kind::Effects && lkel.GetLayerId() == 0)
        return false;
    // An empty function set filters nothing. In an active one, an element without a function is
    // turned away before the set is asked.
    if (kinds != Kind::Time && m_functions.any()) {
        std::uint32_t const funcId = lkel.Header().GetFuncId();
        if (funcId == LkelBasicData::NoFunction || !m_functions.test(funcId))
            return false;
    }
    return true;
}

// Resolves a palette once and keeps the result in m_palettes, so a palette edited during the walk
// is still used in its earlier state.
ResPaletteBody const* Look::smart_iterator::Palette(unsigned int id)
{
    auto at = m_palettes.find(id);
    if (at == m_palettes.end()) {
        std::unique_ptr<ResPaletteBody> resolved;
        if (auto const body = FindObject<PaletteBody>(PaletteBody::parray.get(), id)) {
            resolved = std::make_unique<ResPaletteBody>();
            resolved->SetLook(body->look);
        }
        // A failed lookup is stored as null too: the search is not repeated, though each request
        // logs the error again.
        at = m_palettes.emplace(id, std::move(resolved)).first;
    }
    if (!at->second)
        OS_LOG(SmartIteratorLogContext(), Os::Log::Error, "PaletteBody object not found for ID " << id);
    return at->second.get();
}

// Makes m_current the element's copy for the mapping's destination. Say 5 is mapped to 9 and a
// section names a palette: if the palette has an element for 9, the reference stays; if it has one
// only for 5, the reference is cleared and the value for 5 is written in.
void Look::smart_iterator::Retarget(Lkel const& lkel, FOGMapping const& mapping)
{
    m_current = lkel;
    m_current.Header().SetFgtId(mapping.destination & LkelBasicData::NoTarget);
    LkelSortKey const destination = m_current.GetSortKey();
    LkelSortKey const source = lkel.GetSortKey();
    for (LkelBasicData::Section section : LkelBasicData::AllSections) {
        std::uint32_t const id = lkel.Header().GetPaletteId(section);
        ResPaletteBody const* const palette = id == LkelBasicData::NoPalette ? nullptr : Palette(id);
        if (!palette) {
            TakeSectionOf(m_current, lkel, section);
            continue;
        }
        if (palette->find(destination) != palette->end()) {
            TakeSectionOf(m_current, lkel, section);
            continue;
        }
        // The palette does not serve the destination: its value for the
        // source goes in as a hard value.
        m_current.Header().SetPaletteId(section, LkelBasicData::NoPalette);
        if (auto const own = palette->find(source); own != palette->end()) {
            TakeSectionOf(m_current, *own, section);
        } else {
            OS_LOG(SmartIteratorLogContext(), Os::Log::Error, "No valid programming for lkel in palette ID " << id);
            TakeSectionOf(m_current, lkel, section);
        }
    }
}

// Tests m_current, already retargeted, against its fixture; `at` is where it came from, needed to
// see the element after it. A missing array or fixture throws, while a value or function that does
// not fit only returns false.
bool Look::smart_iterator::InRange(Position at)
{
    OS_LOG(SmartIteratorLogContext(), Os::Log::Debug, "Checking value range");
    std::uint32_t const fixtureId = m_current.Header().GetFgtId();
    Comm::Array* const fixtures = Fixture::parray.get();
    if (!fixtures)
        throw qor::runtime(L"No fixture array to check a value range");
    Comm::ConstObjectRef<Fixture> const fixture(fixtures->GetObject(fixtureId, throw_on));
    if (!fixture)
        throw qor::runtime(L"The destination of a value range check is no fixture");
    std::uint32_t const funcId = m_current.GetSortKey().funcId;
    switch (m_current.Header().GetSettingType()) {
    case LkelBasicData::VALUE_SETTING: {
        bool atMin = true, atMax = true, wrapped = false;
        unitval const value = m_current.GetSetting(Lkel::Value::Data);
        unitval result = value;
        if (fixture->CalculateValueInRange(funcId, m_current.GetSetting(Lkel::Value::FeatureId), value, result, atMin,
                                           atMax, wrapped)) {
            if (result != value && !atMin && !atMax)
                m_current.SetSetting(Lkel::Value::Data, result);
            return true;
        }
        // A value that the fixture cannot take: the second function of its
        // pair goes with it.
        std::uint32_t const own = m_current.Header().GetFuncId();
        if (own != LkelBasicData::NoFunction && (FuncId(own).GetStatus() & firstOfPairStatus)) {
            Position next = at;
            ++next;
            // If function 15 fails and the very next element has its partner 16, m_skipNext makes
            // CheckValid drop that one as well.
            if (next != m_look->progPack.end() && next->Header().GetFuncId() == LookMerger::PairedFunction(own))
                m_skipNext = true;
        }
        OS_LOG(SmartIteratorLogContext(), Os::Log::Error, "Lkel value is out of range, skipping");
        return false;
    }
    case LkelBasicData::EFFECT_SETTING:
        if (!fixture->CheckFeatureExists(m_current.GetSetting(Lkel::Effect::FeatureId), funcId)) {
            OS_LOG(SmartIteratorLogContext(), Os::Log::Debug, "Lkel effect feature not found, skipping");
            return false;
        }
        return true;
    case LkelBasicData::MAP_SETTING:
        if (!fixture->CheckFeatureExists(m_current.GetSetting(Lkel::Map::FeatureId), funcId)) {
            OS_LOG(SmartIteratorLogContext(), Os::Log::Debug, "Lkel map feature not found, skipping");
            return false;
        }
        return true;
    default:
        if (fixture->FuncId2ParamId(funcId) == 0xFFFFFFFF) {
            OS_LOG(SmartIteratorLogContext(), Os::Log::Error, "Lkel func ID not found, skipping");
            return false;
        }
        return true;
    }
}

// Finds the next element to hand out, the current position included. The inner loop walks the pack
// for one mapping, the outer loop restarts it for the next. With mappings 5 to 9 and 3 to 9 over
// targets 3 and 5, the elements of 5 come out first, then those of 3.
void Look::smart_iterator::CheckValid()
{
    if (!m_look)
        return;
    Pack<Lkel> const& pack = m_look->progPack;
    for (;;) {
        while (m_position != pack.end()) {
            if (m_skipNext) {
                m_skipNext = false;
                ++m_position;
                continue;
            }
            Lkel const& lkel = *m_position;
            FOGMapping const* mapping = nullptr;
            if (!m_mappings.empty()) {
                if (m_mapping >= m_mappings.size()) {
                    m_position = pack.end();
                    break;
                }
                mapping = &m_mappings[m_mapping];
                std::uint32_t const target = m_position.GetSortKey().fgtId;
                // The pack is sorted by target, so past the source this mapping is finished. With
                // source 4 and targets 3 and 5, the jump below lands on 5 and the next turn ends
                // the mapping here.
                if (mapping->source < target) {
                    m_position = pack.end();
                    break;
                }
                if (mapping->source != target) {
                    // Every element before the source's first is passed
                    // over: go there at once.
                    auto const& index = pack.GetIndex();
                    // Function 0 and layer 0 give the lowest key of the source, so the bound is
                    // its first element, or the next target's if it has none.
                    auto const first =
                        std::lower_bound(index.begin(), index.end(), LkelSortKey{mapping->source, 0, 0},
                                         [](auto const& entry, LkelSortKey const& key) { return entry.key < key; });
                    m_position = first == index.end() ? pack.end() : Position(&*first, pack.GetBytes());
                    continue;
                }
            }
            if (!Passes(lkel)) {
                ++m_position;
                continue;
            }
            // m_current is filled before the range check, because InRange reads it and may change
            // its value.
            if (mapping)
                Retarget(lkel, *mapping);
            else
                m_current = lkel;
            if (m_rangeCheck && !InRange(m_position)) {
                ++m_position;
                continue;
            }
            break;
        }
        if (m_position != pack.end()) {
            LkelSortKey const key = m_position.GetSortKey();
            OS_LOG(SmartIteratorLogContext(), Os::Log::Debug,
                   "Iterator is valid, FGT ID=" << key.fgtId << ", FuncId=" << key.funcId
                                                << ", LayerId=" << m_position->GetLayerId());
            return;
        }
        if (m_mapping + 1 >= m_mappings.size()) {
            OS_LOG(SmartIteratorLogContext(), Os::Log::Debug, "Iterator is invalid");
            return;
        }
        ++m_mapping;
        m_skipNext = false;
        // The next source may sort before the last one, so its search starts from the beginning.
        m_position = pack.begin();
    }
}

Look Look::Merge(smart_iterator& iterator, bool checkMutex, bool takeTiming)
{
    LookMerger merger(progPack, checkMutex, false, nullptr);
    while (iterator.IsValid()) {
        merger.MergeLkel(*iterator, takeTiming);
        ++iterator;
    }
    // This look is written only after the walk has ended. The iterator may therefore walk this
    // same look, and an exception on the way leaves it unchanged.
    LookMerger::GetLook(*this, merger.GetMerged());
    Look displaced;
    LookMerger::GetLook(displaced, merger.GetDisplaced());
    return displaced;
}

// Changes only the chosen parts of the timing: with just `fades` set, an element with a delay of 2
// keeps it and gets the new fade. A null `targets` means no filter by target.
void Look::SetTiming(Timing const& timing, bool fades, bool delays, bool paths, FgtMask const* targets,
                     std::set<UserKindId> const& kinds)
{
    if (!fades && !delays && !paths)
        return;
    smart_iterator it(*this);
    it.SetKindMask(kinds);
    if (targets) {
        qor::vector<FOGMapping> mappings;
        // Each target is mapped to itself, so the mapping serves as a plain selection.
        for (FgtId const& target : *targets)
            mappings.push_back(FOGMapping{target, target});
        it.SetSelectionMask(mappings, false);
    }
    PackBuilder<Lkel> builder;
    for (; it.IsValid(); ++it) {
        Lkel const& lkel = *it;
        Timing changed = lkel.GetTiming();
        if (fades) {
            changed.inTimeData.fade = timing.inTimeData.fade;
            changed.outTimeData.fade = timing.outTimeData.fade;
        }
        if (delays) {
            changed.inTimeData.delay = timing.inTimeData.delay;
            changed.outTimeData.delay = timing.outTimeData.delay;
        }
        if (paths) {
            changed.inTimeData.path = timing.inTimeData.path;
            changed.outTimeData.path = timing.outTimeData.path;
        }
        Lkel copy;
        copy.CtorCopyWithTiming(lkel, changed);
        builder.Append(copy);
    }
    Look changedLook;
    builder.Finish(changedLook.progPack);
    smart_iterator changes(changedLook);
    // Timing has to be taken here, or Combined would keep the old one. The functions are already
    // in the look, so no exclusion check is asked for. The returned look is dropped, so the caller
    // gets nothing to undo this with.
    Merge(changes, false, true);
}

} // namespace Lumadex
