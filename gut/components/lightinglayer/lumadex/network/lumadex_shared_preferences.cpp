/*
 * Copies playback defaults into the shared object, turns one MIDI note's settings into JSON text
 * and back, and registers the class for storage. setNoteInfo and getNoteInfo are static and share
 * nothing but the key names, so a note's text can be made or read without the object.
 */
#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"

#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "system/qorlib/qtjson.h"
#include "system/xtti/containers.h"

#include <QMap>
#include <QVariant>

namespace Lumadex {

namespace {

// Writer and reader both use these keys; after a rename, a setting in text written earlier would
// read as 0.
QString const note_on = QStringLiteral("s");
QString const note_channel = QStringLiteral("ch");
QString const note_number = QStringLiteral("n");
QString const note_velocity = QStringLiteral("v");
QString const note_net_number = QStringLiteral("nn");

} // namespace

void SharedPreferences::populate(Preferences const& preferences)
{
    cuelistOptions = preferences.playbackDefault.cuelistOptions;
    sceneOptions = preferences.playbackDefault.sceneOptions;
}

QString SharedPreferences::setNoteInfo(bool on, unsigned char channel, unsigned char note, unsigned char velocity,
                                       unsigned short netNumber)
{
    QMap<QString, QVariant> settings;
    // The flag is written as the number 1 or 0, not as a JSON true or false.
    settings.insert(note_on, int(on ? 1 : 0));
    settings.insert(note_channel, int(channel));
    settings.insert(note_number, int(note));
    settings.insert(note_velocity, int(velocity));
    settings.insert(note_net_number, int(netNumber));
    return QString::fromLatin1(QtJson::serialize(settings));
}

void SharedPreferences::getNoteInfo(QString const& text, bool& on, unsigned char& channel, unsigned char& note,
                                    unsigned char& velocity, unsigned short& netNumber)
{
    // Text that does not parse to a JSON object gives an empty map, so the numbers below become 0
    // and the flag false.
    QMap<QString, QVariant> const settings = QtJson::parse(text).toMap();
    on = settings.value(note_on).toUInt() != 0;
    // The cast keeps the low eight bits and reports nothing: 300 becomes 44.
    channel = static_cast<unsigned char>(settings.value(note_channel).toUInt());
    note = static_cast<unsigned char>(settings.value(note_number).toUInt());
    velocity = static_cast<unsigned char>(settings.value(note_velocity).toUInt());
    netNumber = static_cast<unsigned short>(settings.value(note_net_number).toUInt());
}

} // namespace Lumadex

// An entry's first number is its member's type code: 1646 for midiNotes is the code the map is
// registered under below.
xtti::member_map const Lumadex::SharedPreferences::member_list = XTTI_MEMBERS(
    Lumadex::SharedPreferences, XTTI_MEMBER(cuelistOptions, 852, 3170), XTTI_MEMBER(sceneOptions, 853, 3171),
    XTTI_MEMBER(midiNotes, 1646, 3272), XTTI_BASE(Lumadex::ShowItem, 5, 3172, L"ShowItem"));

// Codes and names are shared by every stored show.
XTTI_STD_MAP(std_mapTQString_QStringT, Lumadex::MidiNotes, 1646, "std::map<QString XCOMMA QString>", 1645);
XTTI_CLASS(Lumadex_SharedPreferences, Lumadex::SharedPreferences, 1590, "SharedPreferences",
           Lumadex::SharedPreferences::member_list, heap);
