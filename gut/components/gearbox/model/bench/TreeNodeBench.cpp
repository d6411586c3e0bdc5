// A media server's tree of 250,000 leaves under 5-segment paths: inserted
// by path beside a plain map of shared nodes walked the same way, written
// and read in its stream form beside Qt's JSON document of the same values,
// and a list message of 10,000 entries handled by an object beside the same
// values set through the tree directly.

#include "gearbox/model/fixture.h"
#include "gearbox/model/fixture_messages.h"
#include "gearbox/model/tree_node.h"

#include "system/qorlib/memory_stream.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The product of the 100, 50 and 50 used in Paths and JsonTree. JsonTree has those three counts
// written out, so a change here alone would leave the two sides of a pair with trees of different
// size.
constexpr int Leaves = 250000;
constexpr int ListEntries = 10000;

// "//Libraries/L/S/E/Value": 100 x 50 x 50 leaves.
std::vector<qor::cstring> const& Paths()
{
    // Built on the first call and kept for the process. Later calls, ListValues among them, hand
    // back the same strings.
    static std::vector<qor::cstring> const paths = [] {
        std::vector<qor::cstring> all;
        all.reserve(Leaves);
        // The index is split like a three-digit number with its last two digits in base 50: i =
        // 127549 gives 127549 / 2500 = 51, 2550 % 50 = 0 and 127549 % 50 = 49, so
        // "//Libraries/51/0/49/Value". No two indexes share a path.
        for (int i = 0; i < Leaves; ++i)
            all.push_back("//Libraries/" + std::to_string(i / 2500) + "/" + std::to_string(i / 50 % 50) + "/" +
                          std::to_string(i % 50) + "/Value");
        return all;
    }();
    return paths;
}

// The complete tree that WriteGut and ReadGut start from, built before their loops so that
// insertion is not part of what they time.
GearBox::TreeNode::Ptr Filled()
{
    auto root = std::make_shared<GearBox::TreeNode>();
    qor::cstring const value("Clip");
    for (qor::cstring const& path : Paths())
        root->SetValue(path, value, true);
    return root;
}

void InsertByPathGut(benchmark::State& state)
{
    qor::cstring const value("Clip");
    for (auto _ : state) {
        auto root = std::make_shared<GearBox::TreeNode>();
        for (qor::cstring const& path : Paths())
            root->SetValue(path, value, true);
        benchmark::DoNotOptimize(root.get());
        // Dropped as the reference's is: the children hold their parents weakly.
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    // Lets the report give a rate per leaf beside the time per pass.
    state.SetItemsProcessed(state.iterations() * Leaves);
}

// The same walk by hand: segments cut at "/", a child made when missing.
struct PlainNode {
    std::string value;
    int type = 0;
    std::map<std::string, std::shared_ptr<PlainNode>> children;
};

void InsertByPathReference(benchmark::State& state)
{
    std::string const value("Clip");
    for (auto _ : state) {
        auto const root = std::make_shared<PlainNode>();
        for (qor::cstring const& path : Paths()) {
            PlainNode* node = root.get();
            // Skips the leading "//", which would otherwise be cut into empty segments.
            std::size_t start = 2;
            // For "//Libraries/0/0/0/Value", 23 characters long, the first cut runs from 2 to 11
            // and the next starts at 12. The last segment has no "/" after it, so end becomes 23
            // and start 24, which ends the loop.
            while (start <= path.size()) {
                std::size_t end = path.find('/', start);
                if (end == std::string::npos)
                    end = path.size();
                // operator[] adds an empty slot for a missing key. Holding it by reference makes
                // one lookup serve both the test and the insertion.
                std::shared_ptr<PlainNode>& child = node->children[path.substr(start, end - start)];
                if (!child) {
                    child = std::make_shared<PlainNode>();
                    node->type = 9;
                }
                node = child.get();
                start = end + 1;
            }
            if (node->value != value) {
                node->value = value;
                node->type = 7;
            }
        }
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        // The root pointer is const and cannot be reset, so its children are dropped while the
        // clock stands still. Only the bare root is left to be freed in timed code.
        root->children.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Leaves);
}

// The same values as one JSON object of nested objects.
QJsonObject const& JsonTree()
{
    // Filled from the inside out: insert stores the object as it is at that moment, so a level has
    // to be complete before it goes into the one above.
    static QJsonObject const tree = [] {
        QJsonObject libraries;
        for (int l = 0; l < 100; ++l) {
            QJsonObject library;
            for (int s = 0; s < 50; ++s) {
                QJsonObject sub;
                for (int e = 0; e < 50; ++e)
                    sub.insert(QString::number(e), QJsonObject{{"Value", "Clip"}});
                library.insert(QString::number(s), sub);
            }
            libraries.insert(QString::number(l), library);
        }
        return QJsonObject{{"Libraries", libraries}};
    }();
    return tree;
}

void WriteGut(benchmark::State& state)
{
    GearBox::TreeNode::Ptr const root = Filled();
    for (auto _ : state) {
        // A new buffer for each pass, so its growth is part of the time, as the new byte array is
        // for toJson in the reference.
        qor::memory_buffer buffer;
        qor::memory_stream out(buffer);
        root->Write(out, 0, 0);
        benchmark::DoNotOptimize(out.osize());
        delete[] buffer.m_data;
    }
}

void WriteReference(benchmark::State& state)
{
    QJsonDocument const document(JsonTree());
    for (auto _ : state)
        benchmark::DoNotOptimize(document.toJson(QJsonDocument::Compact).size());
}

void ReadGut(benchmark::State& state)
{
    qor::memory_buffer buffer;
    {
        // The tree lives only in this block. It is gone before the loop starts, and just its bytes
        // remain to be read.
        GearBox::TreeNode::Ptr const root = Filled();
        qor::memory_stream out(buffer);
        root->Write(out, 0, 0);
    }
    for (auto _ : state) {
        // Every pass reads the same bytes, so the position goes back to the start before a stream
        // is opened on them.
        buffer.m_pos = 0;
        qor::memory_stream in(buffer);
        in.exceptions(0);
        auto read = std::make_shared<GearBox::TreeNode>();
        if (!read->Read(in))
            state.SkipWithError("the tree did not read");
        state.PauseTiming();
        // Freeing 250,000 leaves is kept out of the reading time.
        read.reset();
        state.ResumeTiming();
    }
    delete[] buffer.m_data;
}

void ReadReference(benchmark::State& state)
{
    // Serialised once ahead of the loop, so only the parsing is timed.
    QByteArray const json = QJsonDocument(JsonTree()).toJson(QJsonDocument::Compact);
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(json).object().size());
}

std::vector<GearBox::TreeNodeValueContainer> const& ListValues()
{
    static std::vector<GearBox::TreeNodeValueContainer> const values = [] {
        std::vector<GearBox::TreeNodeValueContainer> all;
        // The first 10,000 paths cover libraries 0 to 3, as 4 x 50 x 50 = 10,000. Each value is
        // its index as text, so entry 42 holds "42".
        for (int i = 0; i < ListEntries; ++i)
            all.push_back({Paths()[static_cast<std::size_t>(i)], GearBox::UnsignedInt, std::to_string(i)});
        return all;
    }();
    return values;
}

void HandleListGut(benchmark::State& state)
{
    // One message serves all passes. Handling reads it through a const pointer and takes nothing
    // out of it.
    auto const message = std::make_shared<GearBox::SetNodeValueListMsg>(nullptr, ListValues());
    for (auto _ : state) {
        state.PauseTiming();
        // A new object each time, in no group and without a cloud, so every pass creates its nodes
        // in an empty tree.
        auto fixture = std::make_unique<GearBox::Fixture>(nullptr, cloud::NoGroup);
        state.ResumeTiming();
        fixture->HandleMessage(cloud::HMessage<cloud::Message>(message));
        state.PauseTiming();
        fixture.reset();
        state.ResumeTiming();
    }
}

void HandleListReference(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto root = std::make_shared<GearBox::TreeNode>();
        state.ResumeTiming();
        // The least work that gives the same values. The object's side adds the lock, the dispatch
        // on the message's class and the stamping of each node with its id.
        for (GearBox::TreeNodeValueContainer const& value : ListValues())
            root->ResolvePath(value.m_keyPath, true)->SetValue(value.m_value, value.m_valueType);
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
}

} // namespace

// Both halves of a pair share the name before the slash and the unit, so their results can be
// compared line by line.
BENCHMARK(InsertByPathGut)->Name("InsertByPath250k/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(InsertByPathReference)->Name("InsertByPath250k/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(WriteGut)->Name("Write250k/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(WriteReference)->Name("Write250k/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadGut)->Name("Read250k/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadReference)->Name("Read250k/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(HandleListGut)->Name("HandleList10k/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(HandleListReference)->Name("HandleList10k/reference")->Unit(benchmark::kMillisecond);
