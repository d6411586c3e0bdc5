#pragma once

#include "hardware/hardware/backlight/abstract_backlight.h"

#include <cstdint>

// The screens' backlights through the PWM registers of their display
// controllers, written in physical memory mapped page by page from
// "/dev/mem" (under the root prefix). Each screen has two controller bases,
// A and B; both are written, B first, and a setter is true when either was.
// Only the flagship and the rack console (product types 7 and 11) have these
// registers: on any other type nothing is opened or mapped, every setter is
// false and every getter 0.
class Zub4Backlight : public AbstractBacklight {
public:
    // A 32-bit register in mapped memory.
    using Register = volatile std::uint32_t*;
    // A register that is not mapped.
    static Register const InvalidReg;

    static constexpr char const* MemoryDevice = "/dev/mem";
    // Physical bases of the screens' controllers.
    static constexpr std::uint32_t LeftBaseA = 0xFE620000;
    static constexpr std::uint32_t LeftBaseB = 0xF7E20000;
    static constexpr std::uint32_t RightBaseA = 0xFE120000;
    static constexpr std::uint32_t RightBaseB = 0xF7B20000;
    static constexpr std::uint32_t CenterBaseA = 0xFE320000;
    static constexpr std::uint32_t CenterBaseB = 0xF7C20000;
    // Level: bit 0 enables, bits 8-15 the duty, 0 to 255.
    static constexpr std::uint32_t LevelOffset = 0x7AFC;
    // Frequency: bits 20-27.
    static constexpr std::uint32_t FrequencyOffset = 0x7AE8;
    static constexpr std::uint32_t FrequencyField = 0x0FF00000;
    // Set on the side screens at start-up unless GUT_CCFL_BACKLIGHT is set
    // to a value that does not begin with 0.
    static constexpr std::uint32_t DefaultFrequency = 0x2B00000;

    Zub4Backlight();
    ~Zub4Backlight() override;
    Zub4Backlight(Zub4Backlight const&) = delete;
    Zub4Backlight& operator=(Zub4Backlight const&) = delete;

    // The side screens' duty is level × 255 / FullScale; the centre screen's
    // runs the other way over a narrower range, from 216 at 0 to 127 at full.
    bool SetLeftBacklight(uires16 level) override;
    bool SetRightBacklight(uires16 level) override;
    bool SetCenterBacklight(uires16 level) override;
    // The field already in place (bits 20-27); getters read base A.
    bool SetLeftBacklightFrequency(unsigned int frequency) override;
    unsigned int GetLeftBacklightFrequency() override;
    bool SetRightBacklightFrequency(unsigned int frequency) override;
    unsigned int GetRightBacklightFrequency() override;
    bool SetCenterBacklightFrequency(unsigned int frequency) override;
    unsigned int GetCenterBacklightFrequency() override;

    // One register's duty, keeping every bit but the enable bit and the
    // duty; false for a register that is not mapped.
    bool SetBacklight(Register reg, uires16 level);
    // One register's frequency field, keeping every other bit.
    bool SetBacklightFrequency(Register reg, unsigned int frequency);
    // The frequency field in place; 0 for a register that is not mapped.
    unsigned int GetBacklightFrequency(Register reg);

    // Maps the page holding base + offset; the register's address in it, or InvalidReg.
    Register Map(std::uint32_t base, std::uint32_t offset);
    void Unmap(Register reg);

private:
    bool SetPair(Register b, Register a, uires16 level);
    bool SetFrequencyPair(Register b, Register a, unsigned int frequency);

    int m_memory = -1;
    Register m_leftLevelA = InvalidReg;
    Register m_leftLevelB = InvalidReg;
    Register m_rightLevelA = InvalidReg;
    Register m_rightLevelB = InvalidReg;
    Register m_centerLevelA = InvalidReg;
    Register m_centerLevelB = InvalidReg;
    Register m_leftFrequencyA = InvalidReg;
    Register m_leftFrequencyB = InvalidReg;
    Register m_rightFrequencyA = InvalidReg;
    Register m_rightFrequencyB = InvalidReg;
    Register m_centerFrequencyA = InvalidReg;
    Register m_centerFrequencyB = InvalidReg;
};
