/*
 * Checks that one manager, used by four threads with no ordering between them, ends with the same
 * number of fixtures whatever the interleaving. Two threads add, change and remove a server of
 * their own, a third rewrites the links of the show's fixtures, and a fourth switches a node's
 * state while reading the fixture list. The threads check nothing themselves. The counts are
 * compared only after all four are joined, when nothing races any more.
 */
#include "gearbox/protocol/node_offline_handler.h"
#include "gearbox/protocol/protocol_manager.h"
#include "gearbox/protocol/tests/ManagerLan.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using linkingtest::Citp;
using linkingtest::InserterShow;

class ProtocolManagerThreadsTest : public managertest::ManagerLan {};

// As on a node: the CITP and the HTTP adapters' threads write their servers,
// the show's change thread links fixtures through the listener and the
// expiry thread marks a node offline and the node's id is written again, all
// at once; each thread's loop is bounded.
TEST_F(ProtocolManagerThreadsTest, AdaptersShowChangesAndExpiryRunAtOnce)
{
    constexpr int Rounds = 40;
    // Fixtures 11 and 12 start on one server each: 10u << 24 | 5 is the CITP thread's address as a
    // 32-bit number, and 10u << 24 | 6 is the host the HTTP thread adds.
    InserterShow const show({{1, linkingtest::TalVane, L"Pylo HD Global"}},
                            {{11, 1, {Citp(10u << 24 | 5, 0)}}, {12, 1, {Citp(10u << 24 | 6, 0)}}});
    manager.StartListening();
    std::string const node = managertest::NodeName(1);

    // The threads capture the test's locals by reference, so nothing may return from the test
    // before the joins; destroying a joinable std::thread would also end the process.
    std::thread citp([&] {
        for (int i = 0; i < Rounds; ++i) {
            cloud::Guid const id = manager.AddFixture(managertest::CitpServer("10.0.0.5"));
            GearBox::MediaLibraries libraries;
            GearBox::MediaLibrary library;
            library.SetNumber(5);
            library.SetLibraryType(1);
            libraries.AddLibrary(library);
            manager.SetMediaLibraries(id, libraries);
            GearBox::MediaElements elements(5, 1);
            GearBox::MediaElement element;
            element.SetNumber(static_cast<unsigned int>(i));
            element.SetName(L"Clip");
            element.SetUrl("u" + std::to_string(i));
            elements.AddElement(element.GetNumber(), element);
            manager.SetMediaElements(id, elements);
            // In the list above the library came from the MediaElements container; an element sent
            // by itself has to carry its library number and type.
            element.SetLibraryId(5);
            element.SetLibraryType(1);
            element.SetImageHash("h" + std::to_string(i));
            manager.UpdateElement(id, element);
            manager.RemoveFixture(id);
        }
    });
    std::thread http([&] {
        for (int i = 0; i < Rounds; ++i) {
            cloud::Guid const id = manager.AddFixture(managertest::HttpServer("10.0.0.6:80"));
            GearBox::FixtureEntity update = managertest::HttpServer("10.0.0.6:80");
            update.SetProductName(L"Kestrine");
            manager.UpdateFixture(id, update);
            manager.RemoveFixture(id);
        }
    });
    std::thread changes([&] {
        for (int i = 0; i < Rounds; ++i)
            for (unsigned int id : {11u, 12u}) {
                Comm::ObjectRef<Comm::Object> const current = Lumadex::Fixture::parray->GetObject(id, throw_off);
                // The change is made on a clone and handed over by UpdateObject, so a thread
                // holding the current object never sees its patch records half written.
                auto* fixture = static_cast<Lumadex::Fixture*>(current->Clone());
                fixture->patchRecords.clear();
                // Odd rounds link to the address ending in 5, even rounds to the one ending in 6.
                // The last round is 39, so both fixtures end on 5.
                fixture->patchRecords.push_back(Citp(i % 2 ? 10u << 24 | 5 : 10u << 24 | 6, 0));
                Lumadex::Fixture::parray->UpdateObject(id, Comm::ObjectRef<Comm::Object>(fixture), throw_off);
            }
    });
    std::thread expiry([&] {
        for (int i = 0; i < Rounds; ++i) {
            GearBox::MarkOffline(Gut::Guid(qor::cstring(node)));
            manager.UpdateId(node);
            (void)manager.GetFixtureList();
        }
    });
    citp.join();
    http.join();
    changes.join();
    expiry.join();
    Heard();

    // One pair a server, whoever raced.
    EXPECT_EQ(manager.GetCitpFixtureList().size(), 2u);
    EXPECT_EQ(manager.GetFixtureList().size(), 2u);
    EXPECT_EQ(GearBox::Fixture::EnumerateFixtures().size(), 2u);
}

} // namespace
