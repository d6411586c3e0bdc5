/*
 * Stands in for wing hardware: a test makes an id with Key, puts a device or none under it with
 * Add or Plug, lets the code under test query and drive the mapper, then reads what was recorded.
 * Commands given to the mapper become lines of text for Take and don't reach the device stored
 * under the id. The wings keep their own records, read through their own getters. Each object
 * guards its records with its own lock, so calls may come from several threads.
 */
#pragma once

// Header-only: include from tests and benchmarks that link libhardware.
// A wing mapper that emits its signals as the caller says and records each
// call made of it, and wings that record what is written to them.

#include "hardware/dravik/device/PanelDriver.h"
#include "hardware/dravik/wing/ExpansionWing.h"
#include "hardware/dravik/wing/NewerPanels.h"
#include "hardware/hardware/wingmapper/wing_mapper.h"
#include "system/qorlib/thread_safety.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Hardware::WidgetKey;

// The family sits above the low 16 bits of the serial: Key(2, 0x12345) is 0x22345. Serials that
// differ only in higher bits share a key.
constexpr WidgetKey Key(unsigned int family, unsigned int serial)
{
    return family << 16 | (serial & 0xFFFF);
}

// An extension wing that reports a serial without a device behind it.
class FakeExpansionWing : public Hardware::ExpansionWing {
public:
    // Puts the serial's four bytes, in the host's order, where the device information holds it,
    // and marks that information valid.
    explicit FakeExpansionWing(std::uint32_t serial)
    {
        m_infoValid = true;
        std::memcpy(m_info + Hardware::DeviceInfoSerialOffset, &serial, sizeof serial);
    }
    // Counts the call and reports success; the cells themselves aren't kept.
    bool WriteCells() override
    {
        qor::checked_lock hold(m_recordLock);
        ++m_writes;
        return true;
    }
    // Keeps a copy of the first nine bytes, so later changes to the caller's structure don't alter
    // the record. The pointer must not be null.
    bool SetConfiguration(Hardware::_QVX_XWING_CONFIGURATION* configuration) override
    {
        std::array<std::uint8_t, 9> bytes{};
        std::memcpy(bytes.data(), configuration, bytes.size());
        qor::checked_lock hold(m_recordLock);
        m_configurations.push_back(bytes);
        return true;
    }
    int Writes() const
    {
        qor::checked_lock hold(m_recordLock);
        return m_writes;
    }
    std::vector<std::array<std::uint8_t, 9>> Configurations() const
    {
        qor::checked_lock hold(m_recordLock);
        return m_configurations;
    }

private:
    mutable qor::checked_mutex m_recordLock;
    int m_writes GUT_GUARDED_BY(m_recordLock) = 0;
    std::vector<std::array<std::uint8_t, 9>> m_configurations GUT_GUARDED_BY(m_recordLock);
};

// A newer wing with motor faders.
class FakeMotorWing : public Hardware::Zub4ExternalPlayback {
public:
    // Ten masters per section; -1 for every other metric.
    int GetWingMetric(WingMetric metric) override { return metric == MastersPerSection ? 10 : -1; }
    // Each move is kept in order, repeats included, and reported as done.
    bool SetFader(unsigned short fader, unsigned char level) override
    {
        qor::checked_lock hold(m_recordLock);
        m_moves.emplace_back(fader, level);
        return true;
    }
    std::vector<std::pair<unsigned short, unsigned char>> Moves() const
    {
        qor::checked_lock hold(m_recordLock);
        return m_moves;
    }

private:
    mutable qor::checked_mutex m_recordLock;
    std::vector<std::pair<unsigned short, unsigned char>> m_moves GUT_GUARDED_BY(m_recordLock);
};

// Presence and device are separate answers: a wing added without a device is connected, yet
// get_wing returns null for it.
class FakeWingMapper : public Hardware::WingMapper {
public:
    std::shared_ptr<Hardware::Dravik> get_wing(WidgetKey id) const override
    {
        qor::checked_lock hold(m_recordLock);
        auto const found = m_devices.find(id);
        // Null means either an unknown id or a wing without a device. The shared pointer keeps a
        // device alive for its holder after Unplug.
        return found == m_devices.end() ? nullptr : found->second;
    }
    bool is_wing_connected(WidgetKey id) const override
    {
        qor::checked_lock hold(m_recordLock);
        return m_connected.count(id) != 0;
    }
    std::set<WidgetKey> connected_wings() const override
    {
        qor::checked_lock hold(m_recordLock);
        return m_connected;
    }

    void set_led(WidgetKey id, unsigned short code, unsigned short index, Hardware::UmWing::LedState state) override
    {
        // The id is in hex, the rest in decimal: id 0x22345, code 5, index 1 and state 1 give "led
        // 22345 5 1 1".
        Record("led " + Hex(id) + " " + std::to_string(code) + " " + std::to_string(index) + " " +
               std::to_string(state));
    }
    void set_led_all(WidgetKey id, Hardware::UmWing::LedState state) override
    {
        Record("all " + Hex(id) + " " + std::to_string(state));
    }
    void set_led_section(WidgetKey id, int section, Hardware::UmWing::LedState state) override
    {
        Record("section " + Hex(id) + " " + std::to_string(section) + " " + std::to_string(state));
    }
    void set_xwing_surface(WidgetKey id, unsigned char row, unsigned char type) override
    {
        // to_string takes the bytes as numbers, so row 2 reads "2" and not a control character.
        Record("surface " + Hex(id) + " " + std::to_string(row) + " " + std::to_string(type));
    }
    void clear_xwing_display(WidgetKey id, unsigned char row) override
    {
        Record("clear " + Hex(id) + " " + std::to_string(row));
    }
    // Only recorded; no signal answers it.
    void refresh_state(WidgetKey id) override { Record("refresh " + Hex(id)); }

    // The wing present, without telling anyone.
    void Add(WidgetKey id, std::shared_ptr<Hardware::Dravik> device = nullptr)
    {
        qor::checked_lock hold(m_recordLock);
        m_connected.insert(id);
        // Adding an id again replaces its device, with null if none is given.
        m_devices[id] = std::move(device);
    }
    // The wing present, announced.
    void Plug(WidgetKey id, std::shared_ptr<Hardware::Dravik> device = nullptr)
    {
        // Add has released the lock by the time the signal goes out, so a slot called directly can
        // ask the mapper about the wing and finds it present.
        Add(id, std::move(device));
        emit wing_change(id, true);
    }
    void Unplug(WidgetKey id)
    {
        {
            // The inner block ends the lock before the signal, for slots that call back into the
            // mapper; they find the wing gone. The signal goes out even if the id wasn't there.
            qor::checked_lock hold(m_recordLock);
            m_connected.erase(id);
            m_devices.erase(id);
        }
        emit wing_change(id, false);
    }

    // The calls since the last take.
    std::vector<std::string> Take()
    {
        qor::checked_lock hold(m_recordLock);
        // Returns the lines and leaves an empty list under one lock, so a call recorded meanwhile
        // lands in this take or the next, never in both.
        return std::exchange(m_calls, {});
    }

    // No prefix and no leading zeros, so tests can build expected lines with it.
    static std::string Hex(WidgetKey id)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%x", id);
        return text;
    }

private:
    void Record(std::string line)
    {
        qor::checked_lock hold(m_recordLock);
        m_calls.push_back(std::move(line));
    }

    mutable qor::checked_mutex m_recordLock;
    // Holds the same ids as m_devices: Add and Unplug change both under one lock.
    std::set<WidgetKey> m_connected GUT_GUARDED_BY(m_recordLock);
    std::map<WidgetKey, std::shared_ptr<Hardware::Dravik>> m_devices GUT_GUARDED_BY(m_recordLock);
    std::vector<std::string> m_calls GUT_GUARDED_BY(m_recordLock);
};

} // namespace testsupport
