#pragma once

#include "system/os/oslogmanager.h"

#include <cstddef>

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace ZubLog {

// A node's logging configuration as it travels over the LAN: the masks of its
// log contexts as a tree of name components under a root that stands for no
// context, and the log manager's two flood limits. In a set request a tree
// without children and a limit of 0 leave the target's setting as it is.
class LogState {
public:
    using ContextTree = Os::Log::Manager::ContextTree;

    // What a state from a peer may carry: applying it looks up every
    // context it names under the log manager's lock, so a state beyond these
    // is refused whole. A node's contexts nest a few levels deep, under
    // names of a few dozen characters, some hundreds of them.
    static constexpr unsigned int MaxLevels = 32;
    static constexpr std::size_t MaxNameLength = 255;
    // Of its wire form.
    static constexpr std::size_t MaxSize = 256 * 1024;

    LogState() = default;

    ContextTree const& GetContextTree() const { return m_contextTree; }
    ContextTree& GetContextTree() { return m_contextTree; }
    // Copies the other tree's mask and children, each child linked to this tree.
    void SetContextTree(ContextTree const& tree);
    unsigned int GetMaxFloodPeriod() const { return m_maxFloodPeriod; }
    void SetMaxFloodPeriod(unsigned int ms) { m_maxFloodPeriod = ms; }
    unsigned int GetMaxFloodCount() const { return m_maxFloodCount; }
    void SetMaxFloodCount(unsigned int count) { m_maxFloodCount = count; }

    // Null when the state keeps within the limits above, otherwise what it
    // exceeds.
    char const* Exceeds() const;
    // Sets what the state names on the manager: the masks when the tree has
    // children, each limit when it is not 0.
    void ApplyTo(Os::Log::Manager& manager) const;

    bool operator==(LogState const& other) const;

private:
    ContextTree m_contextTree;
    unsigned int m_maxFloodPeriod = 0;
    unsigned int m_maxFloodCount = 0;
};

// The context tree (each node's 16-bit mask, its 32-bit child count, then each
// child's name string and subtree in name order), then the period and the
// count as 32-bit words; all big-endian.
qor::ostream& operator<<(qor::ostream& stream, LogState const& state);
// Whatever was read is kept, a number not read is 0; the stream's input state
// tells whether the whole state came. The tree reader refuses trees nested
// deeper than it takes and counts beyond the bytes left.
qor::istream& operator>>(qor::istream& stream, LogState& state);

} // namespace ZubLog
