/*
 * Feeds hand-built MSEX records to the CITP enumeration and its free functions, then checks both
 * sides of their output. Requests go through a send callback into a RequestLog and are compared as
 * hex; what is handed over lands in a RecordingProtocolManager and is compared as text or read
 * back as objects. Library listings pass through a CitpEnumeration, which remembers across calls
 * what it has counted and asked for, so the order of calls matters in those tests. The Enumerate
 * helper closes the loop by answering the requests itself, which lets cyclic or endless library
 * trees be played out.
 */
#include "gearbox/protocol/citp_enumeration.h"

#include "testsupport/gearbox/CitpRecords.h"
#include "testsupport/gearbox/RecordingProtocolManager.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace citptest;
using GearBox::CitpEnumeration;
using testsupport::RecordingProtocolManager;

// The host becomes the address in thumbnail URLs, while the key, with its port, becomes their
// server parameter; the two differ so that a mix-up shows.
std::string const Host = "10.0.0.1";
QString const Key = QStringLiteral("10.60.0.2:6000");

GearBox::CitpServer Server()
{
    return {Key, RecordingProtocolManager::Id(3), Host};
}

std::string IdText()
{
    return RecordingProtocolManager::Text(RecordingProtocolManager::Id(3));
}

// The rest must bring its own leading ampersand, since it is appended straight after the server
// key.
std::string Url(std::string const& rest)
{
    return "http://10.0.0.1:9000/zub/thumbnail?server=10.60.0.2:6000" + rest;
}

TEST(CitpEnumerationTest, RootLibrariesAreAskedForByVersionAndProduct)
{
    struct Case {
        std::uint8_t minor;
        std::u16string product;
        std::uint16_t types;
        std::vector<std::uint8_t> asked;
    };
    // At 1.2 the bit mask decides: 0x0103 has bits 0, 1 and 8 set, and bit n stands for type n +
    // 1, which gives 1, 2 and 9; an empty mask asks for nothing. Below 1.2 the product name
    // decides, in whatever case and also in mid-name. ArKaos narrows the request to type 1 at 1.0
    // but not at 1.1, so the name rules belong to a minor version.
    std::vector<Case> const cases = {
        {2, u"Any", 0x0103, {1, 2, 9}},
        {2, u"Any", 0, {}},
        {2, u"Mbox", 0x0001, {1}},
        {0, u"ArKaos MediaMaster", 0, {1}},
        {0, u"my arkaos", 0, {1}},
        {0, u"COOLUX Pandora", 0, {1}},
        {0, u"Other", 0, {1, 2, 3}},
        {1, u"mBoX Designer", 0, {1}},
        {1, u"ArKaos", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {1, u"Other", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(QString::fromStdU16String(test.product).toStdString() + " at 1." + std::to_string(test.minor));
        CITP::Msg_MSEX_SINF const sinf(Sinf(test.minor, test.product, test.types));
        ASSERT_TRUE(sinf.IsValid());
        std::vector<std::string> expected;
        for (std::uint8_t const type : test.asked)
            expected.push_back(Geli(test.minor, type, {0, 0, 0, 0}));
        RequestLog log;
        for (CITP::Msg_MSEX_GELI const& request : GearBox::RootLibraryRequests(sinf))
            log.Sender()(request);
        EXPECT_EQ(log.Hex(), expected);
        // 26 bytes of headers come before the body. The body is 7 bytes at 1.2 (type, four id
        // bytes, two-byte count), 6 at 1.1 (one-byte count) and 2 at 1.0 (type and count, no id),
        // hence 33, 32 and 28. In hex the body therefore starts at digit 52.
        for (QByteArray const& bytes : log.Raw())
            EXPECT_EQ(bytes.size(), test.minor == 2 ? 33 : test.minor == 1 ? 32 : 28);
    }
    // The body as a server reads it: type, root, no numbers.
    EXPECT_EQ(Geli(2, 9, {0, 0, 0, 0}).substr(52), "09000000000000");
    EXPECT_EQ(Geli(1, 4, {0, 0, 0, 0}).substr(52), "040000000000");
    EXPECT_EQ(Geli(0, 1, {}).substr(52), "0100");
}

TEST(CitpEnumerationTest, AListingAsksForElementsThenSubLibrariesBeforeItIsHandedOver)
{
    RecordingProtocolManager manager;
    CitpEnumeration enumeration;
    enumeration.Restart(CITP::Msg_MSEX_SINF(Sinf(2, u"Any", 0x0001)));
    // Notes how many manager calls had been made at the moment of each send. Two zeros later prove
    // that both requests went out before SetMediaLibraries.
    std::vector<std::size_t> callsAtSend;
    RequestLog log;
    GearBox::CitpSend const record = log.Sender();
    GearBox::CitpSend const send = [&](CITP::Msg_MSEX const& request) {
        callsAtSend.push_back(manager.Calls().size());
        record(request);
    };
    // Each entry starts with its level and three id numbers, then the counts of sub-libraries and
    // elements. The first has 2 and 5, the second has neither, and the third is zero in all
    // numbers after its id.
    CITP::Msg_MSEX_ELIN const elin(Elin(2, 1,
                                        {{1, 4, 0, 0, 2, 5, 9, 1, 2, u"Caf\u00e9"},
                                         {1, 5, 0, 0, 0, 0, 3, 3, 4, u"Empty"},
                                         {1, 6, 0, 0, 0, 0, 0, 0, 0, u"Zeros"}}));
    enumeration.LibraryInfo(manager, Server(), 2, elin, send);
    // Just the first library has something to fetch, so it alone causes requests: elements first,
    // then sub-libraries. The second is still handed over below, without a request.
    EXPECT_EQ(log.Hex(), (std::vector<std::string>{Gein(2, 1, {1, 4, 0, 0}), Geli(2, 1, {1, 4, 0, 0})}));
    EXPECT_EQ(callsAtSend, (std::vector<std::size_t>{0, 0}));
    // The level sits in the low byte of a library number and the first id number in the next: 1,4
    // gives 4 * 256 + 1 = 1025, and 1,5 gives 1281. Version 258 is 0x0102, for 1.2. The accented
    // letter arrives as the single byte e9.
    EXPECT_EQ(
        manager.Texts(),
        std::vector<std::string>{"SetMediaLibraries " + IdText() +
                                 " [Caf\xe9 type 1 version 258 number 1025 dmx 1..2 libraries 2 elements 5 url '" +
                                 Url("&msex=1.2&libid=1,4,0,0&libtype=1") +
                                 "' hash ''] [Empty type 1 version 258 number 1281 dmx 3..4 libraries 0 "
                                 "elements 0 url '" +
                                 Url("&msex=1.2&libid=1,5,0,0&libtype=1") + "' hash '']"})
        << "the entry of zeros is a placeholder";
    EXPECT_EQ(enumeration.Libraries(), 2u);
}

TEST(CitpEnumerationTest, PlaceholderLibrariesAreDroppedAtOneTwoOnly)
{
    struct Case {
        std::uint8_t minor;
        std::vector<Entry> entries;
        std::size_t handedOver;
    };
    // Spells out zeros after its id 1,2, where the neighbouring entries keep the helper's
    // defaults. It is dropped at 1.2 and counts like the others at 1.1.
    Entry const zeros{1, 2, 0, 0, 0, 0, 0};
    std::vector<Case> const cases = {
        {2, {{1, 1}, zeros, {1, 3}}, 2},
        {1, {{1, 1}, zeros, {1, 3}}, 3},
        {2, {zeros}, 0},
        {2, {}, 0},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.entries.size());
        RecordingProtocolManager manager;
        CitpEnumeration enumeration;
        RequestLog log;
        enumeration.LibraryInfo(manager, Server(), test.minor, CITP::Msg_MSEX_ELIN(Elin(test.minor, 1, test.entries)),
                                log.Sender());
        std::vector<GearBox::MediaLibraries> const handed = manager.Libraries();
        // When no entry remains, the manager must not be called at all, not even with an empty
        // list. This holds for a listing of placeholders and for one that was empty from the
        // start.
        if (test.handedOver == 0) {
            EXPECT_TRUE(handed.empty());
            continue;
        }
        ASSERT_EQ(handed.size(), 1u) << "one call";
        EXPECT_EQ(handed[0].GetLibraries().size(), test.handedOver);
    }
}

TEST(CitpEnumerationTest, ElementListsDropPlaceholdersAndKeepTheFirstOfANumber)
{
    RecordingProtocolManager manager;
    // At 1.2 an element is dropped when its name is exactly NO_SELECTION and its serial and width
    // are zero. Number 1 goes; 2 stays for its width of 1920 and 3 for its lower-case name. Of the
    // two entries numbered 4 the earlier one wins.
    GearBox::ReportMediaInfo(manager, Server(),
                             CITP::Msg_MSEX_MEIN(Mein(2, 7,
                                                      {{1, u"NO_SELECTION", 0},
                                                       {2, u"NO_SELECTION", 0, 0, 0, 1920},
                                                       {3, u"no_selection", 0},
                                                       {4, u"First", 10, 1, 2},
                                                       {4, u"Second", 11}})));
    // The same entry at 1.1 is kept as a real element, while at 1.2 it is dropped and, being
    // alone, leaves no call behind.
    GearBox::ReportMediaInfo(manager, Server(), CITP::Msg_MSEX_MEIN(Mein(1, 8, {{1, u"NO_SELECTION", 0}})));
    GearBox::ReportMediaInfo(manager, Server(), CITP::Msg_MSEX_MEIN(Mein(2, 9, {{1, u"NO_SELECTION", 0}})));
    ASSERT_EQ(manager.Texts(),
              (std::vector<std::string>{
                  "SetMediaElements " + IdText() +
                      " library 1793 type 1 version 258 [2 'NO_SELECTION' dmx 0..0] [3 'no_selection' dmx 0..0]"
                      " [4 'First' dmx 1..2] effects 0 generic 0",
                  "SetMediaElements " + IdText() +
                      " library 2049 type 1 version 257 [1 'NO_SELECTION' dmx 0..0] effects 0 generic 0",
              }))
        << "a list of placeholders alone hands nothing over";
    // Element 4 gives neither height nor frame rate, so the values 1080 and 25 come from the
    // record helper's defaults.
    GearBox::MediaElement const first = manager.Elements()[0].GetMediaElementMap().at(4);
    EXPECT_EQ(first.GetSerialNumber(), 10u);
    EXPECT_EQ(first.GetVersion(), 0x102u);
    EXPECT_EQ(first.GetWidth(), 0u);
    EXPECT_EQ(first.GetHeight(), 1080u);
    EXPECT_EQ(first.GetFps(), 25u);
    EXPECT_EQ(first.GetMediaVersionTimestamp(), 7u);
    EXPECT_EQ(first.GetUrl(), Url("&msex=1.2&libid=1,7,0,0&libtype=1&element=4"));
    // The elements' own library id and type stay zero; the list that holds them carries both, as
    // the texts above show.
    EXPECT_EQ(first.GetLibraryId() + first.GetLibraryType(), 0u);

    // Empties the record so that index 0 below means the first generic list.
    manager.Clear();
    // Serial 0x00010000 has its low 16 bits all zero, so a check that looked at those alone would
    // wrongly drop element 5. Element 6 has serial 0 and goes.
    GearBox::ReportGenericInfo(
        manager, Server(),
        CITP::Msg_MSEX_GLEI(Glei(2, 6, 3, {{5, u"NO_SELECTION", 0x00010000}, {6, u"NO_SELECTION", 0}})));
    GearBox::ReportGenericInfo(manager, Server(), CITP::Msg_MSEX_GLEI(Glei(1, 0, 3, {{5, u"Cue"}})));
    // Unlike media elements, generic ones are dropped as placeholders at 1.1 too: this third call
    // adds no list, and the size below stays 2.
    GearBox::ReportGenericInfo(manager, Server(), CITP::Msg_MSEX_GLEI(Glei(1, 0, 3, {{6, u"NO_SELECTION", 0}})));
    std::vector<GearBox::MediaElements> const generic = manager.Elements();
    ASSERT_EQ(generic.size(), 2u);
    EXPECT_EQ(generic[0].GetLibraryType(), 6u);
    ASSERT_EQ(generic[0].GetGenericElementMap().size(), 1u) << "the serial makes it no placeholder";
    EXPECT_EQ(generic[0].GetGenericElementMap().at(5).GetSerialNumber(), 0x00010000u);
    EXPECT_EQ(generic[0].GetGenericElementMap().at(5).GetUrl(), Url("&msex=1.2&libid=1,3,0,0&libtype=6&element=5"));
    // The library number 3 serves as the type here, so the URL carries it twice, in libid and in
    // libtype.
    EXPECT_EQ(generic[1].GetLibraryType(), 3u) << "1.1 names no type";
    EXPECT_EQ(generic[1].GetGenericElementMap().at(5).GetUrl(), Url("&msex=1.1&libid=1,3,0,0&libtype=3&element=5"));
    EXPECT_EQ(generic[1].GetGenericElementMap().at(5).GetVersionTimestamp(), 9u);

    manager.Clear();
    GearBox::ReportEffectInfo(
        manager, Server(),
        CITP::Msg_MSEX_EEIN(Eein(2, 2, {{1, u"Blur", 4, 0, 9, 0, 0, {u"Size", u"Angle", u"Caf\u00e9"}}})));
    ASSERT_EQ(manager.Elements().size(), 1u);
    GearBox::EffectElement const blur = manager.Elements()[0].GetEffectElementMap().at(1);
    // Parameter names keep their order and arrive as wide text, so the accented letter is one
    // character here.
    EXPECT_EQ(blur.GetEffectParameters(), (std::vector<qor::gstring>{L"Size", L"Angle", L"Caf\u00e9"}));
    EXPECT_EQ(blur.GetUrl(), Url("&msex=1.2&libid=1,2,0,0&libtype=2&element=1"));
}

TEST(CitpEnumerationTest, AHashGoesToItsLibraryOrElementWithTheMinorVersionAlone)
{
    using Info = ThumbnailService::WebThumbnailRequest::HASH_INFO;
    RecordingProtocolManager manager;
    cloud::Guid const id = RecordingProtocolManager::Id(3);
    // Element number 0xFFFFFFFF marks a hash for the library itself.
    GearBox::ReportHash(manager, id, Info(Key, 2, 0xFFFFFFFF, 1, QStringLiteral("1,4,0,0"), QStringLiteral("ab12")));
    // Element 0 is a real element and must not be taken for the library.
    GearBox::ReportHash(manager, id, Info(Key, 1, 0, 2, QStringLiteral("1,4,0,0"), QStringLiteral("cd34")));
    // At 1.0 the library is a plain number, so "3" stays 3 instead of being packed with a level as
    // 1,4,0,0 is into 1025.
    GearBox::ReportHash(manager, id, Info(Key, 0, 254, 1, QStringLiteral("3"), QStringLiteral("ef56")));
    EXPECT_EQ(manager.Texts(), (std::vector<std::string>{"UpdateLibrary " + IdText() + " 1025 1 ab12",
                                                         "UpdateElement " + IdText() + " 0 1025 2 cd34",
                                                         "UpdateElement " + IdText() + " 254 3 1 ef56"}));
    ASSERT_EQ(manager.UpdatedLibraries().size(), 1u);
    // Hash updates carry the bare minor version, 2, where the listings above carry 258 for the
    // same 1.2.
    EXPECT_EQ(manager.UpdatedLibraries()[0].GetVersion(), 2u);
    EXPECT_EQ(manager.UpdatedElements()[0].GetVersion(), 1u);
    EXPECT_EQ(manager.UpdatedElements()[0].GetUrl(), "");
}

// A media server in the test: answers each GELI sent with an ELIn of 1.2
// whose entries `children` gives for the parent asked, until nothing is
// asked or the rounds run out.
struct Walk {
    std::size_t gelis = 0;
    std::size_t rounds = 0;
};

Walk Enumerate(CitpEnumeration& enumeration, RecordingProtocolManager& manager,
               std::function<std::vector<Entry>(std::array<std::uint8_t, 4> const&)> const& children,
               std::size_t maxRounds = 100000)
{
    // Requests are queued instead of answered inside the callback, so LibraryInfo is not entered
    // again while it runs, and the tree is walked level by level.
    std::deque<QByteArray> asked;
    GearBox::CitpSend const send = [&](CITP::Msg_MSEX const& request) {
        // The callback also receives element requests; those are left unanswered, as the walk
        // concerns libraries alone.
        if (auto const* geli = dynamic_cast<CITP::Msg_MSEX_GELI const*>(&request)) {
            QByteArray bytes;
            bytes >> *geli;
            asked.push_back(bytes);
        }
    };
    CITP::Msg_MSEX_SINF const sinf(Sinf(2, u"Any", 0x0001));
    // Restart comes before the root requests, so that the enumeration begins with a fresh count
    // and nothing marked as asked.
    enumeration.Restart(sinf);
    for (CITP::Msg_MSEX_GELI const& root : GearBox::RootLibraryRequests(sinf))
        send(root);
    Walk walk;
    // The limit on rounds makes an enumeration that never settles end in a wrong count instead of
    // a hanging test.
    while (!asked.empty() && walk.rounds < maxRounds) {
        QByteArray const request = asked.front();
        asked.pop_front();
        ++walk.gelis;
        ++walk.rounds;
        // Byte 26, the first after the headers, is the library type, and bytes 27 to 30 are the
        // parent's level and three id numbers. For the root all four are zero.
        std::array<std::uint8_t, 4> parent{};
        for (int i = 0; i < 4; ++i)
            parent[i] = static_cast<std::uint8_t>(request[27 + i]);
        CITP::Msg_MSEX_ELIN const elin(Elin(2, static_cast<std::uint8_t>(request[26]), children(parent)));
        enumeration.LibraryInfo(manager, Server(), 2, elin, send);
    }
    return walk;
}

TEST(CitpEnumerationTest, AServerListingALibraryAmongItsOwnChildrenEndsWithABoundedCount)
{
    using Id = std::array<std::uint8_t, 4>;
    struct Case {
        char const* name;
        std::function<std::vector<Entry>(Id const&)> children;
        std::size_t gelis;
    };
    // The counts include the root request. A library that turns up again in a later listing is not
    // asked for a second time, which is what ends the first two cases: root and 1,1 make 2; root,
    // 1,1 and 2,1,1 make 3.
    std::vector<Case> const cases = {
        {"itself",
         [](Id const& parent) {
             if (parent[0] == 0)
                 return std::vector<Entry>{{1, 1, 0, 0, 1}};
             return std::vector<Entry>{{1, 1, 0, 0, 1}, {2, 1, 1, 0, 0}};
         },
         2},
        {"a cycle of two",
         [](Id const& parent) {
             if (parent[0] == 0 || parent[0] == 2)
                 return std::vector<Entry>{{1, 1, 0, 0, 1}};
             return std::vector<Entry>{{2, 1, 1, 0, 1}};
         },
         3},
        {"a sibling as its child",
         [](Id const& parent) {
             // The root is answered with 1,1, and 1,1 with 1,2 on its own level. If 1,2 were asked
             // for as well, each answer would name yet another sibling; the expected count of 2
             // says it is not.
             return std::vector<Entry>{{1, static_cast<std::uint8_t>(parent[1] + 1), 0, 0, 1}};
         },
         2},
        {"three levels, the last with sub-libraries",
         [](Id const& parent) {
             auto const level = static_cast<std::uint8_t>(parent[0] + 1);
             // Builds 1,1, then 2,1,1, then 3,1,1,1, each claiming a sub-library. An id has room
             // for three numbers, so the claim at level 3 must not lead to a request: root, level
             // 1 and level 2 make 3.
             return std::vector<Entry>{{level, 1, level > 1 ? std::uint8_t(1) : std::uint8_t(0),
                                        level > 2 ? std::uint8_t(1) : std::uint8_t(0), 1}};
         },
         3},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingProtocolManager manager;
        CitpEnumeration enumeration;
        Walk const walk = Enumerate(enumeration, manager, test.children);
        EXPECT_EQ(walk.gelis, test.gelis);
    }
}

TEST(CitpEnumerationTest, AServerInventingLibrariesIsCutAtTheBoundWithOneWarning)
{
    testsupport::ScopedNoFloodControl noFlood;
    testsupport::ScopedLogRecorder log;
    RecordingProtocolManager manager;
    CitpEnumeration enumeration;
    // 70 libraries with sub-libraries under each library of levels 0 to 2.
    Walk const walk = Enumerate(enumeration, manager, [](std::array<std::uint8_t, 4> const& parent) {
        std::vector<Entry> entries;
        auto const level = static_cast<std::uint8_t>(parent[0] + 1);
        for (std::uint8_t n = 1; n <= 70; ++n) {
            // Starts from the parent's numbers and then sets the one for its own level, so each id
            // in the tree is unique and no library is skipped as a repeat.
            Entry entry{level, parent[1], parent[2], parent[3], 70};
            (level == 1 ? entry.one : level == 2 ? entry.two : entry.three) = n;
            entries.push_back(entry);
        }
        return entries;
    });
    // The bound falls in the middle of a listing: 70 at level 1 plus 57 full answers of 70 make
    // 4060, and the next answer has room for 36 of its 70. That listing must be cut, not refused
    // or taken whole.
    EXPECT_EQ(enumeration.Libraries(), CitpEnumeration::MaxLibraries);
    std::size_t stored = 0;
    for (GearBox::MediaLibraries const& libraries : manager.Libraries())
        stored += libraries.GetLibraries().size();
    EXPECT_EQ(stored, CitpEnumeration::MaxLibraries);
    // One request for the root and at most one for each counted library; those beyond the bound
    // must not be asked about.
    EXPECT_LE(walk.gelis, 1 + CitpEnumeration::MaxLibraries);
    // Many later listings run into the full count too, yet the warning appears once for the whole
    // enumeration.
    EXPECT_EQ(
        log->Count(Os::Log::Warning, "server 10.60.0.2:6000 lists more than 4096 libraries: the rest are left out"),
        1u);
}

TEST(CitpEnumerationTest, AnUpdatedLibraryLeavesAndIsListedAgainWithWhatLiesBelowIt)
{
    RecordingProtocolManager manager;
    CitpEnumeration enumeration;
    // The tree: 1,4 holds 2,4,1, which holds sub-libraries too.
    Walk const first = Enumerate(enumeration, manager, [](std::array<std::uint8_t, 4> const& parent) {
        if (parent[0] == 0)
            return std::vector<Entry>{{1, 4, 0, 0, 1}};
        if (parent[0] == 1)
            return std::vector<Entry>{{2, 4, 1, 0, 1}};
        return std::vector<Entry>{{3, 4, 1, 1, 0}};
    });
    // Root, 1,4 and 2,4,1 are asked for; 3,4,1,1 reports no sub-libraries. All three being marked
    // as asked is the starting point for the update below.
    ASSERT_EQ(first.gelis, 3u);

    manager.Clear();
    RequestLog log;
    // No flag set and six flags set must have the same effect, so an update is handled as a change
    // of the whole library.
    for (std::uint8_t const flags : {std::uint8_t(0), std::uint8_t(0x3F)}) {
        enumeration.LibraryUpdated(manager, Server(), CITP::Msg_MSEX_ELUP(Elup(2, 1, {1, 4, 0, 0}, flags)),
                                   log.Sender());
    }
    // The first request lists what lies below 1,4. The second goes to the parent, here the root,
    // and names number 4, so that the library itself is listed again after its deletion.
    std::string const expectedGelis[] = {Geli(2, 1, {1, 4, 0, 0}), Geli(2, 1, {0, 0, 0, 0}, {4})};
    EXPECT_EQ(log.Hex(),
              (std::vector<std::string>{expectedGelis[0], expectedGelis[1], expectedGelis[0], expectedGelis[1]}))
        << "whatever the flags";
    EXPECT_EQ(manager.Texts(),
              (std::vector<std::string>{"DeleteLibrary " + IdText() + " 1025", "DeleteLibrary " + IdText() + " 1025"}));

    // The listing below it asks for its sub-libraries again; its own listing
    // under the root asks for nothing twice.
    log.Clear();
    enumeration.LibraryInfo(manager, Server(), 2, CITP::Msg_MSEX_ELIN(Elin(2, 1, {{2, 4, 1, 0, 1}})), log.Sender());
    enumeration.LibraryInfo(manager, Server(), 2, CITP::Msg_MSEX_ELIN(Elin(2, 1, {{1, 4, 0, 0, 1}})), log.Sender());
    enumeration.LibraryInfo(manager, Server(), 2, CITP::Msg_MSEX_ELIN(Elin(2, 1, {{2, 4, 1, 0, 1}})), log.Sender());
    enumeration.LibraryInfo(manager, Server(), 2, CITP::Msg_MSEX_ELIN(Elin(2, 1, {{1, 4, 0, 0, 1}})), log.Sender());
    // Four listings yield one request. The update made the enumeration forget 2,4,1 along with
    // 1,4, so its first listing asks again and its second does not. 1,4 already counts as asked,
    // through the request sent by the update itself.
    EXPECT_EQ(log.Hex(), std::vector<std::string>{Geli(2, 1, {2, 4, 1, 0})});

    // At 1.0 a library has no parent to be listed under.
    log.Clear();
    enumeration.LibraryUpdated(manager, Server(), CITP::Msg_MSEX_ELUP(Elup(0, 1, {3}, 0)), log.Sender());
    // The request holds the type and a count of zero, without the number 3: the whole list of type
    // 1 is fetched again.
    EXPECT_EQ(log.Hex(), std::vector<std::string>{Geli(0, 1, {})});
}

} // namespace
