// The trigger macros' command language: the command table, the reader that
// makes a macro of a command text and the writer that gives it back.

#include "lightinglayer/lumadex/basics/lumadex_timecode.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_services.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

namespace Lumadex {

// The marks and letters of the command language, read and written through this one array, so that
// a text the writer makes uses the same signs the reader looks for. The letters are lower case
// because ParseText lowers its text before it compares. The entry "tpzir" is a set for
// find_first_of: the first of these letters ends the targets of a command and begins its
// modifiers.
wchar_t const* const TriggerMacro::symbolStrings[17] = {
    L",", L"/", L">",     L"*",    L"-",   L"+",    L"t",    L"p",  L"z",
    L"i", L"r", L"tpzir", L"NONE", L"LTC", L"VITC", L"MIDI", L"CD",
};

TriggerMacroDef::TriggerMacroDef(wchar_t const* name_, wchar_t const* code_, std::uint32_t flags_,
                                 wchar_t const* example_)
    : name(name_), code(code_), example(example_), flags(flags_)
{}

namespace {

using Text = std::wstring;

// Indexes into symbolStrings, so the values must follow the order of that array. A sign inserted
// there shifts each later one here.
enum Symbol : unsigned {
    Comma = 0,
    Slash = 1,
    Range = 2,
    AllMasters = 3,
    Previous = 4,
    Next = 5,
    TimeLetter = 6,
    PageLetter = 7,
    ConsoleLetter = 8,
    IOBoxLetter = 9,
    OutputBoxLetter = 10,
    ModifierLetters = 11,
};

// Gives only the first character of an entry, which suits the one-letter signs. ModifierLetters
// must be used as a whole string through symbolStrings, since this would return just its "t".
wchar_t Letter(unsigned symbol)
{
    return TriggerMacro::symbolStrings[symbol][0];
}

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

Text SkipBlanks(Text const& text)
{
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return text.substr(at);
}

// Text made of blanks alone comes back empty.
Text Trimmed(Text const& text)
{
    Text kept = SkipBlanks(text);
    while (!kept.empty() && IsBlank(kept.back()))
        kept.pop_back();
    return kept;
}

// Returns at least one part, even for an empty text, so callers may take front() without a test.
// Empty parts are kept: "1,,2" gives "1", "" and "2", and the callers skip the one that holds no
// number.
std::vector<Text> Split(Text const& text, wchar_t separator)
{
    std::vector<Text> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != Text::npos; from = at + 1)
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// Text before and after the first `separator`; the second is empty when it
// does not occur, and `found` tells whether it did.
std::pair<Text, Text> SplitFirst(Text const& text, wchar_t separator, bool* found = nullptr)
{
    std::size_t const at = text.find(separator);
    if (found)
        *found = at != Text::npos;
    if (at == Text::npos)
        return {text, Text()};
    return {text.substr(0, at), text.substr(at + 1)};
}

// A signed decimal integer: blanks skipped, an optional sign, the digits up
// to the first other character; no digits read 0. Saturates far beyond any
// number a command holds.
long long SignedNumber(Text const& text)
{
    Text const rest = SkipBlanks(text);
    std::size_t at = 0;
    bool negative = false;
    if (at < rest.size() && (rest[at] == L'-' || rest[at] == L'+'))
        negative = rest[at++] == L'-';
    long long value = 0;
    // The cap is applied after every digit, so the next multiplication by ten starts from at most
    // 2^40 and cannot overflow 64 bits, however many digits follow.
    for (; at < rest.size() && rest[at] >= L'0' && rest[at] <= L'9'; ++at)
        value = std::min<long long>(value * 10 + (rest[at] - L'0'), 1LL << 40);
    return negative ? -value : value;
}

// A master number from 1 to 65535, or 0 for any other.
unsigned MasterNumber(Text const& text)
{
    // Numbers are typed from 1 but stored from 0, so callers keep n - 1. The highest, 65535, is
    // stored as 65534 and does not meet the invalid number. As 0 means "no master", the result can
    // be tested directly in an if.
    long long const n = SignedNumber(text);
    return n >= 1 && n <= 0xFFFF ? static_cast<unsigned>(n) : 0;
}

// The parsing is done by the text assignment of unionable_decimal. Callers that need a real number
// test the result with IsInvalid.
decimal Decimal(Text const& text)
{
    unionable_decimal value{0, 0};
    value = text.c_str();
    return decimal(value);
}

decimal Whole(unsigned whole)
{
    return decimal(static_cast<std::uint16_t>(whole), 0);
}

// Unpacks a word with the whole part in the high 16 bits and the second part in the low 16:
// 0x00040001 gives whole 4 and second part 1. The MIDI reader uses it as well, to keep four raw
// bytes in a decimal.
decimal FromWord(std::uint32_t word)
{
    return decimal(static_cast<std::uint16_t>(word >> 16), static_cast<std::uint16_t>(word));
}

// Only the whole part decides, so a decimal with this whole part counts as invalid whatever its
// second part is.
bool IsInvalid(decimal d)
{
    return d.whole == decimal::invalid.whole;
}

// A level in percent: "150" gives 100, "-5" gives 0, and text without digits gives 0. Callers that
// must tell a missing level from 0 test for empty text first.
std::uint32_t Level(Text const& text)
{
    return static_cast<std::uint32_t>(std::clamp<long long>(SignedNumber(text), 0, 100));
}

// An unsigned number after blanks, kept to 16 bits.
std::uint16_t NodeNumber(Text const& text)
{
    qor::text_base<wchar_t> read(text.c_str());
    unsigned short value = 0;
    read >> value;
    return value;
}

// Packs a node into the data word of a target, the class in the high half and the number in the
// low half: class 2 with number 5 gives 0x00020005. ToText takes it apart with the same shift.
std::uint32_t NodeData(LogicalNodeClassId const& nodeClass, std::uint16_t userNum)
{
    return nodeClass.GetType() << 16 | userNum;
}

// The item is on the heap, and only the returned reference leads to it until AddTargetItem
// receives it. The parsers therefore finish the checks that can reject a text before they create
// an item.
MacroTargetItem& NewTarget(decimal number = decimal::invalid)
{
    return *new MacroTargetItem(number);
}

Text Rest(qor::text_base<wchar_t> const& text)
{
    return Text(text.c_str(), text.length());
}

// Moves the text to `at` characters further on.
void Consume(qor::text_base<wchar_t>& text, std::size_t at)
{
    text.extract(static_cast<unsigned>(std::min<std::size_t>(at, text.length())));
}

void Append(qor::text_base<wchar_t>& out, Text const& text)
{
    out.append(text.c_str());
}

Text DecimalText(decimal value)
{
    qor::text_base<wchar_t> text(16, 0);
    text << value;
    return text.c_str();
}

// Rests on the five master commands standing first in the enum. ChooseMaster and FadeGrandMaster
// lie outside this range and have their own branches in the reader and the writer.
bool IsMasterType(TriggerMacroType type)
{
    return type <= TriggerMacroType_FadeMaster;
}

bool IsOnOffType(TriggerMacroType type)
{
    return type == TriggerMacroType_EnableTimecode || type == TriggerMacroType_DisableTimecode ||
           type == TriggerMacroType_EnableClock || type == TriggerMacroType_DisableClock;
}

} // namespace

// Finds the command code at the start of the text, in either case, and lets ParseText read what
// follows. The caller owns the macro returned. Null means that no enabled code matched, and then
// only leading blanks are gone from the text, or that the rest was refused, and then at least the
// code has been taken off too.
TriggerMacro* TriggerMacro::CreateFromText(qor::text_base<wchar_t>& text, bool noDefaultNode)
{
    text.eatwhite();
    std::size_t longest = 0;
    for (unsigned row = 0; row < TriggerMacroTypeCount; ++row)
        longest = std::max<std::size_t>(longest, triggerMacroDefs[row].code.size());
    // The shortest prefix that is a whole enabled code wins: text before a
    // code is never skipped.
    Text prefix;
    unsigned found = TriggerMacroTypeCount;
    // The prefix grows by one character a turn, and every row is tried at each length: "gcd"
    // matches nothing as "g" or "gc" and is found at three letters. A new code must not begin with
    // an existing one, because the shorter would win and the longer could not be reached.
    for (std::size_t at = 0; at < text.length() && at < longest && found == TriggerMacroTypeCount; ++at) {
        prefix.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text.c_str()[at]))));
        for (unsigned row = 0; row < TriggerMacroTypeCount && found == TriggerMacroTypeCount; ++row) {
            TriggerMacroDef const& def = triggerMacroDefs[row];
            // Comparing the lengths first also keeps the index into def.code within the code
            // below.
            if (def.flags & MacroDisabled || def.code.size() != prefix.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < prefix.size() && same; ++i)
                same = std::towlower(static_cast<wint_t>(def.code[i])) == static_cast<wint_t>(prefix[i]);
            if (same)
                found = row;
        }
    }
    if (found == TriggerMacroTypeCount)
        return nullptr;
    Consume(text, prefix.size());
    // The row number becomes the type, which holds only while row i of triggerMacroDefs describes
    // type i.
    auto* macro = new TriggerMacro(static_cast<TriggerMacroType>(found));
    if (!macro->ParseText(text)) {
        delete macro;
        return nullptr;
    }
    // Done after parsing, when a node named in the text has already been stored in the macro.
    if (!noDefaultNode && macro->NeedsExecutionNode() && macro->CanExecuteOnAnyNode())
        macro->SetExecutionNodeToThis();
    return macro;
}

// Splits the text at the first modifier letter: "6.1,23/4t5" leaves "6.1,23/4" as the targets and
// "t5" in text for ParseModifiers. On false the macro may be partly filled, and CreateFromText
// deletes it.
bool TriggerMacro::ParseText(qor::text_base<wchar_t>& text)
{
    // Must come before the lowering and the splitting below: a note name keeps its case and may
    // contain any of the modifier letters.
    if (type == TriggerMacroType_MidiNote)
        return ParseMidiNote(text);
    text.to_lower();
    Text const rest = Rest(text);
    // Without a modifier letter find_first_of gives npos, and the minimum turns that into the full
    // length, so everything is targets.
    std::size_t const modifiers = std::min(rest.find_first_of(symbolStrings[ModifierLetters]), rest.size());
    qor::text_base<wchar_t> const targets(SkipBlanks(rest.substr(0, modifiers)).c_str());
    Consume(text, modifiers);
    Text const part(targets.c_str(), targets.length());

    switch (type) {
    case TriggerMacroType_GoMaster:
    case TriggerMacroType_HaltMaster:
    case TriggerMacroType_AssertMaster:
    case TriggerMacroType_ReleaseMaster:
        // The result needs no test, since a command without masters means all of them.
        ParseMasters(targets);
        break;
    case TriggerMacroType_FadeMaster:
        for (Text const& item : Split(part, Letter(Comma))) {
            auto const [main, extra] = SplitFirst(item, Letter(Slash));
            // A fade needs a level, so an item without one is skipped: "2/100,5" keeps only master
            // 2, stored as 1 with data 100.
            if (extra.empty())
                continue;
            if (unsigned const n = MasterNumber(main)) {
                MacroTargetItem& target = NewTarget(Whole(n - 1));
                target.data = Level(extra);
                AddTargetItem(target);
            }
        }
        if (targetItems.empty())
            return false;
        break;
    case TriggerMacroType_GoCuelist:
    case TriggerMacroType_HaltCuelist:
    case TriggerMacroType_AssertCuelist:
    case TriggerMacroType_ReleaseCuelist:
    case TriggerMacroType_GoScene:
    case TriggerMacroType_HaltScene:
    case TriggerMacroType_AssertScene:
    case TriggerMacroType_ReleaseScene:
    case TriggerMacroType_GoMacro:
    case TriggerMacroType_HaltMacro:
    case TriggerMacroType_ReleaseMacro:
    case TriggerMacroType_GoBatch:
    case TriggerMacroType_HaltBatch:
    case TriggerMacroType_AssertBatch:
    case TriggerMacroType_ReleaseBatch:
    case TriggerMacroType_EnableTimecode:
    case TriggerMacroType_DisableTimecode:
    case TriggerMacroType_EnableClock:
    case TriggerMacroType_DisableClock:
        // Only Go Cuelist keeps a cue after the slash. In the other commands here that part is
        // ignored.
        if (!ParseNumbered(targets, type == TriggerMacroType_GoCuelist, !IsOnOffType(type)))
            return false;
        break;
    case TriggerMacroType_ChooseMaster: {
        // Only one master can be chosen, so whatever follows the first comma or slash is dropped:
        // "3,5" chooses master 3.
        Text const main = SplitFirst(Split(part, Letter(Comma)).front(), Letter(Slash)).first;
        if (main == symbolStrings[Next] || main == symbolStrings[Previous]) {
            MacroTargetItem& target = NewTarget();
            // The direction goes into data, 1 for next and 0 for previous, while number stays
            // invalid. The writer looks at data first for this reason.
            target.data = main == symbolStrings[Next] ? 1 : 0;
            AddTargetItem(target);
        } else if (unsigned const n = MasterNumber(main)) {
            AddTargetItem(NewTarget(Whole(n - 1)));
        }
        if (targetItems.empty())
            return false;
        break;
    }
    case TriggerMacroType_ChangePage:
        if (part == symbolStrings[Next] || part == symbolStrings[Previous]) {
            MacroTargetItem& target = NewTarget();
            target.data = part == symbolStrings[Next] ? 1 : 0;
            AddTargetItem(target);
            break;
        }
        // A page that is neither "+" nor "-" is a number, read and checked like a view number.
        [[fallthrough]];
    case TriggerMacroType_RecallView: {
        decimal const number = Decimal(part);
        if (IsInvalid(number) || MacroTargetItem::Word(number) == 0)
            return false;
        AddTargetItem(NewTarget(number));
        break;
    }
    case TriggerMacroType_OpenTimecodeToolbar:
    case TriggerMacroType_HardResetNode: {
        // These two commands read the node from text, not from part: the node letter is itself a
        // modifier letter, so for "i1" the cut falls before the "i" and part is empty.
        bool const reset = type == TriggerMacroType_HardResetNode;
        LogicalNodeClassId nodeClass;
        std::uint16_t userNum = 0;
        if (GetNodeDetailsFromText(text, nodeClass, userNum,
                                   reset ? MacroTakesConsole | MacroTakesIOBox | MacroTakesOutputBox
                                         : MacroTakesConsole | MacroTakesIOBox)) {
            // The number stays invalid, which tells the writer that data holds a packed node and
            // not the two-number form below.
            MacroTargetItem& target = NewTarget();
            target.data = NodeData(nodeClass, userNum);
            AddTargetItem(target);
        } else if (!reset && GetNodeDetailsFromText(text, nodeClass, userNum, MacroTakesOutputBox)) {
            // The DMX processor's form: its number, then the second number after "/".
            Text const after = Rest(text).substr(Rest(text).find(Letter(OutputBoxLetter)) + 1);
            // For "r3/2" the text after the letter is "3/2". The 3 is already in userNum, and the
            // 2 becomes upperNum.
            auto const [node, second] = SplitFirst(after, Letter(Slash));
            long long const value = SignedNumber(second);
            // Box 65535 is the invalid number, which the writer takes for the
            // other form, and a second number beyond 16 bits would be cut:
            // neither would read back.
            if (after.find(Letter(Slash)) == Text::npos || value < 1 || value > 0xFFFF ||
                userNum == decimal::invalid.whole)
                return false;
            MacroTargetItem& target = NewTarget(Whole(userNum));
            target.upperNum = Whole(static_cast<std::uint16_t>(value));
            AddTargetItem(target);
        } else {
            return false;
        }
        // Returns without ParseModifiers, because the node letter named the target here and must
        // not be read again as the node that executes the macro.
        text.erase();
        return true;
    }
    case TriggerMacroType_MidiStringOutput:
        if (!ParseMidiString(text))
            return false;
        text.erase();
        return true;
    case TriggerMacroType_FadeGrandMaster: {
        // Level would read an empty text as 0, so a command without a level is refused here
        // instead of fading to nothing.
        if (part.empty())
            return false;
        MacroTargetItem& target = NewTarget(Whole(65533));
        target.data = Level(part);
        AddTargetItem(target);
        break;
    }
    case TriggerMacroType_PlayCd:
    case TriggerMacroType_PauseCd:
    case TriggerMacroType_StopCd:
    case TriggerMacroType_NextCdTrack:
    case TriggerMacroType_PrevCdTrack:
    case TriggerMacroType_ReleaseAllOthers:
    case TriggerMacroType_ReleaseAll:
    case TriggerMacroType_DisableAllTimecode:
    case TriggerMacroType_DisableOtherTimecode:
        // These commands take no targets. Anything before the first modifier letter is dropped, so
        // "gcd2z1" goes on with "z1" alone.
        break;
    default:
        return false;
    }
    ParseModifiers(text);
    text.erase();
    return true;
}

// Reads a list of masters, ranges and cues. "1>8" stores number 0 and upperNum 7; "1/2,3/7" stores
// masters 0 and 2 with the cues 2 and 7 packed in data. Items without a valid master are skipped.
bool TriggerMacro::ParseMasters(qor::text_base<wchar_t> const& targets)
{
    for (Text const& item : Split(Text(targets.c_str(), targets.length()), Letter(Comma))) {
        auto const [main, extra] = SplitFirst(item, Letter(Slash));
        bool ranged = false;
        auto const [first, last] = SplitFirst(main, Letter(Range), &ranged);
        MacroTargetItem* target = nullptr;
        if (first == symbolStrings[AllMasters]) {
            target = &NewTarget();
            // All masters have no range, and clearing the flag lets a cue after the slash still
            // count.
            ranged = false;
        } else if (unsigned const n = MasterNumber(first)) {
            target = &NewTarget(Whole(n - 1));
            // A range end outside the masters, or not above the first, is ignored.
            if (ranged)
                if (unsigned const m = MasterNumber(last); m > n)
                    target->upperNum = Whole(m - 1);
        }
        if (!target)
            continue;
        // A range carries no cue. The flag stays set even when the range end was ignored, so
        // "3>1/2" keeps master 3 without the cue.
        if (type == TriggerMacroType_GoMaster && !ranged && !extra.empty())
            target->data = MacroTargetItem::Word(Decimal(extra));
        AddTargetItem(*target);
    }
    // An item with an invalid number stands for all masters, so a bare "gm" equals "gm*" and is
    // written back with the star.
    if (targetItems.empty())
        AddTargetItem(NewTarget());
    return true;
}

// The counterpart of ParseMasters for numbers with a decimal part, which are stored as typed and
// not shifted by one. Unreadable items are skipped, and the result is false when none is left,
// since no default stands for "all" here.
bool TriggerMacro::ParseNumbered(qor::text_base<wchar_t> const& targets, bool cue, bool extraAllowed)
{
    for (Text const& item : Split(Text(targets.c_str(), targets.length()), Letter(Comma))) {
        auto const [main, extra] = SplitFirst(item, Letter(Slash));
        bool ranged = false;
        auto const [first, last] = SplitFirst(main, Letter(Range), &ranged);
        decimal const number = Decimal(first);
        if (IsInvalid(number))
            continue;
        MacroTargetItem& target = NewTarget(number);
        if (ranged) {
            decimal const upper = Decimal(last);
            // The packed words compare by whole part first and then by the second part. An end
            // that is not above the start is dropped and leaves a single number.
            if (MacroTargetItem::Word(upper) > MacroTargetItem::Word(number))
                target.upperNum = upper;
        }
        if (cue && extraAllowed && !ranged && !extra.empty())
            target.data = MacroTargetItem::Word(Decimal(extra));
        AddTargetItem(target);
    }
    return !targetItems.empty();
}

// Reads a node, a slash and then bytes, each in hexadecimal or, after a dot, in decimal. The bytes
// are packed four to a word and two words to a target, so one target carries up to eight and a
// longer string takes several.
bool TriggerMacro::ParseMidiString(qor::text_base<wchar_t>& text)
{
    LogicalNodeClassId nodeClass;
    std::uint16_t userNum = 0;
    if (!GetNodeDetailsFromText(text, nodeClass, userNum, MacroTakesConsole | MacroTakesIOBox))
        return false;
    // Kept in the macro as well as in each target, because a string without bytes makes no target
    // and the writer then needs the node from here.
    execNodeClassId = nodeClass;
    execNodeUserNum = userNum;
    std::size_t const slash = Rest(text).find(Letter(Slash));
    if (slash == Text::npos)
        return false;
    Consume(text, slash + 1);

    struct Word {
        std::uint32_t value = 0;
        unsigned count = 0;
    };
    std::vector<Word> words;
    for (;;) {
        text.eatwhite();
        if (text.length() == 0)
            break;
        unsigned byte = 0;
        if (text.c_str()[0] == L'.') {
            text.extract(1);
            text.eatwhite();
            unsigned long value = 0;
            text >> value;
            // A decimal byte is cut to its low eight bits: ".300" gives 44.
            byte = static_cast<unsigned>(value & 0xFF);
        } else {
            text.extract_hex(byte, 2);
            byte &= 0xFF;
        }
        if (words.empty() || words.back().count == 4)
            words.emplace_back();
        Word& word = words.back();
        // The first byte goes to the top of the word: a0 b0 c0 d0 gives 0xA0B0C0D0, and a lone
        // fifth byte 05 starts a new word as 0x05000000.
        word.value |= byte << (8 * (3 - word.count));
        ++word.count;
    }
    for (std::size_t i = 0; i < words.size(); i += 2) {
        MacroTargetItem& target = NewTarget(FromWord(words[i].value));
        unsigned count = words[i].count;
        if (i + 1 < words.size()) {
            target.upperNum = FromWord(words[i + 1].value);
            count += words[i + 1].count;
        }
        // The top four bits hold the number of bytes, at most 8, without which zero padding would
        // look like data. That leaves 12 bits for the node class, which is why the writer masks
        // with 0xFFF.
        target.data = count << 28 | NodeData(nodeClass, userNum);
        AddTargetItem(target);
    }
    return true;
}

// The whole remaining text is the name, blanks at both ends removed. It must be known to the
// trigger services. The text is used up even when the name is refused.
bool TriggerMacro::ParseMidiNote(qor::text_base<wchar_t>& text)
{
    QString const name = QString::fromStdWString(Trimmed(Rest(text)));
    text.erase();
    if (!TriggerServices::Get().HasMidiNote(name))
        return false;
    MacroTargetItem& target = NewTarget();
    target.strData = name;
    AddTargetItem(target);
    return true;
}

// Looks up each modifier by its letter, so their order in the text is free. Only those the
// command's flags allow are read, and the fields of the others stay as they were.
void TriggerMacro::ParseModifiers(qor::text_base<wchar_t>& text)
{
    if (type >= TriggerMacroTypeCount)
        return;
    std::uint32_t const flags = triggerMacroDefs[type].flags;
    Text const rest = Rest(text);
    if (flags & MacroTakesTime) {
        std::size_t const t = rest.find(Letter(TimeLetter));
        if (t != Text::npos && t + 1 < rest.size()) {
            // The time ends where the next modifier the command takes begins.
            Text letters;
            for (auto [flag, symbol] :
                 {std::pair{MacroTakesPage, PageLetter}, std::pair{MacroTakesConsole, ConsoleLetter},
                  std::pair{MacroTakesIOBox, IOBoxLetter}})
                if (flags & flag)
                    letters.push_back(Letter(symbol));
            // In "t5p4z2" the time text is "5" if the command takes pages. A letter the command
            // does not take is no end and stays in the time text.
            std::size_t const end = letters.empty() ? Text::npos : rest.find_first_of(letters, t + 1);
            qor::text_base<wchar_t> timeText(rest.substr(t + 1, end == Text::npos ? Text::npos : end - t - 1).c_str());
            time = _Text2Millisecs(timeText);
        }
    }
    if (flags & MacroTakesPage) {
        std::size_t const p = rest.find(Letter(PageLetter));
        if (p != Text::npos && p + 1 < rest.size())
            pageNum = Decimal(rest.substr(p + 1));
    }
    // A macro runs on one node, so a console found here wins and an I/O box in the same text is
    // not read.
    if ((flags & MacroTakesConsole) &&
        GetNodeDetailsFromText(text, execNodeClassId, execNodeUserNum, MacroTakesConsole))
        return;
    if (flags & MacroTakesIOBox)
        GetNodeDetailsFromText(text, execNodeClassId, execNodeUserNum, MacroTakesIOBox);
}

// Finds the first node letter allowed by mask and reads the number behind it, without consuming
// text. The order of kinds decides when several letters occur: console, I/O box, output box. A
// letter at the very end does not count, and on false the two outputs are untouched.
bool TriggerMacro::GetNodeDetailsFromText(qor::text_base<wchar_t> const& text, LogicalNodeClassId& nodeClass,
                                          std::uint16_t& userNum, std::uint32_t mask) const
{
    Text const copy = Rest(text);
    struct Kind {
        std::uint32_t bit;
        Symbol letter;
        std::uint32_t nodeClass;
    } const kinds[] = {{MacroTakesConsole, ConsoleLetter, ConsoleClientClass},
                       {MacroTakesIOBox, IOBoxLetter, IOBoxClass},
                       {MacroTakesOutputBox, OutputBoxLetter, OutputBoxClass}};
    for (Kind const& kind : kinds) {
        if (!(mask & kind.bit))
            continue;
        std::size_t const at = copy.find(Letter(kind.letter));
        if (at == Text::npos || at + 1 >= copy.size())
            continue;
        nodeClass = LogicalNodeClassId(kind.nodeClass);
        userNum = NodeNumber(copy.substr(at + 1));
        return true;
    }
    return false;
}

// Writes back what ParseMasters and ParseNumbered read. A range end and a value after the slash
// exclude each other, as they do in the reader.
void TriggerMacro::TargetsToText(qor::text_base<wchar_t>& out) const
{
    bool const masters = IsMasterType(type);
    bool first = true;
    for (MacroTargetItem const& target : targetItems) {
        if (!first)
            out.append(symbolStrings[Comma]);
        first = false;
        // Stored masters count from 0, so 1 is added, and an invalid number becomes the star.
        if (masters)
            IsInvalid(target.number) ? out.append(symbolStrings[AllMasters]) : out << unsigned(target.number.whole) + 1;
        else
            Append(out, DecimalText(target.number));
        if (!IsInvalid(target.upperNum)) {
            out.append(symbolStrings[Range]);
            if (masters)
                out << unsigned(target.upperNum.whole) + 1;
            else
                Append(out, DecimalText(target.upperNum));
        } else if (target.data != 0xFFFFFFFF) {
            out.append(symbolStrings[Slash]);
            if (type == TriggerMacroType_FadeMaster)
                out << target.data;
            else if (IsOnOffType(type))
                out.append(target.data == 1 ? L"on" : target.data == 0 ? L"off" : L"");
            else
                Append(out, DecimalText(FromWord(target.data)));
        }
    }
}

// Writes the code, the targets in the form of the command, and then time, page and node, so that
// the targets stand before the first modifier letter, where ParseText expects them. A type outside
// the table gives an empty text.
qor::text_base<wchar_t> TriggerMacro::ToText() const
{
    qor::text_base<wchar_t> out(64, 0);
    if (type >= TriggerMacroTypeCount)
        return out;
    TriggerMacroDef const& def = triggerMacroDefs[type];
    out.append(def.code.c_str());
    MacroTargetItem const* const first = targetItems.empty() ? nullptr : &targetItems.front();
    switch (type) {
    case TriggerMacroType_ChooseMaster:
    case TriggerMacroType_ChangePage:
        if (!first)
            break;
        // data is tested before number, because a next or previous target has no valid number to
        // write.
        if (first->data == 1)
            out.append(symbolStrings[Next]);
        else if (first->data == 0)
            out.append(symbolStrings[Previous]);
        else if (type == TriggerMacroType_ChooseMaster)
            out << unsigned(first->number.whole) + 1;
        else
            Append(out, DecimalText(first->number));
        break;
    case TriggerMacroType_RecallView:
    case TriggerMacroType_GoMacro:
    case TriggerMacroType_HaltMacro:
    case TriggerMacroType_ReleaseMacro:
        if (first)
            Append(out, DecimalText(first->number));
        break;
    case TriggerMacroType_OpenTimecodeToolbar:
        if (!first)
            break;
        if (IsInvalid(first->number)) {
            NodeDetailsToText(out, LogicalNodeClassId(first->data >> 16), static_cast<std::uint16_t>(first->data),
                              MacroTakesConsole | MacroTakesIOBox, true);
        } else {
            out.append(symbolStrings[OutputBoxLetter]);
            out << unsigned(first->number.whole);
            out.append(symbolStrings[Slash]);
            out << unsigned(first->upperNum.whole);
        }
        break;
    case TriggerMacroType_HardResetNode:
        if (first)
            NodeDetailsToText(out, LogicalNodeClassId(first->data >> 16), static_cast<std::uint16_t>(first->data),
                              MacroTakesConsole | MacroTakesIOBox | MacroTakesOutputBox, true);
        break;
    case TriggerMacroType_MidiStringOutput:
        // Without bytes the node the reader kept in the macro, so that the
        // text reads back.
        if (first)
            NodeDetailsToText(out, LogicalNodeClassId((first->data >> 16) & 0xFFF),
                              static_cast<std::uint16_t>(first->data), MacroTakesConsole | MacroTakesIOBox, true);
        else
            NodeDetailsToText(out, execNodeClassId, execNodeUserNum, MacroTakesConsole | MacroTakesIOBox, true);
        out.append(symbolStrings[Slash]);
        for (MacroTargetItem const& target : targetItems) {
            unsigned const count = target.data >> 28;
            std::uint32_t const words[2] = {MacroTargetItem::Word(target.number),
                                            MacroTargetItem::Word(target.upperNum)};
            // i / 4 picks the word and 3 - i % 4 the byte in it, highest first, undoing the
            // packing in ParseMidiString. The limit of 8 keeps the index inside the two words,
            // whatever count is stored.
            for (unsigned i = 0; i < count && i < 8; ++i) {
                out.add_hex((words[i / 4] >> (8 * (3 - i % 4))) & 0xFF);
                out.append(L" ");
            }
        }
        break;
    case TriggerMacroType_FadeGrandMaster:
        if (first)
            out << first->data;
        break;
    case TriggerMacroType_MidiNote:
        if (first)
            Append(out, first->strData.toStdWString());
        break;
    default:
        // The remaining commands with target lists. The others that reach this branch, such as the
        // CD commands, have none and consist of the code and its modifiers.
        if (IsMasterType(type) || type <= TriggerMacroType_ReleaseScene ||
            (type >= TriggerMacroType_GoBatch && type <= TriggerMacroType_ReleaseBatch) || IsOnOffType(type))
            TargetsToText(out);
        break;
    }

    // A time of 0xFFFFFFFF means none was given. Zero is a real time and is written.
    if ((def.flags & MacroTakesTime) && time != 0xFFFFFFFF) {
        qor::text_base<wchar_t> text(32, 0);
        _Millisecs2Text(text, time, 2);
        // A time too long for the time text is left out rather than written as "t" alone.
        if (text.length() > 0) {
            text.pop_back(1);
            out.append(symbolStrings[TimeLetter]);
            out << text;
        }
    }
    if ((def.flags & MacroTakesPage) && !IsInvalid(pageNum)) {
        out.append(symbolStrings[PageLetter]);
        Append(out, DecimalText(pageNum));
    }
    // Each call writes only if the node is of its own class, so at most one of the two letters
    // appears.
    if (def.flags & MacroTakesConsole)
        NodeDetailsToText(out, execNodeClassId, execNodeUserNum, MacroTakesConsole, false);
    if (def.flags & MacroTakesIOBox)
        NodeDetailsToText(out, execNodeClassId, execNodeUserNum, MacroTakesIOBox, false);
    return out;
}

// The node class picks the letter, and a class outside mask writes nothing. Pass always as true
// where the node is the command's target, since it must then be written even for this console; the
// flag has no effect on the two box classes.
void TriggerMacro::NodeDetailsToText(qor::text_base<wchar_t>& out, LogicalNodeClassId const& nodeClass,
                                     std::uint16_t userNum, std::uint32_t mask, bool always) const
{
    if ((mask & MacroTakesConsole) && nodeClass.GetType() == ConsoleClientClass) {
        // The console that writes the macro is left out, as typing it was not
        // needed there; without a record of this node it is written.
        std::optional<ThisNodeRecord> const node = TriggerServices::Get().ThisNode();
        if (always || !node || node->userNum != execNodeUserNum) {
            out.append(symbolStrings[ConsoleLetter]);
            out << unsigned(userNum);
        }
        return;
    }
    if ((mask & MacroTakesIOBox) && nodeClass.GetType() == IOBoxClass) {
        out.append(symbolStrings[IOBoxLetter]);
        out << unsigned(userNum);
    } else if ((mask & MacroTakesOutputBox) && nodeClass.GetType() == OutputBoxClass) {
        out.append(symbolStrings[OutputBoxLetter]);
        out << unsigned(userNum);
    }
}

} // namespace Lumadex
