// Gate calls on a table of any contents, as a segment left by another build
// or a stray writer would hold: the first 9,220 bytes are the table (short
// inputs end in zeros), then calls of ten bytes each: the operation, the
// controller type, a 32-bit index and a 32-bit value, both little-endian; an
// operation of 6 sets the gates' clock to the value. No call may touch memory
// outside the table, a fader reads back as one byte, and a target accepted
// leaves its slot gated at it.

#include "playback/playback/pb_ccontroller.h"

#include "testsupport/fuzz/FuzzTarget.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

std::uint32_t fuzzNow = 0;

Os::TimeMs FuzzClock()
{
    return fuzzNow;
}

std::uint32_t Word(std::uint8_t const* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutWord(std::vector<std::uint8_t>& bytes, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(v >> shift));
}

constexpr std::size_t CallBytes = 10;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    CController::SetClock(&FuzzClock);
    // Raw words, as a mapping is: no initialiser runs on them.
    auto const storage = std::make_unique<std::uint32_t[]>(sizeof(CControllerGates) / 4);
    std::memcpy(storage.get(), data, std::min(size, sizeof(CControllerGates)));
    CControllerGates& table = *std::launder(reinterpret_cast<CControllerGates*>(storage.get()));
    for (std::size_t at = sizeof(CControllerGates); at + CallBytes <= size; at += CallBytes) {
        std::uint8_t const op = data[at];
        auto const type = static_cast<CControllerType>(data[at + 1]);
        std::uint32_t const index = Word(data + at + 2);
        std::uint32_t const value = Word(data + at + 6);
        switch (op % 7) {
        case 0:
            table.SetValueSilent(type, index, value, false);
            break;
        case 1:
            if (table.SetValueSilent(type, index, value, true) && type == CControllerFader) {
                unsigned int slot = 0;
                testsupport::fuzz::Check(CControllerGates::SlotOf(type, index, slot) && table.gates[slot] != 0 &&
                                             table.targets[slot] == (value & 0xFF),
                                         "an accepted target gates its slot");
            }
            break;
        case 2:
            if (type == CControllerFader)
                testsupport::fuzz::Check(table.GetValue(type, index) <= 255, "a fader reads as one byte");
            else
                table.GetValue(type, index);
            break;
        case 3:
            table.UnlockFader(type, index, value);
            break;
        case 4:
            table.IsFaderUnlocked(type, index);
            break;
        case 5:
            table.LockConsole((value & 1) != 0);
            break;
        default:
            fuzzNow = value;
            break;
        }
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    CController::SetClock(&FuzzClock);
    fuzzNow = 1000;
    auto const fresh = std::make_unique<CControllerGates>(false);
    std::vector<std::uint8_t> bytes(sizeof(CControllerGates));
    std::memcpy(bytes.data(), fresh.get(), bytes.size());
    seeds.Add("fresh", bytes);
    // A target, a fader catching it after the close-by time, a wheel value.
    struct Call {
        std::uint8_t op;
        std::uint8_t type;
        std::uint32_t index;
        std::uint32_t value;
    };
    Call const calls[] = {{1, 0, 0x1003, 200}, {0, 0, 0x1003, 120},   {6, 0, 0, 4000},   {0, 0, 0x1003, 210},
                          {2, 0, 0x1003, 0},   {0, 1, 0, 0xFFFFFFFB}, {3, 0, 0xF00C, 7}, {4, 0, 0xF00C, 0}};
    for (Call const& call : calls) {
        bytes.push_back(call.op);
        bytes.push_back(call.type);
        PutWord(bytes, call.index);
        PutWord(bytes, call.value);
    }
    seeds.Add("calls", bytes);
}
