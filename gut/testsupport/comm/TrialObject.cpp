/*
 * Makes objects whose payload follows entirely from the seed, the array and the object's key, run
 * and step. IsWhole computes the payload again from the fields the object holds, so a mismatch
 * shows without any stored checksum.
 */
#include "testsupport/comm/TrialObject.h"

#include "system/comm/object/comm_types.h"

namespace testsupport::trials {

namespace {

std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

std::vector<unsigned int> Payload(std::uint64_t seed, std::uint32_t array, ObjectState const& state)
{
    // Each part is mixed in before the next, so swapping array and key gives another payload. Run
    // and step fill separate halves of the last word.
    std::uint64_t x = Mix(Mix(Mix(Mix(seed) ^ array) ^ state.key) ^ (std::uint64_t(state.run) << 32 | state.step));
    // One in ten gets 500 to 2999 words, the others 0 to 47: x = 120 gives 512, x = 123 gives 12.
    std::size_t const size = x % 10 == 0 ? 500 + x / 10 % 2500 : x / 10 % 48;
    std::vector<unsigned int> words(size);
    for (unsigned int& word : words)
        word = static_cast<unsigned int>(x = Mix(x));
    return words;
}

TrialObject::TrialObject() = default;

TrialObject::TrialObject(std::uint64_t seed, std::uint32_t array, ObjectState const& state)
    : key(state.key), run(state.run), step(state.step), payload(Payload(seed, array, state))
{}

bool TrialObject::IsWhole(std::uint64_t seed, std::uint32_t array) const
{
    return payload == Payload(seed, array, State());
}

xtti::member_map const TrialObject::member_list =
    XTTI_MEMBERS(TrialObject, XTTI_MEMBER(key, 22, 1), XTTI_MEMBER(run, 22, 2), XTTI_MEMBER(step, 22, 3),
                 XTTI_MEMBER(payload, 1313, 4), XTTI_BASE(Comm::Object, 54, 5, L"Comm::Object"));

} // namespace testsupport::trials

XTTI_CLASS(testsupport_trials_TrialObject, testsupport::trials::TrialObject, testsupport::trials::TrialObjectCode,
           "testsupport::trials::TrialObject", testsupport::trials::TrialObject::member_list, lifecycle);
