/*
 * Turns XML fixture files (*.qxf) into MetaType definitions, one per mode. ConvertQlcFixtures
 * finds the files, ReadQlcFile collects each one's channels by name and its modes as channel
 * numbers with names, and ConvertMode joins the two into out records, input rows and parameters.
 * The function ids in the rows are a base plus the out record's index, and AddQlcFunctions adds
 * functions under those same ids to a CompilerShow. MakeQlcType then builds the type and its body
 * from the parameters ConvertMode left in the definition.
 */
#include "testsupport/lumadex/QlcFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>
#include <optional>

namespace testsupport {

namespace {

// A full level is 100 * 16384 = 1638400 in the ranges of the continuous rows.
constexpr int OnePercent = 16384;

struct QlcCapability {
    // Only the lower bound is kept, because a slot's row drives its channel with this one fixed
    // value.
    unsigned int min = 0;
};

struct QlcChannel {
    QString key;
    bool fine = false;
    std::vector<QlcCapability> capabilities;
};

// A coarse channel and a fine one share a key: their group, or their
// preset without "Fine", pan and tilt named as the groups name them.
QString ChannelKey(QString const& group, QString preset)
{
    // A group wins over any preset. Without one, "PositionPanFine" loses its last four letters and
    // becomes "Pan", the key that a coarse channel in group "Pan" has too.
    if (!group.isEmpty())
        return group;
    if (preset.endsWith(QLatin1String("Fine")))
        preset.chop(4);
    if (preset == QLatin1String("PositionPan"))
        return QStringLiteral("Pan");
    if (preset == QLatin1String("PositionTilt"))
        return QStringLiteral("Tilt");
    return preset;
}

// Modes name their channels instead of pointing at them, so a file may list modes and channels in
// either order; ConvertMode looks the names up once everything is read.
struct QlcFile {
    std::map<QString, QlcChannel> channels;
    // Each mode's channel names by channel number.
    std::vector<std::pair<QString, std::map<unsigned int, QString>>> modes;
};

std::optional<QlcFile> ReadQlcFile(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
    QlcFile read;
    // Set only between the start and end of a channel's definition, so Group and Capability
    // elements elsewhere are ignored.
    QlcChannel* channel = nullptr;
    QString group;
    QString preset;
    QString channelName;
    bool inMode = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            QStringView const name = xml.name();
            if (name == QLatin1String("Mode")) {
                inMode = true;
                read.modes.emplace_back(xml.attributes().value(QLatin1String("Name")).toString(),
                                        std::map<unsigned int, QString>());
            } else if (name == QLatin1String("Channel") && inMode) {
                unsigned int const number = xml.attributes().value(QLatin1String("Number")).toUInt();
                // readElementText moves the reader to the closing tag, so the number has to be
                // taken from the attributes first. It also means the end of a mode's channel never
                // reaches the end-element branch below.
                read.modes.back().second[number] = xml.readElementText().trimmed();
            } else if (name == QLatin1String("Channel")) {
                channelName = xml.attributes().value(QLatin1String("Name")).toString();
                preset = xml.attributes().value(QLatin1String("Preset")).toString();
                // Clears the previous channel's group, which would otherwise decide this one's key
                // when it has no Group element.
                group.clear();
                channel = &read.channels[channelName];
                channel->fine = preset.endsWith(QLatin1String("Fine"));
                channel->key = ChannelKey(group, preset);
            } else if (name == QLatin1String("Group") && channel) {
                bool const fine = xml.attributes().value(QLatin1String("Byte")).toUInt() == 1;
                group = xml.readElementText().trimmed();
                // Either sign is enough: a preset ending in "Fine" or a Group with Byte 1. A
                // missing Byte reads as 0, which leaves the preset's answer standing.
                channel->fine = channel->fine || fine;
                channel->key = ChannelKey(group, preset);
            } else if (name == QLatin1String("Capability") && channel) {
                channel->capabilities.push_back({xml.attributes().value(QLatin1String("Min")).toUInt()});
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("Mode"))
                inMode = false;
            else if (xml.name() == QLatin1String("Channel") && !inMode)
                channel = nullptr;
        }
    }
    // Malformed or truncated XML surfaces only here, and whatever was read up to then is dropped
    // with it.
    if (xml.hasError())
        return std::nullopt;
    return read;
}

Lumadex::MetaTypeDmxInputRow Row(unsigned int funcId, Lumadex::ActValRange range, unsigned short outRec,
                                 unsigned int first, unsigned int second)
{
    Lumadex::MetaTypeDmxInputRow row;
    row.funcId = funcId;
    row.featureId = 0;
    row.actValRange = range;
    row.outRecIdx = outRec;
    row.dmxField1 = first;
    row.dmxField2 = second;
    return row;
}

// The definition of one mode, the rows and the parameters made from them.
Lumadex::MetaType ConvertMode(QlcFile const& file, std::wstring const& name,
                              std::map<unsigned int, QString> const& channels)
{
    Lumadex::MetaType t;
    t.name = name;
    t.author = L"QLC+";
    unsigned int footprint = 0;
    // Channel numbers count from 0 and may have gaps: 0, 1 and 5 give a footprint of 6. A mode
    // without channels gives 0.
    for (auto const& [number, _] : channels)
        footprint = std::max(footprint, number + 1);
    t.dmxFootprint = footprint;
    t.metaPatchPoints.push_back(Lumadex::MetaPatchPoint{0, static_cast<unsigned short>(footprint)});

    // Out records in channel order, a fine channel joining the last coarse
    // continuous record of its key that has no fine channel yet.
    std::map<QString, unsigned int> openCoarse;
    // Runs parallel to t.outRecs: entry k is the channel that opened record k, so both must be
    // pushed together. The pointers refer into `file`.
    std::vector<QlcChannel const*> recordChannel;
    for (auto const& [number, channelName] : channels) {
        auto const found = file.channels.find(channelName);
        if (found == file.channels.end()) {
            // The mode names a channel the file doesn't define; it gets no record but still counts
            // in the footprint.
            t.unusedChans.push_back(static_cast<unsigned short>(number));
            continue;
        }
        QlcChannel const& channel = found->second;
        bool const continuous = channel.capabilities.size() < 2;
        // With Pan, Tilt, Pan fine and Tilt fine on 0 to 3, record 0 gets offsets {0, 2} and
        // record 1 gets {1, 3}. A fine channel that finds no open coarse record, for instance
        // because it comes first, falls through to a record of its own.
        if (channel.fine && continuous) {
            auto const coarse = openCoarse.find(channel.key);
            if (coarse != openCoarse.end()) {
                t.outRecs[coarse->second].channelOffsets.push_back(static_cast<unsigned short>(number));
                openCoarse.erase(coarse);
                continue;
            }
        }
        Lumadex::MetaDmxOutRec rec;
        rec.channelOffsets.push_back(static_cast<unsigned short>(number));
        rec.patchPointIdx = 0;
        if (continuous && !channel.fine)
            openCoarse[channel.key] = t.outRecs.size();
        t.outRecs.push_back(rec);
        recordChannel.push_back(&channel);
    }

    // Records past QlcMaxRecords stay in the definition but get no rows and no parameters, since
    // AddQlcFunctions adds no functions for them.
    for (unsigned int k = 0; k < t.outRecs.size() && k < QlcMaxRecords; ++k) {
        QlcChannel const& channel = *recordChannel[k];
        auto const outRec = static_cast<unsigned short>(k);
        if (channel.capabilities.size() >= 2) {
            // Slots are numbered in file order: minimums 0, 10 and 20 on record 3 give three rows
            // of function QlcSlotFunc + 3, for slots 0, 1 and 2.
            for (unsigned int slot = 0; slot < channel.capabilities.size(); ++slot)
                t.dmxInputRows.push_back(Row(QlcSlotFunc + k, Lumadex::ActValRange(static_cast<int>(slot), -1), outRec,
                                             channel.capabilities[slot].min, Lumadex::MetaDmxEntry::FixedValue));
        } else {
            // A record with a fine channel spans 16 bits, 0 to 65535; a single channel spans 0 to
            // 255.
            unsigned int const top = t.outRecs[k].channelOffsets.size() > 1 ? 0xFFFF : 255;
            t.dmxInputRows.push_back(
                Row(QlcContinuousFunc + k, Lumadex::ActValRange(0, 100 * OnePercent), outRec, 0, top));
        }
    }

    // What processing makes of the rows: a parameter of one feature per
    // function, an entry a row.
    for (Lumadex::MetaTypeDmxInputRow const& row : t.dmxInputRows) {
        Lumadex::MetaParam* param = nullptr;
        for (Lumadex::MetaParam& p : t.metaParams)
            if (p.funcId == row.funcId)
                param = &p;
        if (!param) {
            param = &t.metaParams.emplace_back();
            param->funcId = row.funcId;
            // Recorded once, on the function's first row, because all rows of one function id come
            // from the same record. That holds as long as the slot and continuous id ranges don't
            // overlap.
            param->outRecIdxs.push_back(row.outRecIdx);
        }
        Lumadex::MetaDmxEntry const entry(row.outRecIdx, row.dmxField1, row.dmxField2,
                                          Lumadex::MetaDmxEntry::FromInputRow, row.dmxQualifier);
        param->FindOrAddMetaParamFeature(row.featureId, row.isWrap).AddMetaParamRange(row.actValRange, &entry);
    }
    return t;
}

} // namespace

void AddQlcFunctions(CompilerShow& show)
{
    // Whether record k is continuous or slotted differs from mode to mode, so both functions are
    // added for each index.
    for (unsigned int k = 0; k < QlcMaxRecords; ++k) {
        show.AddFunction(QlcContinuousFunc + k, L"Channel", {{L"Level", CompilerShow::Percent, 0, 0}});
        show.AddFunction(QlcSlotFunc + k, L"Slots", {{L"Slot", CompilerShow::Slots, 0, 0}});
    }
}

std::vector<QlcMode> ConvertQlcFixtures(std::string const& dir, std::vector<std::string>& unread)
{
    QStringList paths;
    QDirIterator it(QString::fromStdString(dir), {QStringLiteral("*.qxf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.push_back(it.next());
    // QDirIterator promises no order; sorting makes the resulting modes come out the same on each
    // run.
    paths.sort();
    std::vector<QlcMode> modes;
    for (QString const& path : paths) {
        std::optional<QlcFile> const file = ReadQlcFile(path);
        if (!file) {
            // An unreadable file doesn't stop the run; its path is appended to `unread`, which
            // isn't cleared first.
            unread.push_back(path.toStdString());
            continue;
        }
        for (auto const& [name, channels] : file->modes)
            modes.push_back(
                {path.toStdString(), name.toStdWString(), ConvertMode(*file, name.toStdWString(), channels)});
    }
    return modes;
}

QlcType MakeQlcType(Lumadex::MetaType& t)
{
    // One id per parameter, starting at 1000 for each call, so types made from different modes are
    // given overlapping ids.
    qor::vector<unsigned int> ids;
    for (unsigned int i = 0; i < t.metaParams.size(); ++i)
        ids.push_back(1000 + i);
    Lumadex::Type* head = nullptr;
    Lumadex::TypeBody* body = nullptr;
    t.MakeLumadexType(head, body, ids);
    // The caller owns both objects from here on.
    return {std::unique_ptr<Lumadex::Type>(head), std::unique_ptr<Lumadex::TypeBody>(body)};
}

} // namespace testsupport
