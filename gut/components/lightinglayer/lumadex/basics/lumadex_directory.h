#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/decimal.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"

#include <cstdint>
#include <iterator>
#include <list>

namespace Comm {
class Database;
class EditSession;
} // namespace Comm

namespace Lumadex {

// The number order of directories: whole part, then fraction, the invalid
// number last.
inline std::uint32_t NumberKey(decimal const& number)
{
    return static_cast<std::uint32_t>(number.whole) << 16 | number.fraction;
}

// A walk over a directory in number order, on a copy of its list: the
// directory may change while the walk goes on, and each entry is looked up
// as the thread's edit session sees its array. The iterator is positioned
// while its cursor is on an entry; an entry whose item cannot be loaded
// leaves it positioned there but holding no object.
template <class T>
class DirectoryIterator : public Comm::EditIterator<T> {
    using Base = Comm::EditIterator<T>;

public:
    // On the first entry of `start` when that is valid and listed.
    DirectoryIterator(Comm::ArrayRef const& array, std::list<ShowItemId> const& list,
                      unsigned int start = Comm::invalid_object_id, exception_action action = throw_off)
        : Base(array), m_list(list), m_cursor(m_list.end())
    {
        if (start == Comm::invalid_object_id)
            return;
        m_cursor = Find(start);
        if (Positioned())
            Load(action);
    }
    // The same position in a list of its own.
    DirectoryIterator(DirectoryIterator const& other)
        : Base(other), m_list(other.m_list),
          m_cursor(
              std::next(m_list.begin(), std::distance(other.m_list.cbegin(),
                                                      typename std::list<ShowItemId>::const_iterator(other.m_cursor))))
    {}
    DirectoryIterator& operator=(DirectoryIterator const&) = delete;
    ~DirectoryIterator() override = default;

    bool Positioned() const { return m_cursor != m_list.end(); }

    // To the following entry, the first when not positioned; false at the
    // end, where the iterator is no longer positioned, and for an entry that
    // cannot be loaded.
    bool next()
    {
        if (!this->m_array || m_list.empty())
            return Unposition();
        m_cursor = Positioned() ? std::next(m_cursor) : m_list.begin();
        if (!Positioned())
            return Unposition();
        return Load(throw_off);
    }
    // To the preceding entry, the last when not positioned; false, and not
    // positioned, from the first entry.
    bool back()
    {
        if (m_list.empty() || m_cursor == m_list.begin())
            return Unposition();
        m_cursor = Positioned() ? std::prev(m_cursor) : std::prev(m_list.end());
        return Load(throw_off);
    }
    // The cursor back on the entry of the current object.
    void syncIterator() { m_cursor = Find(this->m_id); }
    // Not positioned, holding no object.
    void Reset() { Unposition(); }
    // Back `steps` entries at once, stopping at the first; false for an
    // entry that cannot be loaded.
    bool StepBack(unsigned int steps)
    {
        if (!Positioned())
            return false;
        for (; steps && m_cursor != m_list.begin(); --steps)
            --m_cursor;
        return Load(throw_off);
    }

private:
    typename std::list<ShowItemId>::iterator Find(unsigned int id)
    {
        for (auto it = m_list.begin(); it != m_list.end(); ++it)
            if (ShowItemId::Widen(it->ObjectHalf()) == id)
                return it;
        return m_list.end();
    }
    bool Load(exception_action action)
    {
        unsigned int const id = m_cursor->GetObjectId();
        if (this->seek(id, action))
            return true;
        this->m_id = id;
        return false;
    }
    bool Unposition()
    {
        m_cursor = m_list.end();
        this->_clear();
        return false;
    }

    std::list<ShowItemId> m_list;
    typename std::list<ShowItemId>::iterator m_cursor;
};

// The index that files the items of one array under their numbers: the ids
// of the items in ascending order of the numbers the items carry. It lives
// inside the show item that holds it, whose caller stores it after a change.
class Directory {
public:
    static constexpr xtti::type_code TypeCode = 183;

    Directory(unsigned int contentArray, DirectoryId const& id, wchar_t const* name);

    unsigned int GetContentArray() const { return m_contentArray; }
    DirectoryId const& GetDirectoryId() const { return m_directoryId; }
    qor::gstring const& GetTextName() const { return m_textName; }
    // Empty without a database.
    Comm::ArrayRef GetPContentArray() const;
    void SetDatabaseContext(Comm::Database const& database);

    // Files the item under `position`, after the items of the same number,
    // and gives it that number in the session; an item listed already moves.
    // Throws qor::runtime "Invalid Position" for a whole part of 32768 or
    // more, and the session's exception for an item it cannot give.
    bool LinkObject(unsigned int id, decimal position, Comm::EditSession* session);
    // Removes the item's entry; its number stays.
    bool UnlinkObject(unsigned int id, exception_action action);
    // Rebuilds the directory that `holder` holds from the items of its
    // content array, logs what it left out, and commits the session.
    static void refresh(Comm::EditSession* session, DirectoryId const& holder);

    // The first entry carrying exactly that number; none when there is none.
    // Entries whose items cannot be loaded are passed over.
    ShowItemId Number2ShowItemId(decimal const& number) const;
    // The number of the item; the invalid number when it is not listed.
    decimal Id2Number(unsigned int const& id) const;
    // Rewrites `numbers` (the items' current numbers) with numbers under
    // which as many items can be filed from `start` on (the number after the
    // last entry for the invalid number): the same spacing when that fits
    // and `spread` is false, else spread over the room before the next
    // entry. Throws qor::runtime "Invalid computation in directory size."
    // when the room holds no step of 0.0001.
    void GenerateNumbers(decimal start, qor::vector<decimal>& numbers, bool spread) const;

    // The iterator on the first entry numbered at least `number`; whether
    // that entry carries exactly it.
    template <class T>
    bool FindAnyEntry(decimal const& number, DirectoryIterator<T>& it) const;
    // Not positioned; the pointer only names the type.
    template <class T>
    DirectoryIterator<T> begin(T const* = nullptr) const
    {
        return DirectoryIterator<T>(GetPContentArray(), m_list);
    }

    // The directories array's schema.
    static Comm::SchemaRef GetSchema();

    // The list; files publish the content array in context 2 meanwhile,
    // and a load binds the directory to the stream's database.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    std::list<ShowItemId> m_list;

    static xtti::member_map const member_list;

private:
    Comm::Database const* m_database = nullptr;
    unsigned int m_contentArray;
    qor::gstring m_textName;
    DirectoryId m_directoryId;
};

template <class T>
bool Directory::FindAnyEntry(decimal const& number, DirectoryIterator<T>& it) const
{
    std::uint32_t const wanted = NumberKey(number);
    auto const below = [wanted](DirectoryIterator<T> const& at) { return NumberKey(at->number) < wanted; };
    if (!it && !it.next())
        return false;
    if (below(it)) {
        while (below(it))
            if (!it.next()) {
                it.Reset();
                return false;
            }
    } else {
        // Back over the entries of the same or a higher number, so that the
        // iterator ends on the first of them.
        DirectoryIterator<T> earlier(it);
        earlier.syncIterator();
        unsigned int steps = 0;
        while (earlier.back() && !below(earlier))
            ++steps;
        if (steps) {
            it.syncIterator();
            it.StepBack(steps);
        }
    }
    return it && NumberKey(it->number) == wanted;
}

// Keeps the unit and its registrations linked.
void DirectoryLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Directory);
