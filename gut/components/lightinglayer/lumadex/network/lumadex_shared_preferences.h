#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "system/xtti/glue.h"

#include <QString>

#include <map>

namespace Lumadex {

class Preferences;

// Named MIDI notes: a note's name to the text of its settings.
using MidiNotes = std::map<QString, QString>;

// The preferences every desk of the show shares, object 3 of the public
// objects: the options new cuelists and scenes start from, and the named
// MIDI notes that trigger macros send.
class SharedPreferences : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 1590;
    static constexpr unsigned int ObjectId = 3;

    static xtti::member_map const member_list;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Takes the options of the preferences' playback defaults; the notes
    // and the show item stay as they are.
    void populate(Preferences const& preferences);

    // The settings text of one note: a JSON object of the channel "ch", the
    // note number "n", the sending node's net number "nn", on or off "s"
    // and the velocity "v".
    static QString setNoteInfo(bool on, unsigned char channel, unsigned char note, unsigned char velocity,
                               unsigned short netNumber);
    // Each setting from the text, cut to its width; 0 for one the text
    // lacks or cannot give.
    static void getNoteInfo(QString const& text, bool& on, unsigned char& channel, unsigned char& note,
                            unsigned char& velocity, unsigned short& netNumber);

    CuelistOptions cuelistOptions;
    SceneOptions sceneOptions;
    MidiNotes midiNotes;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::MidiNotes);
XTTI_DECLARE(Lumadex::SharedPreferences);
