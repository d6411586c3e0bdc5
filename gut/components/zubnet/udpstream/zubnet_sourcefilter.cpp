#include "zubnet/udpstream/zubnet_sourcefilter.h"

#include "system/qorlib/byte_order.h"

namespace ZubNet {

namespace {
// The system runs a UDP socket's filter on the datagram from its UDP header.
constexpr std::uint32_t TypeAt = 8;
constexpr std::uint32_t GuidAt = TypeAt + 2;
constexpr std::uint32_t HeaderEnd = GuidAt + Gut::Guid::BinarySize;
// The instructions that match one source.
constexpr std::size_t PerSource = 10;

sock_filter Statement(std::uint16_t code, std::uint32_t k)
{
    return sock_filter{code, 0, 0, k};
}

sock_filter Jump(std::uint32_t k, std::size_t ifEqual, std::size_t otherwise)
{
    return sock_filter{BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint8_t>(ifEqual),
                       static_cast<std::uint8_t>(otherwise), k};
}
} // namespace

std::vector<sock_filter> SourceFilter(std::span<MessageSource const> dropped)
{
    std::size_t const n = dropped.size();
    if (n == 0 || n > MaxFilteredSources)
        return {};
    std::vector<sock_filter> program;
    program.reserve(2 + PerSource * n + 2);
    // A load past the end would drop the datagram: a short one passes first.
    program.push_back(Statement(BPF_LD | BPF_W | BPF_LEN, 0));
    program.push_back(sock_filter{BPF_JMP | BPF_JGE | BPF_K, 0, static_cast<std::uint8_t>(PerSource * n), HeaderEnd});
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t guid[Gut::Guid::BinarySize];
        qor::store_big_endian(guid, dropped[i].sender.GetNodeType(), 4);
        qor::store_big_endian(guid + 4, dropped[i].sender.GetNodeIndex(), 4);
        for (unsigned int b = 0; b < Gut::DeviceId::Length; ++b)
            guid[8 + b] = dropped[i].sender.GetDeviceId()[b];
        // Each mismatch goes on to the next source; the last word's match
        // jumps to the drop past the accepting return.
        program.push_back(Statement(BPF_LD | BPF_H | BPF_ABS, TypeAt));
        program.push_back(Jump(dropped[i].type, 0, 8));
        program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, GuidAt));
        program.push_back(Jump(static_cast<std::uint32_t>(qor::load_big_endian(guid, 4)), 0, 6));
        program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, GuidAt + 4));
        program.push_back(Jump(static_cast<std::uint32_t>(qor::load_big_endian(guid + 4, 4)), 0, 4));
        program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, GuidAt + 8));
        program.push_back(Jump(static_cast<std::uint32_t>(qor::load_big_endian(guid + 8, 4)), 0, 2));
        program.push_back(Statement(BPF_LD | BPF_H | BPF_ABS, GuidAt + 12));
        program.push_back(
            Jump(static_cast<std::uint32_t>(qor::load_big_endian(guid + 12, 2)), PerSource * (n - 1 - i) + 1, 0));
    }
    program.push_back(Statement(BPF_RET | BPF_K, 0xFFFFFFFFu));
    program.push_back(Statement(BPF_RET | BPF_K, 0));
    return program;
}

} // namespace ZubNet
