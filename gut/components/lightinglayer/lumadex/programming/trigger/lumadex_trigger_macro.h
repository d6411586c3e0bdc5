#pragma once

#include "lightinglayer/lumadex/misc/lumadex_node_class_id.h"
#include "system/qorlib/decimal.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <QString>

#include <cstdint>
#include <list>

namespace qor {
template <class T>
class text_base;
}

namespace Lumadex {

// The command of a trigger macro; the value is also the row of the command
// table of the text language.
enum TriggerMacroType : std::uint32_t {
    TriggerMacroType_GoMaster = 0,
    TriggerMacroType_HaltMaster = 1,
    TriggerMacroType_AssertMaster = 2,
    TriggerMacroType_ReleaseMaster = 3,
    TriggerMacroType_FadeMaster = 4,
    TriggerMacroType_GoCuelist = 5,
    TriggerMacroType_HaltCuelist = 6,
    TriggerMacroType_AssertCuelist = 7,
    TriggerMacroType_ReleaseCuelist = 8,
    TriggerMacroType_GoScene = 9,
    TriggerMacroType_HaltScene = 10,
    TriggerMacroType_AssertScene = 11,
    TriggerMacroType_ReleaseScene = 12,
    TriggerMacroType_ChooseMaster = 13,
    TriggerMacroType_ChangePage = 14,
    TriggerMacroType_RecallView = 15,
    TriggerMacroType_EnableTimecode = 16,
    TriggerMacroType_DisableTimecode = 17,
    TriggerMacroType_OpenTimecodeToolbar = 18,
    TriggerMacroType_HardResetNode = 19,
    TriggerMacroType_MidiStringOutput = 20,
    TriggerMacroType_PlayCd = 21,
    TriggerMacroType_PauseCd = 22,
    TriggerMacroType_StopCd = 23,
    TriggerMacroType_NextCdTrack = 24,
    TriggerMacroType_PrevCdTrack = 25,
    TriggerMacroType_ReleaseAllOthers = 26,
    TriggerMacroType_ReleaseAll = 27,
    TriggerMacroType_EnableClock = 28,
    TriggerMacroType_DisableClock = 29,
    TriggerMacroType_DisableAllTimecode = 30,
    TriggerMacroType_DisableOtherTimecode = 31,
    TriggerMacroType_GoMacro = 32,
    TriggerMacroType_HaltMacro = 33,
    TriggerMacroType_ReleaseMacro = 34,
    TriggerMacroType_FadeGrandMaster = 35,
    TriggerMacroType_GoBatch = 36,
    TriggerMacroType_HaltBatch = 37,
    TriggerMacroType_AssertBatch = 38,
    TriggerMacroType_ReleaseBatch = 39,
    TriggerMacroType_MidiNote = 40,
    // A new macro's, one past the last command; no text makes it.
    TriggerMacroType_Unset = 41,
};

inline constexpr unsigned TriggerMacroTypeCount = 41;

// The node classes the macros name.
inline constexpr std::uint32_t IOBoxClass = 282;
inline constexpr std::uint32_t ConsoleClientClass = 283;
inline constexpr std::uint32_t OutputBoxClass = 287;
inline constexpr std::uint32_t AnyNodeClass = 0xFFFFFFFF;
inline constexpr std::uint16_t NoNodeUserNum = 0xFFFF;

// One target of a macro: what the members hold depends on the macro's type.
class MacroTargetItem : public qor::dlist_node<MacroTargetItem> {
public:
    static constexpr xtti::type_code TypeCode = 898;

    MacroTargetItem() = default;
    explicit MacroTargetItem(decimal target) : number(target) {}

    bool operator==(MacroTargetItem const& other) const
    {
        return Word(number) == Word(other.number) && Word(upperNum) == Word(other.upperNum) && data == other.data &&
               strData == other.strData;
    }

    // A decimal as the 32-bit word it is stored and ordered as.
    static constexpr std::uint32_t Word(decimal d) { return std::uint32_t{d.whole} << 16 | d.fraction; }

    decimal number = decimal::invalid;
    decimal upperNum = decimal::invalid;
    std::uint32_t data = 0xFFFFFFFF;
    QString strData;

    static xtti::member_map const member_list;
};

using MacroTargetItems = qor::owner_dlist<MacroTargetItem>;
using MacroTargetVector = qor::vector<MacroTargetItem>;

// A stored command that a cue, a scene, a page or a MIDI note fires: the
// command, its targets, an optional page, time and node to run on.
class TriggerMacro : public qor::dlist_node<TriggerMacro> {
public:
    static constexpr xtti::type_code TypeCode = 894;

    TriggerMacro() = default;
    explicit TriggerMacro(TriggerMacroType command) : type(command) {}
    // Deep: the targets are copied into new items; the list links are not.
    TriggerMacro(TriggerMacro const& other);
    TriggerMacro& operator=(TriggerMacro const& other);
    ~TriggerMacro() = default;

    // Same type and same first target's number and upper number; a macro
    // without targets counts as one whose first target is the default.
    bool operator==(TriggerMacro const& other) const;
    // By type, then by the first target's number as an unsigned word.
    bool operator<(TriggerMacro const& other) const;

    // Takes the heap item over, at the end of the targets.
    void AddTargetItem(MacroTargetItem& item) { targetItems.push_back(&item); }

    // False for the disabled commands and for a type outside the table.
    bool Enabled() const;
    bool NeedsExecutionNode() const;
    bool CanExecuteOnAnyNode() const { return execNodeClassId.GetType() == AnyNodeClass; }
    // A macro bound to a node runs only there; without this node's record
    // it runs nowhere.
    bool CanExecuteOnThisNode() const;
    // Binds the macro to this node; without a record the node stays unset.
    void SetExecutionNodeToThis();

    // Archives that held the targets as a vector under data code 1701.
    bool ConvertTo(void* target, xtti::type_reg const& targetType, xtti::data_code data) const;
    bool ConvertFrom(void const* source, xtti::type_reg const& sourceType, xtti::data_code data);

    // The class form; a macro command read from a tagged archive without a
    // node runs on console 1, as archives before nodes were kept meant.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);

    // The text language: a macro from command text ("GM1>8p4"), or null.
    // Consumes the text and lower-cases it after the code but for a MIDI
    // note. A command that needs a node and names none runs where it was
    // typed, unless `noDefaultNode`.
    static TriggerMacro* CreateFromText(qor::text_base<wchar_t>& text, bool noDefaultNode);
    bool ParseText(qor::text_base<wchar_t>& text);
    void ParseModifiers(qor::text_base<wchar_t>& text);
    bool GetNodeDetailsFromText(qor::text_base<wchar_t> const& text, LogicalNodeClassId& nodeClass,
                                std::uint16_t& userNum, std::uint32_t mask) const;
    // The command text; empty for a type outside the table.
    qor::text_base<wchar_t> ToText() const;
    void NodeDetailsToText(qor::text_base<wchar_t>& out, LogicalNodeClassId const& nodeClass, std::uint16_t userNum,
                           std::uint32_t mask, bool always) const;

    // The language's symbols: separators, the modifier letters and the
    // timecode source names.
    static wchar_t const* const symbolStrings[17];

    TriggerMacroType type = TriggerMacroType_Unset;
    MacroTargetItems targetItems;
    decimal pageNum = decimal::invalid;
    std::uint32_t time = 0xFFFFFFFF;
    LogicalNodeClassId execNodeClassId{AnyNodeClass};
    std::uint16_t execNodeUserNum = NoNodeUserNum;

    static xtti::member_map const member_list;

private:
    bool ParseMasters(qor::text_base<wchar_t> const& targets);
    bool ParseNumbered(qor::text_base<wchar_t> const& targets, bool cue, bool extra);
    bool ParseMidiString(qor::text_base<wchar_t>& text);
    bool ParseMidiNote(qor::text_base<wchar_t>& text);
    void TargetsToText(qor::text_base<wchar_t>& out) const;
};

using TriggerMacros = qor::owner_dlist<TriggerMacro>;
using TriggerMacroVector = qor::vector<TriggerMacro>;
using TriggerMacroStdList = std::list<TriggerMacro>;

// Copies of every macro of `from` appended to `to`.
void AppendCopies(TriggerMacros& to, TriggerMacros const& from);
void AppendCopies(MacroTargetItems& to, MacroTargetItems const& from);

// The macros of a holder that is copied by value: a copy copies every macro.
// Stored as the owning list it is.
class TriggerMacroList : public TriggerMacros {
public:
    TriggerMacroList() = default;
    TriggerMacroList(TriggerMacroList const& other) : TriggerMacros() { AppendCopies(*this, other); }
    TriggerMacroList& operator=(TriggerMacroList const& other)
    {
        if (this != &other) {
            clear();
            AppendCopies(*this, other);
        }
        return *this;
    }
};

// One row of the command table.
struct TriggerMacroDef {
    TriggerMacroDef(wchar_t const* name, wchar_t const* code, std::uint32_t flags, wchar_t const* example);

    qor::string<wchar_t> name;
    qor::string<wchar_t> code;
    qor::string<wchar_t> example;
    std::uint32_t flags;
};

// Modifier and mark bits of a command.
enum : std::uint32_t {
    MacroTakesTime = 0x01,
    MacroTakesPage = 0x02,
    MacroTakesConsole = 0x04,
    MacroTakesIOBox = 0x08,
    MacroTakesOutputBox = 0x10,
    MacroDisabled = 0x20,
};

// The command table, row i for type i.
extern TriggerMacroDef const triggerMacroDefs[TriggerMacroTypeCount];

} // namespace Lumadex

XTTI_DECLARE(Lumadex::TriggerMacroType);
XTTI_DECLARE(Lumadex::MacroTargetItem);
XTTI_DECLARE(Lumadex::MacroTargetVector);
XTTI_DECLARE(Lumadex::MacroTargetItems);
XTTI_DECLARE(Lumadex::TriggerMacro);
XTTI_DECLARE(Lumadex::TriggerMacroVector);
XTTI_DECLARE(Lumadex::TriggerMacros);
XTTI_DECLARE(Lumadex::TriggerMacroStdList);
