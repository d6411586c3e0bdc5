/*
 * Converts ids between the numbers objects have in the running database and the archive ids kept
 * in stored data, and saves and loads the id types that hold them. Binary save and load go through
 * StoredId and LoadedId, which translate only for a tagged stream and otherwise pass the raw
 * number; the text forms translate regardless. Both ways end in Translate, which asks the mapper
 * of the id's array. A stream that translates must carry the database as its context 0, and each
 * load must read the fields in the order its save wrote them.
 */
#include "lightinglayer/lumadex/misc/lumadex_ids.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_id_mapping.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_text.h"

namespace Lumadex {

// The context is built on the first call, which also fetches its parent then, so neither depends
// on the order in which units initialize.
Os::Log::Context* IdLogContext()
{
    static Os::Log::Context context("Id", *LumadexLogContext(), Os::Log::AllButDebug);
    return &context;
}

namespace {

// One translation through the server's mapper of the array, which `find`
// gives; `from` and `to` name the two kinds of id in the log lines.
template <class Find, class Convert>
std::uint32_t Translate(void const* database, Comm::array_id array, std::uint32_t id, char const* from, char const* to,
                        Find find, Convert convert)
{
    // Tested first, so that none stays none whatever the database is.
    if (id == Comm::invalid_object_id) {
        OS_LOG(*IdLogContext(), Os::Log::Debug, "Invalid " << from << " ID");
        return Comm::invalid_object_id;
    }
    // A cast from void cannot adjust the address, so the pointer must have been stored as one to
    // Comm::Database itself.
    auto const* server = static_cast<Comm::Database const*>(database);
    // Without a server database the id passes through unchanged. A missing mapper, further down,
    // gives none instead.
    if (!IsServerDatabase(server)) {
        OS_LOG(*IdLogContext(), Os::Log::Error, "Invalid Comm database server");
        return id;
    }
    Comm::IdMapper* const mapper = find(server, array);
    if (!mapper)
        OS_LOG(*IdLogContext(), Os::Log::Error, "No ID mapper for array ID " << array);
    std::uint32_t const translated = mapper ? convert(*mapper, id) : Comm::invalid_object_id;
    OS_LOG(*IdLogContext(), Os::Log::Debug,
           "Mapped " << to << " ID " << translated << " to " << from << " ID " << id << " for array ID " << array);
    return translated;
}

Comm::archive_id ArchiveIdOf(Comm::IdMapper& mapper, Comm::ObjectId id)
{
    return mapper.ToArchiveId(id);
}

Comm::ObjectId ObjectIdOf(Comm::IdMapper& mapper, Comm::archive_id id)
{
    return mapper.ToObjectId(id);
}

// The array's mapper for the stream's database, looked up once for the
// stream: the stored ids of one file are many and of few arrays.
auto StreamMapper(qor::StreamContextStore const& s)
{
    // The lambda holds the stream by reference, so it must not outlive the stream. The memo is
    // keyed by database and array together, which keeps the mappers of two databases apart.
    return [&s](Comm::Database const* server, Comm::array_id array) {
        // A kept null looks the same as nothing kept, so an array without a mapper is looked up
        // again for each id. The cast gives both returns the one type that the lambda's return
        // type is deduced from.
        if (void* const kept = s.FindMemo(server, array))
            return static_cast<Comm::IdMapper*>(kept);
        Comm::IdMapper* const mapper = ServerIdMapper(server, array);
        s.KeepMemo(server, array, mapper);
        return mapper;
    };
}

// A valid id the server could not map: the write must fail, not store none.
Comm::archive_id FailUnmapped(qor::ostream& s, void const* database, Comm::ObjectId id, Comm::archive_id archived)
{
    // Writing none for an id that was none is ordinary and does not fail the stream. The none of
    // an unmapped id is still returned; the stream's state alone carries the error.
    if (archived == Comm::invalid_object_id && id != Comm::invalid_object_id &&
        IsServerDatabase(static_cast<Comm::Database const*>(database)))
        s.setofail(L"object ID cannot be mapped to an archive ID");
    return archived;
}

// The translations of a stream, binary or text, whose context 0 is the database.
Comm::archive_id StreamArchiveId(qor::ostream& s, Comm::array_id array, Comm::ObjectId id)
{
    // An id of no array is no reference, whatever its object half holds.
    if (array == Comm::invalid_object_id)
        return Comm::invalid_object_id;
    void const* const database = s.ReadContext(0);
    return FailUnmapped(s, database, id,
                        Translate(database, array, id, "object", "archive", StreamMapper(s), ArchiveIdOf));
}

// An id that cannot be mapped loads as none and leaves the stream good, where StreamArchiveId
// fails the stream on saving.
Comm::ObjectId StreamObjectId(qor::istream& s, Comm::array_id array, std::uint32_t stored, unsigned int bits)
{
    Comm::ObjectId const id =
        Translate(s.ReadContext(0), array, stored, "archive", "object", StreamMapper(s), ObjectIdOf);
    // The test of bits comes first because shifting a 32-bit value by 32 is undefined. With 12
    // bits, 4095 passes, since 4095 >> 12 is 0, and 4096 gives 1 and becomes none.
    if (bits < 32 && id != Comm::invalid_object_id && (id >> bits) != 0) {
        OS_LOG(*IdLogContext(), Os::Log::Error,
               "Object ID " << id << " of array ID " << array << " does not fit " << bits << " bits; stored as none");
        return Comm::invalid_object_id;
    }
    return id;
}

} // namespace

// For callers with a database but no stream: the mapper is looked up on each call, and an unmapped
// id shows only as none in the result.
Comm::archive_id _ToArchiveId(void const* database, Comm::array_id array, Comm::ObjectId id)
{
    return Translate(database, array, id, "object", "archive", ServerIdMapper, ArchiveIdOf);
}

Comm::ObjectId _ToObjectId(void const* database, Comm::array_id array, Comm::archive_id id)
{
    return Translate(database, array, id, "archive", "object", ServerIdMapper, ObjectIdOf);
}

Comm::archive_id StoredId(qor::ostream& s, Comm::array_id array, Comm::ObjectId id)
{
    return s.m_tagged ? StreamArchiveId(s, array, id) : id;
}

// The width is checked on the translated path only; an untagged stream's number is returned as it
// was read.
Comm::ObjectId LoadedId(qor::istream& s, Comm::array_id array, std::uint32_t stored, unsigned int bits)
{
    return s.m_tagged ? StreamObjectId(s, array, stored, bits) : stored;
}

void save(qor::ostream& s, ShowItemId const& id)
{
    // The two forms differ in layout: untagged is one number with both halves packed, tagged is
    // the array half followed by the whole archive id. The load below must branch on the same
    // flag.
    if (!s.m_tagged) {
        s << static_cast<unsigned int>(id.Value());
        return;
    }
    Comm::archive_id const archived = StoredId(s, id.GetArrayId(), id.GetObjectId());
    s << id.ArrayHalf() << archived;
    OS_LOG(*IdLogContext(), Os::Log::Debug,
           "ShowitemId Binary Save, " << id.ArrayHalf() << " " << id.ObjectHalf() << "->" << archived);
}

void load(qor::istream& s, ShowItemId& id)
{
    if (!s.m_tagged) {
        unsigned int value = 0xFFFFFFFF;
        s >> value;
        id = ShowItemId::FromValue(s.igood() ? value : 0xFFFFFFFF);
        return;
    }
    unsigned short array = 0xFFFF;
    unsigned int archived = 0xFFFFFFFF;
    s >> array >> archived;
    // Leaves before translating, so a half-read pair does not reach the mapper and the id is none
    // in both halves.
    if (!s.igood()) {
        id = ShowItemId();
        return;
    }
    // The object half holds 16 bits, of which 0xFFFF is none.
    Comm::ObjectId object = LoadedId(s, ShowItemId::Widen(array), archived, 16);
    // 65535 passes the 16-bit check, as 65535 >> 16 is 0, so it has to be turned into none here.
    if (object == 0xFFFF)
        object = Comm::invalid_object_id;
    id = ShowItemId(array, object);
    OS_LOG(*IdLogContext(), Os::Log::Debug,
           "ShowitemId Binary Load, " << array << " " << archived << "->" << id.ObjectHalf() << "\n");
}

TargetId::TargetId(TargetId const& other) : ObjectId(other), arrayId(other.arrayId) {}

TargetId& TargetId::operator=(TargetId const& other)
{
    id = other.id;
    arrayId = other.arrayId;
    return *this;
}

void TargetId::save(qor::ostream& s) const
{
    // The array is written in either form of stream; only the id after it varies.
    s << arrayId << StoredId(s, arrayId, id);
}

void TargetId::load(qor::istream& s)
{
    unsigned int stored = 0xFFFFFFFF;
    // The array is read first because translating the id needs it. It goes straight into the
    // member, so after a failed read only the id is reset to none.
    s >> arrayId >> stored;
    id = s.igood() ? LoadedId(s, arrayId, stored) : Comm::invalid_object_id;
}

TargetDirId::TargetDirId(TargetDirId const& other) : TargetId(other), dirId(other.dirId) {}

TargetDirId::TargetDirId(TargetId const& target, Comm::ObjectId directory) : TargetId(target), dirId(directory) {}

TargetDirId& TargetDirId::operator=(TargetDirId const& other)
{
    TargetId::operator=(other);
    dirId = other.dirId;
    return *this;
}

DirectoryId::DirectoryId(unsigned int array, unsigned int objectId) : ShowItemId(array, objectId) {}

namespace {

// The array of a packed FgtId and the id it names there.
struct FgtParts {
    Comm::array_id array;
    Comm::ObjectId id;
    // The width of the field the id came from: 26 for a fixture, 12 for a group or type, the same
    // widths that load passes to LoadedId.
    unsigned int bits;
};

// GroupOrTypeBit decides first, and TypeBit counts only when it is set. A fixture or group field
// with all its bits set means none.
FgtParts Split(std::uint32_t value)
{
    if (!(value & FgtId::GroupOrTypeBit)) {
        std::uint32_t const f = value & FgtId::FixtureField;
        return {FIXTURE_ID_SPACE, f == FgtId::FixtureField ? Comm::invalid_object_id : f, 26};
    }
    std::uint32_t const g = value & FgtId::GroupField;
    if (!(value & FgtId::TypeBit))
        return {GROUP_ID_SPACE, g == FgtId::GroupField ? Comm::invalid_object_id : g, 12};
    // The no-type value has either field form: 0x3FF from the packed none,
    // 0xFFF from the invalid TypeId.
    bool const none = (g & FgtId::NoType) == FgtId::NoType;
    // Comparing just the bits of NoType catches both forms: 0xFFF & 0x3FF is 0x3FF. Type 1022,
    // which is 0x3FE, lacks the lowest bit and stays a real id.
    return {TYPE_ID_SPACE, none ? Comm::invalid_object_id : g, 12};
}

} // namespace

void FgtId::save(qor::ostream& s) const
{
    if (!s.m_tagged) {
        s << id;
        return;
    }
    // The packed value has no room for a 32-bit archive id, so the tagged form writes the array
    // and the id apart.
    FgtParts const parts = Split(id);
    s << parts.array << StoredId(s, parts.array, parts.id);
}

void FgtId::load(qor::istream& s)
{
    if (!s.m_tagged) {
        s >> id;
        return;
    }
    unsigned int array = 0;
    unsigned int stored = 0xFFFFFFFF;
    s >> array >> stored;
    // A failed read keeps the former id, where the loads of ShowItemId and TargetId set none.
    if (!s.igood())
        return;
    // The array comes from the stream and picks both the width and the constructor. The last
    // branch below takes whatever is left for a type, so it relies on this test.
    if (array != FIXTURE_ID_SPACE && array != GROUP_ID_SPACE && array != TYPE_ID_SPACE) {
        s.setifail(L"FgtId of an array that holds no fixtures, groups or types");
        return;
    }
    Comm::ObjectId const object = LoadedId(s, array, stored, array == FIXTURE_ID_SPACE ? 26 : 12);
    if (array == FIXTURE_ID_SPACE)
        *this = FgtId(FixId(object));
    else if (array == GROUP_ID_SPACE)
        *this = FgtId(GroupId(object));
    else
        *this = FgtId(TypeId(object));
}

namespace {

// SaveNumber and LoadNumber must use the same registration, or a number would not read back in the
// form it was written.
xtti::type_reg const& UnsignedReg()
{
    return xtti::TypeReg(22);
}

void SaveNumber(qor::file_ostream& s, unsigned int value)
{
    UnsignedReg().save_text(s, &value, UnsignedReg());
}

// The result does not tell a failed read from a stored 0xFFFFFFFF, so callers test the stream
// afterwards.
unsigned int LoadNumber(qor::file_istream& s)
{
    unsigned int value = 0xFFFFFFFF;
    UnsignedReg().load_text(s, &value, UnsignedReg());
    return value;
}

} // namespace

// No test of the tagged flag here: ids in text are archive ids in each case.
Comm::archive_id TextArchiveId(qor::file_ostream& s, Comm::array_id array, Comm::ObjectId id)
{
    return StreamArchiveId(s, array, id);
}

Comm::ObjectId TextObjectId(qor::file_istream& s, Comm::array_id array, Comm::archive_id stored, unsigned int bits)
{
    return StreamObjectId(s, array, stored, bits);
}

void save_text(qor::file_ostream& s, ShowItemId const& id)
{
    SaveNumber(s, id.GetArrayId());
    SaveNumber(s, TextArchiveId(s, id.GetArrayId(), id.GetObjectId()));
}

void load_text(qor::file_istream& s, ShowItemId& id)
{
    // Two statements fix the order of the reads; as arguments of a single call they could run in
    // either order.
    unsigned int const array = LoadNumber(s);
    unsigned int const archived = LoadNumber(s);
    if (!s.igood()) {
        id = ShowItemId();
        return;
    }
    Comm::ObjectId object = TextObjectId(s, array, archived, 16);
    if (object == 0xFFFF)
        object = Comm::invalid_object_id;
    id = ShowItemId(array, object);
}

void HostIP::save_text(qor::file_ostream& s) const
{
    qor::gtext text(15, 0);
    text.add_hostip(ip);
    xtti::save_value_element(s, xtti::TypeReg(165), text.c_str());
}

void HostIP::load_text(qor::file_istream& s)
{
    qor::gtext text(xtti::load_value_element(s, xtti::TypeReg(165)).c_str());
    // The address keeps its former value when the element could not be read.
    if (s.igood())
        text.extract_hostip(ip);
}

// The array is not written, so load_text must be given the same one, or the number is looked up in
// the wrong mapper.
void save_text(qor::file_ostream& s, Comm::array_id array, ObjectId const& id)
{
    SaveNumber(s, TextArchiveId(s, array, id.id));
}

void load_text(qor::file_istream& s, Comm::array_id array, ObjectId& id)
{
    unsigned int const stored = LoadNumber(s);
    // A width of 32 bits switches the range check off; a failed read gives none without asking a
    // mapper.
    id.id = s.igood() ? TextObjectId(s, array, stored, 32) : Comm::invalid_object_id;
}

} // namespace Lumadex
