/*
 * Turns incoming MIDI into console events and timecode, and sends notes, raw buffers and Show
 * Control frames out. Parsed messages reach TakeShortMessage or TakeSysEx, which check the receive
 * switches and pass them on as notes, quarter frames, full time frames or Show Control data. Notes
 * and Show Control commands are translated through the show's own data and posted to the message
 * queue, while timecode leaves through emitFrameRead. Lookups in the show are cached behind change
 * stamps without a lock, so the decoding belongs to one thread at a time. Shutdown must stop
 * receiving before it drops those caches.
 */
#include "playback/vantor/midi/midicontroller.h"

#include "playback/vantor/playbacks/pb_positional_playback.h"
#include "playback/vantor/playbacks/pb_show_control_sinks.h"

#include "hardware/hardware/timecode/timecode.h"
#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"
#include "lightinglayer/lumadex/show/lumadex_desk_settings.h"
#include "playback/playback/feedback/pb_log.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_system.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/database/comm_object_monitor.h"
#include "system/keyinput/fid.h"
#include "system/keyinput/messagemapper.h"
#include "system/messaging/message_types.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace pb {

namespace {

// These three numbers select a public directory of the show. LookUp gives each its own cached
// index, so a fourth directory needs a slot of its own there.
constexpr unsigned int CueDirectory = 0;
constexpr unsigned int SceneDirectory = 7;
constexpr unsigned int PageDirectory = 10;
// Stands right after the list field and turns that field's number into a scene number.
constexpr unsigned char SceneMark = 0x05;
constexpr unsigned int RawLogBytes = 50;
// The longest number field a frame of 128 bytes can hold.
constexpr std::size_t MaxFieldLength = 122;
// A second of each of the four rates of MTCMessageVal2Format's formats.
constexpr std::uint32_t FramesPerSecond[4] = {24, 25, 30, 30};
// The time bytes of a TIMED GO, before its cue.
constexpr unsigned int TimedGoTimeBytes = 5;

// The contexts, made on first use; reached inside the library without the
// exported accessors' calls, and made out of line, so that the receive
// path's many questions of them stay short.
[[gnu::noinline]] Os::Log::Context const& MakeControllerLog()
{
    static Os::Log::Severity const mask = Os::Log::All;
    static Os::Log::Context const context("MidiController", PBLogContext(), mask);
    return context;
}

[[gnu::noinline]] Os::Log::Context const& MakeMessageLog();

inline Os::Log::Context const& ControllerLog()
{
    static Os::Log::Context const& context = MakeControllerLog();
    return context;
}

// The reference is kept in a local static, so after the first call only the static's guard is
// checked and MakeMessageLog is not entered again.
inline Os::Log::Context const& MessageLog()
{
    static Os::Log::Context const& context = MakeMessageLog();
    return context;
}

Os::Log::Context const& MakeMessageLog()
{
    static Os::Log::Severity const mask = Os::Log::AllButDebug;
    // The parent is fetched through ControllerLog(), which builds it if needed, so the two
    // contexts come up in the right order whichever is asked for first.
    static Os::Log::Context const context("Message", ControllerLog(), mask);
    return context;
}

#define MIDI_LOG(severity, message) OS_LOG(ControllerLog(), severity, message)
#define MSC_LOG(severity, message) OS_LOG(MessageLog(), severity, message)

// Packs a decimal into one 32-bit message parameter, whole part in the high half and
// ten-thousandths in the low half. Cue 5.5 is whole 5 and fraction 5000, which gives 0x00051388.
std::uint32_t Word(decimal const& d)
{
    return static_cast<std::uint32_t>(d.whole) << 16 | d.fraction;
}

// Only the whole part is compared. ReadField refuses any number whose whole part reaches this
// mark, so a number it has read cannot be taken for a missing one.
bool IsInvalid(decimal const& d)
{
    return d.whole == decimal::invalid.whole;
}

// The characters of the field at the cursor, for a line that names it.
std::string FieldText(unsigned char const* cursor, unsigned char const* end)
{
    // Stops at the same places as ReadField: the end, a zero or a byte with its high bit set. The
    // text is therefore the field that was parsed, even when its number did not fit.
    std::string text;
    for (; cursor < end && *cursor != 0 && *cursor < 0x80; ++cursor)
        text.push_back(static_cast<char>(*cursor));
    return text;
}

// The bound matters because SendMSC passes 0xFF for an empty message, and a caller's first data
// byte can be any value. Codes past the table's 31 names read as Unknown.
wchar_t const* CommandName(unsigned char code)
{
    return code < std::size(MidiController::mscCommandDisplayString) ? MidiController::mscCommandDisplayString[code]
                                                                     : L"Unknown";
}

// The item filed under the number in a public directory of the show, as
// this thread's edit session sees it; the invalid id when the show has no
// such directory or no such item.
Lumadex::ShowItemId Walk(unsigned int directory, decimal const& number)
{
    // A local reference is taken once and used for both the test and the lookup, so the two cannot
    // see different arrays.
    qor::counted_ref<Comm::Array> const directories = Lumadex::PublicDirectory::parray;
    if (!directories)
        return {};
    Comm::ConstObjectRef<Lumadex::PublicDirectory> const holder(directories->GetObject(directory, throw_off));
    if (!holder.bool_isvalid())
        return {};
    return holder->directory.Number2ShowItemId(number);
}

// Takes a quarter frame into a run; true, with the run's value, when it ends
// a complete run. A piece sent again replaces its nibble, so that a run never
// mixes two frames. Inline: a call fewer for the stream's commonest message.
[[gnu::always_inline]] inline bool AddQuarterFrame(std::uint8_t& mask, std::array<std::uint8_t, 8>& pieces,
                                                   unsigned int message, std::uint32_t& run)
{
    // The status byte is the lowest byte of the message and the data byte is the next one up. For
    // F1 23 the message is 0x23F1, so the piece is 2 and its nibble is 3.
    unsigned int const piece = message >> 12 & 0x07;
    mask = static_cast<std::uint8_t>(mask | 1u << piece);
    pieces[piece] = static_cast<std::uint8_t>(message >> 8 & 0x0F);
    if (piece != 7)
        return false;
    // Piece 7 closes the run whether or not it is complete. A receiver that joins at piece 3 has
    // mask 0xF8 at this point: that run is dropped, and the mask and pieces are cleared so that
    // the next one starts clean.
    bool const complete = mask == 0xFF;
    mask = 0;
    if (complete) {
        // Piece n is nibble n of the value, with the bits of its field that
        // the nibble carries: frames, seconds, minutes and hours each take a
        // low nibble and a high one of 1, 2, 2 and 1 bits (the rate's bits of
        // piece 7 kept out).
        constexpr std::uint32_t fieldBits = 0x1F3F3F1F;
        // Traced with the data bytes 04 10 23 30 42 50 61 72: the nibbles assemble to 0x21020304,
        // and the field mask leaves 0x01020304, which is 01:02:03:04. The 2 in the top nibble held
        // the rate, which the callers take from the message itself.
        std::uint32_t value = 0;
        for (unsigned int n = 0; n < pieces.size(); ++n)
            value |= static_cast<std::uint32_t>(pieces[n]) << (4 * n);
        run = value & fieldBits;
    }
    pieces = {};
    return complete;
}

// GetDecimal's field, read in place: the digits as a decimal's text parse
// reads them (the whole part up to the first other character, then "." and
// up to four fraction digits), without a copy or a call out of the library.
[[gnu::always_inline]] inline decimal ReadField(unsigned char const*& cursor, unsigned char const* end, bool& fits)
{
    // Two results can come with an invalid decimal: fits stays true for an empty field, meaning
    // that no number was given, and turns false for a number that cannot be held. Callers treat
    // the first as a missing option and the second as an error.
    fits = true;
    unsigned char const* const start = cursor;
    unsigned char const* stop = cursor;
    while (stop < end && *stop != 0 && *stop < 0x80)
        ++stop;
    // A terminating zero is consumed, so the next field starts behind it. A byte with its high bit
    // set also ends the field but is left in place, and the next read then finds an empty field
    // there. The cursor moves on before any of the returns below, so a refused field is still
    // skipped.
    cursor = stop < end && *stop == 0 ? stop + 1 : stop;
    std::size_t const length = static_cast<std::size_t>(stop - start);
    if (length == 0)
        return decimal::invalid;
    // A field longer than any frame holds is no number this system files.
    if (length > MaxFieldLength) {
        fits = false;
        return decimal::invalid;
    }
    auto const digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    unsigned char const* p = start;
    std::uint32_t whole = 0;
    for (; p < stop && digit(*p); ++p) {
        whole = whole * 10 + (*p - '0');
        // Tested after each digit rather than at the end, so a long run of digits is refused
        // before the sum can wrap round to a small, valid-looking number.
        if (whole >= decimal::invalid.whole) {
            fits = false;
            return decimal::invalid;
        }
    }
    // Any other character ends the number without an error: "12abc" reads as 12, and a field with
    // no leading digit, such as "abc", reads as 0 and not as invalid.
    if (p == stop || *p != '.')
        return decimal(static_cast<std::uint16_t>(whole), 0);
    std::uint32_t fraction = 0;
    std::uint32_t weight = 1000;
    // The weight falls from 1000 to 0 over four digits, which ends the loop. "2.12345" gives 1000
    // + 200 + 30 + 4 = 1234 and ignores the 5, while "2.5" gives 5000.
    for (++p; weight > 0 && p < stop && digit(*p); ++p, weight /= 10)
        fraction += (*p - '0') * weight;
    return decimal(static_cast<std::uint16_t>(whole), static_cast<std::uint16_t>(fraction));
}

// Asked once a message, before the lines' own questions, which would be a
// good part of a message's cost while they are off: true whenever either
// severity can pass.
constexpr auto DebugOrInformation = static_cast<Os::Log::Severity>(Os::Log::Debug | Os::Log::Information);

// Whether a line of a decode can be written in either of the controller's contexts.
bool DecodeLogs()
{
    // True whenever either severity can pass; a line is asked again by its own check.
    constexpr auto severities = static_cast<Os::Log::Severity>(Os::Log::Information | Os::Log::Error);
    // Deliberately wide: a true answer only means that building the texts may be worth it.
    // LogMscText asks the exact context and severity again before it writes.
    return ControllerLog().IsEnabled(severities) || MessageLog().IsEnabled(severities);
}

// A Show Control command as its data reads, every field within the data;
// what it does and what it logs are the controller's.
struct MscFields {
    // Sorts commands by how TakeMsc handles them, not by their code: seven commands share
    // Playback, and the exact one stays in the command field.
    enum Kind {
        Playback,
        Page,
        // A TIMED GO without its five time bytes.
        ShortTimedGo,
        Unknown
    };
    Kind kind = Unknown;
    unsigned int command = 0;
    decimal cue = decimal::invalid;
    // False only when a number was present but could not be held; a missing number leaves it true
    // with an invalid decimal. The other two fits flags follow the same rule.
    bool cueFits = true;
    // The list's or the scene's field, where it starts.
    unsigned char const* listField = nullptr;
    decimal list = decimal::invalid;
    bool listFits = true;
    // When set, the number in list names a scene, and TakeMsc looks it up in the scene directory
    // and posts the scene message instead of the list one.
    bool scene = false;
    decimal page = decimal::invalid;
    bool pageFits = true;
};

// From the command format on, which the caller has checked.
[[gnu::always_inline]] inline MscFields ReadMscFields(unsigned char const* data, unsigned char const* end)
{
    // The result keeps a pointer into the caller's data, so it must not outlive that buffer. The
    // bytes at data[0] and data[1] must exist; everything after them is checked against end.
    MscFields fields;
    fields.command = data[1];
    unsigned char const* cursor = data + 2;
    switch (fields.command) {
    case MidiController::MscTimedGo:
        // The time bytes are raw values that may be zero, so they are skipped by count before any
        // field is read. Without this check the cursor would pass the end of the data.
        if (end - cursor < static_cast<long>(TimedGoTimeBytes)) {
            fields.kind = MscFields::ShortTimedGo;
            return fields;
        }
        cursor += TimedGoTimeBytes;
        [[fallthrough]];
    case MidiController::MscGo:
    case MidiController::MscStop:
    case MidiController::MscResume:
    case MidiController::MscLoad:
    case MidiController::MscGoOff:
    case MidiController::MscStandbyP:
    case MidiController::MscStandbyM:
        fields.kind = MscFields::Playback;
        // The order of these reads is the format: each one leaves the cursor at the next field.
        // The bytes '1' '.' '5' 00 '2' 00 05 give cue 1.5 and list 2, and the 05 then marks the 2
        // as a scene.
        fields.cue = ReadField(cursor, end, fields.cueFits);
        fields.listField = cursor;
        fields.list = ReadField(cursor, end, fields.listFits);
        fields.scene = cursor < end && *cursor == SceneMark;
        return fields;
    case MidiController::MscOpenCuePath:
        fields.kind = MscFields::Page;
        fields.page = ReadField(cursor, end, fields.pageFits);
        return fields;
    default:
        // The kind is still Unknown here, with the command code filled in, and TakeMsc reports it
        // as an invalid command.
        return fields;
    }
}

// Every line of a decode is written from here.
void LogMscText(Os::Log::Context const& context, Os::Log::Severity severity, qor::text_base<char> const& text)
{
    // The check is needed here because callers build texts when either context is open, while this
    // line may go to the closed one.
    if (context.IsEnabled(severity))
        OS_LOG_TEXT(context, severity, text);
}

// "Processing MSC Message: ", what the command reads as, and the tail. The
// fields by value, so that the decode keeps them in registers.
[[gnu::cold]] void LogMscCommand(MscFields fields, Os::Log::Context const& context, Os::Log::Severity severity,
                                 char const* tail = "")
{
    qor::text_base<char> line;
    line << "Processing MSC Message: ";
    switch (fields.kind) {
    case MscFields::Playback:
        switch (fields.command) {
        case MidiController::MscGo:
            line << " GO ";
            break;
        case MidiController::MscStop:
            line << " STOP ";
            break;
        case MidiController::MscResume:
            line << " RESUME ";
            break;
        case MidiController::MscTimedGo:
            line << " TIMED GO ";
            break;
        case MidiController::MscGoOff:
            line << " GO OFF ";
            break;
        case MidiController::MscLoad:
            line << " LOAD ";
            break;
        case MidiController::MscStandbyP:
            line << "  ";
            break;
        default:
            line << " STANDBYE M ";
            break;
        }
        // A scene has no cue in its line, although a cue field was read and is still posted with
        // the command.
        if (fields.scene)
            line << "Scene #" << fields.list;
        else
            line << "List #:" << fields.list << ", Cue #:" << fields.cue;
        break;
    case MscFields::ShortTimedGo:
        line << " TIMED GO ";
        break;
    case MscFields::Page:
        line << " OPEN CUE PATH #" << fields.page;
        break;
    case MscFields::Unknown:
        break;
    }
    line << tail;
    LogMscText(context, severity, line);
}

// "MSC buffer is {", the format, the command and the bytes read before the
// cue, as numbers, then "}".
[[gnu::cold]] void LogMscBuffer(unsigned char const* data, unsigned char const* end, unsigned int command)
{
    // Reads the format byte directly, so it relies on the check for two bytes that TakeMsc makes
    // before decoding. Bytes from the third on are tested against end one by one.
    qor::text_base<char> dump;
    dump << "MSC buffer is {" << unsigned(data[0]) << ' ' << command << ' ';
    unsigned char const* cursor = data + 2;
    if (cursor < end)
        dump << unsigned(*cursor) << ' ';
    if (command == MidiController::MscTimedGo)
        for (unsigned int i = 0; i < TimedGoTimeBytes; ++i)
            if (++cursor < end)
                dump << unsigned(*cursor) << ' ';
    dump << "}";
    LogMscText(MessageLog(), Os::Log::Information, dump);
}

} // namespace

// The items of one public directory by number, kept while the show, the
// directories array and the directory's content array stay: a command finds
// its playback by a search of a table, not by a walk that loads every item.
// Every stamp is read before what it guards, so that a change during a build
// builds again at the next command; a thread with an edit session selected
// walks the directory as its session sees it.
class MidiController::DirectoryIndex {
public:
    explicit DirectoryIndex(unsigned int directory) : m_directory(directory) {}

    Lumadex::ShowItemId Find(decimal const& number)
    {
        // Read before the index is tested and handed on to Build, so the index is stamped with a
        // generation no newer than the data it is built from. If the show is replaced in between,
        // the stamp is already out of date and the next call builds again.
        std::uint64_t const generation = Lumadex::Database::Generation();
        if (!Holds(generation))
            Build(generation);
        // Two cases bypass the table: a build that could not be completed, and a selected edit
        // session, whose view may differ from the shared one. An index built for a missing
        // directory is not such a case: it counts as built, is empty and finds nothing.
        if (!m_built || (m_contents && Comm::EditSession::GetSelected(m_contents->GetDatabase())))
            return Walk(m_directory, number);
        // The key is made by the same function as the entries' keys, which the binary search
        // depends on.
        std::uint32_t const key = Lumadex::NumberKey(number);
        auto const found = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                            [](Entry const& entry, std::uint32_t k) { return entry.key < k; });
        // lower_bound stops at the first entry not below the key, which may be a larger number or
        // the end, so both are ruled out before the item is returned.
        return found != m_entries.end() && found->key == key ? found->item : Lumadex::ShowItemId();
    }

private:
    struct Entry {
        std::uint32_t key;
        Lumadex::ShowItemId item;
    };

    // Comparing addresses is enough for the directories array because m_held keeps a reference to
    // the old one, so a new array cannot turn up at the same address.
    bool Holds(std::uint64_t generation) const
    {
        if (!m_built || m_generation != generation || m_held.get() != Lumadex::PublicDirectory::parray.get())
            return false;
        // This also covers an index built as empty because its directory was absent: a change in
        // the directories array moves the stamp and brings a new build.
        if (m_held && m_held->GetChangeStamp() != m_heldStamp)
            return false;
        return !m_contents || (m_contents->GetDatabase().GetArraysStamp() == m_arraysStamp &&
                               m_contents->GetChangeStamp() == m_contentsStamp);
    }

    void Build(std::uint64_t generation)
    {
        // Cleared first and set again only on the paths that end with a usable table. A return in
        // between leaves the index unbuilt, so Find walks the directory for this command and tries
        // a build again at the next one.
        m_built = false;
        m_entries.clear();
        m_generation = generation;
        m_held = Lumadex::PublicDirectory::parray;
        m_contents = Comm::ArrayRef();
        // Having no directories is a valid state to keep. The empty table answers with the invalid
        // id until the generation or the array changes.
        if (!m_held) {
            m_built = true;
            return;
        }
        m_heldStamp = m_held->GetChangeStamp();
        Comm::ConstObjectRef<Lumadex::PublicDirectory> const holder(m_held->GetObject(m_directory, throw_off));
        if (!holder.bool_isvalid()) {
            m_built = true;
            return;
        }
        Lumadex::Directory const& directory = holder->directory;
        m_contents = directory.GetPContentArray();
        if (!m_contents) {
            m_built = true;
            return;
        }
        m_arraysStamp = m_contents->GetDatabase().GetArraysStamp();
        // The stamps are taken before the items are read. A change made during the loop below then
        // leaves an old stamp behind, and Holds rejects the table at the next command.
        m_contentsStamp = m_contents->GetChangeStamp();
        // Registered anew meanwhile, or seen through a session: not kept.
        if (directory.GetPContentArray().get() != m_contents.get() ||
            Comm::EditSession::GetSelected(m_contents->GetDatabase()))
            return;
        Lumadex::DirectoryIterator<Lumadex::DirectoryItem> it = directory.begin<Lumadex::DirectoryItem>();
        // next() tells whether the item was loaded, and Positioned() whether there is an item at
        // all. Testing only the first would take an item that fails to load for the end of the
        // directory and keep a table with entries missing.
        for (bool loaded = it.next(); it.Positioned(); loaded = it.next()) {
            // An item that cannot be loaded now may load at the next command:
            // such a directory is walked each time, as before.
            if (!loaded)
                return;
            m_entries.push_back(
                {Lumadex::NumberKey(it->number), Lumadex::ShowItemId(directory.GetContentArray(), it.GetId())});
        }
        // The first entry of a number in the directory's order answers.
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](Entry const& a, Entry const& b) { return a.key < b.key; });
        // Set last, once the entries are complete and sorted as the binary search needs them.
        m_built = true;
    }

    unsigned int const m_directory;
    // True when m_entries answers for the directory as it was at the stamps, even if it is empty.
    // False sends Find to Walk.
    bool m_built = false;
    std::uint64_t m_generation = 0;
    qor::counted_ref<Comm::Array> m_held;
    std::uint64_t m_heldStamp = 0;
    Comm::ArrayRef m_contents;
    std::uint64_t m_arraysStamp = 0;
    std::uint64_t m_contentsStamp = 0;
    std::vector<Entry> m_entries;
};

// Indexes are made at first use and keep the directory they were made for. Any number other than
// the cue and scene directories shares slot 2, so callers must pass only the three constants
// above. Nothing here takes a lock, and Shutdown drops the indexes only after it has stopped
// receiving.
Lumadex::ShowItemId MidiController::LookUp(unsigned int directory, decimal const& number)
{
    unsigned int const slot = directory == CueDirectory ? 0 : directory == SceneDirectory ? 1 : 2;
    if (!m_directories[slot])
        m_directories[slot] = std::make_unique<DirectoryIndex>(directory);
    return m_directories[slot]->Find(number);
}

Os::Log::Context const& MidiControllerLogContext()
{
    return ControllerLog();
}

Os::Log::Context const& MidiMessageLogContext()
{
    return MessageLog();
}

// On return the cursor stands at the next field, so repeated calls read one field after another.
// An empty field gives the invalid decimal with fits true, and a number too large gives it with
// fits false.
decimal GetDecimal(unsigned char const*& cursor, unsigned char const* end, bool& fits)
{
    return ReadField(cursor, end, fits);
}

// Indexed by the command code, so the position of each entry is its meaning. The unused codes keep
// their places to hold the later names at their numbers.
wchar_t const* const MidiController::mscCommandDisplayString[31] = {
    L"EXTENSION",
    L"GO",
    L"STOP",
    L"RESUME",
    L"TIMED GO",
    L"LOAD",
    L"SET",
    L"FIRE",
    L"ALL_OFF",
    L"RESTORE",
    L"RESET",
    L"GO OFF",
    L"Unused",
    L"Unused",
    L"Unused",
    L"Unused",
    L"GO_JAMCLOCK",
    L"STANDBY P",
    L"STANDBY M",
    L"SEQUENCE_P",
    L"SEQUENCE_M",
    L"START CLOCK",
    L"STOP CLOCK",
    L"ZERO CLOCK",
    L"SET CLOCK",
    L"MTC CHASE ON",
    L"MTC CHASE OFF",
    L"OPEN CUELIST",
    L"CLOSE CUELIST",
    L"OPEN CUE PATH",
    L"CLOSE CUE PATH",
};

std::atomic<MidiController*> MidiController::M_instance{nullptr};

MidiController::MidiController() : Hardware::Timecode::Device(Hardware::TimecodeTypeMidi, nullptr)
{
    // The exchange both tests and claims the single place, so two threads cannot both succeed. The
    // loser throws from its constructor, which means its destructor does not run and the first
    // controller's registration stays as it was.
    MidiController* expected = nullptr;
    if (!M_instance.compare_exchange_strong(expected, this)) {
        MIDI_LOG(Os::Log::Error, "MidiController object already exists");
        throw qor::exception(L"MidiController object already exists");
    }
}

MidiController::~MidiController()
{
    // Receiving is stopped while the object is still registered and whole; the registration goes
    // afterwards. Shutdown also runs here when it was called earlier, so it has to stand being
    // repeated.
    Shutdown();
    M_instance.store(nullptr);
}

bool MidiController::Is()
{
    return M_instance.load() != nullptr;
}

// Throws when there is no controller, so callers that may run without one ask Is() first. The
// reference does not keep the controller alive.
MidiController& MidiController::Get()
{
    MidiController* const instance = M_instance.load();
    if (!instance) {
        MIDI_LOG(Os::Log::Error, "MidiController object has not been instantiated");
        throw qor::exception(L"MidiController object has not been instantiated");
    }
    return *instance;
}

bool MidiController::Initialize()
{
    MIDI_LOG(Os::Log::Debug, "Starting Midi Controller");
    // Before the options can start receiving.
    m_device.SetReceiver(&m_input);
    // Without valid desk settings the device names are left as they are, and start-up goes on with
    // the node's options.
    if (Comm::ObjectRef<Lumadex::DeskSettings> const settings = Lumadex::DeskSettings::Get(); settings.bool_isvalid()) {
        m_device.SetInput(std::wstring(settings->m_midiInName.c_str()));
        m_device.SetOutput(std::wstring(settings->m_midiOutName.c_str()));
    }
    if (qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray()) {
        // An empty "before" makes the handler see a change, so the node's current options are
        // applied in full once. Later changes come through the connection below, whose handler
        // runs directly in the thread that emits the signal.
        LogicalNodeChangeHandler({}, array->GetMyNode());
        Verify(connect(array.get(), &Comm::Array::txChangeAsTemplate, this, &MidiController::processLogicalNodeChange,
                       Qt::DirectConnection));
    } else {
        MIDI_LOG(Os::Log::Error, "No logical-node array: the MIDI options are not followed");
    }
    return true;
}

void MidiController::Shutdown()
{
    MIDI_LOG(Os::Log::Debug, "Stopping Midi Controller");
    // Disconnected before anything is switched off; otherwise a later change of the node's options
    // could switch receiving on again.
    if (qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray())
        QObject::disconnect(array.get(), nullptr, this, nullptr);
    // SetSwitch takes the same lock, so no switch can be turned between clearing the flags and
    // stopping the device.
    qor::checked_lock const hold(m_switchLock);
    for (std::atomic<bool>* s : {&m_notesTransmit, &m_notesReceive, &m_mscTransmit, &m_mscReceive, &m_mtcReceive})
        s->store(false);
    // Receiving ends before the receiver is taken away, so no message is on its way to m_input
    // when it is detached.
    m_device.EnableReceive(false);
    m_device.SetReceiver(nullptr);
    m_device.EnableTransmit(false);
    // The receive thread has ended: nothing reads what it kept now.
    m_ownConsole = OwnConsole();
    for (std::unique_ptr<DirectoryIndex>& index : m_directories)
        index.reset();
}

void MidiController::processLogicalNodeChange(Gut::Signal const& signal)
{
    using Change = Comm::ObjectMonitor<Lumadex::LogicalNode>::ChangeSignal;
    // The connection carries a general signal. One of any other type gives null in the cast and is
    // ignored.
    if (auto const* change = dynamic_cast<Change const*>(&signal))
        LogicalNodeChangeHandler(change->before, change->after);
}

void MidiController::LogicalNodeChangeHandler(Comm::ConstObjectRef<Lumadex::LogicalNode> const& before,
                                              Comm::ConstObjectRef<Lumadex::LogicalNode> const& after)
{
    // Invalid references become null, and casting null gives null. A node without a valid state
    // after the change therefore matches neither branch, and the options applied last stay in
    // force.
    Lumadex::LogicalNode const* const previous = before.bool_isvalid() ? before.get() : nullptr;
    Lumadex::LogicalNode const* const next = after.bool_isvalid() ? after.get() : nullptr;
    if (auto const* box = dynamic_cast<Lumadex::IOBox const*>(next)) {
        auto const* old = dynamic_cast<Lumadex::IOBox const*>(previous);
        // Options are applied when they differ or when the node was no I/O box before. Comparing
        // them keeps unrelated changes of the node from running through the switches and logs
        // again.
        if (!old || !(old->midiOptions == box->midiOptions))
            ApplyOptions(box->midiOptions);
    } else if (auto const* console = dynamic_cast<Lumadex::ConsoleClient const*>(next)) {
        auto const* old = dynamic_cast<Lumadex::ConsoleClient const*>(previous);
        if (!old || !(old->midiOptions == console->midiOptions))
            ApplyOptions(console->midiOptions);
    }
}

void MidiController::ApplyOptions(Lumadex::MidiOptions const& options)
{
    // Each id is checked on its own, and a refused one leaves its earlier value while the rest
    // still apply. Notes transmit and timecode receive are not among these options; timecode is
    // switched through Enable and Disable.
    SetRealtimeDeviceId(options.realtimeDeviceId);
    SetRealtimeDeviceGroupId(options.realtimeDeviceGroupId);
    EnableMscReceive(options.mscInEnabled);
    EnableMscTransmit(options.mscOutEnabled);
    m_commandFormat.store(static_cast<std::uint32_t>(options.mscComFormat));
    EnableNotesReceive(options.notesInEnabled);
}

void MidiController::SetRealtimeDeviceId(unsigned int id)
{
    if (id > Lumadex::MidiOptions::MaxDeviceId) {
        MIDI_LOG(Os::Log::Error, "Invalid Device Id: " << id);
        return;
    }
    m_deviceId.store(id);
    MIDI_LOG(Os::Log::Information, "Set Device Id: " << id);
}

void MidiController::SetRealtimeDeviceGroupId(unsigned int id)
{
    // Group ids have a lower bound as well as an upper one, since Addressed tells groups from
    // single devices by their range.
    if (id < Lumadex::MidiOptions::MinDeviceGroupId || id > Lumadex::MidiOptions::MaxDeviceGroupId) {
        MIDI_LOG(Os::Log::Error, "Invalid Group Id: " << id);
        return;
    }
    m_groupId.store(id);
    MIDI_LOG(Os::Log::Information, "Set Group Id: " << id);
}

void MidiController::EnableNotesTransmit(bool enable)
{
    SetSwitch(Switch::NotesTransmit, enable);
}

void MidiController::EnableNotesReceive(bool enable)
{
    SetSwitch(Switch::NotesReceive, enable);
}

void MidiController::EnableMscTransmit(bool enable)
{
    SetSwitch(Switch::MscTransmit, enable);
}

void MidiController::EnableMscReceive(bool enable)
{
    SetSwitch(Switch::MscReceive, enable);
}

void MidiController::EnableMtcReceive(bool enable)
{
    SetSwitch(Switch::MtcReceive, enable);
}

void MidiController::SetSwitch(Switch which, bool enable)
{
    struct Entry {
        std::atomic<bool>* value;
        char const* name;
        bool receive;
    };
    // Indexed by the value of Switch, so the rows must stay in the order of that enumeration. The
    // last column says which direction of the device the switch shares with others.
    Entry const entries[] = {
        {&m_notesTransmit, "Midi Notes Transmit ", false},
        {&m_notesReceive, "Midi Notes Receive ", true},
        {&m_mscTransmit, "MSC Transmit ", false},
        {&m_mscReceive, "MSC Receive ", true},
        {&m_mtcReceive, "MTC Receive ", true},
    };
    Entry const& entry = entries[static_cast<int>(which)];
    qor::checked_lock const hold(m_switchLock);
    // A repeated setting touches neither the device nor the log.
    if (entry.value->load() == enable)
        return;
    // The flag changes before the device does, so when receiving starts, the first message already
    // finds its switch on.
    entry.value->store(enable);
    // The device direction is opened by the first switch of its group and closed by the last. With
    // notes and MSC receive both on, turning notes off leaves the device receiving; turning MSC
    // off as well then stops it.
    bool othersOff = true;
    for (Entry const& other : entries)
        if (&other != &entry && other.receive == entry.receive && other.value->load())
            othersOff = false;
    if (othersOff) {
        if (entry.receive)
            m_device.EnableReceive(enable);
        else
            m_device.EnableTransmit(enable);
    }
    MIDI_LOG(Os::Log::Information, entry.name << (enable ? "enabled" : "disabled"));
}

void MidiController::ShortMsgHandler(Hardware::Midi::Device::ShortMessage const& message)
{
    TakeShortMessage(message.message);
}

// The parser calls back here, and both callbacks go straight to the controller, so a message is
// handled before the parser goes on to the next one.
void MidiController::ParserInput::ShortMessage(std::uint32_t message)
{
    m_controller.TakeShortMessage(message);
}

void MidiController::ParserInput::SysExMessage(unsigned char const* bytes, std::uint32_t count)
{
    m_controller.TakeSysEx(bytes, count);
}

void MidiController::ParserInput::Parse(Hardware::Midi::Parser& parser, unsigned char const* bytes, std::size_t count)
{
    parser.ParseInto(bytes, count, *this);
}

// Reads only the low byte to choose the path. Status bytes F0 to FF other than F1 are dropped, and
// everything else is left to TakeNote, which sorts out the kinds it knows. Each path tests its own
// switch, because the device keeps receiving while any input switch is on.
inline void MidiController::TakeShortMessage(std::uint32_t message)
{
    unsigned int const status = message & 0xFF;
    // The commonest message first.
    if (status == 0xF1) {
        if (!m_mtcReceive.load(std::memory_order_relaxed))
            return;
        if (std::uint32_t run = 0; AddQuarterFrame(m_quarterFrameMask, m_quarterFrameValue, message, run))
            ReportQuarterFrames(run, message >> 9 & 0x3);
    } else if ((status & 0xF0) != 0xF0 && m_notesReceive.load(std::memory_order_relaxed)) {
        TakeNote(message);
    }
}

// Returns this desk's own node if it is a console, otherwise null. The answer is kept until a
// stamp moves, and null is kept too, so a desk that is no console does not repeat the lookup at
// every note. The pointer is held alive by the node reference in m_ownConsole and is good until
// the next lookup replaces it. No lock guards this, so calls must not overlap.
Lumadex::ConsoleClient const* MidiController::GetOwnConsole()
{
    // Every stamp is read before what it guards, so that a change during a
    // lookup is looked up again at the next note.
    std::uint64_t const generation = Lumadex::Database::Generation();
    OwnConsole& kept = m_ownConsole;
    // The same generation is the same database: it moves at every Set and Clean.
    Comm::Database const* const database = kept.found && kept.generation == generation ? kept.database
                                           : Lumadex::Database::IsSet()                ? Lumadex::Database::Get()
                                                                                       : nullptr;
    // The stamps are compared on every call, since the database can stay the same while its arrays
    // or the choice of own node change.
    std::uint64_t const arraysStamp = database ? database->GetArraysStamp() : 0;
    if (kept.found && kept.generation == generation && kept.arraysStamp == arraysStamp &&
        (kept.array ? kept.array->GetMyNodeStamp() : 0) == kept.nodeStamp)
        return kept.console;
    // Built aside and moved in at the end, so the old node and array stay referenced until the new
    // answer is complete.
    OwnConsole now;
    now.found = true;
    now.generation = generation;
    now.database = database;
    now.arraysStamp = arraysStamp;
    now.array = Lumadex::LogicalNodeArray::GetArray();
    if (now.array) {
        now.nodeStamp = now.array->GetMyNodeStamp();
        now.node = now.array->GetMyNode();
        now.console = now.node.bool_isvalid() ? dynamic_cast<Lumadex::ConsoleClient const*>(now.node.get()) : nullptr;
    }
    kept = std::move(now);
    return kept.console;
}

void MidiController::ParseMidiNote(unsigned int message)
{
    TakeNote(message);
}

void MidiController::TakeNote(unsigned int message)
{
    // Without a console node there is no mapper to translate with, so the message is dropped.
    Lumadex::ConsoleClient const* const console = GetOwnConsole();
    if (!console)
        return;
    Lumadex::MidiMapper const& mapper = console->midiMapper;
    bool const logs = ControllerLog().IsEnabled(Os::Log::Information);
    unsigned int const status = message & 0xFF;
    // A valid message starts with a status byte, which has its high bit set. ParseMidiNote passes
    // its argument on unchecked, so this is where other values are stopped.
    if (status < 0x80)
        return;
    unsigned int const kind = status >> 4;
    auto const channel = static_cast<unsigned char>(status & 0x0F);
    // The data bytes follow the status upwards: 0x7F3C90 is a note on for channel 0 with note 60
    // and velocity 127. Masking with 0x7F keeps both within 0 to 127.
    auto const first = static_cast<unsigned char>(message >> 8 & 0x7F);
    auto const second = static_cast<unsigned char>(message >> 16 & 0x7F);

    if (kind == 0xB) {
        if (logs)
            MIDI_LOG(Os::Log::Information, "Received Midi Controller " << unsigned(first) << " with value of "
                                                                       << unsigned(second) << " for Channel "
                                                                       << unsigned(channel));
        unsigned int fader = first;
        unsigned char level = second;
        unsigned char extra = 0;
        // Posted only when the mapper knows this controller. The extra byte goes above the level:
        // extra 2 and level 64 give 2 * 256 + 64 = 576.
        if (mapper.GetFaderForController(channel, first, fader, level, extra))
            Os::Post(Gut::MID_PROCESS_MIDI_FADER_COMMAND, fader, extra * 256u + level, Self);
        return;
    }
    // Other channel messages, such as pitch bend or program change, have no mapping here.
    if (kind != 0x8 && kind != 0x9)
        return;
    unsigned char const note = first;
    unsigned char const velocity = second;
    bool on = kind == 0x9;
    if (logs)
        MIDI_LOG(Os::Log::Information, "Received Midi Note# " << unsigned(note) << (on ? " ON " : " OFF ")
                                                              << "with Velocity of " << unsigned(velocity)
                                                              << " for Channel# " << unsigned(channel));
    // MIDI lets a note on with velocity 0 stand for a note off. It has to be converted before the
    // type is looked at, or releasing a key would fire a macro or turn a wheel once more.
    if (on && velocity == 0) {
        if (logs)
            MIDI_LOG(Os::Log::Information, "Velocity of 0... Converting to Note Off");
        on = false;
    }
    unsigned int const type = mapper.GetTypeForChannel(channel);
    if (type == Lumadex::MidiChannelType_CommentMacros && on) {
        if (logs)
            MIDI_LOG(Os::Log::Information, "Midi Note On " << unsigned(note)
                                                           << " Mapped to comment Macros: Firing comment macros "
                                                           << unsigned(note));
        Os::Post(Gut::MID_PROCESS_MIDI_TRIGGERMACRO_COMMAND, note, 0, Self);
    } else if (type == Lumadex::MidiChannelType_Wheels && on) {
        WheelMapper::WheelId wheel{};
        short delta = 0;
        if (mapper.GetEncoderForMidiNote(channel, note, velocity, wheel, delta)) {
            if (logs)
                MIDI_LOG(Os::Log::Information, "Midi Note On " << unsigned(note) << " Mapped to Wheel "
                                                               << mapper.GetEncoderNameForNote(channel, note).c_str()
                                                               << " with a delta of " << delta);
            // The delta is signed, so it is widened as a signed number before it becomes unsigned:
            // -1 is posted as 0xFFFFFFFF, and the receiver gets its sign back by a cast.
            Os::Post(Gut::MID_PROCESS_MIDI_ENCODER_COMMAND, static_cast<unsigned int>(wheel),
                     static_cast<std::uint32_t>(static_cast<std::int32_t>(delta)), Self);
        }
    } else if (type >= 1 && type <= Lumadex::MidiChannelType_Wheels) {
        // All ones means that no key is mapped. It is tested as well as the mapper's answer, so a
        // mapping without a key posts nothing. Note offs on a wheel channel also come here, since
        // the branch above takes only note ons.
        unsigned int key = 0xFFFFFFFF;
        unsigned char extra = 0xFF;
        if (mapper.GetKeyForMidiNote(channel, note, key, extra) && key != 0xFFFFFFFF) {
            if (logs)
                MIDI_LOG(Os::Log::Information, "Midi Note " << unsigned(note) << " " << (on ? "On" : "Off")
                                                            << " Mapped to physical key "
                                                            << MessageMapper::GetNameForPhysicalId(key).c_str());
            // One word carries three values: note 60, extra 1 and velocity 127 pack to 0x003C017F.
            Os::Post(on ? Gut::MID_PROCESS_MIDI_NOTE_ON_COMMAND : Gut::MID_PROCESS_MIDI_NOTE_OFF_COMMAND, key,
                     note * 65536u + extra * 256u + velocity, Self);
        }
    }
}

bool MidiController::SendRaw(unsigned char const* data, unsigned int length)
{
    // Opens the output by itself and does not look at the transmit switches, which stay as they
    // were. SendMSC, by contrast, refuses to send while its switch is off.
    if (!m_device.IsTransmitEnabled())
        m_device.EnableTransmit(true);
    if (!m_device.SendBuffer(data, length))
        return false;
    if (ControllerLog().IsEnabled(Os::Log::Information)) {
        qor::text_base<char> text;
        text << "Midi Buffer transmitted: ";
        // Only the logged text is cut off at RawLogBytes; the whole buffer has been sent by now.
        for (unsigned int i = 0; i < length && i < RawLogBytes; ++i) {
            // Room for two hex digits, the space and the closing null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%2.2X ", data[i]);
            text << hex;
        }
        OS_LOG_TEXT(ControllerLog(), Os::Log::Information, text);
    }
    return true;
}

bool MidiController::SendNote(bool on, unsigned char channel, unsigned char note, unsigned char velocity)
{
    // The channel counts from 0 and is added to the status unchecked, so it must stay below 16: a
    // note on for channel 2 starts with 0x92, while 16 would alter the kind of message.
    unsigned char const bytes[3] = {static_cast<unsigned char>((on ? 0x90 : 0x80) + channel), note, velocity};
    return SendRaw(bytes, 3);
}

bool MidiController::SendMSC(unsigned char const* data, unsigned long length)
{
    if (!m_mscTransmit.load()) {
        MIDI_LOG(Os::Log::Information, "MSC Transmit not enabled");
        return false;
    }
    // Must come before the copy below: the frame array has room for MaxMscData bytes and the six
    // bytes of framing, and no more.
    if (length > MaxMscData) {
        MIDI_LOG(Os::Log::Error, "MSC message capacity exceeded");
        return false;
    }
    // Both values are read once, so the log line shows the same numbers as the frame even if the
    // options change meanwhile.
    unsigned int const device = m_deviceId.load();
    unsigned int const format = m_commandFormat.load();
    unsigned char frame[MaxMscData + 6];
    frame[0] = 0xF0;
    frame[1] = 0x7F;
    // The frame goes out under the desk's own device id; the group id serves only for receiving.
    frame[2] = static_cast<unsigned char>(device);
    frame[3] = 0x02;
    frame[4] = static_cast<unsigned char>(format);
    std::copy(data, data + length, frame + 5);
    frame[length + 5] = 0xF7;
    if (!m_device.SendBuffer(frame, static_cast<unsigned int>(length + 6)))
        return false;
    // The first data byte is the command code. It is read only when there is one, and an empty
    // message is logged as Unknown.
    MIDI_LOG(Os::Log::Information, "Sent MSC " << CommandName(length ? data[0] : 0xFF) << " [device=" << device
                                               << ", format=" << format << "]");
    return true;
}

void MidiController::SysExHandler(Hardware::Midi::Device::SysExMessage const& message)
{
    TakeSysEx(message.bytes, message.count);
}

// Ids up to 0x6F name one device, 0x70 to 0x7E name a group, and 0x7F reaches everyone. Each range
// is compared with its own setting, so a group id never matches as a device id.
bool MidiController::Addressed(unsigned int device) const
{
    return (device <= 0x6F && device == m_deviceId.load(std::memory_order_relaxed)) ||
           (device >= 0x70 && device <= 0x7E && device == m_groupId.load(std::memory_order_relaxed)) || device == 0x7F;
}

// Repeats the tests of TakeSysEx for the log alone, so a message can be logged as received and
// still be dropped later by its switch or its length.
void MidiController::LogSysEx(unsigned char const* b, std::uint32_t n) const
{
    MIDI_LOG(Os::Log::Debug, "SysEx Received");
    if (n < 6 || b[1] != 0x7F)
        return;
    MIDI_LOG(Os::Log::Information, "Received Valid Realtime Midi SysEx [Device=" << unsigned(b[2]) << "]");
    if (!Addressed(b[2]))
        return;
    if (b[3] == 0x01)
        MIDI_LOG(Os::Log::Information, "MTC Received");
    else if (b[3] == 0x02)
        MIDI_LOG(Os::Log::Information, "MSC Received");
}

void MidiController::TakeSysEx(unsigned char const* b, std::uint32_t n)
{
    if (ControllerLog().IsEnabled(DebugOrInformation))
        LogSysEx(b, n);
    // The bytes include the leading F0 and the closing F7. Six bytes is the least that makes the
    // reads up to b[4] below stay inside the message.
    if (n < 6 || b[1] != 0x7F || !Addressed(b[2]))
        return;
    // A full frame such as F0 7F 7F 01 01 21 02 03 04 F7 has ten bytes. Starting at b + 5 with n -
    // 6 bytes leaves the four time bytes 21 02 03 04 without the F7.
    if (b[3] == 0x01) {
        // Four time bytes before the end byte, which is no frame count.
        if (n >= 10 && m_mtcReceive.load(std::memory_order_relaxed) && b[4] == 0x01)
            TakeFullTimeFrame(b + 5, n - 6);
    } else if (b[3] == 0x02) {
        // Passes on the bytes from the command format up to, but not including, the F7. With the
        // least length of 8 these are the format, the command and one data byte; a command with no
        // data at all is ignored.
        if (n >= 8 && m_mscReceive.load(std::memory_order_relaxed))
            TakeMsc(b + 4, n - 5);
    }
}

void MidiController::ParseQuarterFrame(unsigned int message)
{
    // The same steps as in TakeShortMessage, but without its switch test. Both feed the same mask
    // and pieces, so mixing the two entries in one run would mix their frames.
    if (std::uint32_t run = 0; AddQuarterFrame(m_quarterFrameMask, m_quarterFrameValue, message, run))
        ReportQuarterFrames(run, message >> 9 & 0x3);
}

// The value holds hours, minutes, seconds and frames from the high byte down. At 25 frames a
// second 0x01020304 is reported as 01:02:03:06, and 23:59:59:23 passes midnight and becomes
// 00:00:00:00. A run that already starts at hour 24 or later is not brought back into the day.
// Rate 2 counts 30 whole frames like rate 3, with no numbers dropped.
void MidiController::ReportQuarterFrames(std::uint32_t v, unsigned int rate)
{
    std::uint32_t const start = v >> 24;
    std::uint32_t hours = start;
    std::uint32_t minutes = v >> 16 & 0xFF;
    std::uint32_t seconds = v >> 8 & 0xFF;
    std::uint32_t frames = v & 0xFF;
    // The run began with the frame of piece 0 and took two frames to send:
    // counted in whole frames, as the frame's own arithmetic does, since the
    // rate of a run is always whole. A time in range, as a sender's is, is
    // carried field by field; any other is spread from its frame count.
    std::uint32_t const perSecond = FramesPerSecond[rate & 3];
    if (frames < perSecond && seconds < 60 && minutes < 60) {
        // Two frames are fewer than any second holds, so a single carry through each field is
        // enough.
        frames += 2;
        if (frames >= perSecond) {
            frames -= perSecond;
            if (++seconds == 60) {
                seconds = 0;
                if (++minutes == 60) {
                    minutes = 0;
                    ++hours;
                }
            }
        }
    } else {
        // Five bits can carry frame numbers the rate does not have. At 24 frames a second
        // 00:00:10:27 counts as 10 * 24 + 27 + 2 = 269 frames, which is reported as 00:00:11:05.
        std::uint32_t const index = ((hours * 60 + minutes) * 60 + seconds) * perSecond + frames + 2;
        std::uint32_t const total = index / perSecond;
        frames = index % perSecond;
        seconds = total % 60;
        minutes = total % 3600 / 60;
        hours = total / 3600;
    }
    // Timecode runs round at midnight.
    if (hours >= 24 && start < 24)
        hours -= 24;
    emitFrameRead(Id{this, 0}, Hardware::Timecode::Frame(static_cast<int>(hours), static_cast<int>(minutes),
                                                         static_cast<int>(seconds), static_cast<int>(frames), false));
}

void MidiController::ParseFullTimeFrame(unsigned char const* data, unsigned int count)
{
    TakeFullTimeFrame(data, count);
}

void MidiController::TakeFullTimeFrame(unsigned char const* data, unsigned int count)
{
    if (count < 4)
        return;
    // The bits above the hours carry the rate and are masked off: 0x21 is hour 1. Minutes, seconds
    // and frames are passed on as received, without a range check. Unlike a quarter-frame run, one
    // message holds the whole time, so no frames are added.
    int const hours = data[0] & 0x1F;
    MIDI_LOG(Os::Log::Debug, "Processing MTC Message: " << hours << ":" << unsigned(data[1]) << ":" << unsigned(data[2])
                                                        << "." << unsigned(data[3]));
    MIDI_LOG(Os::Log::Debug, "Raw MTC Message {" << unsigned(data[0]) << unsigned(data[1]) << unsigned(data[2])
                                                 << unsigned(data[3]) << "}");
    emitFrameRead(Id{this, 0}, Hardware::Timecode::Frame(hours, data[1], data[2], data[3], false));
}

// The order of the rates must agree with FramesPerSecond, which ReportQuarterFrames indexes with
// the same two bits.
Hardware::TimecodeFormat MidiController::MTCMessageVal2Format(unsigned char rate) const
{
    switch (rate) {
    case 0:
        return Hardware::TimecodeFormatFilm24;
    case 1:
        return Hardware::TimecodeFormatEbu25;
    case 2:
        return Hardware::TimecodeFormatNtsc30;
    case 3:
        return Hardware::TimecodeFormatSmpte30;
    default:
        return Hardware::TimecodeFormatInvalid;
    }
}

void MidiController::ParseMSC(unsigned char const* data, unsigned int count)
{
    TakeMsc(data, count);
}

void MidiController::TakeMsc(unsigned char const* data, unsigned int count)
{
    // The format and the command must both be present, since they are read before anything is
    // checked against the end.
    if (count < 2)
        return;
    unsigned int const format = data[0];
    // 0x7F addresses all formats; any other value must be the one set in the options.
    if (format != m_commandFormat.load(std::memory_order_relaxed) && format != 0x7F)
        return;
    unsigned char const* const end = data + count;
    MscFields const fields = ReadMscFields(data, end);
    // The texts are built only while a line of them can be written.
    bool const texts = DecodeLogs();
    switch (fields.kind) {
    case MscFields::Playback: {
        if (texts)
            LogMscCommand(fields, ControllerLog(), Os::Log::Information);
        // A cue that was given but cannot be held stops the command, while a missing cue goes on
        // as the invalid decimal.
        if (!fields.cueFits) {
            if (texts)
                LogMscCommand(fields, MessageLog(), Os::Log::Error, " ERROR - Invalid Cue Number!");
            return;
        }
        // The command goes in the high half and the playback's object number in the low half.
        // 0xFFFF there means that no list was named, so GO without a list is posted as 0x0001FFFF.
        std::uint32_t target = fields.command << 16 | 0xFFFF;
        // A list number that does not fit has to enter this branch too, although its decimal is
        // invalid like a missing one. Otherwise it would keep 0xFFFF and be posted as a command
        // without a list.
        if (!fields.listFits || !IsInvalid(fields.list)) {
            Lumadex::ShowItemId const item = fields.listFits
                                                 ? LookUp(fields.scene ? SceneDirectory : CueDirectory, fields.list)
                                                 : Lumadex::ShowItemId();
            // A number the show cannot hold, or no directory to find it in,
            // is refused: the command must not land on another playback.
            if (item.ObjectHalf() == 0xFFFF) {
                MIDI_LOG(Os::Log::Error, "MSC message: we recieved a List Number("
                                             << FieldText(fields.listField, end).c_str()
                                             << ") that does not exist in our system, ignoring this message");
                return;
            }
            target = (target & 0xFFFF0000) | item.ObjectHalf();
        }
        if (texts) {
            LogMscCommand(fields, MessageLog(), Os::Log::Information);
            LogMscBuffer(data, end, fields.command);
        }
        // Only queued here: the command is carried out later by whoever handles the message, with
        // the cue packed by Word. A failed post is logged and the command is lost.
        if (!Os::Post(fields.scene ? Gut::MID_PROCESS_MSC_SCENE_COMMAND : Gut::MID_PROCESS_MSC_LIST_COMMAND, target,
                      Word(fields.cue), Self))
            MSC_LOG(Os::Log::Error, "Post MID_PROCESS_MSC to self Failed!");
        return;
    }
    case MscFields::Page: {
        // As with lists, a number that does not fit is not looked up and takes the invalid id,
        // which is refused below.
        Lumadex::ShowItemId const item = fields.pageFits ? LookUp(PageDirectory, fields.page) : Lumadex::ShowItemId();
        if (texts)
            LogMscCommand(fields, MessageLog(), Os::Log::Information);
        // Without a show there is no page directory: the page is unknown.
        if (item.ArrayHalf() == 0xFFFF || item.ObjectHalf() == 0xFFFF) {
            if (texts)
                LogMscCommand(fields, MessageLog(), Os::Log::Error, " ERROR - Invalid Page Number!");
            return;
        }
        // The function id fills the high half of the first parameter, and the page's object number
        // travels in the second.
        if (!Os::Post(Gut::MID_FUNCTIONAL, static_cast<std::uint32_t>(FID_PLAYBACK_SETPAGE) << 16 | 0xFFFF,
                      item.ObjectHalf(), Self))
            MSC_LOG(Os::Log::Error, "Post FID_PLAYBACK_SETPAGE to self Failed!");
        return;
    }
    case MscFields::ShortTimedGo:
    case MscFields::Unknown:
        if (texts)
            LogMscCommand(fields, MessageLog(), Os::Log::Error, " ERROR - INVALID COMMAND!");
        return;
    }
}

bool MidiController::Enable()
{
    // As a timecode device, enabling concerns only the timecode switch. The device itself starts
    // only if no other input switch had it running.
    EnableMtcReceive(true);
    return true;
}

bool MidiController::Disable()
{
    EnableMtcReceive(false);
    return true;
}

bool MidiController::IsEnabled() const
{
    return m_mtcReceive.load();
}

bool MidiController::IsActive() const
{
    // Gives the same answer as IsEnabled: it tells that timecode is accepted, not that any is
    // arriving.
    return m_mtcReceive.load();
}

// Carries out a decoded command on a playback. The playback is either the one named or, when
// either half of its id is 0xFFFF, the one chosen on the local console.
void MidiTimecode::ProcessMscCommand(unsigned int command, Lumadex::ShowItemId playback, decimal cue)
{
    if (!pb::IsInitialized())
        return;
    // A GO to cue 0 is turned into GO OFF before a target is picked. Only an exact 0 counts: cue
    // 0.5 has fraction 5000 and remains a GO.
    if ((command == MidiController::MscGo || command == MidiController::MscTimedGo) && cue.whole == 0 &&
        cue.fraction == 0)
        command = MidiController::MscGoOff;
    HPlayback target;
    if (playback.ArrayHalf() == 0xFFFF || playback.ObjectHalf() == 0xFFFF) {
        // If there is no valid local console the target stays empty, and the command then ends
        // without effect.
        if (HConsole const console = Console::Local(throw_off); console.IsValid())
            target = console->ChosenPlayback();
    } else {
        target = Playback::FindOrCreate(MakeDescriptor(playback.ArrayHalf(), playback.ObjectHalf()), true);
    }
    // Only positional playbacks take these commands; for any other kind the cast gives null and
    // nothing happens.
    if (auto* positional = dynamic_cast<CPositionalPlayback*>(target.Get()))
        positional->ProcessMscCommand(command, cue);
}

void ProcessMscCommand(unsigned int command, Lumadex::ShowItemId playback, decimal cue)
{
    MidiTimecode::ProcessMscCommand(command, playback, cue);
}

namespace {

// The playbacks' MIDI output; callers ask Is() before each send.
[[maybe_unused]] bool const midiSinksFilled = [] {
    // Runs during static initialisation, before a controller need exist. The functions stored here
    // therefore call Get() at each send instead of holding on to an instance.
    ShowControlSinks& sinks = ShowControl();
    sinks.midiIs = &MidiController::Is;
    sinks.midiSendRaw = [](unsigned char const* data, unsigned int length) {
        return MidiController::Get().SendRaw(data, length);
    };
    sinks.midiSendNote = [](bool on, unsigned char channel, unsigned char note, unsigned char velocity) {
        return MidiController::Get().SendNote(on, channel, note, velocity);
    };
    sinks.midiSendMsc = [](unsigned char const* data, unsigned long length) {
        return MidiController::Get().SendMSC(data, length);
    };
    return true;
}();

} // namespace

} // namespace pb
