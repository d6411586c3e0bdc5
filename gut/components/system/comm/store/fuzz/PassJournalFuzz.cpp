// The pass journal as an open reads it after a crash: records of a length,
// a CRC-32, a sequence number and a body, up to the first that is cut,
// damaged or out of turn. Whatever the bytes, reading ends within them, and
// the records that read frame back to the bytes they took; a body that
// reads as the naming record of a file of its own encodes back to itself.

#include "system/comm/store/comm_pass_journal.h"
#include "system/comm/store/comm_side_records.h"

#include "testsupport/fuzz/FuzzTarget.h"

#include <algorithm>
#include <span>
#include <vector>

using testsupport::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::size_t end = 0;
    std::vector<Comm::PassJournal::Damage> damage;
    std::span<unsigned char const> const bytes(data, size);
    std::vector<Comm::PassJournal::Record> const records = Comm::PassJournal::Parse(bytes, damage, end);
    Check(end <= size, "the records take more than the bytes");
    // Each record frames back to the bytes it was read from, after the last
    // one and the damage between them, in ascending sequence numbers.
    std::size_t at = 0;
    auto stretch = damage.begin();
    for (std::size_t i = 0; i < records.size(); ++i) {
        while (stretch != damage.end() && stretch->at == at) {
            at += stretch->size;
            ++stretch;
        }
        std::vector<unsigned char> const one = Comm::PassJournal::Frame(records[i].sequence, records[i].body);
        Check(at + one.size() <= end && std::equal(one.begin(), one.end(), data + at),
              "a record does not frame back to the bytes it was read from");
        Check(i == 0 || records[i].sequence > records[i - 1].sequence, "the records are out of turn");
        Comm::SideRecords::Reference reference;
        if (Comm::SideRecords::DecodeReference(records[i].body, reference))
            Check(Comm::SideRecords::EncodeReference(reference) == records[i].body,
                  "a naming record does not encode back to its body");
        at += one.size();
    }
    for (; stretch != damage.end(); ++stretch) {
        Check(stretch->at == at, "damage is not where the records end");
        at += stretch->size;
    }
    Check(at == end, "the records and the damage do not reach the end");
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
    seeds.Add("named", Comm::PassJournal::Frame(3, Comm::SideRecords::EncodeReference({5, 70000, 0x1234ABCD})));
}
