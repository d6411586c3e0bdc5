#include "system/comm/service/comm_service.h"

#include "system/qorlib/stream.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/task/RecordingProgress.h"

#include <QMetaType>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::Service;
using Comm::ServiceRef;

// A service that writes down its initialisation and finalisation in a
// journal its test shares, and answers them as it is told.
class Node : public Service {
public:
    Node(std::uint32_t id, wchar_t const* name, std::vector<std::string>* journal = nullptr)
        : Service(id, name, nullptr), m_journal(journal)
    {}
    // Runs before the base destructor, so GetId() still works here and a parent's "gone" entry
    // precedes whatever its base part then does to the children.
    ~Node() override { Note("gone"); }

    bool Initialize(Task::Progress&) override
    {
        // Journalled before the answer is given, so a service that reports failure still shows
        // that it was asked.
        Note("init");
        return initializes;
    }
    bool Finalize(Task::Progress&) override
    {
        Note("fin");
        return finalizes;
    }

    bool initializes = true;
    bool finalizes = true;

private:
    void Note(char const* what)
    {
        // Without a journal a node stays silent, which is how tests that look only at the log use
        // it.
        if (m_journal)
            m_journal->push_back(std::string(what) + " " + std::to_string(GetId()));
    }

    // Not owned. The journal must outlive the node, since the destructor still writes to it; tests
    // declare it before their services for that reason.
    std::vector<std::string>* m_journal;
};

// A root that starts every header with a mark of its own, as the database manager does.
class Root : public Node {
public:
    using Node::Node;
    // Does not call the base version, so the path of every service below starts with this one byte
    // and nothing else for the root.
    qor::ostream& Header(qor::ostream& stream) const override
    {
        stream << std::uint8_t(0xAA);
        return stream;
    }
};

class ServiceTest : public ::testing::Test {
protected:
    // Matches whole texts, trailing spaces included, and counts from the start of the test rather
    // than since the last call, so expected counts add up over a test.
    std::size_t Count(std::string const& text) const
    {
        std::vector<std::string> const texts = m_log->Texts();
        return static_cast<std::size_t>(
            std::count_if(texts.begin(), texts.end(), [&](std::string const& t) { return t == text; }));
    }

    // First, so that the context exists when its mask is set.
    Node m_contexts{0, L""};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ServiceTest"};
    // Declared last, so it is destroyed first, while the recorder and the context node still
    // exist.
    testsupport::ScopedLogMasks m_masks{{{"Comm", Os::Log::All}, {"Comm.Service", Os::Log::All}}};
};

TEST_F(ServiceTest, ChildrenRegisterUnderFreeIdsAndWithOneParent)
{
    ServiceRef root(new Node(0, L"Root"));
    ServiceRef other(new Node(1, L"Other"));
    ServiceRef child(new Node(5, L"Child"));
    ServiceRef rival(new Node(5, L"Rival"));

    EXPECT_TRUE(root->RegisterService(child));
    EXPECT_EQ(root->GetService(5).get(), child.get());
    EXPECT_EQ(child->GetParent().get(), root.get());
    // Registering the same child with its own parent again succeeds and only logs; the table keeps
    // one entry, as the count of 1 further down confirms.
    EXPECT_TRUE(root->RegisterService(child));
    EXPECT_EQ(Count("Child service is already registered"), 1u);

    EXPECT_FALSE(root->RegisterService(rival));
    EXPECT_EQ(Count("Unable to register Rival service as service ID 5, that ID is already registered to Child service"),
              1u);
    EXPECT_EQ(root->GetService(5).get(), child.get());
    EXPECT_FALSE(rival->GetParent());

    // ID 5 is free in this parent; the refusal comes from the child already having another one.
    EXPECT_FALSE(other->RegisterService(child));
    EXPECT_EQ(Count("Child service is already registered to parent service Root"), 1u);
    EXPECT_FALSE(root->RegisterService(ServiceRef()));
    EXPECT_EQ(Count("Null service registration"), 1u);

    // The rival has the same ID as the registered child, so a removal by ID alone would take out
    // the wrong service.
    EXPECT_FALSE(root->UnregisterService(rival));
    EXPECT_EQ(Count("Rival service not found"), 1u);
    EXPECT_EQ(root->ServiceCount(), 1u);
    EXPECT_TRUE(root->UnregisterService(child));
    EXPECT_FALSE(child->GetParent());
    EXPECT_EQ(root->ServiceCount(), 0u);
    EXPECT_TRUE(other->RegisterService(child));
    // Once refused, once taken.
    EXPECT_EQ(Count("Registering Child service to Other service"), 2u);
    EXPECT_EQ(Count("Unregistering Child service from Root service"), 1u);

    other->UnregisterServices();
    EXPECT_FALSE(child->GetParent());
    // The table is already empty by now, yet the line is still logged.
    root->UnregisterServices();
    EXPECT_EQ(Count("Unregistering all services from Root service"), 1u);
}

// A reader keeps what it looked up until the stamp moves: it moves at each
// change of the children, and only then.
TEST_F(ServiceTest, TheServicesStampMovesOnlyWhenTheChildrenChange)
{
    ServiceRef root(new Node(0, L"Root"));
    ServiceRef child(new Node(5, L"Child"));
    ServiceRef rival(new Node(5, L"Rival"));
    std::uint64_t stamp = root->GetServicesStamp();
    // Each call also takes the current stamp as the new base, so it reports only on what happened
    // since the previous call.
    auto const moved = [&] {
        std::uint64_t const now = root->GetServicesStamp();
        bool const changed = now != stamp;
        stamp = now;
        return changed;
    };

    EXPECT_TRUE(root->RegisterService(child));
    EXPECT_TRUE(moved());
    EXPECT_TRUE(root->RegisterService(child));
    EXPECT_FALSE(root->RegisterService(rival));
    EXPECT_FALSE(root->UnregisterService(rival));
    // One check covers three calls that leave the table alone: a repeated registration, a refused
    // one and the removal of a service that is not there.
    EXPECT_FALSE(moved());
    EXPECT_TRUE(root->UnregisterService(child));
    EXPECT_TRUE(moved());
    EXPECT_TRUE(root->RegisterService(rival));
    EXPECT_TRUE(moved());
    root->UnregisterServices();
    EXPECT_TRUE(moved());
    EXPECT_EQ(root->ServiceCount(), 0u);
}

TEST_F(ServiceTest, AServiceNamedNothingReadsAsAnEmptyTextInItsLines)
{
    ServiceRef root(new Node(0, L"Root"));
    ServiceRef unnamed(new Node(3, L""));
    ASSERT_TRUE(root->RegisterService(unnamed));
    // The two spaces in a row are where the empty name stands.
    EXPECT_EQ(Count("Registering  service to Root service"), 1u);
}

TEST_F(ServiceTest, TheTableHoldsItsChildrenAndDroppingItReleasesThem)
{
    std::vector<std::string> journal;
    {
        ServiceRef root(new Node(0, L"Root", &journal));
        // The temporary reference ends with this statement, so from here on the table alone keeps
        // the child alive. ID 2 goes in before ID 1 so that the order seen at the end cannot be
        // mere registration order.
        root->RegisterService(ServiceRef(new Node(2, L"Two", &journal)));
        root->RegisterService(ServiceRef(new Node(1, L"One", &journal)));
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(root->GetServices().size(), 2u);
    }
    // The root's own part goes first; its service part then finalizes the
    // children, highest first, before it lets them go.
    EXPECT_EQ(journal, (std::vector<std::string>{"gone 0", "fin 2", "fin 1", "gone 2", "gone 1"}));
}

TEST_F(ServiceTest, InitializationStopsAtTheFirstFailureAndFinalizationGoesThroughAll)
{
    std::vector<std::string> journal;
    ServiceRef root(new Node(0, L"Root"));
    // Registered out of order on purpose: initialisation is expected by ascending ID and
    // finalisation by descending ID.
    for (std::uint32_t id : {3u, 1u, 2u, 4u}) {
        auto* node = new Node(id, id == 2 ? L"Two" : id == 3 ? L"Three" : L"Other", &journal);
        node->initializes = id != 2;
        node->finalizes = id != 3 && id != 2;
        root->RegisterService(ServiceRef(node));
    }
    testsupport::RecordingProgress progress;
    EXPECT_FALSE(root->InitializeServices(progress));
    // Service 2 fails, so 3 and 4 are never asked.
    EXPECT_EQ(journal, (std::vector<std::string>{"init 1", "init 2"}));
    EXPECT_EQ(Count("Initialization of Two service failed"), 1u);

    journal.clear();
    // Includes 3 and 4, which were never initialised. The failures of 3 and 2 do not stop the
    // pass, but they make its result false.
    EXPECT_FALSE(root->FinalizeServices(progress));
    EXPECT_EQ(journal, (std::vector<std::string>{"fin 4", "fin 3", "fin 2", "fin 1"}));
    // The same recorder was passed to the failed initialisation, so this also shows that that
    // failure went to the log and not to the progress.
    EXPECT_EQ(progress.Calls(), (std::vector<std::string>{"text 2 Finalization of service Three failed",
                                                          "text 2 Finalization of service Two failed"}));
    EXPECT_EQ(Count("Finalization of service Three failed"), 1u);

    // The cast holds because every child here was created as a Node. With the flags set, a second
    // pass over the same children succeeds.
    for (auto const& [id, child] : root->GetServices())
        static_cast<Node&>(*child).finalizes = true;
    EXPECT_TRUE(root->FinalizeServices(progress));
    root->UnregisterServices();
}

TEST_F(ServiceTest, ACommandIdTakesOneHandler)
{
    // The handlers are registered by reference and declared before the node, so they are destroyed
    // after it.
    struct Handler : Service::CommandFunc {
        bool operator()(Net::Stream&, Gut::Guid const&) override { return true; }
    } first, second;
    ServiceRef node(new Node(1, L"Node"));
    EXPECT_TRUE(node->RegisterCommand(4, first));
    EXPECT_FALSE(node->RegisterCommand(4, second));
    EXPECT_EQ(Count("Command ID 4 already registered "), 1u);
    // The route command is every service's own.
    EXPECT_FALSE(node->RegisterCommand(Service::RouteCommand, second));
}

TEST_F(ServiceTest, TheHeaderSpellsThePathFromTheRoot)
{
    ServiceRef root(new Root(0, L"Root"));
    ServiceRef database(new Node(7, L"Database"));
    ServiceRef arrays(new Node(10, L"Arrays"));
    ASSERT_TRUE(root->RegisterService(database));
    ASSERT_TRUE(database->RegisterService(arrays));
    struct Case {
        ServiceRef service;
        Bytes bytes;
    };
    // Each level below the root appends six bytes ending in its ID to its parent's header: 1 byte
    // for the root, 1 + 6 = 7 for Database, 7 + 6 = 13 for Arrays.
    Case const cases[] = {
        {root, {0xAA}},
        {database, {0xAA, 0, 0, 0, 0, 0, 7}},
        {arrays, {0xAA, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 10}},
    };
    for (Case const& c : cases) {
        testsupport::ByteStream out;
        c.service->Header(out);
        EXPECT_EQ(out.Bytes(), c.bytes);
    }
    database->UnregisterServices();
    root->UnregisterServices();
}

TEST_F(ServiceTest, ATransactionsTimeoutGrowsWithItsRequest)
{
    struct Case {
        std::uint32_t service;
        std::uint32_t stream;
        std::uint32_t size;
        std::uint32_t timeout;
    };
    // The rows fit the largest of the service timeout, the stream timeout and the size divided by
    // 1000, rounded down. A size of 10000999 gives 10000 and changes nothing, while 10001000 gives
    // 10001 and wins over 10000. The last row checks that the highest 32-bit value comes through
    // without wrapping.
    Case const cases[] = {
        {10000, 1000, 5000, 10000},         {10000, 15000, 5000, 15000},    {10000, 1000, 20000000, 20000},
        {10000, 1000, 10000999, 10000},     {10000, 1000, 10001000, 10001}, {0, 0, 999, 0},
        {10000, 0xFFFFFFFF, 0, 0xFFFFFFFF},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Service::TransactionTimeout(c.service, c.stream, c.size), c.timeout)
            << c.service << " " << c.stream << " " << c.size;
}

TEST_F(ServiceTest, NobodyIsAServerOfAnInstanceWithoutADatabaseThatSaysSo)
{
    ServiceRef root(new Node(0, L"Root"));
    ServiceRef child(new Node(1, L"Child"));
    root->RegisterService(child);
    // Node does not override this query, so the answer is the base class's own for a tree whose
    // root is a plain service.
    EXPECT_FALSE(child->IsInstanceServer(Gut::Guid(2, 1, Gut::DeviceId())));
    root->UnregisterServices();
}

TEST_F(ServiceTest, AGuidTravelsByValueThroughQueuedSignals)
{
    // Looked up by name before this test uses the type in any other way, because a name is found
    // only if the type was registered under exactly that spelling.
    QMetaType const type = QMetaType::fromName("Gut::Guid");
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(type, QMetaType::fromType<Gut::Guid>());
    Gut::Guid const node(2, 4, Gut::DeviceId());
    EXPECT_EQ(QVariant::fromValue(node).value<Gut::Guid>(), node);
}

TEST_F(ServiceTest, DestroyingARegisteredServiceIsFatal)
{
    // The statement runs in a child process, so neither the capture nor the trap touches the test
    // run itself. The raw delete goes past the reference the table still holds, leaving the parent
    // set when the destructor checks it. The expected text is a regular expression, hence the
    // escaped parentheses.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            ServiceRef root(new Node(0, L"Root"));
            auto* child = new Node(1, L"Child");
            root->RegisterService(ServiceRef(child));
            delete child;
        },
        "Trap: 'm_parent.load\\(\\) != nullptr' is TRUE");
}

} // namespace
