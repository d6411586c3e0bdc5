/*
 * Declares the newer panels as thin classes over a shared ZubNextPanel. What sets them apart is
 * mostly data, and a class overrides a method only where its panel answers or acts differently.
 * Calls about keys and LEDs go through the maps in MappedWing, those about encoders, faders, LCD
 * rows and dimmers through the PanelModel.
 */
#pragma once

#include "hardware/dravik/wing/MappedWing.h"
#include "hardware/dravik/wing/UmZubNextWing.h"

#include <array>
#include <cstdint>
#include <span>

namespace Hardware {

// What sets the newer panel models apart, beside their key maps.
struct PanelModel {
    // Which faders GetFaderState asks about: none; masters 1 to 10 as
    // hardware faders 0 to 9; and fader 0 as hardware fader 10 too.
    enum class FaderQuery {
        None,
        Masters,
        MastersAndZero
    };
    // Pairs the caller's DimmerIndex with the number the panel itself uses for that light.
    struct Dimmer {
        std::int32_t index;
        std::uint8_t hardware;
    };

    // Not always the id of the panel: Zub4ExternalPlayback and Zub4Velden answer 139 and 142 over
    // models that hold 136 and 141. Ask GetProductId instead.
    std::uint16_t productId;
    bool frontPanel;
    int mastersPerSection;
    // The spans own nothing, so their arrays have to outlive every panel. Encoders, faders and
    // lcds need a closing row, which lookups fall back on; dimmers is searched from end to end and
    // has none.
    std::span<EncoderMapDef const> encoders;
    std::span<FaderMapDef const> faders;
    std::span<LcdMapDef const> lcds;
    std::span<Dimmer const> dimmers;
    // LedState 4 goes out as 0.
    bool ledFourOff;
    FaderQuery faderQuery;
};

// A newer-generation panel of a model's tables.
class ZubNextPanel : public MappedWing<UmZubNextWing> {
public:
    ZubNextPanel(WidgetMapData const& node, WingMaps const& maps, PanelModel const& model);

    std::uint16_t GetProductId() override { return m_model.productId; }
    bool IsFrontPanel() const override { return m_model.frontPanel; }
    int GetWingMetric(WingMetric metric) override;
    EncoderMapDef const& GetEncoderMapDef(unsigned short encoder) override;
    FaderMapDef const& GetFaderMapDef(unsigned short fader) override;
    LcdMapDef const& GetLcdMapDef(unsigned short row) override;
    bool SetDimmer(DimmerIndex dimmer, unsigned char level) override;
    std::optional<unsigned char> GetFaderState(unsigned short fader) override;

protected:
    // MappedWing::SetLed applies this just before sending. An override of SetLed that sends for
    // itself has to map the states too.
    unsigned char MapLedState(LedState state) const override;

private:
    // Held by reference, so a panel must not be built from a temporary model.
    PanelModel const& m_model;
};

class Zub4BrannockProgrammer : public ZubNextPanel {
public:
    static std::array<ButtonMapDef, 129> const s_buttonMapTable;
    // LEDs 0 to 39 and the end row. The size also stands in the definition and in its LedMapOf
    // argument, and the code compiles only if all three agree.
    static std::array<LedMapDef, 41> const s_ledMapTable;
    Zub4BrannockProgrammer();
    explicit Zub4BrannockProgrammer(WidgetMapData const& node);

    int GetLcdMetric(LcdMetric metric) override;
    // By the key's LCD; nothing for a key without one.
    bool SetLcdColor(unsigned short key, unsigned char red, unsigned char green, unsigned char blue) override;
    bool SetLcdBrightness(unsigned short key, unsigned char brightness) override;
    bool SetLcdDisplay(unsigned short key, unsigned char first, unsigned char second) override;
    bool ClearLcdDisplay(unsigned short key) override;
    bool SetLcdFlash(unsigned short key, unsigned char a, unsigned char b, unsigned char c, unsigned char d) override;

private:
    // The key's LCD; -1 for none.
    int LcdOf(unsigned short key);
};

class Zub4BrannockPlayback : public ZubNextPanel {
public:
    static std::array<ButtonMapDef, 83> const s_buttonMapTable;
    static std::array<LedMapDef, 113> const s_ledMapTable;
    // The key whose LED moved between panel versions.
    static constexpr std::uint16_t MovedLedKey = 77;
    // Takes the place of the mapped LED 111 when bit 0 of the first version byte is set.
    static constexpr unsigned char MovedLed = 72;

    Zub4BrannockPlayback();
    explicit Zub4BrannockPlayback(WidgetMapData const& node);

    bool SetLed(unsigned short code, unsigned short index, LedState state) override;
    bool SetFader(unsigned short fader, unsigned char level) override;
    virtual bool SetCapsense(bool on);
};

// Shares the playback panel's tables, model and LED handling, so a change to any of these reaches
// both panels.
class Zub4ExternalPlayback : public Zub4BrannockPlayback {
public:
    using Zub4BrannockPlayback::Zub4BrannockPlayback;
    std::uint16_t GetProductId() override { return 139; }
    bool IsFrontPanel() const override { return false; }
};

class Zub4Mirrin : public ZubNextPanel {
public:
    static std::array<ButtonMapDef, 140> const s_buttonMapTable;
    static std::array<LedMapDef, 137> const s_ledMapTable;
    Zub4Mirrin();
    explicit Zub4Mirrin(WidgetMapData const& node);
};

// Uses Zub4Mirrin's tables and model unchanged, but counts as a front panel.
class Zub4Velden : public Zub4Mirrin {
public:
    using Zub4Mirrin::Zub4Mirrin;
    std::uint16_t GetProductId() override { return 142; }
    bool IsFrontPanel() const override { return true; }
};

class Zub4Fennick : public ZubNextPanel {
public:
    static std::array<ButtonMapDef, 121> const s_buttonMapTable;
    static std::array<LedMapDef, 185> const s_ledMapTable;
    Zub4Fennick();
    explicit Zub4Fennick(WidgetMapData const& node);
    bool BeaconSection(WingSections section) override;
};

class Zub4Quenby : public ZubNextPanel {
public:
    static std::array<ButtonMapDef, 124> const s_buttonMapTable;
    static std::array<LedMapDef, 121> const s_ledMapTable;
    Zub4Quenby();
    explicit Zub4Quenby(WidgetMapData const& node);
};

// Kept apart from Zub4Quenby because the two halves of its masters are swapped.
class Zub4Tobble : public ZubNextPanel {
public:
    static std::array<ButtonMapDef, 124> const s_buttonMapTable;
    static std::array<LedMapDef, 121> const s_ledMapTable;
    Zub4Tobble();
    explicit Zub4Tobble(WidgetMapData const& node);
};

class Zub4Tamsel : public ZubNextPanel {
public:
    static std::array<ButtonMapDef, 49> const s_buttonMapTable;
    static std::array<LedMapDef, 97> const s_ledMapTable;
    Zub4Tamsel();
    explicit Zub4Tamsel(WidgetMapData const& node);
};

} // namespace Hardware
