#pragma once

#include "lightinglayer/lumadex/programming/lumadex_lkel.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace Lumadex::v14 {

// One record of an element's stored form: a byte id, a byte length and a
// payload of little-endian fields that packs one section of the element.
// On a stream that carries a show database the ids of fixtures, groups,
// types, palettes, effect curves and plots are its archive ids.
class LkelSubStream_Base {
public:
    static constexpr unsigned int LongestPayload = 19;

    LkelSubStream_Base(unsigned int id, unsigned int length) : m_id(id), m_length(length) {}
    LkelSubStream_Base(LkelSubStream_Base const&) = delete;
    LkelSubStream_Base& operator=(LkelSubStream_Base const&) = delete;
    virtual ~LkelSubStream_Base() = default;

    unsigned int GetId() const { return m_id; }
    unsigned int GetLength() const { return m_length; }
    std::uint8_t* GetPack() { return m_pack; }
    std::uint8_t const* GetPack() const { return m_pack; }

    // Fills the payload from the element; nothing in the base.
    virtual void lkelToPack(qor::ostream& s, Lkel const& element);
    // Whether the payload belongs to the element as its header now stands:
    // a timing or setting record only to its own section type, so that no
    // record writes past the element or into the wrong section.
    virtual bool Fits(Lkel const&) const { return true; }
    virtual void packToLkel(qor::istream& s, Lkel& element) = 0;

protected:
    std::uint8_t m_pack[LongestPayload] = {};

private:
    unsigned int m_id;
    unsigned int m_length;
};

// Basic and slim data: the header, the palettes only in the basic record.
// Version 14 holds a 10-bit function and no fanning bit.
class LkelSubStream_Header : public LkelSubStream_Base {
public:
    LkelSubStream_Header(unsigned int id, unsigned int length, bool version14)
        : LkelSubStream_Base(id, length), m_version14(version14)
    {}

    void lkelToPack(qor::ostream& s, Lkel const& element) override;
    // An element type beyond the table leaves the element BLANK, so that
    // no setting record fits it, and is kept for the reader to refuse.
    void packToLkel(qor::istream& s, Lkel& element) override;
    // The element type read beyond the table, or 0.
    unsigned int GetUnknownType() const { return m_unknownType; }
    bool IsVersion14() const { return m_version14; }

private:
    bool m_version14;
    unsigned int m_unknownType = 0;
};

// Version 14's records of the header, which are read and never written.
class LkelSubStream_BasicData : public LkelSubStream_Header {
public:
    LkelSubStream_BasicData() : LkelSubStream_Header(0, 19, true) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
};

class LkelSubStream_SlimData : public LkelSubStream_Header {
public:
    LkelSubStream_SlimData() : LkelSubStream_Header(11, 7, true) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
};

// A timing record, fitting the element of its own timing type.
class LkelSubStream_Timing : public LkelSubStream_Base {
public:
    LkelSubStream_Timing(unsigned int id, unsigned int length, LkelBasicData::TimingType type)
        : LkelSubStream_Base(id, length), m_type(type)
    {}
    bool Fits(Lkel const& element) const override { return element.Header().GetTimingType() == m_type; }

private:
    LkelBasicData::TimingType m_type;
};

// Whole seconds, the nibbles the other way round than in the element.
class LkelSubStream_IntTiming : public LkelSubStream_Timing {
public:
    LkelSubStream_IntTiming() : LkelSubStream_Timing(1, 1, LkelBasicData::INT_TIMING) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
    void packToLkel(qor::istream& s, Lkel& element) override;
};

// Path, fade and delay; times normalised on the way both ways.
class LkelSubStream_SimpleTiming : public LkelSubStream_Timing {
public:
    LkelSubStream_SimpleTiming() : LkelSubStream_Timing(2, 6, LkelBasicData::SIMPLE_TIMING) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
    void packToLkel(qor::istream& s, Lkel& element) override;
};

class LkelSubStream_SplitTiming : public LkelSubStream_Timing {
public:
    LkelSubStream_SplitTiming() : LkelSubStream_Timing(3, 12, LkelBasicData::SPLIT_TIMING) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
    void packToLkel(qor::istream& s, Lkel& element) override;
};

// A setting record, fitting the element of its own setting type.
class LkelSubStream_Setting : public LkelSubStream_Base {
public:
    LkelSubStream_Setting(unsigned int id, unsigned int length, LkelBasicData::SettingType type)
        : LkelSubStream_Base(id, length), m_type(type)
    {}
    bool Fits(Lkel const& element) const override { return element.Header().GetSettingType() == m_type; }

private:
    LkelBasicData::SettingType m_type;
};

// A field of a setting record and the element's field it carries.
struct LkelRecordField {
    PackedField record;
    PackedField element;
};

// A setting record whose fields are copied as they are. Each class copies
// by a table of its own, known to the compiler, so that the copy folds into
// a few shifts.
class LkelSubStream_Fields : public LkelSubStream_Setting {
public:
    using LkelSubStream_Setting::LkelSubStream_Setting;
};

class LkelSubStream_Value : public LkelSubStream_Fields {
public:
    static constexpr unsigned int Id = 4;
    static constexpr unsigned int Length = 4;
    LkelSubStream_Value() : LkelSubStream_Fields(Id, Length, LkelBasicData::VALUE_SETTING) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
    void packToLkel(qor::istream& s, Lkel& element) override;
};

class LkelSubStream_Offset : public LkelSubStream_Fields {
public:
    LkelSubStream_Offset() : LkelSubStream_Fields(5, 5, LkelBasicData::OFFSET_SETTING) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
    void packToLkel(qor::istream& s, Lkel& element) override;
};

// The effect: its period, offset and active time are rebuilt on reading
// through the effect's timing setter, which picks the precision afresh.
class LkelSubStream_Effect : public LkelSubStream_Setting {
public:
    LkelSubStream_Effect() : LkelSubStream_Setting(6, 16, LkelBasicData::EFFECT_SETTING) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
    void packToLkel(qor::istream& s, Lkel& element) override;
};

class LkelSubStream_Release : public LkelSubStream_Fields {
public:
    LkelSubStream_Release() : LkelSubStream_Fields(7, 2, LkelBasicData::RELEASE_SETTING) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
    void packToLkel(qor::istream& s, Lkel& element) override;
};

class LkelSubStream_Embedding : public LkelSubStream_Fields {
public:
    LkelSubStream_Embedding() : LkelSubStream_Fields(8, 2, LkelBasicData::EMBEDDING_SETTING) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
    void packToLkel(qor::istream& s, Lkel& element) override;
};

class LkelSubStream_Expanding : public LkelSubStream_Fields {
public:
    LkelSubStream_Expanding() : LkelSubStream_Fields(9, 2, LkelBasicData::EXPANDING_SETTING) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
    void packToLkel(qor::istream& s, Lkel& element) override;
};

class LkelSubStream_Remove : public LkelSubStream_Fields {
public:
    LkelSubStream_Remove() : LkelSubStream_Fields(10, 2, LkelBasicData::REMOVE_SETTING) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
    void packToLkel(qor::istream& s, Lkel& element) override;
};

// The map of version 14, which has no release bit and reads it as false.
class LkelSubStream_Map : public LkelSubStream_Setting {
public:
    LkelSubStream_Map() : LkelSubStream_Map(12, false) {}
    void lkelToPack(qor::ostream& s, Lkel const& element) override;
    void packToLkel(qor::istream& s, Lkel& element) override;

protected:
    LkelSubStream_Map(unsigned int id, bool releaseFx)
        : LkelSubStream_Setting(id, 8, LkelBasicData::MAP_SETTING), m_releaseFx(releaseFx)
    {}

private:
    bool m_releaseFx;
};

// The stored form of a look element in archives of version 14 and later:
// the records of its sections, closed by the record 255 of length 0. A
// reader passes over records it does not know and those of a length it
// does not expect, so that records can be added or widened.
class LkelSubStreamer {
public:
    static constexpr unsigned int EndId = 255;
    // Archive versions below it hold the legacy forms.
    static constexpr std::uint32_t FirstVersion = 14;

    // The newest records: basic or slim data, the timing, the setting, the
    // end. Below archive version 14 elements are not written.
    static void writeStream(qor::ostream& s, Lkel const& element);
    // Fills the record from the element and writes it.
    static void writeStream(qor::ostream& s, LkelSubStream_Base& record, Lkel const& element);
    // Starts from a cleared element. An element type beyond the table
    // reads to its end record and then throws qor::runtime, so that a pack
    // drops that element and reads on.
    static void readStream(qor::istream& s, Lkel& element);
    // Passes over `length` bytes of a record's payload.
    static void consume(qor::istream& s, unsigned int length);
};

} // namespace Lumadex::v14

namespace Lumadex::v16 {

// The header with a 13-bit function and the fanning bit.
class LkelSubStream_BasicData : public v14::LkelSubStream_Header {
public:
    LkelSubStream_BasicData() : LkelSubStream_Header(13, 19, false) {}
};

class LkelSubStream_SlimData : public v14::LkelSubStream_Header {
public:
    static constexpr unsigned int Id = 14;
    static constexpr unsigned int Length = 7;
    LkelSubStream_SlimData() : LkelSubStream_Header(Id, Length, false) {}
};

} // namespace Lumadex::v16

namespace Lumadex::v18 {

// The map with its release bit.
class LkelSubStream_Map : public v14::LkelSubStream_Map {
public:
    LkelSubStream_Map() : v14::LkelSubStream_Map(15, true) {}
};

} // namespace Lumadex::v18
