/*
 * Keeps the items of one content array in a list ordered by number, inside a holder object.
 * LinkObject and UnlinkObject change single entries in memory, while refresh rebuilds the whole
 * list from the items in the database and commits it. The entries hold ids and the numbers live in
 * the items, so the lookups and GenerateNumbers load items as they walk the list. Only the list is
 * archived; the database is taken from the stream at each load.
 */
#include "lightinglayer/lumadex/basics/lumadex_directory.h"

#include "lightinglayer/lumadex/basics/lumadex_array_context.h"
#include "lightinglayer/lumadex/basics/lumadex_directory_gateway.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "task/progress/NullProgress.h"

#include <QString>

#include <map>
#include <vector>

namespace Lumadex {

namespace {

Os::Log::Context const& DirectoryContext()
{
    // Built on the first call and not during static initialisation, because it needs the context
    // that LumadexLogContext() returns. The two contexts below work the same way.
    static Os::Log::Context const context("Directory", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& LinkContext()
{
    static Os::Log::Context const context("Link", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& UnlinkContext()
{
    static Os::Log::Context const context("Unlink", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

xtti::type_reg const& DirectoryReg()
{
    return xtti::TypeReg(Directory::TypeCode);
}

// A number in units of 0.0001.
std::uint32_t Units(decimal const& number)
{
    // 12.5 has the whole part 12 and the fraction 5000, which gives 125000. Even a whole part of
    // 65535 fits into 32 bits. FromUnits splits the number up again.
    return std::uint32_t(number.whole) * 10000 + number.fraction;
}

decimal FromUnits(std::uint32_t units)
{
    return decimal(static_cast<std::uint16_t>(units / 10000), static_cast<std::uint16_t>(units % 10000));
}

// The item of an entry as the session sees it; the session's exception
// when it has none, and none for an object that is no directory item.
Comm::ObjectRef<DirectoryItem> Item(Comm::EditSession& session, unsigned int array, unsigned int id)
{
    return As<DirectoryItem>(session.GetObject(array, id, throw_on));
}

// The ceiling of the numbers a directory files, 32768.0000, in units.
constexpr std::uint32_t number_ceiling = 32768u * 10000;

} // namespace

Directory::Directory(unsigned int contentArray, DirectoryId const& id, wchar_t const* name)
    : m_contentArray(contentArray), m_textName(name ? name : L""), m_directoryId(id)
{}

Comm::ArrayRef Directory::GetPContentArray() const
{
    // Empty until SetDatabaseContext has run, so callers must be ready for a null reference.
    return m_database ? m_database->GetArray(m_contentArray) : Comm::ArrayRef();
}

void Directory::SetDatabaseContext(Comm::Database const& database)
{
    // Only the address is kept, so the database must outlive its use by this directory.
    m_database = &database;
    OS_LOG(DirectoryContext(), Os::Log::Debug,
           "Database of " << m_textName.c_str() << " directory set to " << database.GetName().c_str());
}

// Files an item under a number and writes that number into the item. The checks come before the
// first change to the list, so a refused id or position leaves it as it was. Only the item is
// passed to the session here; the holder of the list is not, and nothing is committed.
bool Directory::LinkObject(unsigned int id, decimal position, Comm::EditSession* session)
{
    if (id == Comm::invalid_object_id) {
        OS_LOG(LinkContext(), Os::Log::Error, "Cannot link Comm::invalid_object_id");
        return false;
    }
    Comm::ObjectRef<DirectoryItem> item = Item(*session, m_contentArray, id);
    if (!item) {
        OS_LOG(LinkContext(), Os::Log::Error,
               "Object ID " << id << " of array ID " << m_contentArray << " is not a directory item");
        return false;
    }
    qor::text_base<char> positionText(15, 0);
    positionText << position;
    OS_LOG(LinkContext(), Os::Log::Debug, "Linking object ID " << id << " at position " << positionText.c_str());
    // Numbers end below 32768, the same limit that number_ceiling sets for generated ones.
    if (position.whole >= 32768)
        throw qor::runtime(L"Invalid Position");
    // After every entry of the same number; the item's own entry, when it is
    // listed already, is moved rather than filed twice.
    std::uint32_t const key = NumberKey(position);
    // The end stands for "no larger number found", so the item is then appended. With 1, 2, 2, 3
    // listed, a new 2 goes in front of the 3. The item's own entry is passed over, as its old
    // number must not decide the new place.
    auto at = m_list.end();
    for (auto entry = m_list.begin(); entry != m_list.end(); ++entry) {
        if (entry->GetObjectId() == id)
            continue;
        Comm::ObjectRef<DirectoryItem> const listed = Item(*session, m_contentArray, entry->GetObjectId());
        if (at == m_list.end() && listed && NumberKey(listed->number) > key)
            at = entry;
    }
    // Insert first, then drop every other entry with this id; the iterator filed tells the new
    // entry from the old one. This relies on std::list, where inserting and erasing leave
    // iterators to other elements valid.
    auto const filed = m_list.insert(at, ShowItemId(m_contentArray, id));
    for (auto entry = m_list.begin(); entry != m_list.end();)
        entry = entry != filed && entry->GetObjectId() == id ? m_list.erase(entry) : std::next(entry);
    item->number = position;
    session->UpdateObject(m_contentArray, id, Comm::ObjectRef<Comm::Object>(item.get()), throw_off);
    return true;
}

// Removes the entry from the list in memory and leaves the item itself alone, including its
// number. The second parameter has no effect: an unknown id is logged and reported as false.
bool Directory::UnlinkObject(unsigned int id, exception_action)
{
    OS_LOG(UnlinkContext(), Os::Log::Debug, "Unlinking object ID " << id);
    for (auto entry = m_list.begin(); entry != m_list.end(); ++entry)
        if (ShowItemId::Widen(entry->ObjectHalf()) == id) {
            // The loop must end here, as erasing makes the iterator invalid.
            m_list.erase(entry);
            return true;
        }
    OS_LOG(UnlinkContext(), Os::Log::Error, "Did not find object " << id);
    return false;
}

void Directory::refresh(Comm::EditSession* session, DirectoryId const& holderId)
{
    Comm::ObjectRef<ShowItem> holder =
        As<ShowItem>(session->GetObject(holderId.GetArrayId(), holderId.GetObjectId(), throw_off));
    // An object that holds no directory is passed over silently.
    Directory* const directory = DirectoryGateway::GetDirectory(holder);
    if (!directory)
        return;
    std::vector<unsigned int> attic, orphan, badNumber, duplicate;
    std::map<std::uint32_t, unsigned int> filed;
    // The items as the session's database holds them.
    Comm::EditIterator<DirectoryItem> it(session->GetDatabase().GetArray(directory->m_contentArray));
    // Sorts the items into those to file and those left out: items in the attic, with an invalid
    // number, or belonging to another directory. Left-out items are only counted for the summary,
    // not changed or deleted.
    while (it.next(Comm::ObjectIsType<DirectoryItem>(), throw_off)) {
        DirectoryItem const& item = *it;
        if (item.IsInAttic()) {
            attic.push_back(it.GetId());
            continue;
        }
        bool candidate = true;
        if (DirectoryItem::numberInvalid(item.number)) {
            badNumber.push_back(it.GetId());
            candidate = false;
        } else if (item.GetDirectoryId().ObjectHalf() != holderId.ObjectHalf()) {
            orphan.push_back(it.GetId());
            candidate = false;
        }
        // This test also runs for items already counted as orphan or bad number, so one item can
        // appear in two of the counts. If ids 4 and 9 both have number 2, the 9 is counted as
        // duplicate and then replaces the 4.
        std::uint32_t const key = NumberKey(item.number);
        if (filed.count(key))
            duplicate.push_back(it.GetId());
        // Of several items of one number, the last met (the highest id) stays.
        if (candidate)
            filed[key] = it.GetId();
    }
    // The map is sorted by number key, so the list comes out in filing order without a separate
    // sort.
    std::list<ShowItemId> list;
    for (auto const& [key, id] : filed)
        list.push_back(ShowItemId(directory->m_contentArray, id));
    QString const name = DirectoryGateway::GetTextName(Comm::ConstObjectRef<ShowItem>(holder));
    OS_LOG(DirectoryContext(), Os::Log::Information,
           "load summary: (" << name.toStdWString().c_str() << ") size=" << unsigned(list.size())
                             << " attic=" << unsigned(attic.size()) << " orphan=" << unsigned(orphan.size())
                             << " badnum=" << unsigned(badNumber.size()) << " dup=" << unsigned(duplicate.size()));
    // The new list goes in before the holder is passed to the session, so that the update carries
    // it.
    directory->m_list.swap(list);
    session->UpdateObject(holderId.GetArrayId(), holderId.GetObjectId(), Comm::ObjectRef<Comm::Object>(holder.get()),
                          throw_off);
    // The list stays in memory; the next load builds it again.
    if (!session->Commit(throw_off, Task::NullProgress))
        OS_LOG(DirectoryContext(), Os::Log::Error,
               "The rebuilt list of " << name.toStdString().c_str() << " could not be committed");
}

ShowItemId Directory::Number2ShowItemId(decimal const& number) const
{
    std::uint32_t const wanted = NumberKey(number);
    DirectoryIterator<DirectoryItem> it = begin<DirectoryItem>();
    // next() tells whether the item loaded and Positioned() whether an entry was reached at all.
    // Testing both lets the search step over an entry whose item does not load, where testing
    // next() alone would end it there. Without a match the result is a default ShowItemId.
    for (bool loaded = it.next(); it.Positioned(); loaded = it.next())
        if (loaded && NumberKey(it->number) == wanted)
            return ShowItemId(m_contentArray, it.GetId());
    return ShowItemId();
}

decimal Directory::Id2Number(unsigned int const& id) const
{
    // Walks the list as Number2ShowItemId does; an id that is not listed gives decimal::invalid.
    DirectoryIterator<DirectoryItem> it = begin<DirectoryItem>();
    for (bool loaded = it.next(); it.Positioned(); loaded = it.next())
        if (loaded && it.GetId() == id)
            return it->number;
    return decimal::invalid;
}

// Replaces the given numbers with free ones from start on. Without spread it first tries to keep
// their spacing; if that fails, or with spread, it divides the gap around start evenly and uses
// only the count of the numbers. It changes neither the list nor the items, so the results are not
// reserved.
void Directory::GenerateNumbers(decimal start, qor::vector<decimal>& numbers, bool spread) const
{
    unsigned int const n = numbers.size();
    if (n == 0)
        return;
    // An invalid start means "after the last entry": after 12.5 comes 13. An empty list gives 1,
    // and so does a last entry whose next whole number would pass 32767.
    if (NumberKey(start) == NumberKey(decimal::invalid)) {
        DirectoryIterator<DirectoryItem> last = begin<DirectoryItem>();
        start = decimal(1, 0);
        if (last.back() && last->number.whole + 1u <= 32767)
            start = decimal(static_cast<std::uint16_t>(last->number.whole + 1), 0);
    }
    decimal const first = numbers[0];
    // The smaller number is taken from the larger, so the offset is never negative, and up keeps
    // the direction. Numbers 1, 2, 4 with start 10 have the offset 9 and become 10, 11, 13.
    bool const up = NumberKey(first) <= NumberKey(start);
    decimal offset = up ? start : first;
    offset -= up ? first : start;

    if (!spread) {
        // The same spacing from the start, while every number is one the
        // directory files and none is taken.
        std::vector<decimal> shifted;
        shifted.reserve(n);
        DirectoryIterator<DirectoryItem> at = begin<DirectoryItem>();
        for (unsigned int i = 0; i < n; ++i) {
            decimal candidate = numbers[i];
            if (up)
                candidate += offset;
            else
                candidate -= offset;
            if (DirectoryItem::numberInvalid(candidate) || FindAnyEntry(candidate, at))
                break;
            shifted.push_back(candidate);
        }
        // Fewer than n means that a candidate was invalid or taken; the spacing is then given up
        // and the numbers are spread below.
        if (shifted.size() == n) {
            for (unsigned int i = 0; i < n; ++i)
                numbers[i] = shifted[i];
            return;
        }
    }

    DirectoryIterator<DirectoryItem> at = begin<DirectoryItem>();
    FindAnyEntry(start, at);
    bool const hasNext = static_cast<bool>(at);
    std::uint32_t const next = hasNext ? Units(at->number) : 0;
    // Stays 0 when there is no entry before, so the gap then reaches down to 0.
    std::uint32_t prev = 0;
    if (at.back() && NumberKey(at->number) != NumberKey(decimal::invalid))
        prev = Units(at->number);
    std::uint32_t const startUnits = Units(start);
    std::uint32_t step0 = 0;
    bool below = false;
    if (!hasNext || startUnits < next) {
        // Up to the next entry, or to the highest number a directory files.
        std::uint32_t const ceiling = hasNext ? next : number_ceiling;
        // The first number is start itself, so n steps fit below the ceiling. Start 5, next entry
        // 6 and four numbers give 10000 / 4 = 2500 units.
        step0 = ceiling > startUnits ? (ceiling - startUnits) / n : 0;
    } else {
        // The start is taken: the numbers go between it and the entry before.
        below = true;
        // Neither end of the gap is free, so it is cut into n + 1 parts. Three numbers between 4
        // and a taken 5 give 10000 / 4 = 2500 units.
        step0 = next > prev ? (next - prev) / (n + 1) : 0;
    }
    // The gap has fewer units than numbers to place. This throws before anything is written to
    // numbers.
    if (step0 == 0)
        throw qor::runtime(L"Invalid computation in directory size.");
    std::uint32_t step = 1;
    // Picks the largest round step that fits, at most 1.0000; the values must rise, as the last
    // that fits wins. A step0 of 2500 becomes 2000, or 0.2.
    for (std::uint32_t s : {1u, 2u, 5u, 10u, 20u, 50u, 100u, 200u, 500u, 1000u, 2000u, 5000u, 10000u})
        if (s <= step0)
            step = s;
    // Counted back from the taken number, so the last result lies one step below it. The examples
    // above give 5, 5.2, 5.4, 5.6 and 4.4, 4.6, 4.8.
    std::uint32_t const from = below ? next - n * step : startUnits;
    for (unsigned int i = 0; i < n; ++i) {
        numbers[i] = FromUnits(from + i * step);
        Trap(numbers[i].whole == 0xFFFF);
    }
}

Comm::SchemaRef Directory::GetSchema()
{
    static Comm::SchemaRef schema;
    static Os::CriticalSection lock;
    // Held on every call: the pointer is set before SetNoIdMapper runs, so an unlocked reader
    // could get a schema that is only half set up.
    Os::Key const hold(lock);
    if (!schema) {
        schema = new Comm::Schema(1, L"directories");
        schema->SetNoIdMapper();
    }
    return schema;
}

void Directory::save(qor::ostream& s) const
{
    if (!s.m_tagged) {
        xtti::save_class(s, this, DirectoryReg());
        return;
    }
    // Must be a named local: the array number stays published until the object goes out of scope,
    // which has to be after the list is written.
    ArrayContext const published(s, m_contentArray);
    xtti::save_class(s, this, DirectoryReg());
}

namespace {

// The stream's database, or the current show's.
Comm::Database const& StreamDatabase(qor::StreamContextStore const& s)
{
    // Without a database in context 0 a current show must exist, as the result of Get() is
    // dereferenced.
    if (void const* database = s.ReadContext(0))
        return *static_cast<Comm::Database const*>(database);
    return *Database::Get();
}

} // namespace

void Directory::load(qor::istream& s)
{
    // The database is not among the stored members, so each load sets it anew. The content array
    // is not stored either and must be right from construction.
    SetDatabaseContext(StreamDatabase(s));
    ArrayContext const published(s, m_contentArray);
    xtti::load_class(s, this, DirectoryReg());
}

void Directory::save_text(qor::file_ostream& s) const
{
    ArrayContext const published(s, m_contentArray);
    xtti::save_class_text(s, this, DirectoryReg());
}

void Directory::load_text(qor::file_istream& s)
{
    SetDatabaseContext(StreamDatabase(s));
    ArrayContext const published(s, m_contentArray);
    xtti::load_class_text(s, this, DirectoryReg());
}

// Empty on purpose: a reference to it links this unit, and with it the registrations at its end.
void DirectoryLinkControl() {}

} // namespace Lumadex

// This and the next three functions serve the user_save, user_load, user_save_text and
// user_load_text options of the registration below. The pointer must be that of the Directory
// itself, since a cast from void adjusts nothing.
void Directory_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<Lumadex::Directory const*>(p)->save(s);
}
void Directory_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::Directory*>(p)->load(s);
}
void Directory_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<Lumadex::Directory const*>(p)->save_text(s);
}
void Directory_load_text(qor::file_istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::Directory*>(p)->load_text(s);
}

// A member added to the class is not archived unless it is listed here. DirectoryReg finds the
// registration through Directory::TypeCode, which must therefore equal the 183 below.
xtti::member_map const Lumadex::Directory::member_list =
    XTTI_MEMBERS(Lumadex::Directory, XTTI_MEMBER(m_list, 1569, 99));
// It lives only inside its holder: no lifecycle of its own.
XTTI_CLASS(Directory, Lumadex::Directory, 183, "Directory", Lumadex::Directory::member_list, user_save, user_load,
           user_save_text, user_load_text);
