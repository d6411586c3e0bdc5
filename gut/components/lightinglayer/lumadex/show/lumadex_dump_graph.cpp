/*
 * Turns the show's objects into one DOT graph file. DumpGraph opens the file and a session, then
 * drives a GraphWriter over a fixed table of directory and item arrays. For each pair the writer
 * puts out the clusters first and then the items no cluster took, noting what it has written so
 * that an object appears where it was first met. Edges note their targets as they are written, and
 * a last pass gives a node to those targets that still lack one, so that pass has to come after
 * the whole table.
 */
#include "lightinglayer/lumadex/show/lumadex_dump_graph.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_directory_gateway.h"
#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_maintenance_report.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/text.h"

#include <QFile>
#include <QStringConverter>
#include <QTextStream>

#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace Lumadex {

namespace {

// An object by array and id, both whole: an id of 65536 or more must
// neither share a node with a lower one nor turn into the end marker.
using Key = std::uint64_t;
using Keys = std::set<Key>;
using Clusters = std::map<Key, std::vector<Key>>;

constexpr unsigned int no_array = 0xFFFFFFFF;
// Same value as no_array but a different use: this one stands in the id half of a key, so each
// array gets an end node of its own.
constexpr unsigned int end_marker = 0xFFFFFFFF;
// Bounds the walk of one directory. Items past the bound are left to the flat pass over the array,
// which writes them outside the cluster.
constexpr std::size_t max_cluster_items = 100000;

// The array takes the upper 32 bits and the id the lower: array 3, id 7 gives 0x0000000300000007.
// Keys therefore sort by array first, then by id.
constexpr Key KeyOf(unsigned int array, unsigned int id)
{
    return static_cast<Key>(array) << 32 | id;
}
constexpr unsigned int ArrayOf(Key key)
{
    return static_cast<unsigned int>(key >> 32);
}
constexpr unsigned int IdOf(Key key)
{
    return static_cast<unsigned int>(key);
}

// Indexed by array number, so the order is fixed: 3 is "Cue", 41 "MacroStep", 42 "Macro". The last
// entry is 48, and ArrayName gives "Unknown" from 49 on.
char const* const array_names[] = {"Public",        "Directory",    "List",         "Cue",
                                   "Palette",       "Scene",        "Group",        "View",
                                   "Page",          "User",         "Zone",         "Function",
                                   "Type",          "Fixture",      "Unit",         "Param",
                                   "Curve",         "ConvCurve",    "ConvTable",    "XFade Path",
                                   "XFade Table",   "Effect Curve", "Effect Table", "CueBody",
                                   "PaletteBody",   "SceneBody",    "GroupBody",    "ViewBody",
                                   "SecurityGroup", "LogicalNode",  "PhysicalNode", "MasterDescriptor",
                                   "Security",      "Library",      "CueState",     "Prefs",
                                   "TypeBody",      "Feedback",     "Effect",       "PrefsBody",
                                   "MetaType",      "MacroStep",    "Macro",        "Kind",
                                   "Link",          "FileContent",  "FileEntry",    "PreviewPackage",
                                   "Report"};

// "Itensity" is the name every dump has carried.
char const* const static_names[] = {"Cuelist",   "Macro",       "Itensity", "Position", "Colour", "Beam",
                                    "Effect",    "Scene",       "Group",    "View",     "Page",   "ConvCurve",
                                    "XFadePath", "EffectCurve", "Zone",     "Kind",     "Link",   "Report"};

constexpr unsigned int public_directory_array = 1;

// The directory arrays and their items, in the order they are dumped; a
// directory array of none dumps the item array alone.
struct DirectoryPair {
    unsigned int directories;
    unsigned int items;
};
// Order decides which cluster an object lands in, since the first writing wins. Array 1 comes last
// without directories, to pick up its objects that no earlier pair has written.
DirectoryPair const dumped_pairs[] = {{2, 3}, {1, 2},   {1, 5},  {1, 4}, {1, 6},
                                      {1, 8}, {42, 41}, {1, 42}, {1, 7}, {no_array, 1}};

// A name inside a quoted label: quotes go, backslashes are doubled and line
// ends become blanks, so that every name parses.
QString LabelText(qor::gstring const& name)
{
    QString text;
    // For example, the name Wash "A"\1 comes out as Wash A\\1.
    for (QChar const c : MaintenanceName(name)) {
        if (c == u'"')
            continue;
        if (c == u'\\')
            text += QStringLiteral("\\\\");
        else if (c == u'\n' || c == u'\r')
            text += u' ';
        else
            text += c;
    }
    return text;
}

class GraphWriter {
public:
    // Keeps references, so the database, session and stream must outlive the writer.
    GraphWriter(Comm::Database& database, Comm::EditSession& session, QTextStream& out)
        : m_database(database), m_session(session), m_out(out)
    {}

    void DumpDirectoryArray(unsigned int directories, unsigned int items)
    {
        // A show without the array has nothing of it to dump.
        if (!m_database.GetArray(items))
            return;
        // Without a directory array there are no clusters, but the items are still dumped by the
        // flat pass below.
        if (directories != no_array && m_database.GetArray(directories))
            for (auto const& [directory, listed] : GetDirectoryClusters(directories, items)) {
                // Graphviz draws a subgraph as a box when its name begins with "cluster", so the
                // prefix matters.
                m_out << "subgraph cluster_obj_" << ArrayOf(directory) << "_" << IdOf(directory) << " {\n"
                      << "style=filled;\n"
                      << "color=lightgrey;\n";
                for (Key const item : listed)
                    DumpObjectNode(ArrayOf(item), IdOf(item));
                m_out << "}\n";
                // Edges wait until the brace is closed: an edge written inside a subgraph makes
                // both its ends members, which would pull the end node into the box.
                for (Key const item : listed)
                    DumpObjectEdges(ArrayOf(item), IdOf(item));
                // Marked only after both loops, because DumpObjectNode and DumpObjectEdges skip
                // whatever is already marked. Marking between them would lose the edges.
                m_written.insert(listed.begin(), listed.end());
            }
        Comm::ObjectMap objects;
        m_session.GetCache(items, objects, throw_off);
        // Items already written in a cluster pass through here too; the two calls return at once
        // for them.
        for (auto const& entry : objects) {
            if (!entry.second.bool_isvalid())
                continue;
            DumpObjectNode(items, entry.first);
            DumpObjectEdges(items, entry.first);
            m_written.insert(KeyOf(items, entry.first));
        }
    }

    void DumpUnprocessed()
    {
        // Writes nodes without edges, so the set does not grow while it is walked. End markers
        // were recorded as targets as well and get their node here.
        for (Key const key : m_referenced)
            if (!m_written.count(key))
                DumpObjectNode(ArrayOf(key), IdOf(key));
    }

private:
    Clusters GetDirectoryClusters(unsigned int directories, unsigned int items)
    {
        Clusters clusters;
        Comm::ObjectMap holders;
        m_session.GetCache(directories, holders, throw_off);
        for (auto const& [id, object] : holders) {
            Directory const* directory = DirectoryGateway::GetDirectory(Comm::ConstObjectRef<ShowItem>(object));
            // One directory array can hold directories of several item arrays. The pair {1, 4}
            // takes from array 1 those whose content array is 4.
            if (!directory || directory->GetContentArray() != items)
                continue;
            DirectoryIterator<ShowItem> it(m_database.GetArray(items), directory->m_list);
            std::vector<Key> listed;
            // The size is tested first, so the iterator is not advanced once the bound is reached.
            while (listed.size() < max_cluster_items && it.next())
                listed.push_back(KeyOf(items, it.GetId()));
            // An empty directory gets no cluster.
            if (!listed.empty())
                clusters.emplace(KeyOf(directories, id), std::move(listed));
        }
        return clusters;
    }

    void DumpObjectNode(unsigned int array, unsigned int id)
    {
        if (m_written.count(KeyOf(array, id)))
            return;
        m_out << "obj_" << array << "_" << id << " [label=\"" << ArrayName(array) << " " << id;
        QString const second = StaticName(array, id);
        if (!second.isEmpty())
            m_out << "\n" << second;
        Comm::ObjectRef<Comm::Object> const found = m_session.GetObject(array, id, throw_off);
        Comm::ConstObjectRef<ShowItem> const item(found);
        // The number and name lines appear only when the gateway gives a directory for the object;
        // other nodes show just the array label, the id and any static name.
        if (Directory const* directory = DirectoryGateway::GetDirectory(item)) {
            qor::gtext number(32, 0);
            number << directory->Id2Number(id);
            m_out << "\n" << MaintenanceName(number.c_str()) << ": " << LabelText(item->GetName());
        }
        // Judged by the object as read, before the conversion to ShowItem, so an object of another
        // class does not count as missing.
        bool const missing = !found;
        if (missing)
            m_out << "\nMISSING";
        m_out << "\"";
        if (missing)
            m_out << " style=filled fillcolor=red";
        m_out << "];\n";
    }

    void DumpObjectEdges(unsigned int array, unsigned int id)
    {
        if (m_written.count(KeyOf(array, id)))
            return;
        // An object that is no DirectoryItem, or cannot be read, has no neighbours and so no
        // edges.
        Comm::ConstObjectRef<DirectoryItem> const item(m_session.GetObject(array, id, throw_off));
        if (!item)
            return;
        // The edges follow the directory the item itself names, which need not be the cluster it
        // is being written for.
        DirectoryId const holder = item->GetDirectoryId();
        Comm::ArrayRef const holders = m_database.GetArray(holder.GetArrayId());
        if (!holders)
            return;
        Comm::ConstObjectRef<ShowItem> const owner(holders->GetObject(holder.GetObjectId(), throw_off));
        Directory const* directory = DirectoryGateway::GetDirectory(owner);
        if (!directory)
            return;
        Listing const& listing = ListingOf(KeyOf(holder.GetArrayId(), holder.GetObjectId()), *directory);
        auto const at = listing.positions.find(id);
        // An item that its directory does not list has no position, hence no edges.
        if (at == listing.positions.end())
            return;
        std::size_t const position = at->second;
        Edge(array, id, Neighbour(array, listing, position + 1), "N");
        // The first entry has no predecessor. With entries 5, 9, 12, item 5 gets N to 9 and P to
        // the end marker; item 12 gets P to 9 and N to the end marker.
        Edge(array, id, position == 0 ? end_marker : Neighbour(array, listing, position - 1), "P");
    }

    // A directory's entries, and where each id first stands, made once a
    // directory: a walk from each item to its neighbours would cost the
    // square of the directory's length.
    struct Listing {
        std::vector<unsigned int> ids;
        std::unordered_map<unsigned int, std::size_t> positions;
    };

    Listing const& ListingOf(Key holder, Directory const& directory)
    {
        auto const found = m_listings.find(holder);
        if (found != m_listings.end())
            return found->second;
        // The returned reference stays good while more directories are added, since a std::map
        // does not move its elements.
        Listing& listing = m_listings[holder];
        for (ShowItemId const& entry : directory.m_list) {
            // emplace keeps the first position of a repeated id: for 4, 9, 4 the item 4 stands at
            // 0, so its N edge goes to 9 and its P edge to the end marker.
            listing.positions.emplace(entry.GetObjectId(), listing.ids.size());
            listing.ids.push_back(entry.GetObjectId());
        }
        return listing;
    }

    // The entry's id when the session can give its object, else the end marker.
    unsigned int Neighbour(unsigned int array, Listing const& listing, std::size_t position)
    {
        if (position >= listing.ids.size())
            return end_marker;
        unsigned int const id = listing.ids[position];
        // An unreadable neighbour is not skipped over: the edge ends at the marker, even if
        // readable entries follow it.
        return m_session.GetObject(array, id, throw_off) ? id : end_marker;
    }

    void Edge(unsigned int array, unsigned int from, unsigned int to, char const* label)
    {
        m_out << "obj_" << array << "_" << from << " -> obj_" << array << "_" << to << " [label=\"" << label << "\"]\n";
        // DOT would create an undeclared target by itself but without our label, so it is noted
        // for DumpUnprocessed.
        m_referenced.insert(KeyOf(array, to));
    }

    Comm::Database& m_database;
    Comm::EditSession& m_session;
    QTextStream& m_out;
    Keys m_written;
    Keys m_referenced;
    // Filled on first use and kept for the writer's life, so later changes to a directory would
    // not show in the edges.
    std::map<Key, Listing> m_listings;
};

} // namespace

QString ArrayName(unsigned int array)
{
    return QString::fromLatin1(array < std::size(array_names) ? array_names[array] : "Unknown");
}

QString StaticName(unsigned int array, unsigned int id)
{
    // Only array 1 has such names: id 3 there gives "Position", while id 18 is past the table and
    // gives an empty string.
    if (array != public_directory_array || id >= std::size(static_names))
        return QString();
    return QString::fromLatin1(static_names[id]);
}

// The progress object is left unused, so the dump neither reports steps nor stops on a cancel.
Task::Progress::Result DumpGraph(Task::Progress&)
{
    Comm::Database& database = *Database::Get();
    Comm::EditControl session(database);
    GutApplication const* application = GutApplication::Get();
    QString const directory = application ? MaintenanceName(application->GetReportsDirectory()) : QString();
    QFile file(directory + QStringLiteral("/dump.dot"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Task::Progress::Failure;
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    out << "digraph objects {\n";
    GraphWriter writer(database, session, out);
    for (DirectoryPair const& pair : dumped_pairs)
        writer.DumpDirectoryArray(pair.directories, pair.items);
    // Must follow the whole table: an earlier call would write plain nodes for targets that a
    // later pair still places in a cluster.
    writer.DumpUnprocessed();
    out << "}\n";
    // Moves the stream's buffered text into the file before it closes. The result is read after
    // both steps, so that a late write error still counts.
    out.flush();
    file.close();
    // A dump the disk did not take is no dump.
    return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError ? Task::Progress::Success
                                                                                   : Task::Progress::Failure;
}

} // namespace Lumadex
