// The pass journal as an open reads it after a crash: records of a length,
// a CRC-32, a sequence number and a body, up to the first that is cut,
// damaged or out of turn. Whatever the bytes, reading ends within them, and
// the records that read frame back to the bytes they took.

#include "system/comm/store/comm_pass_journal.h"

#include "testsupport/fuzz/FuzzTarget.h"

#include <algorithm>
#include <span>
#include <vector>

using testsupport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::size_t whole = 0;
    std::vector<Comm::PassJournal::Record> const records =
        Comm::PassJournal::Parse(std::span<unsigned char const>(data, size), whole);
    Check(whole <= size, "the records take more than the bytes");
    std::vector<unsigned char> framed;
    for (Comm::PassJournal::Record const& record : records) {
        std::vector<unsigned char> const one = Comm::PassJournal::Frame(record.sequence, record.body);
        framed.insert(framed.end(), one.begin(), one.end());
    }
    Check(framed.size() == whole && std::equal(framed.begin(), framed.end(), data),
          "the records do not frame back to the bytes they took");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    std::vector<unsigned char> const body{'c', 'o', 'm', 'm', 'i', 't'};
    std::vector<unsigned char> two = Comm::PassJournal::Frame(7, body);
    std::vector<unsigned char> const next = Comm::PassJournal::Frame(8, {});
    two.insert(two.end(), next.begin(), next.end());
    seeds.Add("one", Comm::PassJournal::Frame(1, body));
    seeds.Add("two", two);
}
