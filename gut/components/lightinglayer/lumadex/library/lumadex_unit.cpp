/*
 * Converts unit values to and from text, seeds a database with its built-in units, and carries
 * units from one database to another. A continuous unit's value is a fixed-point number within
 * actMin and actRange, while a discrete unit's value is an index into its settings list. Because
 * other objects store those indexes, Merge, when it reorders settings, runs UpdateSettings over
 * the parameters, and over the bodies if a hook is set, before it writes the new list. Copy fills
 * in lower ids first and falls back to Merge for an id the target already holds. Loading passes
 * through Upgrade and the conversion functions, which bring older archives to the present layout.
 */
#include "lightinglayer/lumadex/library/lumadex_unit.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_unit_value.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/server/comm_server.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/containers.h"
#include "task/progress/NullProgress.h"

#include <QObject>

#include <algorithm>
#include <new>

namespace Lumadex {

namespace {

// The last archive version that stores control-data entry 0 as three members
// of the unit and no fade type.
constexpr std::uint32_t lastFormerMembersVersion = 3;
// Up to this version a "DmxInteger" unit's range was stored unscaled.
constexpr std::uint32_t lastUnscaledDmxIntegerVersion = 9;

// Archives identify these values by number, so the ids must stay as they are and are not free for
// new members of Unit.
constexpr unsigned int decimalPlacesMember = 113;
constexpr unsigned int coarseSensitivityMember = 115;
constexpr unsigned int fineSensitivityMember = 116;

// The entry of a former member in control-data entry 0; null for any other member.
template <class Data>
auto* FormerMember(Data& entry, unsigned int memberId)
{
    // The cast in the default branch gives its null the same pointer type as the other returns,
    // which the deduced return type requires. With a const entry the pointers are const too.
    switch (memberId) {
    case decimalPlacesMember:
        return &entry.decimalPlaces;
    case coarseSensitivityMember:
        return &entry.coarseSensitivity;
    case fineSensitivityMember:
        return &entry.fineSensitivity;
    default:
        return static_cast<decltype(&entry.decimalPlaces)>(nullptr);
    }
}

// The type code each former member was stored as.
constexpr xtti::type_code FormerMemberType(unsigned int memberId)
{
    // These codes must agree with unitFormerMembers, because ConvertFrom refuses a value whose
    // registered type is a different one.
    return memberId == decimalPlacesMember ? 22 : 45;
}

// Looks for ASCII digits alone, so a text such as "-" or "." has none. The text must be
// null-terminated and not null.
bool HasDigit(wchar_t const* text)
{
    for (; *text; ++text)
        if (*text >= L'0' && *text <= L'9')
            return true;
    return false;
}

} // namespace

Os::Log::Context const& UnitLogContext()
{
    // Built on the first call, so code that logs during static initialisation still finds it
    // constructed.
    static Os::Log::Context const context("Unit", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

qor::counted_ref<Comm::Array> Unit::parray;

// Takes the extent as minimum and length, whereas Set takes minimum and maximum. Both are raw
// fixed-point numbers.
Unit::Unit(wchar_t const* unitName, wchar_t const* unitSymbol, int min, int range)
    : name(unitName), actMin(min), actRange(range), symbol(unitSymbol)
{}

void Unit::Set(int min, int max, qor::gstring const& unitName)
{
    actMin.data = min;
    // Subtracts as unsigned so that a very wide extent wraps instead of overflowing a signed int.
    // For example, min -11796480 and max 11796480 give a range of 23592960.
    actRange.data = static_cast<int>(static_cast<std::uint32_t>(max) - static_cast<std::uint32_t>(min));
    name = unitName;
}

// An index past the end yields a shared default entry, so callers need no bounds check. The
// reference into the vector lasts only until controlDataVec changes.
UnitControlData const& Unit::GetControlData(unsigned int index) const
{
    static UnitControlData const none;
    return index < controlDataVec.size() ? controlDataVec[index] : none;
}

unsigned int Unit::GetDecimalPlaces(unsigned int index) const
{
    return index < controlDataVec.size() ? controlDataVec[index].decimalPlaces : 0;
}

bool Unit::GetUnitZero(unsigned int& out) const
{
    // Zero has to lie strictly inside the extent. Degrees qualifies, as -11796480 + 23592960 is
    // above 0, but Lumens, which starts at 0, does not. The sum is made in 64 bits because minimum
    // plus range may exceed an int.
    if (actMin.data < 0 && std::int64_t{actMin.data} + actRange.data > 0) {
        out = ActVal2UnitVal(0);
        return true;
    }
    out = 0xFFFFFFFF;
    return false;
}

bool Unit::AddUnitSetting(UnitSetting const& setting)
{
    // Names must be unique because Str2ActVal finds a discrete value by name and stops at the
    // first match; a differing kind does not make a setting distinct. Appending at the end leaves
    // the indexes already stored elsewhere valid.
    for (UnitSetting const& held : settings)
        if (held.name == setting.name)
            return false;
    settings.push_back(setting);
    return true;
}

bool Unit::AddUnitSetting(char const* settingName, Kind settingKind)
{
    qor::gstring wide;
    // Widens byte by byte, so a multi-byte encoding is not decoded. Going through unsigned char
    // keeps bytes above 0x7F from turning into negative characters. A null name is treated as an
    // empty one.
    for (char const* c = settingName; c && *c; ++c)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return AddUnitSetting(UnitSetting(wide, settingKind));
}

qor::text_base<wchar_t> Unit::ActVal2Str(ActVal value) const
{
    // A discrete value outside the settings list leaves the text empty. The sign is tested before
    // the cast, since a negative value would otherwise become a huge index. The symbol is left to
    // RangeToText.
    qor::text_base<wchar_t> text(31, 0);
    if (IsCont())
        text << value;
    else if (value.data >= 0 && SettingIsValid(static_cast<unsigned int>(value.data)))
        text << settings[static_cast<unsigned int>(value.data)];
    return text;
}

int Unit::Str2ActVal(qor::text_base<wchar_t>& text) const
{
    if (!IsCont()) {
        // A discrete text has to equal a setting's name in full.
        wchar_t const* const rest = text.c_str();
        for (unsigned int i = 0; i < settings.size(); ++i)
            if (settings[i].name == rest)
                return static_cast<int>(i);
        return ActVal::invalid;
    }
    // A text without a number names no value, rather than zero.
    if (text.length() == 0 || !HasDigit(text.c_str()))
        return ActVal::invalid;
    ActVal value;
    text >> value;
    // Both ends of the extent are accepted. For Percent that is -6553600 to 6553600, or -400 to
    // 400 with 14 fraction bits. The upper end is computed in 64 bits so that it cannot overflow.
    std::int64_t const top = std::int64_t{actMin.data} + actRange.data;
    return value.data >= actMin.data && value.data <= top ? value.data : ActVal::invalid;
}

unsigned int Unit::Name2Id(Comm::Database& database, wchar_t const* unitName)
{
    return FirstIdNamed<Unit>(database, ArrayId, unitName, UnitLogContext(), "Unit array not found");
}

Comm::SchemaRef Unit::GetSchema()
{
    // The static reference keeps the schema alive for the rest of the process, and later calls
    // hand out the same object.
    static Comm::SchemaRef const schema(new UnitSchema);
    return schema;
}

UnitSchema::UnitSchema() : OneFileSchema(Unit::ArrayId, L"units")
{
    SetArchiveSize(256);
    SetSimpleIdMapper(0);
}

namespace {

// One row of the built-in table. The controlData array has a fixed size, so controlDataCount says
// how many of its entries belong to the unit; the others are just defaults. addFailed is the text
// logged when the row cannot be added.
struct BuiltInUnit {
    unsigned int id;
    wchar_t const* name;
    wchar_t const* symbol;
    int actMin;
    int actRange;
    UnitControlData controlData[3];
    unsigned int controlDataCount;
    char const* addFailed;
};

constexpr unsigned int degreesId = 1;

// Every database's units 0 to 5, all continuous. Actual values have 14
// fraction bits, sensitivities 16.
BuiltInUnit const builtInUnits[] = {
    {0,
     L"Percent",
     L"%",
     -6553600,
     13107200,
     {{0, 0xA0000, 0x40000}, {0, 0x280000, 0xA0000}},
     2,
     "Percent unit add failed"},
    {degreesId, L"Degrees", L"\u00B0", -11796480, 23592960, {{0, 0xF0000, 0x10000}}, 1, "Degrees unit add failed"},
    {2, L"Lumens", L"L", 0, 262144000, {{0, 0xA0000, 0x40000}}, 1, "Lumens unit add failed"},
    {3, L"Metres", L"m", -8192000, 16384000, {{2, 0x50000, 0x10000}}, 1, "Metres unit add failed"},
    {4, L"Hertz", L"Hz", 0, 1638400, {{1, 0xA0000, 0x10000}}, 1, "Hertz unit add failed"},
    {5,
     L"Seconds",
     L"s",
     -6553600,
     13107200,
     {{0, 0x50000, 0x10000}, {2, 0x10000, 0x1999}, {2, 0x40000, 0x1999}},
     3,
     "Seconds unit add failed"},
};

// Returns a new object that the caller must take over; Initialize wraps it in a reference at once.
// Type and fade type are not set here and keep the defaults of Unit.
Unit* MakeBuiltIn(BuiltInUnit const& row)
{
    auto* unit = new Unit(row.name, row.symbol, row.actMin, row.actRange);
    for (unsigned int i = 0; i < row.controlDataCount; ++i)
        unit->controlDataVec.push_back(row.controlData[i]);
    return unit;
}

} // namespace

// Can run on a database that already has units: rows already present are passed over, so edits to
// their extents survive. The first failed add ends the run with false, and rows added before it
// stay.
bool UnitSchema::Initialize(Comm::Server& server) const
{
    Comm::ArrayRef const array = server.GetArray(Unit::ArrayId);
    if (!array) {
        OS_LOG(UnitLogContext(), Os::Log::Critical, "Unit array not found");
        return false;
    }
    for (BuiltInUnit const& row : builtInUnits) {
        // For rows other than Degrees, an object of whatever type under the id counts as present.
        Comm::ObjectRef<Comm::Object> const held = array->GetObject(row.id, throw_off);
        if (row.id == degreesId) {
            // Only a unit counts as present here; its symbol is brought up to date.
            Comm::ConstObjectRef<Unit> const unit(held);
            if (unit) {
                if (unit->symbol != row.symbol) {
                    // The stored unit is held as const, so the new symbol goes into a clone that
                    // then replaces it. The reference takes ownership of the clone before it is
                    // altered, and copy stays usable as a plain pointer to it.
                    auto* copy = static_cast<Unit*>(unit->Clone());
                    Comm::ObjectRef<Comm::Object> const update(copy);
                    copy->symbol = row.symbol;
                    array->UpdateObject(row.id, update, throw_off);
                }
                continue;
            }
        } else if (held) {
            continue;
        }
        Comm::ObjectRef<Comm::Object> const unit(MakeBuiltIn(row));
        // Matters for Degrees, where an object that is not a unit may occupy the id and has to go
        // before the add. For the other rows the id is already known to be empty.
        array->RemoveObject(row.id, throw_off);
        Comm::object_reference at;
        // Asks for the row's own id, so a built-in unit has the same id in each database.
        at.id = row.id;
        if (!array->AddObject(at, unit, throw_off)) {
            OS_LOG(UnitLogContext(), Os::Log::Error, row.addFailed);
            return false;
        }
    }
    return true;
}

namespace {

// Unit ids are stored in 8 bits, 255 standing for none.
constexpr unsigned int highestUnitId = 254;

// Gives null both for an unused id and for an object that is not a Unit, so callers can treat the
// two alike.
Comm::ConstObjectRef<Unit> FindUnit(Comm::ArrayRef const& units, unsigned int id)
{
    return Comm::ConstObjectRef<Unit>(units->get_edit(id, throw_off));
}

// Both units arrays, or false after the report of the one missing.
bool UnitArrays(Comm::Database& source, Comm::Database& target, Task::Progress& progress, Comm::ArrayRef& from,
                Comm::ArrayRef& to)
{
    // The source is checked first, so if both arrays are missing only the source is reported. The
    // references are usable only after a true result.
    from = source.GetArray(Unit::ArrayId);
    if (!from) {
        ReportCopyFailure(progress, UnitLogContext(),
                          QObject::tr("Unit array not found in source database %1").arg(DatabaseName(source)));
        return false;
    }
    to = target.GetArray(Unit::ArrayId);
    if (!to) {
        ReportCopyFailure(progress, UnitLogContext(),
                          QObject::tr("Unit array not found in target database %1").arg(DatabaseName(target)));
        return false;
    }
    return true;
}

void ReportMissingSourceUnit(Task::Progress& progress, unsigned int id, Comm::Database const& source)
{
    ReportCopyFailure(
        progress, UnitLogContext(),
        QObject::tr("Unit object for ID %1 not found in source database %2").arg(id).arg(DatabaseName(source)));
}

// The source's unit added to the target's session under its id.
bool AddSourceUnit(unsigned int id, Comm::ArrayRef const& from, Comm::ArrayRef const& to, Comm::Database& source,
                   Comm::Database& target, Task::Progress& progress)
{
    Comm::ConstObjectRef<Unit> const unit = FindUnit(from, id);
    if (!unit) {
        ReportMissingSourceUnit(progress, id, source);
        return false;
    }
    ReportCopyStep(progress, QObject::tr("Copying unit %1").arg(ReportText(unit->name)));
    Comm::object_reference at;
    at.id = id;
    // Adds a fresh copy, so later edits in the target cannot reach the source's object. Keeping
    // the id means that references to the unit by id hold in both databases.
    if (!to->multi_add(at, Comm::ObjectRef<Comm::Object>(new Unit(*unit)), throw_off)) {
        ReportCopyFailure(progress, UnitLogContext(),
                          QObject::tr("Add of new Unit %1 to target database %2 failed")
                              .arg(ReportText(unit->name))
                              .arg(DatabaseName(target)));
        return false;
    }
    OS_LOG(UnitLogContext(), Os::Log::Debug,
           "Added unit " << unit->name.c_str() << " from source database " << source.GetName().c_str()
                         << " to target database " << target.GetName().c_str() << " with object ID " << id);
    return true;
}

// A unit the target holds merged, else the source's added.
bool CopyOne(unsigned int id, Comm::ArrayRef const& from, Comm::ArrayRef const& to, Comm::Database& source,
             Comm::Database& target, Task::Progress& progress)
{
    // Merging gets the null progress, so its steps and failure messages do not reach the caller's
    // progress, though a failure still comes back as false.
    if (FindUnit(to, id))
        return Unit::Merge(id, source, target, Task::NullProgress);
    return AddSourceUnit(id, from, to, source, target, progress);
}

// The source's list followed by each target setting it lacks, in the target's order.
UnitSettings MergedSettings(UnitSettings const& source, UnitSettings const& target)
{
    // Source {A, B, C} with target {A, D} gives {A, B, C, D}, which moves D from index 1 to 3. No
    // target setting is lost, and UpdateSettings depends on that.
    UnitSettings merged = source;
    for (UnitSetting const& setting : target)
        if (std::find(merged.begin(), merged.end(), setting) == merged.end())
            merged.push_back(setting);
    return merged;
}

} // namespace

// Brings the target's unit up to the source's extent and symbol, or to a settings list covering
// both. True also means that nothing had to change. A cancelled progress, a missing array or a
// missing unit gives false before anything is edited.
bool Unit::Merge(unsigned int id, Comm::Database& source, Comm::Database& target, Task::Progress& progress)
{
    if (progress.IsCancelled())
        return false;
    Comm::ArrayRef from;
    Comm::ArrayRef to;
    if (!UnitArrays(source, target, progress, from, to))
        return false;
    Comm::ConstObjectRef<Unit> const unit = FindUnit(from, id);
    if (!unit) {
        ReportMissingSourceUnit(progress, id, source);
        return false;
    }
    ReportCopyStep(progress, QObject::tr("Merging unit %1").arg(ReportText(unit->name)));
    Comm::EditIterator<Unit> held(to);
    if (!held.seek(id, throw_off) || !held) {
        ReportCopyFailure(
            progress, UnitLogContext(),
            QObject::tr("Unit object for ID %1 not found in target database %2").arg(id).arg(DatabaseName(target)));
        return false;
    }
    // The same id can stand for different units in two databases. Name and type must both match
    // before any change, or values stored for one unit would be reinterpreted by another.
    if (unit->name != held->name || unit->type != held->type) {
        ReportCopyFailure(
            progress, UnitLogContext(),
            QObject::tr("Unit %1 from source database %2 is not an extent-only change from unit %3  from target "
                        "database %4")
                .arg(ReportText(unit->name), DatabaseName(source), ReportText(held->name), DatabaseName(target)));
        return false;
    }

    // The settings to take, when they change.
    UnitSettings settings;
    bool renumber = false;
    if (unit->type == UnitType::Continuous) {
        // Returning here keeps an identical unit from being taken for editing.
        if (unit->actMin == held->actMin && unit->actRange == held->actRange && unit->symbol == held->symbol)
            return true;
    } else if (unit->type == UnitType::Discrete) {
        UnitSettings const& theirs = unit->settings;
        UnitSettings const& ours = held->settings;
        // Compares the lists over the shorter length. If they agree there, existing indexes keep
        // their meaning: source {A, B, C} over target {A, B} is simply taken, and a target that is
        // equal or longer stays as it is, with settings left empty. An empty list on either side
        // counts as agreeing.
        std::size_t const common = std::min(theirs.size(), ours.size());
        bool const prefix =
            std::equal(theirs.begin(), theirs.begin() + static_cast<std::ptrdiff_t>(common), ours.begin());
        if (prefix && theirs.size() > ours.size())
            settings = theirs;
        else if (!prefix) {
            // The order differs, so stored indexes may move. Source {A, C} and target {A, B} give
            // {A, C, B}, and B goes from 1 to 2.
            settings = MergedSettings(theirs, ours);
            renumber = true;
        }
    } else {
        return true;
    }

    // A continuous unit gets this far only if its extent or symbol differs. An empty settings list
    // here means that the discrete unit needs no change.
    bool const edit = unit->type == UnitType::Continuous || renumber || !settings.empty();
    if (edit) {
        // Taken before anything is renumbered, so that stored indexes never
        // move without the unit's settings.
        Comm::ObjectRef<Unit> changed = held.get_multi_mod();
        if (!changed) {
            ReportCopyFailure(progress, UnitLogContext(),
                              QObject::tr("Unit object for ID %1 cannot be changed in target database %2")
                                  .arg(id)
                                  .arg(DatabaseName(target)));
            return false;
        }
        if (unit->type == UnitType::Continuous) {
            changed->actMin = unit->actMin;
            changed->actRange = unit->actRange;
            changed->symbol = unit->symbol;
        } else {
            // Has to come before the assignment below, while held->settings still gives the old
            // order that the index map is built from.
            if (renumber && !UpdateSettings(id, held->settings, settings, target, progress))
                return false;
            changed->settings = settings;
        }
    }
    OS_LOG(UnitLogContext(), Os::Log::Debug,
           "Merged unit " << held->name.c_str() << " from source database " << source.GetName().c_str()
                          << " into target database " << target.GetName().c_str() << " with object ID " << id);
    return true;
}

// Copies one unit under its own id. Units below it that the target lacks may be copied along, so
// the source has to hold those too: the first that cannot be copied or merged ends the copy with
// false.
bool Unit::Copy(unsigned int id, Comm::Database& source, Comm::Database& target, Task::Progress& progress)
{
    Comm::ArrayRef from;
    Comm::ArrayRef to;
    if (!UnitArrays(source, target, progress, from, to))
        return false;
    // An id above the highest names no unit, so there is nothing to copy and the result is true.
    if (id > highestUnitId)
        return true;
    if (FindUnit(to, id))
        return Merge(id, source, target, Task::NullProgress);
    // The units below, down to the first the target holds or that lies
    // within its count, first, in ascending order.
    unsigned int const count = to->GetSize();
    unsigned int lowest = id;
    // With 6 units in the target and id 9, the search starts at 8 and stops at 6 if 7 and 8 are
    // unused; then 6, 7 and 8 are copied before 9. If the target holds 8, the search stops there
    // and 8 alone is merged first. An id no greater than the count skips the search and the loop
    // below.
    if (id > count)
        for (lowest = id - 1; lowest > count && !FindUnit(to, lowest);)
            --lowest;
    for (unsigned int below = lowest; below < id; ++below)
        if (!CopyOne(below, from, to, source, target, Task::NullProgress))
            return false;
    return AddSourceUnit(id, from, to, source, target, progress);
}

bool Unit::UpdateSettings(unsigned int id, UnitSettings const& oldSettings, UnitSettings const& newSettings,
                          Comm::Database& database, Task::Progress& progress)
{
    // Maps old index to new index, with entries only for settings that moved: old {A, B} and new
    // {A, C, B} give {1: 2}.
    std::map<unsigned int, unsigned int> map;
    for (unsigned int i = 0; i < oldSettings.size(); ++i) {
        auto const itNew = std::find(newSettings.begin(), newSettings.end(), oldSettings[i]);
        // A setting may move but not disappear, because an index stored for it would have nowhere
        // to go.
        Trap(itNew == newSettings.end());
        auto const j = static_cast<unsigned int>(itNew - newSettings.begin());
        if (j != i)
            map[i] = j;
    }
    // Parameters come first, and the bodies are left alone if that fails. With no hook set, the
    // parameters alone decide the result.
    return UpdateParameterSettings(id, map, database, progress) &&
           (!updateBodySettings || updateBodySettings(id, map, database, progress));
}

bool Unit::UpdateParameterSettings(unsigned int id, std::map<unsigned int, unsigned int> const& map,
                                   Comm::Database& database, Task::Progress& progress)
{
    // Without a parameters array no parameter holds an index, so this counts as success.
    Comm::ArrayRef const parameters = database.GetArray(Parameter::ArrayId);
    if (!parameters)
        return true;
    ReportCopyStep(progress, QObject::tr("Updating unit references in %1").arg(ReportText(parameters->GetName())));
    Comm::EditIterator<Parameter> it(parameters);
    Comm::ObjectIsType<Parameter> const ofType;
    while (it.next(ofType, throw_off)) {
        Comm::ObjectRef<Parameter> changed;
        for (unsigned int f = 0; f < it->paramFeatures.size(); ++f) {
            ParamFeature const& feature = it->paramFeatures[f];
            // The unit of a feature is read from its default value. Features with no ranges, of
            // another unit or with no moved index are passed over, so a parameter that needs no
            // change is never taken for editing.
            if (feature.paramRanges.empty() || feature.defaultVal.GetUnitId() != id || !feature.IsUnitMapped(map))
                continue;
            if (!changed) {
                // Taken at the first feature that needs it and reused for the parameter's other
                // features. On failure, parameters visited earlier stay changed.
                changed = it.get_multi_mod();
                // A parameter left with its old indexes would no longer
                // match the unit's new order.
                if (!changed) {
                    OS_LOG(UnitLogContext(), Os::Log::Error,
                           "Parameter " << it.GetId() << " cannot be changed to renumber unit " << id);
                    return false;
                }
            }
            changed->paramFeatures[f].RemapUnits(map);
        }
    }
    return true;
}

// Null until a function is installed. An installed function must return true when it finds nothing
// to renumber, because its false makes Merge fail.
bool (*Unit::updateBodySettings)(unsigned int id, std::map<unsigned int, unsigned int> const& map,
                                 Comm::Database& database, Task::Progress& progress) = nullptr;

void Unit::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(TypeCode));
}

void Unit::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    // Must follow the member load, since it works on the type, name and range just read.
    Upgrade(s.m_version);
}

void Unit::save_text(qor::file_ostream& s) const
{
    xtti::save_class_text(s, this, xtti::TypeReg(TypeCode));
}

void Unit::load_text(qor::file_istream& s)
{
    xtti::load_class_text(s, this, xtti::TypeReg(TypeCode));
    // Text archives get the same upgrade as binary ones, by the version of their own stream.
    Upgrade(s.m_version);
}

void Unit::Upgrade(int version)
{
    // A stream without an archive header has version -1: the current one.
    auto const v = static_cast<std::uint32_t>(version);
    // As an unsigned number, version -1 becomes the largest value and passes both limits, so
    // neither step applies to such a stream. An archive of version 3 or below goes through both
    // tests.
    if (v <= lastFormerMembersVersion)
        fadeType = type;
    // Multiplies the range by four, so a stored 255 becomes 1020; the minimum stays as read. The
    // shift is done unsigned because shifting a large or negative int is not well defined in every
    // language version.
    if (v <= lastUnscaledDmxIntegerVersion && name == L"DmxInteger")
        actRange.data = static_cast<int>(static_cast<std::uint32_t>(actRange.data) << 2);
}

bool Unit::ConvertTo(void* out, xtti::type_reg const& type, unsigned int memberId) const
{
    // Works for an empty vector too: GetControlData then supplies the default entry, and 0 is
    // written below. The size test guards the four-byte write to out.
    auto const* member = FormerMember(GetControlData(0), memberId);
    if (!member || type.size != sizeof(std::uint32_t))
        return false;
    *static_cast<std::uint32_t*>(out) = controlDataVec.empty() ? 0 : *member;
    return true;
}

bool Unit::ConvertFrom(void const* value, xtti::type_reg const& type, unsigned int memberId)
{
    // A scratch entry, used just to test whether the id is one of the former members. Both tests
    // come before any change, so a false result leaves the unit as it was. The three members
    // arrive in separate calls: the first creates entry 0 if needed, and the later ones fill in
    // the same entry.
    UnitControlData none;
    if (!FormerMember(none, memberId) || &type != xtti::find_type(FormerMemberType(memberId)))
        return false;
    // One entry, whatever the archive held before the former members.
    if (controlDataVec.empty())
        controlDataVec.push_back(UnitControlData());
    else if (controlDataVec.size() > 1)
        controlDataVec.resize_capacity(1, UnitControlData(), 1, true);
    *FormerMember(controlDataVec[0], memberId) = *static_cast<std::uint32_t const*>(value);
    return true;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, UnitSetting const& setting)
{
    // Writes the name alone, so ActVal2Str gives exactly the text that Str2ActVal looks for.
    return text << setting.name.c_str();
}

void UnitLinkControl()
{
    ActValLinkControl();
    UnitValLinkControl();
}

// In these lists the first number is the member's type code and the second its id. The type codes
// must match the registrations at the end.
xtti::member_map const UnitSetting::member_list =
    XTTI_MEMBERS(UnitSetting, XTTI_MEMBER(name, 34, 11), XTTI_MEMBER(kind, 189, 1143));
xtti::member_map const UnitControlData::member_list =
    XTTI_MEMBERS(UnitControlData, XTTI_MEMBER(decimalPlaces, 22, 1400), XTTI_MEMBER(coarseSensitivity, 45, 1401),
                 XTTI_MEMBER(fineSensitivity, 45, 1402));

namespace {

xtti::conversion_entry const unitFormerMembers[] = {
    {22, decimalPlacesMember, 0, lastFormerMembersVersion},
    {45, coarseSensitivityMember, 0, lastFormerMembersVersion},
    {45, fineSensitivityMember, 0, lastFormerMembersVersion},
};

} // namespace

} // namespace Lumadex

// The conversion map holds plain function pointers that take an untyped object. The pointer must
// be to a Unit itself, as the cast from void makes no adjustment for a base class.
bool Unit_ConvertTo(void* out, xtti::type_reg const& type, xtti::data_code memberId, void const* object)
{
    return static_cast<Lumadex::Unit const*>(object)->ConvertTo(out, type, memberId);
}

bool Unit_ConvertFrom(void const* value, xtti::type_reg const& type, xtti::data_code memberId, void* object)
{
    return static_cast<Lumadex::Unit*>(object)->ConvertFrom(value, type, memberId);
}

namespace Lumadex {

namespace {

// The count is taken from the table, so an added row is included without further edits.
xtti::conversion_map const unitConversions = {unitFormerMembers, &Unit_ConvertTo, &Unit_ConvertFrom,
                                              static_cast<std::uint16_t>(std::size(unitFormerMembers))};

} // namespace

// The ids 113, 115 and 116 are absent because those values now live in controlDataVec;
// unitConversions handles them for old archives.
xtti::member_map const Unit::member_list = XTTI_MEMBERS_EX(
    Unit, nullptr, &unitConversions, XTTI_MEMBER(name, 34, 109), XTTI_MEMBER(type, 195, 110),
    XTTI_MEMBER(fadeType, 195, 1378), XTTI_MEMBER(actMin, 192, 111), XTTI_MEMBER(actRange, 192, 112),
    XTTI_MEMBER(symbol, 27, 114), XTTI_MEMBER(settings, 9, 117), XTTI_MEMBER_X(controlDataVec, 835, 1403, 0, 4),
    XTTI_BASE(ShowItem, ShowItem::TypeCode, 118, L"ShowItem"));

// Writes the base, then ">" and the end, then the symbol once. For Percent, base 0 and range
// 819200 give the text of 0, ">", the text of 50 and "%". A range of -1 or 0 is shown as a single
// value, and a discrete unit gives just the setting's name.
qor::text_base<wchar_t> RangeToText(ActValRange const& r, Unit const& unit)
{
    qor::text_base<wchar_t> text = unit.ActVal2Str(r.baseOrVal);
    if (!unit.IsCont())
        return text;
    if (r.range.data != -1 && r.range.data != 0) {
        std::int64_t const end = std::int64_t{r.baseOrVal.data} + r.range.data;
        // Base plus range may leave the int range, so the end shown is held at the nearest limit
        // instead of wrapping to the other sign.
        int const shown = end > INT32_MAX ? INT32_MAX : end < INT32_MIN ? INT32_MIN : static_cast<int>(end);
        text << L">" << unit.ActVal2Str(ActVal(shown)).c_str();
    }
    if (!unit.symbol.empty())
        text << unit.symbol.c_str();
    return text;
}

// Reads what RangeToText writes and leaves r untouched when it returns false. A single value
// always becomes range -1, so a range of 0 does not survive the trip through text.
bool RangeFromText(ActValRange& r, qor::text_base<wchar_t> const& text, Unit const& unit)
{
    qor::gstring body(text.c_str());
    if (!unit.IsCont()) {
        qor::text_base<wchar_t> name(body.c_str());
        int const index = unit.Str2ActVal(name);
        if (index == ActVal::invalid)
            return false;
        r = ActValRange(index, -1);
        return true;
    }
    // The symbol is optional and is removed only from the end. The size test comes first because
    // the subtraction would wrap for a text shorter than the symbol.
    if (!unit.symbol.empty() && body.size() >= unit.symbol.size() &&
        body.compare(body.size() - unit.symbol.size(), unit.symbol.size(), unit.symbol) == 0)
        body.resize(body.size() - unit.symbol.size());
    auto const split = body.find(L'>');
    // Without a ">" split is npos, and substr then takes the whole text.
    qor::text_base<wchar_t> baseText(body.substr(0, split).c_str());
    int const base = unit.Str2ActVal(baseText);
    if (base == ActVal::invalid)
        return false;
    if (split == qor::gstring::npos) {
        r = ActValRange(base, -1);
        return true;
    }
    qor::text_base<wchar_t> endText(body.substr(split + 1).c_str());
    int const end = unit.Str2ActVal(endText);
    // Reversed ranges are refused. A text ending in ">" fails as well, since the empty end names
    // no value. Equal ends are accepted and give range 0.
    if (end == ActVal::invalid || end < base)
        return false;
    r = ActValRange(base, static_cast<int>(std::int64_t{end} - base));
    return true;
}

} // namespace Lumadex

// This and the three functions after it forward an untyped pointer to the matching member of Unit,
// so p must point to a Unit.
void Unit_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<Lumadex::Unit const*>(p)->save(s);
}

void Unit_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::Unit*>(p)->load(s);
}

void Unit_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<Lumadex::Unit const*>(p)->save_text(s);
}

void Unit_load_text(qor::file_istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::Unit*>(p)->load_text(s);
}

using UnitSettingVector = Lumadex::UnitSettings;
using UnitControlDataVector = Lumadex::UnitControlDataVec;

XTTI_ENUM(UnitType, Lumadex::UnitType, 195, "UnitType", 0, 0, 0, L"continuous", L"discrete");
XTTI_CLASS(UnitSetting, Lumadex::UnitSetting, 7, "UnitSetting", Lumadex::UnitSetting::member_list);
XTTI_VECTOR(qor_vectorTUnitSettingT, UnitSettingVector, 28, "qor::vector<UnitSetting>", 7);
// Code 9, used for the settings member of Unit, is an alias of the vector registered as 28, whose
// elements are the class registered as 7.
xtti::typedef_reg UnitSettings_reg(9, 28);
XTTI_CLASS(UnitControlData, Lumadex::UnitControlData, 833, "UnitControlData", Lumadex::UnitControlData::member_list);
XTTI_VECTOR(qor_vectorTUnitControlDataT, UnitControlDataVector, 834, "qor::vector<UnitControlData>", 833);
// Code 835 stands for 834 in the same way, and is the code the member list gives for
// controlDataVec.
xtti::typedef_reg UnitControlDataVec_reg(835, 834);
XTTI_CLASS(Unit, Lumadex::Unit, 200, "Unit", Lumadex::Unit::member_list, user_save, user_load, user_save_text,
           user_load_text, lifecycle, class_compare, class_text);
