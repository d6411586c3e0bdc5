#pragma once

#include <cstddef>
#include <cstdint>

namespace Net {

// A growable byte buffer shared by the SLIP encoder and decoder. Neither owns a
// socket: the caller moves the bytes.
class SLIP_Base {
public:
    static constexpr std::uint8_t end_byte = 0xC0;
    static constexpr std::uint8_t esc_byte = 0xDB;
    static constexpr std::uint8_t esc_end_byte = 0xDC;
    static constexpr std::uint8_t esc_esc_byte = 0xDD;

    SLIP_Base() = default;
    SLIP_Base(SLIP_Base const&) = delete;
    SLIP_Base& operator=(SLIP_Base const&) = delete;

    virtual std::size_t addData(std::uint8_t const* data, std::size_t length) = 0;
    // Empties the buffer and keeps its memory.
    virtual void reset();
    virtual ~SLIP_Base();

    // The bytes held: the frame after encoding, the packet after decoding.
    std::uint8_t const* GetData() const { return m_begin; }
    std::size_t GetSize() const { return static_cast<std::size_t>(m_end - m_begin); }

protected:
    // Makes room for `length` more bytes plus the head-room every add starts with.
    void Prepare(std::size_t length);
    void Push(std::uint8_t byte)
    {
        if (m_end == m_limit)
            Reserve(2 * static_cast<std::size_t>(m_limit - m_begin) + 1);
        *m_end++ = byte;
    }

private:
    void Reserve(std::size_t capacity);

    std::uint8_t* m_begin = nullptr;
    std::uint8_t* m_end = nullptr;
    std::uint8_t* m_limit = nullptr;
};

// Encodes one packet into one frame: END, the escaped bytes, END.
class SLIP_Pack : public SLIP_Base {
public:
    // Encodes bytes onto the frame, opening it with END on the first call; answers 0.
    std::size_t addData(std::uint8_t const* data, std::size_t length) override;
    // Closes the frame.
    void doneAdding();
};

// Collects the bytes of one packet from data that arrives in arbitrary pieces.
class SLIP_Unpack : public SLIP_Base {
public:
    // Decodes bytes until the data runs out or a packet is complete; answers the
    // number consumed. The bytes after a packet's END are left to the caller, and
    // an escape byte that ends the data is left to be presented again.
    std::size_t addData(std::uint8_t const* data, std::size_t length) override;
    void reset() override;

    bool IsPacketComplete() const { return m_complete; }

    static bool looksLikeSLIP(std::uint8_t const* data, std::size_t length)
    {
        return length != 0 && data[0] == end_byte;
    }

private:
    bool m_complete = false;
};

} // namespace Net
