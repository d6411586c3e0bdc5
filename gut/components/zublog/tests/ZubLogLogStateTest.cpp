#include "zublog/zublog_logstate.h"

#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using ZubLog::LogState;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (Bytes const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Name(std::string const& name)
{
    Bytes b = {0, 0, 0, static_cast<std::uint8_t>(name.size())};
    for (char c : name)
        b.push_back(static_cast<std::uint8_t>(c));
    return b;
}

Bytes Encode(LogState const& state)
{
    testsupport::ByteStream out;
    out << state;
    EXPECT_TRUE(out.ogood());
    return out.Bytes();
}

LogState State(std::vector<std::pair<std::string, unsigned short>> const& masks, unsigned short rootMask,
               unsigned int period, unsigned int count)
{
    LogState state;
    state.GetContextTree() = rootMask;
    for (auto const& [path, mask] : masks)
        state.GetContextTree()[path.c_str()] = mask;
    state.SetMaxFloodPeriod(period);
    state.SetMaxFloodCount(count);
    return state;
}

TEST(ZubLogLogState, BytesAndBack)
{
    struct Case {
        char const* name;
        LogState state;
        Bytes bytes;
    };
    Case const cases[] = {
        {"default", LogState(), Bytes(14, 0)},
        {"one context", State({{"ZubLog", 30}}, 0, 40, 150),
         Cat({{0, 0, 0, 0, 0, 1}, Name("ZubLog"), {0, 0x1E, 0, 0, 0, 0}, {0, 0, 0, 0x28, 0, 0, 0, 0x96}})},
        // Children in name order, a path's components as nested nodes.
        {"nested, in name order", State({{"ZubNet.Server", 31}, {"ZubNet", 30}, {"Os", 1}}, 0x1F, 0xFFFFFFFF, 1),
         Cat({{0, 0x1F, 0, 0, 0, 2},
              Name("Os"),
              {0, 1, 0, 0, 0, 0},
              Name("ZubNet"),
              {0, 0x1E, 0, 0, 0, 1},
              Name("Server"),
              {0, 0x1F, 0, 0, 0, 0},
              {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(c.state), c.bytes);
        testsupport::ByteStream in(c.bytes);
        LogState read = State({{"Stale", 4}}, 8, 7, 7);
        in >> read;
        EXPECT_TRUE(in.igood());
        EXPECT_TRUE(read == c.state);
        EXPECT_TRUE(in.Rest().empty());
    }
}

// Input cut or lying about its counts: the stream fails, what came before is
// kept and every number not read is 0.
TEST(ZubLogLogState, MalformedInputStopsAtTheEnd)
{
    Bytes const whole = Encode(State({{"ZubLog", 30}}, 2, 40, 150));
    struct Case {
        char const* name;
        Bytes bytes;
        unsigned short rootMask;
        std::size_t children;
        unsigned int period;
        unsigned int count;
    };
    Case const cases[] = {
        {"empty", {}, 0, 0, 0, 0},
        {"inside the root's count", Bytes(whole.begin(), whole.begin() + 4), 0, 0, 0, 0},
        {"inside a child's name", Bytes(whole.begin(), whole.begin() + 12), 2, 0, 0, 0},
        {"inside the period", Bytes(whole.begin(), whole.end() - 6), 2, 1, 0, 0},
        {"inside the count", Bytes(whole.begin(), whole.end() - 1), 2, 1, 40, 0},
        {"a child count beyond the bytes", {0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 2, 0, 0, 0},
        {"a name length beyond the bytes", Cat({{0, 2, 0, 0, 0, 1}, {0x7F, 0xFF, 0xFF, 0xFF, 0, 0}}), 2, 0, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ByteStream in(c.bytes);
        LogState read = State({{"Stale", 4}}, 8, 7, 7);
        in >> read;
        EXPECT_FALSE(in.igood());
        EXPECT_EQ(read.GetContextTree().value(), c.rootMask);
        EXPECT_EQ(read.GetContextTree().size(), c.children);
        EXPECT_EQ(read.GetMaxFloodPeriod(), c.period);
        EXPECT_EQ(read.GetMaxFloodCount(), c.count);
    }
}

// Each level costs the reader a stack frame: a tree nested deeper than it
// takes is refused, whether by nested children or by one dotted name.
TEST(ZubLogLogState, DeepTreesAreRefused)
{
    unsigned const limit = LogState::ContextTree::max_stream_depth;
    auto nested = [](unsigned depth) {
        Bytes bytes;
        for (unsigned i = 0; i < depth; ++i)
            bytes = Cat({bytes, {0, 1, 0, 0, 0, 1}, Name("c")});
        return Cat({bytes, {0, 1, 0, 0, 0, 0}, Bytes(8, 0)});
    };
    std::string dotted;
    for (unsigned i = 0; i <= limit; ++i)
        dotted += i ? ".c" : "c";
    Bytes dottedBytes = {0,
                         1,
                         0,
                         0,
                         0,
                         1,
                         0,
                         0,
                         static_cast<std::uint8_t>(dotted.size() >> 8),
                         static_cast<std::uint8_t>(dotted.size())};
    dottedBytes.insert(dottedBytes.end(), dotted.begin(), dotted.end());
    dottedBytes = Cat({dottedBytes, {0, 1, 0, 0, 0, 0}, Bytes(8, 0)});

    struct Case {
        char const* name;
        Bytes bytes;
        bool good;
    };
    Case const cases[] = {
        {"as deep as the reader takes", nested(limit), true},
        {"one level more", nested(limit + 1), false},
        {"one dotted name one level too deep", dottedBytes, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ByteStream in(c.bytes);
        LogState read;
        in >> read;
        EXPECT_EQ(in.igood(), c.good);
    }
}

// What a peer's state may carry before it is applied: its levels, each
// name's length and the size of its wire form, each up to its limit.
TEST(ZubLogLogState, APeersStateKeepsWithinItsLimits)
{
    auto deep = [](unsigned levels, std::size_t nameLength) {
        LogState state;
        LogState::ContextTree* node = &state.GetContextTree();
        for (unsigned i = 0; i < levels; ++i)
            node = &(*node)[qor::string<char>(nameLength, static_cast<char>('a' + i % 26))];
        return state;
    };
    // Children of the root with names of 251 bytes: 6 + 4 + 251 + 6 bytes each.
    auto wide = [](std::size_t wireSize) {
        LogState state;
        std::size_t const each = 4 + 251 + 6;
        for (std::size_t i = 0; 8 + 6 + (i + 1) * each <= wireSize; ++i) {
            qor::string<char> name(251, 'w');
            name.replace(0, 8, std::to_string(10000000 + i));
            state.GetContextTree()[name] = 2;
        }
        return state;
    };
    struct Case {
        char const* name;
        LogState state;
        char const* excess;
    };
    Case const cases[] = {
        {"the default", LogState(), nullptr},
        {"as many levels as allowed", deep(LogState::MaxLevels, 8), nullptr},
        {"one level more", deep(LogState::MaxLevels + 1, 8), "too many levels"},
        {"names as long as allowed", deep(3, LogState::MaxNameLength), nullptr},
        {"a name one byte longer", deep(3, LogState::MaxNameLength + 1), "name too long"},
        {"as large as allowed", wide(LogState::MaxSize), nullptr},
        {"one child more", wide(LogState::MaxSize + 261), "too large"},
        // The shape a peer sent to take gigabytes: deep and long at once.
        {"255 levels of 100 KB names", deep(255, 100 * 1024), "name too long"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        char const* excess = c.state.Exceeds();
        EXPECT_EQ(excess ? std::string(excess) : std::string(), c.excess ? std::string(c.excess) : std::string());
        if (!c.excess && c.state.GetContextTree().size() > 100) {
            EXPECT_LE(Encode(c.state).size(), LogState::MaxSize);
        }
    }
}

TEST(ZubLogLogState, SetContextTreeCopiesAndLinksChildren)
{
    LogState state = State({{"Old", 8}}, 1, 0, 0);
    LogState::ContextTree tree;
    tree = 4;
    tree["ZubLog.Listener"] = 31;
    state.SetContextTree(tree);
    LogState::ContextTree const& mine = state.GetContextTree();
    EXPECT_EQ(mine.value(), 4);
    ASSERT_EQ(mine.size(), 1u);
    LogState::ContextTree const& child = *mine.begin();
    EXPECT_EQ(child.name(), "ZubLog");
    EXPECT_EQ(child.parent(), &mine);
    EXPECT_EQ(child.begin()->value(), 31);
    // Its own tree is no change.
    state.SetContextTree(state.GetContextTree());
    EXPECT_EQ(state.GetContextTree().size(), 1u);
    EXPECT_EQ(state.GetContextTree().begin()->parent(), &state.GetContextTree());
}

} // namespace
