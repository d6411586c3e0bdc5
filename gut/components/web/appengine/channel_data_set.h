#pragma once

#include "system/qorlib/string.h"
#include "system/xtti/data_set.h"

#include <cstdint>
#include <vector>

// The console's channel view of one DMX processor: for each of its
// universes, the patch points of its part of the show's DMX map in channel
// order, one a row. Six fields a universe; universe u (from 1) starts at
// field 6 × (u − 1):
//   +0 start channel (from 0), +1 last channel, +2 fixture type,
//   +3 fixture object id, +4 fixture number, +5 footprint.
// A universe with fewer rows than the longest has the start cells of the
// rest marked empty. A patch point other than a fixture's own (its separate
// intensity) is a sub-heading row of its fixture: its number cell is empty
// with status code 2.
class ChannelDataSet : public DataSet {
    Q_OBJECT

public:
    static constexpr unsigned int FieldsPerUniverse = 6;
    enum Field : unsigned int {
        StartField = 0,
        EndField = 1,
        TypeField = 2,
        ObjectIdField = 3,
        NumberField = 4,
        FootprintField = 5,
    };
    // The flag of a cell without a value, in the cell status's flags.
    static constexpr std::uint16_t EmptyFlag = 0x1;
    // The status code of a sub-heading row's number cell.
    static constexpr std::uint16_t SubHeadingCode = 2;

    ChannelDataSet();
    ~ChannelDataSet() override;

    // The processor, by the object id of its logical node; Recalculate reads it.
    void SetOB(unsigned int obId);
    // Rebuilds the rows from the current show; none without a show, a
    // processor of that id or a DMX map.
    void Recalculate();
    unsigned int GetNumOfUniverses() const;

    unsigned GetNumFields() const override;
    bool GetFieldText(unsigned field, qor::text_base<wchar_t>& text, unsigned which) const override;
    bool FieldIdxToColKey(unsigned field, unsigned& key) const override;
    bool ColKeyToFieldIdx(unsigned key, unsigned& field) const override;
    unsigned GetNumRows() const override;
    void GetCellValue(unsigned row, unsigned field, variant& value, unsigned context) const override;

private:
    struct Row {
        unsigned int start = 0;
        unsigned int footprint = 0;
        unsigned int fixture = 0;
        qor::gstring type;
        qor::gstring number;
        bool subHeading = false;
    };

    unsigned int m_obId = 0xFFFFFFFF;
    std::vector<std::vector<Row>> m_universes;
    unsigned int m_rows = 0;
};
