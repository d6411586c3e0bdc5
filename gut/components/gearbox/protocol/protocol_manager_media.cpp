/*
 * Stores the libraries, elements and image hashes a server reports, first in its protocol object
 * under type, library and element numbers, then in the linked object under preview folders. The
 * setters keep to that order because names and totals for the previews are read back from the
 * protocol object's catalogue. FunctionPreviewBuilder gives the preview folders for a library's
 * name and type, and ElementFolders finds or picks the folder of an element inside one. The
 * element's URL is what ties the two trees together: later hashes and deletions find the preview
 * folder by it.
 */
#include "gearbox/linking/composite_type.h"
#include "gearbox/linking/function_preview_builder.h"
#include "gearbox/linking/path_builder.h"
#include "gearbox/linking/product_links.h"
#include "gearbox/model/schema.h"
#include "gearbox/protocol/protocol_manager.h"
#include "gearbox/protocol/protocol_objects.h"

#include "system/os/oslock.h"

#include <map>
#include <set>

namespace GearBox {

namespace {

qor::cstring const& Separator()
{
    return PathBuilder::PathNodeSeparator();
}

// The type's folder comes first, then the part PathBuilder makes from minor version and number.
// Writing and later lookups must pass the same minor version, or they may look in different places
// for one library.
qor::cstring LibraryPath(unsigned int type, unsigned int minor, unsigned int library)
{
    return Schema::Libraries::Path() + number_to_string(type) + Separator() +
           PathBuilder(0).LibraryIdToPath(minor, library);
}

// The library path must already end with a separator, since the number follows it directly: a/b/
// and element 7 give a/b/7/.
qor::cstring ElementPath(qor::cstring const& library, unsigned int number)
{
    return library + number_to_string(number) + Separator();
}

// DMX values as addresses of 14 fractional bits, in 32 bits as stored.
std::uint32_t Address(std::uint32_t value)
{
    // Multiplies by 16384, so 255 becomes 4177920. Values below 262144 (2 to the 18th) keep all
    // their bits in the 32-bit result.
    return value << 14;
}

// The distance between the two ends, not the number of values between them: 10 to 19 gives 9 *
// 16384 = 147456.
std::uint32_t AddressRange(std::uint32_t min, std::uint32_t max)
{
    return static_cast<std::uint32_t>(max - min) << 14;
}

// A slash inside a name would open another path level. It becomes a space, so in/out turns into in
// out and the length stays the same.
qor::gstring WithoutSeparators(qor::gstring name)
{
    for (wchar_t& c : name)
        if (c == L'/')
            c = L' ';
    return name;
}

// A library's name as the builders and the stored "Name" give it.
qor::cstring LibraryName(MediaLibrary const& library)
{
    // SetMediaLibraries asks for its folders with this name, while PreviewTotals asks with the
    // stored one. They have to agree, or the folder's total is not found.
    return library.GetName().empty() ? number_to_string(library.GetNumber()) : NarrowTypeName(library.GetName());
}

// Lets callers skip a write that would change nothing. A missing node counts as different, so a
// first hash gets stored. The object's root is used without a test and must exist.
bool CompareHashes(Fixture const& fixture, qor::cstring const& path, qor::cstring const& hash)
{
    OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug, "Hash path " << path.c_str() << ", hash " << hash.c_str());
    // Held until the function returns, because the node's value is read, and logged, after it has
    // been found.
    Os::Key const hold(fixture.TreeLock());
    TreeNode::Ptr const node = fixture.GetRootNode()->Find(path);
    if (!node) {
        OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug,
               "Hash Node not found path " << path.c_str() << ", hash " << hash.c_str());
        return false;
    }
    if (node->GetValueAsCString() != hash)
        return false;
    OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug,
           "Hashes equal " << hash.c_str() << ", current " << node->GetValueAsCString().c_str());
    return true;
}

// Looks at direct children only and gives null when there is none with the key. The caller holds
// the tree lock.
TreeNode::Ptr ChildOf(TreeNode const& node, qor::cstring const& key)
{
    auto const found = node.GetChildren().find(key);
    return found == node.GetChildren().end() ? nullptr : found->second;
}

// A missing child and an empty value both read as empty text, so one test for empty covers the two
// cases.
qor::cstring ChildText(TreeNode const& node, qor::cstring const& key)
{
    TreeNode::Ptr const child = ChildOf(node, key);
    return child ? child->GetValueAsCString() : qor::cstring();
}

// The element folders of one preview folder: which folder holds the element
// of a URL, and which names are taken. Read once a call, then kept in step
// with what the call adds.
class ElementFolders {
public:
    // When the preview folder does not exist yet, both containers stay empty and the first element
    // gets its plain name.
    ElementFolders(Fixture const& linked, qor::cstring const& preview)
    {
        Os::Key const hold(linked.TreeLock());
        TreeNode::Ptr const folder = linked.GetRootNode()->Find(preview);
        if (!folder)
            return;
        for (auto const& [key, child] : folder->GetChildren()) {
            // Every child's key is taken, with or without a URL: the folder's own name, counts and
            // addresses are children as well, and an element must not be placed over one of them.
            m_taken.insert(key);
            // If two folders hold the same URL, emplace keeps the one met first.
            if (qor::cstring const url = ChildText(*child, Schema::Schema::Url()); !url.empty())
                m_byUrl.emplace(url, key);
        }
    }

    // The element's folder: the one of its URL, else its name, else its
    // name with its number, else that with the first free count.
    qor::cstring Place(qor::cstring const& name, unsigned int number, qor::cstring const& url)
    {
        // The URL is tried before the name so that an element sent again returns to its folder,
        // even under a new name. By name alone it would find its own folder taken and get a second
        // one.
        if (!url.empty())
            if (auto const found = m_byUrl.find(url); found != m_byUrl.end())
                return found->second;
        qor::cstring folder = name;
        // With Clip taken, element 7 gets Clip_7; with that taken too it gets Clip_7_2, then
        // Clip_7_3, until a name is free.
        if (m_taken.count(folder)) {
            qor::cstring const numbered = name + "_" + number_to_string(number);
            folder = numbered;
            // Bounded: each round tries a name, and only the taken ones fail.
            for (unsigned int count = 2; m_taken.count(folder); ++count)
                folder = numbered + "_" + number_to_string(count);
        }
        // Noted at once, so that the next element of the same name in this call gets a folder of
        // its own.
        m_taken.insert(folder);
        if (!url.empty())
            m_byUrl.emplace(url, folder);
        return folder;
    }

    // The folder of the URL; empty without one.
    qor::cstring Find(qor::cstring const& url) const
    {
        // Folders without a URL are not in the map, so an empty URL can match none and goes
        // straight to the end.
        auto const found = url.empty() ? m_byUrl.end() : m_byUrl.find(url);
        return found == m_byUrl.end() ? qor::cstring() : found->second;
    }

    std::map<qor::cstring, qor::cstring> const& ByUrl() const { return m_byUrl; }

private:
    std::set<qor::cstring, std::less<>> m_taken;
    // From URL to the bare folder name; callers put the preview path in front.
    std::map<qor::cstring, qor::cstring> m_byUrl;
};

// The zero defaults matter: PreviewTotals reaches a folder's entry through the map's index
// operator, and its first addition must start from 0.
struct Counts {
    unsigned int libraries = 0;
    unsigned int elements = 0;
};

// A copy of what the totals need, so that the preview builders can work on it after the tree lock
// is released.
struct StoredLibrary {
    unsigned int type;
    qor::cstring name;
    Counts counts;
};

// Every library of the catalogue (a node with a "LibraryCount") below the
// node, its sub-libraries with it; elements are passed over.
void CollectLibraries(TreeNode const& node, unsigned int type, std::vector<StoredLibrary>& found)
{
    for (auto const& [key, child] : node.GetChildren()) {
        TreeNode::Ptr const count = ChildOf(*child, Schema::Schema::LibraryCount());
        // Elements and plain values such as a name or number have no library count; they are
        // skipped together with all that lies below them.
        if (!count)
            continue;
        StoredLibrary library{type, ChildText(*child, Schema::Schema::Name()), {}};
        // A count that is missing or is not a whole number adds nothing to the totals.
        library.counts.libraries = WholeNumber(count->GetValueAsCString()).value_or(0);
        library.counts.elements = WholeNumber(ChildText(*child, Schema::Schema::ElementCount())).value_or(0);
        found.push_back(std::move(library));
        // Sub-libraries keep the type handed down from the top, because only the folder directly
        // below the catalogue carries it as its key.
        CollectLibraries(*child, type, found);
    }
}

// Each preview folder's totals over the whole catalogue: what a refresh or a
// resend writes again is counted once.
std::map<qor::cstring, Counts> PreviewTotals(Fixture const& server, Fixture const& linked)
{
    std::vector<StoredLibrary> libraries;
    {
        // Covers the reading of the catalogue alone; the builders below run without the server's
        // tree lock.
        Os::Key const hold(server.TreeLock());
        if (TreeNode::Ptr const catalogue = server.GetRootNode()->Find(Schema::Libraries::Path()))
            for (auto const& [key, typeNode] : catalogue->GetChildren())
                if (std::optional<std::uint32_t> const type = WholeNumber(key))
                    CollectLibraries(*typeNode, *type, libraries);
    }
    // Two libraries with 10 and 5 elements that share a preview folder give it 15. Because the sum
    // starts from zero and reads stored counts, sending one of them again gives 15 once more and
    // not 20 or 25.
    std::map<qor::cstring, Counts> totals;
    for (StoredLibrary const& library : libraries) {
        FunctionPreviewBuilder const builder =
            FunctionPreviewBuilderFactory::GetFunctionPreviewBuilder(linked, library.name, library.type);
        for (qor::cstring const& preview : builder.GetFunctionPreviews()) {
            Counts& total = totals[preview];
            total.libraries += library.counts.libraries;
            total.elements += library.counts.elements;
        }
    }
    return totals;
}

// A function's own folder ('//FunctionPreview/<key>/'), which the libraries
// of some families share.
bool IsFunctionFolder(qor::cstring const& preview)
{
    qor::cstring const& root = Schema::FunctionPreview::Path();
    // The path has to be longer than the root and begin with it; otherwise it cannot be a folder
    // below the root.
    if (preview.size() <= root.size() || preview.compare(0, root.size(), root) != 0)
        return false;
    // The first slash after the root must also be the last character. With the root R/, the path
    // R/5/ passes, while R/5/Clip/ fails because its first slash comes earlier.
    return preview.find('/', root.size()) == preview.size() - 1;
}

} // namespace

// Goes through the libraries twice: the first pass fills the catalogue, the second writes the
// preview folders, whose totals need the whole catalogue in place.
void ProtocolManager::SetMediaLibraries(Guid const& id, MediaLibraries const& libraries)
{
    HFixture const server = ProtocolObject(id, "SetMediaLibraries");
    if (!server.IsValid())
        return;
    for (MediaLibrary const& library : libraries.GetLibraries()) {
        qor::cstring const l = LibraryPath(library.GetLibraryType(), library.GetMinorVersion(), library.GetNumber());
        server->AddNode(l + Schema::Schema::Number(), library.GetNumber());
        server->AddNode(l + Schema::Schema::LibraryCount(), library.GetSubLibraryCount());
        server->AddNode(l + Schema::Schema::ElementCount(), library.GetSubElementCount());
        // A nameless library is stored under its number as text, so that PreviewTotals finds a
        // usable name for it.
        if (library.GetName().empty())
            server->AddNode(l + Schema::Schema::Name(), number_to_string(library.GetNumber()));
        else
            server->AddNode(l + Schema::Schema::Name(), library.GetName());
        server->AddNode(l + Schema::Schema::DmxRangeMin(), library.GetDmxRangeMin());
        server->AddNode(l + Schema::Schema::DmxRangeMax(), library.GetDmxRangeMax());
        server->AddNode(l + Schema::Schema::Url(), library.GetUrl());
    }
    // PreviewTotals reads these libraries back from the same object, so they have to be written
    // before it runs.
    server->CommitNodes();

    HFixture const linked = LinkedObjectOf(*server);
    // The catalogue is already stored at this point; without a linked object just the preview
    // folders are left out.
    if (!linked.IsValid()) {
        OS_LOG(ProtocolManagerLogContext(), Os::Log::Error,
               "ProtocolManager::SetMediaLibraries unable to get the Cloud Fixture object");
        return;
    }
    std::map<qor::cstring, Counts> const totals = PreviewTotals(*server, *linked);
    for (MediaLibrary const& library : libraries.GetLibraries()) {
        FunctionPreviewBuilder const builder = FunctionPreviewBuilderFactory::GetFunctionPreviewBuilder(
            *linked, LibraryName(library), library.GetLibraryType());
        std::uint32_t const min = library.GetDmxRangeMin();
        std::uint32_t const max = library.GetDmxRangeMax();
        for (qor::cstring const& preview : builder.GetFunctionPreviews()) {
            auto const total = totals.find(preview);
            // A folder that no stored library leads to is written with counts of 0.
            Counts const counts = total == totals.end() ? Counts{} : total->second;
            linked->AddNode(preview + Schema::Schema::Name(), builder.GetFunctionPreviewName());
            linked->AddNode(preview + Schema::Schema::LibraryCount(), counts.libraries);
            linked->AddNode(preview + Schema::Schema::ElementCount(), counts.elements);
            linked->AddNode(preview + Schema::Schema::AddressMin(), Address(min));
            linked->AddNode(preview + Schema::Schema::AddressMax(), Address(max));
            linked->AddNode(preview + Schema::Schema::AddressRange(), AddressRange(min, max));
            if (builder.IsLibraryPreviewSupported())
                linked->AddNode(preview + Schema::Schema::Url(), library.GetUrl());
            OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug,
                   "ProtocolManager::SetMediaLibraries directory " << preview.c_str());
        }
    }
    // All preview folders of all libraries go out in this one commit.
    linked->CommitNodes();
}

// Writes the three kinds of elements twice: into the catalogue, in folders named by number, and
// then into every preview folder of their library, in folders named after the element. Both paths
// come from the element's own number and name; the keys of the maps are not used.
void ProtocolManager::SetMediaElements(Guid const& id, MediaElements const& elements)
{
    HFixture const server = ProtocolObject(id, "SetMediaElements");
    if (!server.IsValid())
        return;
    unsigned int const minor = elements.GetMinorVersion();
    unsigned int const type = elements.GetLibraryType();
    unsigned int const number = elements.GetLibraryNumber();
    // Serial numbers are stored from minor version 2 on. Below that the node is left out, so a
    // reader does not meet a 0 that looks like a real serial number.
    bool const serials = minor >= 2;
    qor::cstring const library = LibraryPath(type, minor, number);
    using S = Schema::Schema;

    for (auto const& [key, element] : elements.GetMediaElementMap()) {
        qor::cstring const e = ElementPath(library, element.GetNumber());
        server->AddNode(e + S::Number(), element.GetNumber());
        server->AddNode(e + S::Name(), WithoutSeparators(element.GetName()));
        server->AddNode(e + S::DmxRangeMin(), element.GetDmxRangeMin());
        server->AddNode(e + S::DmxRangeMax(), element.GetDmxRangeMax());
        server->AddNode(e + S::VersionTimestamp(), static_cast<std::uint32_t>(element.GetMediaVersionTimestamp()));
        server->AddNode(e + S::Width(), element.GetWidth());
        server->AddNode(e + S::Height(), element.GetHeight());
        server->AddNode(e + S::Length(), element.GetLength());
        server->AddNode(e + S::Fps(), element.GetFps());
        server->AddNode(e + S::Url(), element.GetUrl());
        if (serials)
            server->AddNode(e + S::SerialNumber(), element.GetSerialNumber());
    }
    // Shared by both objects, so that their parameter nodes have the same shape. Numbering starts
    // at 1: two parameters give a count of 2, EffectParameter1 and EffectParameter2.
    auto const addParameters = [](HFixture const& object, qor::cstring const& path, EffectElement const& element) {
        std::vector<qor::gstring> const& parameters = element.GetEffectParameters();
        object->AddNode(path + "EffectParameterCount", static_cast<unsigned int>(parameters.size()));
        for (std::size_t i = 0; i < parameters.size(); ++i)
            object->AddNode(path + "EffectParameter" + number_to_string(static_cast<unsigned int>(i + 1)),
                            parameters[i]);
    };
    for (auto const& [key, element] : elements.GetEffectElementMap()) {
        qor::cstring const e = ElementPath(library, element.GetNumber());
        server->AddNode(e + S::Number(), element.GetNumber());
        server->AddNode(e + S::Name(), element.GetName());
        server->AddNode(e + S::DmxRangeMin(), element.GetDmxRangeMin());
        server->AddNode(e + S::DmxRangeMax(), element.GetDmxRangeMax());
        server->AddNode(e + S::Url(), element.GetUrl());
        if (serials)
            server->AddNode(e + S::SerialNumber(), element.GetSerialNumber());
        addParameters(server, e, element);
    }
    for (auto const& [key, element] : elements.GetGenericElementMap()) {
        qor::cstring const e = ElementPath(library, element.GetNumber());
        server->AddNode(e + S::Number(), element.GetNumber());
        server->AddNode(e + S::Name(), element.GetName());
        server->AddNode(e + S::DmxRangeMin(), element.GetDmxRangeMin());
        server->AddNode(e + S::DmxRangeMax(), element.GetDmxRangeMax());
        server->AddNode(e + S::VersionTimestamp(), static_cast<std::uint32_t>(element.GetVersionTimestamp()));
        server->AddNode(e + S::Url(), element.GetUrl());
        if (serials)
            server->AddNode(e + S::SerialNumber(), element.GetSerialNumber());
    }
    server->CommitNodes();

    // The elements carry just their library's number, while the builder asks for its name. That
    // name is resolved from the server's catalogue, which SetMediaLibraries fills.
    qor::cstring const libraryName = PathBuilder(number).ResolveLibraryNameToPath(*server, type, minor);
    HFixture const linked = LinkedObjectOf(*server);
    if (!linked.IsValid()) {
        OS_LOG(ProtocolManagerLogContext(), Os::Log::Error,
               "ProtocolManager::SetMediaElements unable to get the Cloud Fixture object");
        return;
    }
    OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug, "ProtocolManager::SetMediaElements found Cloud Fixture object");
    FunctionPreviewBuilder const builder =
        FunctionPreviewBuilderFactory::GetFunctionPreviewBuilder(*linked, libraryName, type);

    for (qor::cstring const& preview : builder.GetFunctionPreviews()) {
        // Read anew for each preview folder, since a name that is taken in one can be free in the
        // next.
        ElementFolders folders(*linked, preview);
        // Every folder name is one path component, whatever the server named
        // its element.
        auto const place = [&](qor::gstring const& name, unsigned int element, qor::cstring const& url) {
            qor::cstring const narrow = NarrowTypeName(name);
            qor::cstring const folder =
                folders.Place(PathBuilder::PathComponent(narrow, number_to_string(element)), element, url);
            qor::cstring const directory = preview + folder + Separator();
            OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug,
                   "ProtocolManager::SetMediaElements element directory " << directory.c_str() << " for item "
                                                                          << narrow.c_str());
            // Both forms are returned: the directory is the prefix for the nodes, and the bare
            // folder name is what a media element stores as its name.
            return std::pair(directory, folder);
        };
        auto const addRange = [&](qor::cstring const& d, std::uint32_t min, std::uint32_t max) {
            linked->AddNode(d + S::AddressMin(), Address(min));
            linked->AddNode(d + S::AddressMax(), Address(max));
            linked->AddNode(d + S::AddressRange(), AddressRange(min, max));
        };
        for (auto const& [key, element] : elements.GetMediaElementMap()) {
            auto const [d, folder] = place(WithoutSeparators(element.GetName()), element.GetNumber(), element.GetUrl());
            // The name stored is the folder's, so a second Clip with number 7 reads Clip_7.
            // Effects and generic elements keep the server's own name here even if their folder
            // got a suffix.
            linked->AddNode(d + S::Name(), folder);
            addRange(d, element.GetDmxRangeMin(), element.GetDmxRangeMax());
            linked->AddNode(d + S::VersionTimestamp(), static_cast<std::uint32_t>(element.GetMediaVersionTimestamp()));
            linked->AddNode(d + S::Width(), element.GetWidth());
            linked->AddNode(d + S::Height(), element.GetHeight());
            linked->AddNode(d + S::Length(), element.GetLength());
            linked->AddNode(d + S::Fps(), element.GetFps());
            // The URL has to be stored with the element, because a resend, UpdateElement and
            // DeleteLibrary find this folder by it.
            linked->AddNode(d + S::Url(), element.GetUrl());
        }
        for (auto const& [key, element] : elements.GetEffectElementMap()) {
            auto const [d, folder] = place(element.GetName(), element.GetNumber(), element.GetUrl());
            linked->AddNode(d + S::Name(), element.GetName());
            addRange(d, element.GetDmxRangeMin(), element.GetDmxRangeMax());
            linked->AddNode(d + S::Url(), element.GetUrl());
            addParameters(linked, d, element);
        }
        for (auto const& [key, element] : elements.GetGenericElementMap()) {
            auto const [d, folder] = place(element.GetName(), element.GetNumber(), element.GetUrl());
            linked->AddNode(d + S::Name(), element.GetName());
            addRange(d, element.GetDmxRangeMin(), element.GetDmxRangeMax());
            linked->AddNode(d + S::Url(), element.GetUrl());
        }
    }
    linked->CommitNodes();
}

// The hash goes into the catalogue's library and into every preview folder the builder gives for
// it. Each place is compared on its own, since one may already hold the hash while another, made
// later, does not.
void ProtocolManager::UpdateLibrary(Guid const& id, MediaLibrary library)
{
    OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug, "ProtocolManager::UpdateLibrary");
    HFixture const server = ProtocolObject(id, "UpdateLibrary");
    if (!server.IsValid())
        return;
    qor::cstring const& hash = library.GetImageHash();
    // An empty hash is a thumbnail not had: nothing to store.
    if (hash.empty())
        return;
    unsigned int const type = library.GetLibraryType();
    unsigned int const minor = library.GetMinorVersion();
    qor::cstring const path = LibraryPath(type, minor, library.GetNumber()) + Schema::Schema::Sha1ImageHash();
    if (!CompareHashes(*server, path, hash)) {
        OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug, "ProtocolManager::UpdateLibrary " << hash.c_str());
        server->SetNodeValue(path, hash);
    }
    HFixture const linked = LinkedObjectOf(*server);
    if (!linked.IsValid()) {
        OS_LOG(ProtocolManagerLogContext(), Os::Log::Error,
               "ProtocolManager::UpdateLibrary unable to get the Cloud Fixture object");
        return;
    }
    // Resolved from the catalogue and not taken from the argument, so the name comes the same way
    // as in SetMediaElements and DeleteLibrary.
    qor::cstring const name = PathBuilder(library.GetNumber()).ResolveLibraryNameToPath(*server, type, minor);
    FunctionPreviewBuilder const builder =
        FunctionPreviewBuilderFactory::GetFunctionPreviewBuilder(*linked, name, type);
    for (qor::cstring const& preview : builder.GetFunctionPreviews()) {
        qor::cstring const at = preview + Schema::Schema::Sha1ImageHash();
        if (!CompareHashes(*linked, at, hash)) {
            OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug, "ProtocolManager::UpdateLibrary " << hash.c_str());
            linked->SetNodeValue(at, hash);
        }
    }
}

void ProtocolManager::UpdateElement(Guid const& id, MediaElement element)
{
    OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug, "ProtocolManager::UpdateElement");
    HFixture const server = ProtocolObject(id, "UpdateElement");
    if (!server.IsValid())
        return;
    qor::cstring const& hash = element.GetImageHash();
    // An empty hash must not replace a stored one, as in UpdateLibrary.
    if (hash.empty())
        return;
    unsigned int const type = element.GetLibraryType();
    unsigned int const minor = element.GetMinorVersion();
    // An element's folder lies inside its library's, so both numbers and the minor version are
    // needed to reach the node that SetMediaElements wrote.
    qor::cstring const e = ElementPath(LibraryPath(type, minor, element.GetLibraryId()), element.GetNumber());
    qor::cstring const path = e + Schema::Schema::Sha1ImageHash();
    if (!CompareHashes(*server, path, hash))
        server->SetNodeValue(path, hash);
    HFixture const linked = LinkedObjectOf(*server);
    if (!linked.IsValid()) {
        OS_LOG(ProtocolManagerLogContext(), Os::Log::Information,
               "ProtocolManager::UpdateElement unable to get the Cloud Fixture object");
        return;
    }
    // Found through the library's id, because the preview folders depend on the library and not on
    // the element.
    qor::cstring const name = PathBuilder(element.GetLibraryId()).ResolveLibraryNameToPath(*server, type, minor);
    // The element's folder is the one that holds its URL.
    qor::cstring url;
    {
        // The hold ends with this block: the URL is copied out, and the linked object's tree is
        // then read under its own lock.
        Os::Key const hold(server->TreeLock());
        if (TreeNode::Ptr const node = server->GetRootNode()->Find(e + Schema::Schema::Url()))
            url = node->GetValueAsCString();
    }
    FunctionPreviewBuilder const builder =
        FunctionPreviewBuilderFactory::GetFunctionPreviewBuilder(*linked, name, type);
    for (qor::cstring const& preview : builder.GetFunctionPreviews()) {
        qor::cstring const folder = ElementFolders(*linked, preview).Find(url);
        // Nothing is found when the element has no URL or was not placed in this preview folder.
        // The hash then stays in the catalogue alone, and no folder is made just to hold it.
        if (folder.empty())
            continue;
        qor::cstring const directory = preview + folder + Separator();
        OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug,
               "ProtocolManager::UpdateElement directory " << directory.c_str());
        qor::cstring const at = directory + Schema::Schema::Sha1ImageHash();
        if (!CompareHashes(*linked, at, hash))
            linked->SetNodeValue(at, hash);
    }
}

void ProtocolManager::DeleteLibrary(Guid const& id, MediaLibrary library)
{
    HFixture const server = ProtocolObject(id, "DeleteLibrary");
    if (!server.IsValid())
        return;
    unsigned int const type = library.GetLibraryType();
    unsigned int const minor = library.GetMinorVersion();
    qor::cstring const path = LibraryPath(type, minor, library.GetNumber());
    // The name and the URLs below come out of the branch that RemoveNode deletes, so both have to
    // be read before it. The name leads to the preview folders, the URLs to the elements inside a
    // shared one.
    qor::cstring const name = PathBuilder(library.GetNumber()).ResolveLibraryNameToPath(*server, type, minor);
    // The URLs of the library's own elements, which find their folders where
    // libraries share one.
    std::set<qor::cstring> urls;
    {
        Os::Key const hold(server->TreeLock());
        // Children with a library count are sub-libraries and are passed over, so the set holds
        // the URLs of this library's direct elements.
        if (TreeNode::Ptr const node = server->GetRootNode()->Find(path))
            for (auto const& [key, child] : node->GetChildren())
                if (!ChildOf(*child, Schema::Schema::LibraryCount()))
                    if (qor::cstring const url = ChildText(*child, Schema::Schema::Url()); !url.empty())
                        urls.insert(url);
    }
    // Takes away the library's node and everything below it, sub-libraries included.
    server->RemoveNode(path);
    HFixture const linked = LinkedObjectOf(*server);
    if (!linked.IsValid()) {
        OS_LOG(ProtocolManagerLogContext(), Os::Log::Error,
               "ProtocolManager::DeleteLibrary unable to get the Cloud Fixture object");
        return;
    }
    FunctionPreviewBuilder const builder =
        FunctionPreviewBuilderFactory::GetFunctionPreviewBuilder(*linked, name, type);
    for (qor::cstring const& preview : builder.GetFunctionPreviews()) {
        OS_LOG(ProtocolManagerLogContext(), Os::Log::Debug, "ProtocolManager::DeleteLibrary " << preview.c_str());
        if (!IsFunctionFolder(preview)) {
            // This folder is not a function's shared one, so it goes as a whole, and there is no
            // need to look at its elements.
            linked->RemoveNode(preview);
            continue;
        }
        // The function's folder holds other libraries' elements too.
        ElementFolders const folders(*linked, preview);
        // Goes by URL and not by name, because elements of different libraries may have the same
        // name here. Folders with another library's URL stay, and so do those without a URL, which
        // this map does not list.
        for (auto const& [url, folder] : folders.ByUrl())
            if (urls.count(url))
                linked->RemoveNode(preview + folder);
    }
}

} // namespace GearBox
