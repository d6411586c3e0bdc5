#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/library/lumadex_preview_package_array.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/show/lumadex_file_content.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_array.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry_array.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_ref.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A show and a fixture library, each served from a directory of its own
// under that name, with the media store's arrays (45 to 47), the arrays a
// copy of media looks at (12 the types, 33 the library objects) and the
// functions (11), whose ids a stored package's preview keys map, for copies
// from the library into the show. What the test stores is committed at once
// and must reach the disk by the end: a server that closes with records it
// could not write fails the test. The show is the current show and a
// session on it is selected while the object lives.
class MediaServers {
public:
    MediaServers()
    {
        EXPECT_TRUE(m_show.Open());
        EXPECT_TRUE(m_library.Open());
        Lumadex::Database::Set(qor::counted_ref<Comm::Database>(&m_show.Server()));
        m_session.Select();
    }
    ~MediaServers()
    {
        m_session.Deselect();
        Lumadex::Database::Clean();
        // Closed here, not left to the servers' own ends: a stored write that
        // the commit thread cannot make then fails the test that stored it,
        // not only as the thread's Error lines, which land in whatever check
        // runs at the time.
        EXPECT_TRUE(m_show.Server().Close(Task::NullProgress)) << "the show kept commits it could not write";
        EXPECT_TRUE(m_library.Server().Close(Task::NullProgress)) << "the library kept commits it could not write";
    }
    MediaServers(MediaServers const&) = delete;
    MediaServers& operator=(MediaServers const&) = delete;

    Comm::Database& Show() const { return m_show.Server(); }
    Comm::Database& Library() const { return m_library.Server(); }
    Comm::EditSession& Session() { return m_session; }

    // The object committed to the database's array under the id, or under
    // the id the array gives; that id.
    static unsigned int Store(Comm::Database& database, unsigned int array, Comm::Object* object,
                              unsigned int id = Comm::invalid_object_id)
    {
        Comm::object_reference at;
        at.id = id;
        EXPECT_TRUE(database.GetArray(array)->AddObject(at, Comm::ObjectRef<Comm::Object>(object), throw_off));
        return at.id;
    }
    // The objects committed to the database's array under their ids, in one
    // session.
    static void StoreAll(Comm::Database& database, unsigned int array,
                         std::map<unsigned int, Comm::Object*> const& objects)
    {
        Comm::EditSession session(database);
        for (auto const& [id, object] : objects) {
            Comm::object_reference at;
            at.id = id;
            EXPECT_TRUE(session.AddObject(array, at, Comm::ObjectRef<Comm::Object>(object), throw_off));
        }
        EXPECT_TRUE(session.Commit(throw_off, Task::NullProgress));
    }
    unsigned int InLibrary(unsigned int array, Comm::Object* object, unsigned int id = Comm::invalid_object_id)
    {
        return Store(Library(), array, object, id);
    }
    unsigned int InShow(unsigned int array, Comm::Object* object, unsigned int id = Comm::invalid_object_id)
    {
        return Store(Show(), array, object, id);
    }

    // The show's object as the session sees it.
    template <class T>
    Comm::ConstObjectRef<T> Seen(unsigned int array, unsigned int id) const
    {
        return Comm::ConstObjectRef<T>(Show().GetArray(array)->get_edit(id, throw_off).GetObject());
    }
    // How many objects of the array the session adds or changes.
    std::size_t Edits(unsigned int array) const
    {
        Comm::ObjectMap const* edits = m_session.GetObjectMap(array);
        return edits ? edits->size() : 0;
    }

    // A content of those bytes, hash and tags.
    static Lumadex::FileContent* Content(std::string const& hash, std::string const& data,
                                         std::vector<std::wstring> const& tags = {})
    {
        auto* content = new Lumadex::FileContent;
        content->m_type = L"image/png";
        content->m_hash.assign(hash.begin(), hash.end());
        content->m_data.assign(data.begin(), data.end());
        for (std::wstring const& tag : tags)
            content->m_tags.push_back(tag.c_str());
        return content;
    }
    // An entry of that name with the content (the invalid id for none) and
    // the children.
    static Lumadex::FileEntry* Entry(wchar_t const* name, unsigned int content = Comm::invalid_object_id,
                                     std::initializer_list<unsigned int> children = {})
    {
        auto* entry = new Lumadex::FileEntry;
        entry->m_name = name;
        entry->m_contentId = content;
        for (unsigned int child : children)
            entry->m_childIds.insert(child);
        return entry;
    }

private:
    ShowServer m_show{{Lumadex::FileContentArray::GetSchema(), Lumadex::FileEntryArray::GetSchema(),
                       Lumadex::PreviewPackageArray::GetSchema(), Lumadex::MakeShowSchema(11),
                       Lumadex::MakeShowSchema(12), Lumadex::MakeShowSchema(33)},
                      L"show"};
    ShowServer m_library{{Lumadex::FileContentArray::GetSchema(), Lumadex::FileEntryArray::GetSchema(),
                          Lumadex::PreviewPackageArray::GetSchema(), Lumadex::MakeShowSchema(11),
                          Lumadex::MakeShowSchema(12), Lumadex::MakeShowSchema(33)},
                         L"library"};
    Comm::EditSession m_session{m_show.Server()};
};

// The type and data codes of the members of a class as its tagged form
// holds them, in order.
inline std::vector<std::pair<unsigned int, unsigned int>> MemberHeads(std::vector<std::uint8_t> const& bytes)
{
    std::vector<std::pair<unsigned int, unsigned int>> heads;
    for (std::size_t at = 0; at + 10 <= bytes.size() && bytes[at] == 0xD7 && bytes[at + 1] == 0x31;) {
        heads.emplace_back(bytes[at + 2] << 8 | bytes[at + 3], bytes[at + 4] << 8 | bytes[at + 5]);
        at += 6 + (std::size_t(bytes[at + 6]) << 24 | bytes[at + 7] << 16 | bytes[at + 8] << 8 | bytes[at + 9]);
    }
    return heads;
}

// The failures a log holds, not the servers' start.
inline std::vector<std::string> ErrorTexts(RecordingLogWriter const& log)
{
    std::vector<std::string> texts;
    for (LogRecord const& record : log.Records())
        if (record.severity >= Os::Log::Error)
            texts.push_back(record.text);
    return texts;
}

} // namespace testsupport
