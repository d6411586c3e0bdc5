/*
 * Flattens one processor's share of the show's DMX map into a table that is read cell by cell.
 * SetOB only chooses the processor; Recalculate then reads the show and rebuilds m_universes and
 * m_rows, and the getters answer from that copy without going back to the show. The rows and their
 * count are read and rebuilt under dataLock. A field number carries two things: divided by
 * FieldsPerUniverse it gives the universe from 0, and the remainder gives the column.
 */
#include "web/appengine/channel_data_set.h"

#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "system/comm/database/comm_database.h"
#include "system/os/oslock.h"
#include "system/qorlib/text.h"

#include <algorithm>

namespace {

// Where the show keeps its DMX map: object 0 of the public objects.
constexpr unsigned int PublicArrayId = 0;
constexpr unsigned int DmxMapObjectId = 0;

wchar_t const* const fieldNames[ChannelDataSet::FieldsPerUniverse] = {L"Start",  L"End",    L"Type",
                                                                      L"Object", L"Number", L"Footprint"};

} // namespace

ChannelDataSet::ChannelDataSet() = default;

ChannelDataSet::~ChannelDataSet() = default;

void ChannelDataSet::SetOB(unsigned int obId)
{
    // Rows already built stay those of the previous processor until the next Recalculate.
    m_obId = obId;
}

void ChannelDataSet::Recalculate()
{
    Os::Key const hold(dataLock);
    // Cleared before the first early return, so a failed rebuild leaves no rows of an earlier show
    // or processor.
    m_universes.clear();
    m_rows = 0;
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    if (!nodes || !Lumadex::Database::IsSet())
        return;
    Comm::ConstObjectRef<Lumadex::OutputBox> const box(nodes->GetObject(m_obId, throw_off));
    if (!box)
        return;
    // Sized by the processor's outputs before the map is looked up: a processor with nothing
    // patched still reports its universes, with no rows.
    m_universes.resize(box->GetOutputCount(VirtualDevice::DMX));
    Comm::Database& show = *Lumadex::Database::Get();
    Comm::ArrayRef const publics = show.GetArray(PublicArrayId);
    Comm::ArrayRef const fixtures = show.GetArray(Lumadex::Fixture::ArrayId);
    if (!publics || !fixtures)
        return;
    Comm::ConstObjectRef<Lumadex::DmxMap> const map(publics->GetObject(DmxMapObjectId, throw_off));
    if (!map)
        return;
    for (Lumadex::DmxMapUniverse const& universe : map->GetUniverses()) {
        // universeId counts from 0 and is used as an index below: with 4 outputs, 0 to 3 pass and
        // 4 is skipped.
        if (universe.obId != m_obId || universe.universeId >= m_universes.size())
            continue;
        std::vector<Row>& rows = m_universes[universe.universeId];
        for (Lumadex::DmxMapFixture const& entry : universe.fixtures) {
            Row row;
            row.start = entry.startChan;
            row.footprint = entry.footprint;
            row.fixture = entry.fixId;
            row.subHeading = entry.patchPointId != Lumadex::DmxPatchPointId::Fixture;
            Comm::ConstObjectRef<Lumadex::Fixture> const fixture(fixtures->GetObject(entry.fixId, throw_off));
            // An entry whose fixture is not found keeps its row, with channels and id but an empty
            // type and number.
            if (fixture) {
                qor::text_base<wchar_t> type(63, 0);
                type << fixture->typeId;
                row.type = type.c_str();
                qor::text_base<wchar_t> number(31, 0);
                number << fixture->userNum;
                row.number = number.c_str();
            }
            rows.push_back(std::move(row));
        }
        // The map keeps its entries in channel order; a merged universe need not.
        std::stable_sort(rows.begin(), rows.end(), [](Row const& a, Row const& b) { return a.start < b.start; });
        m_rows = std::max<unsigned int>(m_rows, static_cast<unsigned int>(rows.size()));
    }
}

unsigned int ChannelDataSet::GetNumOfUniverses() const
{
    Os::Key const hold(dataLock);
    return static_cast<unsigned int>(m_universes.size());
}

unsigned ChannelDataSet::GetNumFields() const
{
    // GetNumOfUniverses takes dataLock itself. Four universes give 24 fields.
    return GetNumOfUniverses() * FieldsPerUniverse;
}

bool ChannelDataSet::GetFieldText(unsigned field, qor::text_base<wchar_t>& text, unsigned which) const
{
    if (field >= GetNumFields() || which != 0)
        return false;
    // Field 8 gives 8 % 6 = 2 and 8 / 6 + 1 = 2, so "Type 2" is appended.
    text << fieldNames[field % FieldsPerUniverse] << L" " << (field / FieldsPerUniverse + 1);
    return true;
}

bool ChannelDataSet::FieldIdxToColKey(unsigned field, unsigned& key) const
{
    // The key is the field number itself, and it is written even when the result is false.
    key = field;
    return field < GetNumFields();
}

bool ChannelDataSet::ColKeyToFieldIdx(unsigned key, unsigned& field) const
{
    field = key;
    return key < GetNumFields();
}

unsigned ChannelDataSet::GetNumRows() const
{
    Os::Key const hold(dataLock);
    return m_rows;
}

void ChannelDataSet::GetCellValue(unsigned row, unsigned field, variant& value, unsigned) const
{
    Os::Key const hold(dataLock);
    // Callers reuse one variant for many cells, so the value and status of the previous cell must
    // go first.
    value._clean();
    value.status() = cell_status();
    unsigned int const universe = field / FieldsPerUniverse;
    // Covers both a row beyond a shorter universe and a field past the last; the universe is
    // tested first because the second test indexes with it.
    if (universe >= m_universes.size() || row >= m_universes[universe].size()) {
        value.status().flags = EmptyFlag;
        return;
    }
    Row const& cell = m_universes[universe][row];
    switch (field % FieldsPerUniverse) {
    case StartField:
        value.Set(cell.start);
        break;
    case EndField:
        // Start 0 with footprint 4 ends at 3. A footprint of 0 ends at its start instead of one
        // channel before it.
        value.Set(cell.start + (cell.footprint ? cell.footprint - 1 : 0));
        break;
    case TypeField:
        value.Set(cell.type);
        break;
    case ObjectIdField:
        value.Set(cell.fixture);
        break;
    case NumberField:
        if (cell.subHeading)
            value.status().code = SubHeadingCode;
        else
            value.Set(cell.number);
        break;
    default:
        value.Set(cell.footprint);
        break;
    }
}
