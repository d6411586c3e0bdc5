// The patch list of a show of 5,000 fixtures, each patched at two DMX patch
// points of two processors: the handler's list made and written as JSON,
// beside the same walk of the show writing the same values through Qt's
// QJsonDocument. Each reports the heap it held above its start once the
// JSON text was made, its values still held (MB): the peak of both.

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/qorlib/qtjson.h"
#include "system/qorlib/text.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/UserRights.h"
#include "testsupport/system/HeapBytes.h"
#include "web/webZub/patch/webrequest_patch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// The two benchmark names at the end spell this count as 5000, so a change here has to be made
// there too.
constexpr unsigned int fixtures = 5000;

// Zone 1 is also the zone the constructor below adds to each fixture. The two have to stay the
// same, since the reference walk skips a fixture whose HasAccess refuses reading.
Lumadex::ZoneSet ZoneOne()
{
    Lumadex::ZoneSet zones;
    zones.Add(1);
    return zones;
}

// The show, made once for the run.
class BenchShow {
public:
    // The order matters: the registry is closed first, then the objects are stored, the show is
    // opened, and last the static array references that the walks start from are set.
    BenchShow()
    {
        // The registry is closed once every static registration is in, as a program does at its start.
        xtti::initialise();
        // The ids 2 and 3 given to the two processors are the ones the DMX records below name, and
        // a record's "rx" text comes from the processor found under that id.
        auto* front = new Lumadex::OutputBox5200;
        front->userId = Lumadex::UserIdentifier(7, L"Rig");
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, 2, front);
        auto* back = new Lumadex::OutputBox1300;
        // This processor has a number but an empty name, so the list also covers that form of a
        // user identifier.
        back->userId = Lumadex::UserIdentifier(8, L"");
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, 3, back);
        auto* wash = new Lumadex::Type;
        wash->name = L"Wash 575";
        // Type id 7 is the first argument of each fixture made below.
        m_show.Store(Lumadex::Type::ArrayId, 7, wash);
        for (unsigned int id = 1; id <= fixtures; ++id) {
            auto* fixture = new Lumadex::Fixture(7, Lumadex::UserNum(id));
            fixture->zoneset.Add(1);
            // Steps of 12 channels put 42 fixtures in a universe, the last starting at channel
            // 492. Both numbers count from 0: fixture 43 gets universe 1 and channel 12, which the
            // list shows as "2: 13".
            auto* main = new Lumadex::DMXRecord(2, id / 42, (id % 42) * 12);
            main->comment = L"truss 1";
            fixture->patchRecords.push_back(main);
            // The second point goes to the other processor and has no comment, so its note is
            // empty. Addresses repeat after 512 fixtures: 1 and 513 both get universe 1, channel
            // 1.
            fixture->patchRecords.push_back(
                new Lumadex::DMXRecord(3, id % 4, id % 512, Lumadex::DmxPatchPointId::Intensity));
            m_show.Store(Lumadex::Fixture::ArrayId, id, fixture);
        }
        m_show.Open();
        Lumadex::Fixture::parray = m_show.Array(Lumadex::Fixture::ArrayId);
        Lumadex::Type::parray = m_show.Array(Lumadex::Type::ArrayId);
    }
    // A destructor's body runs before the members are destroyed, so the static references are
    // dropped while m_show still exists.
    ~BenchShow()
    {
        Lumadex::Fixture::parray = Comm::ArrayRef();
        Lumadex::Type::parray = Comm::ArrayRef();
    }

private:
    // Declared before m_show, so the rights are in place before the show is built and outlast it.
    testsupport::ScopedUserRights const m_rights{ZoneOne()};
    testsupport::CurrentShow m_show{{Lumadex::Type::ArrayId, Lumadex::Fixture::ArrayId},
                                    {Lumadex::LogicalNodeArray::GetSchema()}};
};

BenchShow& Show()
{
    // Made at the first call and never deleted, so the destructor of BenchShow does not run at
    // program exit, when other statics may already be gone.
    static BenchShow* const show = new BenchShow;
    return *show;
}

QString Wide(qor::text_base<wchar_t> const& text)
{
    // The length is passed along, so the conversion does not depend on a terminating null.
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.length()));
}

// The same reads of the show, the values into Qt's JSON types.
QByteArray ReferenceList(std::size_t& held)
{
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    QJsonArray list;
    Comm::ConstIterator<Lumadex::Fixture> fixture(Lumadex::Fixture::parray);
    Comm::ObjectIsType<Lumadex::Fixture> const ofFixtures;
    while (fixture.next(ofFixtures, throw_off)) {
        // A fixture the user may not read is left out of the list altogether.
        if (!fixture->HasAccess(Lumadex::ACCESS_READ))
            continue;
        QJsonObject entry;
        qor::text_base<wchar_t> number(31, 0);
        number << fixture->userNum;
        entry["num"] = Wide(number);
        qor::text_base<wchar_t> type(63, 0);
        type << fixture->typeId;
        entry["type"] = Wide(type);
        // The cast picks QJsonValue's 64-bit integer constructor, so an id beyond the range of int
        // keeps its value.
        entry["objectid"] = static_cast<qint64>(fixture.GetId());
        QJsonArray patch;
        for (Lumadex::PatchRecord const& record : fixture->patchRecords) {
            // The clone is owned here and freed at the end of each round, so `dmx` must not be
            // kept beyond it.
            std::unique_ptr<Lumadex::PatchRecord> const copy(record.Clone());
            auto const* dmx = dynamic_cast<Lumadex::DMXRecord const*>(copy.get());
            // Records of another kind than DMX add no point; a fixture with none of them still
            // gets an empty "patch" array.
            if (!dmx)
                continue;
            // The longest text is two numbers of ten digits with ": " between them, 22 characters
            // and the null, so 32 bytes suffice.
            char address[32];
            std::snprintf(address, sizeof address, "%u: %u", dmx->dmxUniverseId + 1, dmx->dmxChannelId + 1);
            QJsonObject point;
            point["patch"] = QString::fromLatin1(address);
            point["type"] = dmx->dmxPatchPointId != Lumadex::DmxPatchPointId::Fixture ? "Intensity" : "Fixture";
            point["patch_note"] =
                QString::fromWCharArray(dmx->comment.c_str(), static_cast<qsizetype>(dmx->comment.length()));
            qor::text_base<wchar_t> rx(63, 0);
            Comm::ConstObjectRef<Lumadex::LogicalNode> const node(nodes->GetObject(dmx->obId, throw_off));
            // A record whose processor is not found keeps its point, with an empty "rx".
            if (node)
                rx << node->userId;
            point["rx"] = Wide(rx);
            patch.append(point);
        }
        entry["patch"] = patch;
        list.append(entry);
    }
    QJsonObject reply;
    reply["list"] = list;
    QByteArray json = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    // Read before the function returns, while the list, the reply and the text are all alive;
    // later the Qt values would be freed and missing from the count.
    held = testsupport::HeldHeapBytes();
    return json;
}

QByteArray GutList(std::size_t& held)
{
    QByteArray json = webRequest_Patch::PatchListJson();
    held = testsupport::HeldHeapBytes();
    return json;
}

// Both list makers share one signature, so the same loop times and measures them; `make` sets its
// argument to the heap held at its own chosen moment.
void Run(benchmark::State& state, QByteArray (*make)(std::size_t&))
{
    // Builds the show ahead of the loop, which keeps its cost out of the time and its memory out
    // of the heap difference.
    Show();
    double peak = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Taken anew in each round, so that anything still held from earlier rounds is not
        // counted.
        std::size_t const before = testsupport::HeldHeapBytes();
        std::size_t held = before;
        QByteArray const json = make(held);
        // The two counts are converted before the subtraction because an unsigned difference would
        // wrap if `held` were below `before`. The largest round is kept, in units of 1,000,000
        // bytes.
        peak = std::max(peak, (static_cast<double>(held) - static_cast<double>(before)) / 1e6);
        bytes = static_cast<std::size_t>(json.size());
        // Keeps the compiler from dropping the text as an unused result.
        benchmark::DoNotOptimize(json.constData());
    }
    state.counters["held_MB"] = peak;
    state.counters["json_bytes"] = static_cast<double>(bytes);
}

void PatchListGut(benchmark::State& state)
{
    Run(state, &GutList);
}

void PatchListReference(benchmark::State& state)
{
    Run(state, &ReferenceList);
}

// "5000x2" stands for the fixtures and the patch points of each. The minimum time is in seconds,
// while the results are shown in milliseconds.
BENCHMARK(PatchListGut)->Name("PatchList/5000x2/gut")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(PatchListReference)->Name("PatchList/5000x2/reference")->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
