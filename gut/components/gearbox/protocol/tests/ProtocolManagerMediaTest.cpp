/*
 * Feeds libraries, elements and image hashes straight into the manager and checks the two places
 * where they end up: the catalogue under //Libraries of the protocol object, keyed by type and
 * number, and the preview folders of the linked object, keyed by name. An element's preview folder
 * lies inside the one named after its library, so the tests that check previews send the library
 * first. A bare call to Heard() drops the messages of the setup, so that the counts after it
 * belong to the step under test.
 */
#include "gearbox/protocol/protocol_manager.h"
#include "gearbox/protocol/tests/ManagerLan.h"

#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using managertest::CitpServer;
using managertest::List;
using managertest::One;
using managertest::Received;

// Ends in a slash so that folder and leaf names can be appended to it. It holds the previews of
// library type 1; the effects, of type 2, are looked up under other branches.
constexpr char const* Media = "//FunctionPreview/299:0,300:0/";

GearBox::MediaLibrary Library(unsigned int number, wchar_t const* name, unsigned int subs = 0,
                              unsigned int elements = 0, unsigned int type = 1)
{
    GearBox::MediaLibrary library;
    library.SetNumber(number);
    library.SetName(name);
    library.SetLibraryType(type);
    library.SetSubLibraryCount(subs);
    library.SetSubElementCount(elements);
    library.SetDmxRangeMin(10);
    library.SetDmxRangeMax(20);
    library.SetUrl(std::string("http://lib/") + std::to_string(number));
    return library;
}

// The URL is built from library and number, so it stays unique where names repeat: clip 4 of
// library 5 ends in 5/4. The manager recognises an element's folder by it.
GearBox::MediaElement Clip(unsigned int number, wchar_t const* name, unsigned int library = 5)
{
    GearBox::MediaElement element;
    element.SetNumber(number);
    element.SetName(name);
    element.SetLibraryId(library);
    element.SetLibraryType(1);
    element.SetDmxRangeMin(10);
    element.SetDmxRangeMax(20);
    element.SetUrl("http://lib/" + std::to_string(library) + "/" + std::to_string(number));
    return element;
}

// The base class has the LAN and the manager ready before these members are initialised, so a
// linked pair exists when a test body starts.
class ProtocolManagerMediaTest : public managertest::ManagerLan {
protected:
    ProtocolManagerMediaTest() : id(manager.AddFixture(CitpServer("10.0.0.20"))), linked(Linked(id)) {}

    void Libraries(std::vector<GearBox::MediaLibrary> const& list)
    {
        GearBox::MediaLibraries libraries;
        for (GearBox::MediaLibrary const& library : list)
            libraries.AddLibrary(library);
        manager.SetMediaLibraries(id, libraries);
    }
    void Elements(unsigned int library, std::vector<GearBox::MediaElement> const& clips, unsigned int version = 0)
    {
        // The type is fixed at 1 here, so a test that sends effects has to build its own
        // MediaElements with type 2.
        GearBox::MediaElements elements(library, 1);
        elements.SetVersion(version);
        for (GearBox::MediaElement const& clip : clips)
            elements.AddElement(clip.GetNumber(), clip);
        manager.SetMediaElements(id, elements);
    }
    // The keys of the preview folder's element folders.
    std::vector<std::string> Folders(std::string const& preview)
    {
        // A library's folder also holds plain leaves such as Name and AddressMin. Children that
        // have children of their own are the element folders, so only those are kept; a missing
        // folder gives an empty list.
        std::vector<std::string> keys;
        GearBox::TreeNode::Ptr const node = Object(linked)->GetRootNode()->Find(qor::cstring(preview));
        if (node)
            for (auto const& [key, child] : node->GetChildren())
                if (child->HasChildren())
                    keys.push_back(std::string(key));
        return keys;
    }

    // Must stay declared before linked: members are initialised in the order of their declaration,
    // and Linked(id) reads the link of the object that AddFixture has just made.
    cloud::Guid const id;
    cloud::Guid const linked;
};

TEST_F(ProtocolManagerMediaTest, LibrariesGoToTheCatalogueAndTheirPreviewFoldersCountTheCatalogue)
{
    Heard();
    Libraries({Library(5, L""), Library(6, L"Loops", 3, 4)});
    EXPECT_EQ(Value(id, "//Libraries/1/5/Name"), "5") << "an empty name is its number";
    EXPECT_EQ(Value(id, "//Libraries/1/6/Name"), "Loops");
    EXPECT_EQ(Value(id, "//Libraries/1/6/Url"), "http://lib/6");
    // The preview folder of a library without a name goes by its number too.
    std::string const five = std::string(Media) + "5/";
    EXPECT_EQ(Value(linked, five + "Name"), "MediaFolder");
    // An address is the DMX value shifted left by 14 bits: 10 << 14 is 163840 and 20 << 14 is
    // 327680, which leaves a range of 163840.
    EXPECT_EQ(Value(linked, five + "AddressMin"), "163840");
    EXPECT_EQ(Value(linked, five + "AddressMax"), "327680");
    EXPECT_EQ(Value(linked, five + "AddressRange"), "163840");
    EXPECT_EQ(Value(linked, five + "Url"), std::nullopt) << "no family files a library's URL";
    std::string const loops = std::string(Media) + "Loops/";
    EXPECT_EQ(Value(linked, loops + "LibraryCount"), "3");
    EXPECT_EQ(Value(linked, loops + "ElementCount"), "4");
    // One list per object.
    EXPECT_EQ(HeardOf(List).size(), 2u);

    // Sent again, as a refresh does: the totals stay those of the catalogue.
    Libraries({Library(6, L"Loops", 3, 4)});
    EXPECT_EQ(Value(linked, loops + "LibraryCount"), "3");
    EXPECT_EQ(Value(linked, loops + "ElementCount"), "4");

    // A range whose end is below its start wraps.
    GearBox::MediaLibrary wrapped = Library(7, L"Back");
    wrapped.SetDmxRangeMin(20);
    wrapped.SetDmxRangeMax(10);
    Libraries({wrapped});
    // 10 - 20 in unsigned 32 bits is 4294967286; shifted left by 14 with the upper bits dropped it
    // is 4294803456, which is 2^32 - 163840.
    EXPECT_EQ(Value(linked, std::string(Media) + "Back/AddressRange"), std::to_string(std::uint32_t(-10) << 14));
}

TEST_F(ProtocolManagerMediaTest, ElementsGetOneFolderEachFoundAgainByTheirUrl)
{
    // MSEX 1.2: library 5 of the root by its packed id.
    unsigned int const packed = 5 << 8 | 1;
    GearBox::MediaLibrary library = Library(packed, L"Clips");
    // 5 << 8 | 1 is 1281. The catalogue paths below use the 5 taken out of it, while the element
    // URLs keep the whole 1281.
    library.SetVersion(0x0102);
    Libraries({library});
    GearBox::MediaElement stamped = Clip(2, L"a/b", packed);
    // One bit is set above the lower 32, so the expected "5" shows that only those lower 32 bits
    // are stored.
    stamped.SetMediaVersionTimestamp((std::uint64_t(1) << 32) + 5);
    stamped.SetSerialNumber(77);
    Heard();
    Elements(packed,
             {stamped, Clip(4, L"Clip", packed), Clip(7, L"Clip", packed), Clip(3, L"Clip_5", packed),
              Clip(5, L"Clip", packed)},
             0x0102);
    EXPECT_EQ(HeardOf(List).size(), 2u) << "one list per object";
    EXPECT_EQ(Value(id, "//Libraries/1/5/2/Name"), "a b");
    EXPECT_EQ(Value(id, "//Libraries/1/5/2/VersionTimestamp"), "5");
    EXPECT_EQ(Value(id, "//Libraries/1/5/2/SerialNumber"), "77");
    std::string const clips = std::string(Media) + "Clips/";
    // A taken name gets the element's number added, and a further count if that is taken as well:
    // clip 4 is Clip, clip 7 becomes Clip_7, and clip 5 finds both Clip and Clip_5 in use and
    // becomes Clip_5_2. The slash in a/b turns into a space, since it would split the path. Keys
    // come in byte order, capitals before small letters.
    EXPECT_EQ(Folders(clips), (std::vector<std::string>{"Clip", "Clip_5", "Clip_5_2", "Clip_7", "a b"}));
    std::string const url = "http://lib/" + std::to_string(packed) + "/";
    EXPECT_EQ(Value(linked, clips + "Clip_7/Url"), url + "7");
    EXPECT_EQ(Value(linked, clips + "Clip_5_2/Url"), url + "5");
    EXPECT_EQ(Value(linked, clips + "a b/VersionTimestamp"), "5");
    EXPECT_EQ(Value(linked, clips + "a b/AddressMin"), "163840");

    // Sent again without the library deleted: the same folders.
    Elements(packed, {Clip(4, L"Clip", packed), Clip(7, L"Clip", packed)}, 0x0102);
    // Both clips are named Clip again. Were they not matched by URL, they would find their names
    // taken and get new folders, and the count would pass five.
    EXPECT_EQ(Folders(clips).size(), 5u);
    // Of MSEX 1.1: no serial number.
    Elements(packed, {Clip(9, L"Nine", packed)}, 0x0101);
    EXPECT_EQ(Value(id, "//Libraries/1/5/9/SerialNumber"), std::nullopt);
    // Shows that the element itself was stored, so the missing serial number is not just a missing
    // element.
    EXPECT_EQ(Value(id, "//Libraries/1/5/9/Number"), "9");

    // Effects keep their name; their folder is still one path component,
    // and one that would step out of it is the number.
    GearBox::EffectElement effect;
    effect.SetNumber(11);
    effect.SetName(L"../up");
    effect.SetEffectParameters({L"Speed", L"Size"});
    GearBox::MediaElements effects(5, 2);
    effects.AddElement(11, effect);
    // The number 5 is already used in the catalogue by a library of type 1. The type is part of
    // the path, so the two stay apart.
    Libraries({Library(5, L"Fx", 0, 1, 2)});
    manager.SetMediaElements(id, effects);
    EXPECT_EQ(Value(id, "//Libraries/2/5/11/Name"), "../up");
    // Parameter leaves are numbered from 1, so the second of the two names is EffectParameter2.
    EXPECT_EQ(Value(id, "//Libraries/2/5/11/EffectParameter2"), "Size");
    // One effect has a folder under each of two functions, 182:0 and 185:0.
    EXPECT_EQ(Value(linked, "//FunctionPreview/182:0/Fx/11/Name"), "../up");
    EXPECT_EQ(Value(linked, "//FunctionPreview/185:0/Fx/11/EffectParameterCount"), "2");
}

TEST_F(ProtocolManagerMediaTest, HashesAreStoredOnceWhereTheirFolderIsAndNeverEmpty)
{
    Libraries({Library(5, L"Clips")});
    Elements(5, {Clip(4, L"Clip")});
    Heard();
    GearBox::MediaElement hashed = Clip(4, L"");
    // With neither name nor URL the update carries little more than its numbers, so the preview
    // folder can't be found from the update alone.
    hashed.SetUrl(std::string());
    hashed.SetImageHash("abc");
    manager.UpdateElement(id, hashed);
    std::string const folder = std::string(Media) + "Clips/Clip/";
    EXPECT_EQ(Value(id, "//Libraries/1/5/4/Sha1ImageHash"), "abc");
    EXPECT_EQ(Value(linked, folder + "Sha1ImageHash"), "abc") << "the folder found by the stored URL";
    EXPECT_EQ(HeardOf(One).size(), 2u);
    manager.UpdateElement(id, hashed);
    hashed.SetImageHash("");
    manager.UpdateElement(id, hashed);
    EXPECT_EQ(Heard(), std::vector<Received>{}) << "an unchanged hash and an empty one write nothing";

    // An element with no folder in the previews: the catalogue only.
    GearBox::MediaElement stray = Clip(8, L"");
    stray.SetImageHash("def");
    manager.UpdateElement(id, stray);
    EXPECT_EQ(HeardOf(One), (std::vector<Received>{{One, {"//Libraries/1/5/8/Sha1ImageHash"}}}));

    GearBox::MediaLibrary library = Library(5, L"Clips");
    library.SetImageHash("lib");
    manager.UpdateLibrary(id, library);
    // The vectors are compared in order, so the write to the catalogue has to come before the one
    // to the previews.
    EXPECT_EQ(HeardOf(One), (std::vector<Received>{{One, {"//Libraries/1/5/Sha1ImageHash"}},
                                                   {One, {std::string(Media) + "Clips/Sha1ImageHash"}}}));
    manager.UpdateLibrary(id, library);
    EXPECT_EQ(Heard(), std::vector<Received>{});
}

TEST_F(ProtocolManagerMediaTest, ADeletedLibraryTakesItsFoldersAndNeverAFunctionsFolder)
{
    Libraries({Library(5, L"Clips")});
    Elements(5, {Clip(4, L"Clip")});
    GearBox::MediaLibrary const clips = Library(5, L"Clips");
    manager.DeleteLibrary(id, clips);
    EXPECT_EQ(Value(id, "//Libraries/1/5/Name"), std::nullopt);
    EXPECT_EQ(Value(linked, std::string(Media) + "Clips/Name"), std::nullopt);

    // A family whose standard libraries share the function's own folder.
    GearBox::FixtureEntity pylo = CitpServer("10.0.0.21");
    pylo.SetProductName(L"Pylo HD");
    GearBox::Guid const other = manager.AddFixture(pylo);
    // The product name decides the family, and with it the folder layout, so it has to be stored
    // before the libraries are sent.
    manager.UpdateFixture(other, pylo);
    GearBox::Guid const otherLinked = Linked(other);
    GearBox::MediaLibraries both;
    // One element in each library, so the count of 2 in the shared folder is a sum and not the
    // last value written.
    both.AddLibrary(Library(1, L"PublicFolder", 0, 1));
    both.AddLibrary(Library(2, L"PrivateFolder", 0, 1));
    manager.SetMediaLibraries(other, both);
    for (unsigned int library : {1u, 2u}) {
        GearBox::MediaElements elements(library, 1);
        elements.AddElement(4, Clip(4, library == 1 ? L"Public" : L"Private", library));
        manager.SetMediaElements(other, elements);
    }
    EXPECT_EQ(Value(otherLinked, std::string(Media) + "ElementCount"), "2") << "both libraries' counts";
    // The shared folder can't be removed whole here: library 1's clip goes, while library 2's clip
    // and the folder's own leaves have to stay.
    manager.DeleteLibrary(other, Library(1, L"PublicFolder"));
    EXPECT_EQ(Value(otherLinked, std::string(Media) + "Public/Url"), std::nullopt);
    EXPECT_EQ(Value(otherLinked, std::string(Media) + "Private/Url"), "http://lib/2/4");
    EXPECT_EQ(Value(otherLinked, std::string(Media) + "Name"), "MediaFolder");
}

TEST_F(ProtocolManagerMediaTest, WithoutALinkedObjectTheCatalogueIsStillWrittenAndTheErrorLogged)
{
    GearBox::ProductAccessor const accessor;
    // Made through the accessor and not by AddFixture, so no plain object was made with it and
    // there is no link to follow.
    cloud::Guid const lone = accessor.Create<GearBox::CitpFixture>(CitpServer("10.0.0.30"));
    testsupport::ScopedLogRecorder const log;
    GearBox::MediaElements elements(5, 1);
    elements.AddElement(4, Clip(4, L"Clip"));
    manager.SetMediaElements(lone, elements);
    EXPECT_EQ(Value(lone, "//Libraries/1/5/4/Name"), "Clip");
    EXPECT_EQ(log->Count(Os::Log::Error, "ProtocolManager::SetMediaElements unable to get the Cloud Fixture object"),
              1u);
    // The list is empty, yet the unknown object is still reported: the error does not depend on
    // there being anything to write.
    manager.SetMediaLibraries(cloud::Guid(qor::cstring("00000000002a:99")), GearBox::MediaLibraries());
    EXPECT_EQ(log->Count(Os::Log::Error,
                         "ProtocolManager::SetMediaLibraries unable to get fixture 00000000002a:99 from the cloud"),
              1u);
}

} // namespace
