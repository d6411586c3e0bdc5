/*
 * Implements palettes, the five directories that hold them, and their xtti registration. A palette
 * stores just the object number of its directory, the array being fixed, while a directory carries
 * a mask of user kinds that is reached through its object id. Generic xtti code enters through the
 * free functions with void pointers, which cast and forward to Palette's methods for the
 * calculated "Direct" member and for the conversion from the old sequence form. Type codes and
 * labels link the tables here with one another, so a number changed in one place has to change in
 * the others.
 */
#include "lightinglayer/lumadex/programming/lumadex_palette.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "system/qorlib/exception.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/owned_ptr.h"
#include "system/xtti/row_buffer.h"

#include <typeinfo>

namespace Lumadex {

namespace {

// The array part of every directory id made or accepted here; the object number alone tells the
// directories apart.
constexpr unsigned int palette_directories_array = 1;
// The retired stored form of a palette: the one bool of `isEmbeddable`.
constexpr xtti::type_code sequence_palette_code = 520;

} // namespace

struct SequencePaletteForm {
    bool embeddable = false;
};

namespace {

// A deep copy, so that two palettes never share or doubly free their records; null stays null.
UsageRecords* CopyOfRecords(UsageRecordsPtr const& from)
{
    return from ? new UsageRecords(*from) : nullptr;
}

template <class Directory, class Base>
auto& MaskOf(Base& directory)
{
    // The cast is to a reference, so a directory whose class does not match throws std::bad_cast
    // instead of giving null. The conditional carries the constness of the argument over, which
    // lets one template serve both public getters.
    return dynamic_cast<std::conditional_t<std::is_const_v<Base>, Directory const&, Directory&>>(directory).m_kindMask;
}

// The directory class of the id decides the cast; null for another id,
// which is logged.
template <class Base>
auto* KindMaskOf(Base& directory, Comm::ObjectId directoryId)
{
    switch (directoryId) {
    case IntensityDirectory::DirectoryObject:
        return &MaskOf<IntensityDirectory>(directory);
    case PositionDirectory::DirectoryObject:
        return &MaskOf<PositionDirectory>(directory);
    case ColourDirectory::DirectoryObject:
        return &MaskOf<ColourDirectory>(directory);
    case BeamDirectory::DirectoryObject:
        return &MaskOf<BeamDirectory>(directory);
    case EffectDirectory::DirectoryObject:
        return &MaskOf<EffectDirectory>(directory);
    default:
        OS_LOG(PaletteLogContext(), Os::Log::Error, "Unknown palette directory ID " << directoryId);
        // The cast gives null the same pointer type as the other returns; the deduced return type
        // requires them all to agree.
        return static_cast<decltype(&MaskOf<IntensityDirectory>(directory))>(nullptr);
    }
}

} // namespace

Os::Log::Context const& PaletteLogContext()
{
    // Built on the first call, so it can also be used while other units are still running their
    // static initialisers.
    static Os::Log::Context const context("Palette", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Palette::Palette() = default;

Palette::Palette(DirectoryItemInit const& init, unsigned int directory)
    : DirectoryItem(init), directoryNumber(directory)
{}

Palette::Palette(Palette const& other)
    : DirectoryItem(other), kind(other.kind), isEmbeddable(other.isEmbeddable), isAuto(other.isAuto),
      pUsageRecords(CopyOfRecords(other.pUsageRecords)), directoryNumber(other.directoryNumber),
      hasEmbedded(other.hasEmbedded), isGreedy(other.isGreedy)
{}

Palette& Palette::operator=(Palette const& other)
{
    if (&other == this)
        return *this;
    // The copy is made before anything of this palette goes.
    UsageRecordsPtr records(CopyOfRecords(other.pUsageRecords));
    // The base part is assigned explicitly, since a hand-written operator does not do it by
    // itself.
    DirectoryItem::operator=(other);
    kind = other.kind;
    isEmbeddable = other.isEmbeddable;
    isAuto = other.isAuto;
    if (records)
        pUsageRecords.reset(records.release());
    directoryNumber = other.directoryNumber;
    hasEmbedded = other.hasEmbedded;
    isGreedy = other.isGreedy;
    return *this;
}

unsigned int Palette::GetDefaultZoneId() const
{
    // A bit test, not a comparison: a palette that combines position with other kinds still goes
    // to PositionZone.
    return (kind.data & Kind::Position) ? PositionZone : OtherZone;
}

DirectoryId Palette::GetDirectoryId() const
{
    // With directoryNumber 3 this is (1, 3), the id that PositionDirectory is constructed with.
    return DirectoryId(palette_directories_array, directoryNumber);
}

void Palette::SetDirectoryId(DirectoryId const& id)
{
    // The id may come from stored or user data: a palette filed in another
    // array's object would be lost to its directory.
    if (id.GetArrayId() != palette_directories_array) {
        OS_LOG(PaletteLogContext(), Os::Log::Error,
               "Palette directory id of array " << id.GetArrayId() << " refused: not a directory");
        // The palette stays filed where it was. An id (1, 4) would set the number to 4, while (8,
        // 4) ends here.
        return;
    }
    directoryNumber = id.GetObjectId();
}

void Palette::get_IsDirect(DataTreeIterator& it, RowBuffer& row) const
{
    row.cells[it.fieldIndex].Set(GetIsDirect());
}

void Palette::set_IsDirect(DataTreeIterator& it, RowBuffer const& row)
{
    // A cell that holds no bool gives null, and the palette is left unchanged.
    if (bool const* direct = row.cells[it.fieldIndex].get<bool>())
        SetIsDirect(*direct);
}

bool Palette::ConvertFrom(void const* value, xtti::type_reg const& type, xtti::data_code)
{
    // False tells the caller that nothing was converted; the palette has not been touched at this
    // point.
    if (type.code != sequence_palette_code)
        return false;
    *this = Palette();
    // The old form carries this one bool and nothing else. It is set after the assignment above,
    // which would otherwise overwrite it with the default.
    isEmbeddable = static_cast<SequencePaletteForm const*>(value)->embeddable;
    return true;
}

bool Palette::ConvertTo(void*, xtti::type_reg const& type, xtti::data_code) const
{
    // The sequence form cannot hold a palette; the rest of the save goes on.
    if (type.code == sequence_palette_code)
        OS_LOG(PaletteLogContext(), Os::Log::Error, "Saving out palettes to sequence palettes unsupported");
    return false;
}

// The directory's id, name and first kind all come from the template arguments. For code 476 that
// means id (1, 4), language text 188 and a mask that starts with user kind 2.
template <xtti::type_code CodeP, unsigned int ObjectP, unsigned int NameP, unsigned int UserNameP,
          unsigned int InitialKindP>
PaletteDirectory<CodeP, ObjectP, NameP, UserNameP, InitialKindP>::PaletteDirectory()
    : PublicDirectory(Palette::ArrayId, DirectoryId(palette_directories_array, ObjectP), LanguageString(NameP).c_str())
{
    m_kindMask.insert(UserKindId(InitialKindP));
}

// The constructor is defined in this unit, so these instantiations are what other units link
// against. A further directory needs a line here, a case in KindMaskOf, a member list and a
// registration.
template class PaletteDirectory<474, 2, 718, 954, 0>;
template class PaletteDirectory<475, 3, 187, 194, 1>;
template class PaletteDirectory<476, 4, 188, 195, 2>;
template class PaletteDirectory<477, 5, 189, 196, 3>;
template class PaletteDirectory<478, 6, 190, 197, 4>;

UserKindIdSet const& GetPaletteDirectoryKindMask(PublicDirectory const& directory, Comm::ObjectId directoryId)
{
    // The result is a reference, so the empty set returned for an unknown id has to outlive the
    // call.
    static UserKindIdSet const none;
    UserKindIdSet const* mask = KindMaskOf(directory, directoryId);
    return mask ? *mask : none;
}

UserKindIdSet& GetPaletteDirectoryKindMask(PublicDirectory& directory, Comm::ObjectId directoryId)
{
    UserKindIdSet* mask = KindMaskOf(directory, directoryId);
    // Unlike the const getter, this one cannot fall back on a shared empty set: a caller's changes
    // to it would show up for every other unknown id. It throws instead.
    if (!mask)
        throw qor::invalid(L"Unknown palette directory ID");
    return *mask;
}

qor::counted_ref<Comm::Array> Palette::parray;

namespace {

// The tables below hold plain function pointers, which cannot be member functions; these adapters
// recover the palette from the untyped pointer, so the object passed must be a Palette.
void IsDirect_get(void const* object, DataTreeIterator& it, RowBuffer& row)
{
    static_cast<Palette const*>(object)->get_IsDirect(it, row);
}

void IsDirect_set(void* object, DataTreeIterator& it, RowBuffer const& row)
{
    static_cast<Palette*>(object)->set_IsDirect(it, row);
}

// Label 1282 is registered below as "Direct". The row with 0 and null pointers ends the table.
xtti::calculated_member const palette_calculated[] = {
    {1282, &IsDirect_get, &IsDirect_set},
    {0, nullptr, nullptr},
};

bool ConvertFromSequencePalette(void const* value, xtti::type_reg const& type, xtti::data_code data, void* object)
{
    return static_cast<Palette*>(object)->ConvertFrom(value, type, data);
}

bool ConvertToSequencePalette(void* value, xtti::type_reg const& type, xtti::data_code data, void const* object)
{
    return static_cast<Palette const*>(object)->ConvertTo(value, type, data);
}

// Only archives of the first version held palettes in the sequence form,
// under the label of `isEmbeddable`.
xtti::conversion_entry const palette_conversions[] = {{sequence_palette_code, 519, 2, 2}};
// The saving function comes before the loading one. Both have nearly the same shape, but constness
// differs: saving takes a const object, loading a const value.
xtti::conversion_map const palette_conversion{palette_conversions, &ConvertToSequencePalette,
                                              &ConvertFromSequencePalette, 1};

// These numbers reappear as the labels in the member list and in the calculated table above.
xtti::data_label_reg Kind_label_reg(518, L"Kind");
xtti::data_label_reg Embedded_label_reg(1373, L"Embedded");
xtti::data_label_reg Global_label_reg(1648, L"Global");
xtti::data_label_reg Direct_label_reg(1282, L"Direct");

} // namespace

// Label 519 of isEmbeddable is also the one named in palette_conversions, which ties the old form
// to this member; the two must stay equal.
xtti::member_map const Palette::member_list = XTTI_MEMBERS_EX(
    Palette, palette_calculated, &palette_conversion, XTTI_MEMBER(kind, 189, 518),
    XTTI_MEMBER_X(isEmbeddable, 18, 519, xtti::member_no_field, 0), XTTI_MEMBER(isAuto, 18, 1139),
    XTTI_MEMBER_X(pUsageRecords, 435, 521, xtti::member_no_field, 0),
    XTTI_MEMBER_X(directoryNumber, 22, 567, xtti::member_no_field, 0), XTTI_MEMBER(hasEmbedded, 18, 1373),
    XTTI_MEMBER(isGreedy, 18, 1648), XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 522, L"DirectoryItem"));

// The five directories have the same members and differ in their two labels alone, hence one
// macro, undefined again after its last use.
#define LUMADEX_PALETTE_DIRECTORY_MEMBERS_(D, mask_label, base_label)                                                  \
    template <>                                                                                                        \
    xtti::member_map const D::member_list =                                                                            \
        XTTI_MEMBERS(D, XTTI_MEMBER(m_kindMask, 1328, mask_label),                                                     \
                     XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, base_label, L"PublicDirectory"));
LUMADEX_PALETTE_DIRECTORY_MEMBERS_(IntensityDirectory, 2962, 523)
LUMADEX_PALETTE_DIRECTORY_MEMBERS_(PositionDirectory, 2963, 524)
LUMADEX_PALETTE_DIRECTORY_MEMBERS_(ColourDirectory, 2964, 525)
LUMADEX_PALETTE_DIRECTORY_MEMBERS_(BeamDirectory, 2965, 526)
LUMADEX_PALETTE_DIRECTORY_MEMBERS_(EffectDirectory, 2966, 527)
#undef LUMADEX_PALETTE_DIRECTORY_MEMBERS_

} // namespace Lumadex

namespace {

// The form is stored as its single bool; the load below must read exactly what is written here, or
// the rest of the stream would shift.
void SequencePalette_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    s << static_cast<Lumadex::SequencePaletteForm const*>(p)->embeddable;
}

void SequencePalette_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    s >> static_cast<Lumadex::SequencePaletteForm*>(p)->embeddable;
}

} // namespace

// Codes, names and member orders are shared by every stored show.
XTTI_VALUE(SequencePalette, Lumadex::SequencePaletteForm, 520, "SequencePalette", pctor, pdtor, user_save, user_load);
XTTI_CLASS(Lumadex_Palette, Lumadex::Palette, 473, "Palette", Lumadex::Palette::member_list, lifecycle, class_compare,
           class_text);
// Codes 474 to 478 repeat the first template argument of the instantiations above.
XTTI_CLASS(Lumadex_IntensityDirectory, Lumadex::IntensityDirectory, 474, "IntensityDirectory",
           Lumadex::IntensityDirectory::member_list, heap);
XTTI_CLASS(Lumadex_PositionDirectory, Lumadex::PositionDirectory, 475, "PositionDirectory",
           Lumadex::PositionDirectory::member_list, heap);
XTTI_CLASS(Lumadex_ColourDirectory, Lumadex::ColourDirectory, 476, "ColourDirectory",
           Lumadex::ColourDirectory::member_list, heap);
XTTI_CLASS(Lumadex_BeamDirectory, Lumadex::BeamDirectory, 477, "BeamDirectory", Lumadex::BeamDirectory::member_list,
           heap);
XTTI_CLASS(Lumadex_EffectDirectory, Lumadex::EffectDirectory, 478, "EffectDirectory",
           Lumadex::EffectDirectory::member_list, heap);
