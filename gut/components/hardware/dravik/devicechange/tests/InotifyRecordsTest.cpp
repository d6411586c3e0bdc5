/*
 * Checks the record walk against buffers built by hand. Each case lists records, which are laid
 * end to end in one buffer, and a number of bytes to drop from its end. The resulting length goes
 * to the walk, and both flags of the summary are compared with the case.
 */
#include "hardware/dravik/devicechange/linux/InotifyRecords.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <string>
#include <vector>

namespace {

constexpr int watch = 3;

// One record as the kernel lays it out: the header, then the name padded
// with zeros to `nameLength`.
void Append(std::vector<unsigned char>& buffer, int wd, std::uint32_t mask, std::string const& name,
            std::uint32_t nameLength)
{
    inotify_event header{};
    header.wd = wd;
    header.mask = mask;
    header.len = nameLength;
    auto const* bytes = reinterpret_cast<unsigned char const*>(&header);
    buffer.insert(buffer.end(), bytes, bytes + sizeof header);
    // Cut or padded to exactly nameLength, so the bytes appended always match header.len.
    std::string padded = name.substr(0, nameLength);
    padded.resize(nameLength, '\0');
    buffer.insert(buffer.end(), padded.begin(), padded.end());
}

struct InotifyRecord {
    int wd;
    std::uint32_t mask;
    std::string name;
};

struct Case {
    char const* what;
    std::vector<InotifyRecord> records;
    std::size_t cut; // bytes taken off the end
    bool changed;
    bool watchLost;
};

TEST(InotifyRecordsTest, SummarisesOneRead)
{
    // With a 16-byte header and a 16-byte name field, a named record takes 32 bytes. Dropping 24
    // leaves 8, less than a header; dropping 4 leaves 12 name bytes where the header announces 16.
    // In the last case the second record is the one cut, so its IN_IGNORED must not set watchLost.
    std::vector<Case> const cases = {
        {"nothing", {}, 0, false, false},
        {"an entry created", {{watch, IN_CREATE, "umdmx0"}}, 0, true, false},
        {"an entry deleted", {{watch, IN_DELETE, "umdmx0"}}, 0, true, false},
        {"a record of another watch", {{watch + 1, IN_CREATE, "x"}}, 0, false, false},
        {"ours after another's", {{watch + 1, IN_CREATE, "x"}, {watch, IN_DELETE, "y"}}, 0, true, false},
        {"the queue overflowed", {{-1, IN_Q_OVERFLOW, ""}}, 0, true, false},
        {"the watch ended", {{watch, IN_IGNORED, ""}}, 0, true, true},
        {"another watch ended", {{watch + 1, IN_IGNORED, ""}}, 0, false, false},
        {"a header cut short", {{watch, IN_CREATE, "x"}}, 16 + 16 - 8, false, false},
        {"a name cut short", {{watch, IN_CREATE, "x"}}, 4, false, false},
        {"a cut record after a whole one", {{watch, IN_CREATE, "a"}, {watch, IN_IGNORED, "b"}}, 4, true, false},
    };
    for (Case const& c : cases) {
        std::vector<unsigned char> buffer(1, 0); // odd start: records need not be aligned
        for (InotifyRecord const& r : c.records)
            Append(buffer, r.wd, r.mask, r.name, r.name.empty() ? 0 : 16);
        // The leading filler byte is not part of the read, hence the 1 taken off here and the
        // data() + 1 below.
        std::size_t const length = buffer.size() - 1 - c.cut;
        Hardware::InotifySummary const summary = Hardware::ReadInotifyRecords(buffer.data() + 1, length, watch);
        EXPECT_EQ(summary.changed, c.changed) << c.what;
        EXPECT_EQ(summary.watchLost, c.watchLost) << c.what;
    }
}

} // namespace
