// The curves and tables in their binary forms, plain and tagged, as files
// and peers bring them, and the coordinate and id texts. The first byte
// picks the reader, the rest is its input. A table that reads either passes
// its checks, so that every lookup over it stays inside it, or is reported;
// a curve read fills a table without leaving it; a coordinate's text reads
// back as the value it wrote; an id reads as an item of the show or none.

#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_curve_shapes.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/exception.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lumadex::Curve;

// The first input byte modulo Readers gives one of these, so a new reader goes before Readers.
// Adding or reordering changes what inputs already stored mean, and a reader without its own case
// would run as EffectText.
enum Reader : std::uint8_t {
    PlainTable,
    TaggedTable,
    PlainCurve,
    TaggedCurve,
    CoordText,
    PathText,
    EffectText,
    Readers
};

// Counted with the selector byte, so a text has at most 255 characters.
constexpr std::size_t maxText = 256;

// The lookups of a valid table at the ends, inside and past the positions.
template <class T>
void LookUp(T const& table, std::uint32_t from)
{
    // The values cover both ends, the start of the last 256 positions, the first position past the
    // range and an arbitrary 32-bit one. The conversion limit 0x1FFFE is twice the largest 16-bit
    // entry, 0xFFFF.
    for (std::uint32_t position : {0u, 1u, from & 0xFFFF, 0xFF00u, 0xFFFFu, 0x10000u, from}) {
        if constexpr (std::is_same_v<T, Lumadex::ConvTable>)
            testsupport::fuzz::Check(table.Convert(position) <= 0x1FFFE, "a conversion past 0x1FFFE");
        else if constexpr (std::is_same_v<T, Lumadex::CrossfadeTable>)
            testsupport::fuzz::Check(table.Crossfade(from & 0xFFFF, 0xFFFF, position) <= 0xFFFF,
                                     "a crossfade past the levels");
        else
            testsupport::fuzz::Check(table.Lookup(0x10000, position) >= -0x10000 &&
                                         table.Lookup(0x10000, position) < 0x10000 &&
                                         table.GetBase(0x10000) >= -0x10000 && table.GetBase(0x10000) < 0x10000,
                                     "an effect past -1.0 to 1.0");
    }
}

// A tagged form comes as the whole archive file, header and all.
std::wstring TaggedFile(Bytes const& bytes)
{
    // One directory serves the whole process, and each input overwrites the file of the one
    // before.
    static testsupport::TempDir const dir;
    std::string const path = dir / "input.z3";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller opens the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return std::wstring(path.begin(), path.end());
}

// The object of type T in the bytes, or null. A file stream throws at a cut
// file: that is a refusal too.
template <class T>
std::unique_ptr<T> Load(Bytes const& bytes, bool tagged)
{
    // The plain form has no header, so the object is read straight from memory.
    if (!tagged) {
        testsupport::ByteStream in(bytes);
        return std::unique_ptr<T>(static_cast<T*>(xtti::load_object(in, T::TypeCode)));
    }
    // A stream failure counts as a refused input. Any other exception leaves this function and is
    // a finding.
    try {
        xtti::xtti_file_istream in;
        in.open(TaggedFile(bytes).c_str());
        in.ReadHeader();
        // A header that announces the text form is turned away, since just the binary forms are
        // read here.
        if (!in.igood() || in.text)
            return nullptr;
        return std::unique_ptr<T>(static_cast<T*>(xtti::load_object(in, T::TypeCode)));
    } catch (qor::stream_failure const&) {
        return nullptr;
    }
}

// Lookups rely on the shape that IsValidTable confirms, so a table that loads but fails that check
// is dropped without one.
template <class T>
void CheckTable(Bytes const& bytes, bool tagged)
{
    std::unique_ptr<T> const table = Load<T>(bytes, tagged);
    if (!table || !table->IsValidTable())
        return;
    // The position comes from the last four input bytes, which the loader may also have read. An
    // ending of 00 01 80 00 gives 0x18000, looked up as it is and, masked, as 0x8000. Shorter
    // input uses 0.
    std::uint32_t const from = bytes.size() >= 4 ? qor::get_be32(bytes, bytes.size() - 4) : 0u;
    LookUp(*table, from);
}

void CheckTable(Bytes const& bytes, bool tagged)
{
    if (bytes.empty())
        return;
    Bytes const rest(bytes.begin() + 1, bytes.end());
    // A second selector byte picks the table type; the seeds put 0, 1 or 2 here through the pick
    // of AddSeed.
    switch (bytes[0] % 3) {
    case 0:
        return CheckTable<Lumadex::ConvTable>(rest, tagged);
    case 1:
        return CheckTable<Lumadex::CrossfadeTable>(rest, tagged);
    default:
        return CheckTable<Lumadex::EffectTable>(rest, tagged);
    }
}

// A curve that loads is used without a check of its own, so the fill has to cope with whatever
// points it holds. Two table sizes and two formats are tried, and the shape must still be valid
// after each.
void CheckCurve(Bytes const& bytes, bool tagged)
{
    std::unique_ptr<Curve> const curve = Load<Curve>(bytes, tagged);
    if (!curve)
        return;
    Lumadex::EffectTable table(8);
    Lumadex::FillInterpolationTable(table, *curve, Curve::tableFormatData[Curve::Effect]);
    testsupport::fuzz::Check(table.IsValidTable(), "a fill changed the table's shape");
    Lumadex::EffectTable fine(12);
    Lumadex::FillInterpolationTable(fine, *curve, Curve::tableFormatData[Curve::Crossfade]);
    testsupport::fuzz::Check(fine.IsValidTable(), "a fill changed the table's shape");
}

void CheckCoordText(std::wstring const& text)
{
    qor::text_base<wchar_t> in(text.c_str());
    Lumadex::CoordEl value;
    in >> value;
    // The values are compared, not the texts, because an input such as "  2e3" need not be in the
    // form that is written.
    qor::text_base<wchar_t> written(32);
    written << value;
    Lumadex::CoordEl again;
    written >> again;
    testsupport::fuzz::Check(again == value, "a coordinate's text reads back as another value");
}

// A show of a few paths and effect curves, names with blanks among them.
class Named {
public:
    Named()
    {
        // The numbers 2, 11 and 1 given to Store are the ids that the fuzz entry accepts as known;
        // change them together.
        m_show.Store(Lumadex::CrossfadePath::ArrayId, 2,
                     new Lumadex::CrossfadePath(1, Lumadex::DirectoryItemInit{L"Linear", 1}));
        m_show.Store(Lumadex::CrossfadePath::ArrayId, 11,
                     new Lumadex::CrossfadePath(2, Lumadex::DirectoryItemInit{L"Slow in", 2}));
        m_show.Store(Lumadex::EffectCurve::ArrayId, 1,
                     new Lumadex::EffectCurve(3, Lumadex::DirectoryItemInit{L"Sine", 1}));
        m_show.Open();
        // The static pointers lead into the arrays of this show, so they are set after it is open
        // and the object must stay alive while ids are read.
        Lumadex::CrossfadePath::parray = m_show.Array(Lumadex::CrossfadePath::ArrayId);
        Lumadex::EffectCurve::parray = m_show.Array(Lumadex::EffectCurve::ArrayId);
    }

private:
    testsupport::CurrentShow m_show{{Lumadex::CrossfadePath::ArrayId, Lumadex::EffectCurve::ArrayId}};
};

// Reads the text as an id, which must come out as one of ids or as the invalid id. The static show
// exists once for each Id type, and the one made later takes over both parray pointers; as both
// hold the same items, the ids stay right.
template <class Id>
void CheckIdText(std::wstring const& text, std::initializer_list<unsigned int> ids)
{
    // Kept to the end: the show must not outlive the services it is made of.
    [[maybe_unused]] static Named const* const show = new Named;
    qor::text_base<wchar_t> in(text.c_str());
    // 99 is not an id of the show, so an id the reader left untouched is not mistaken for one it
    // found.
    Id id(99);
    in >> id;
    bool known = id.id == Comm::invalid_object_id;
    for (unsigned int i : ids)
        known = known || id.id == i;
    testsupport::fuzz::Check(known, "a name read as an id the show does not hold");
}

// The counterpart of Load: the bare object for the plain form, a whole archive file with its
// header for the tagged one.
Bytes Written(void const* object, xtti::type_code code, bool tagged)
{
    if (!tagged) {
        testsupport::ByteStream out;
        xtti::save_object(out, object, code, code);
        return out.Bytes();
    }
    static testsupport::TempDir const dir;
    std::string const path = dir / "seed.z3";
    {
        xtti::xtti_file_ostream out;
        out.open(std::wstring(path.begin(), path.end()).c_str(), false);
        // The version is set before the header is written, and the header comes before the object,
        // the order in which Load takes them.
        out.m_version = xtti::current_version;
        out.WriteHeader();
        xtti::save_object(out, object, code, code);
        // Closed before the file is read back, so that no buffered bytes are lacking from the
        // seed.
        out.close();
    }
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AddSeed(testsupport::fuzz::Seeds& seeds, std::string const& name, Reader reader, Bytes const& bytes, int pick = -1)
{
    // Braces make a vector of one element, the selector; parentheses would make it a length. With
    // a pick of 1 a plain fade table starts 00 01. Curves and texts have no second selector, so
    // they leave pick at -1.
    Bytes input{reader};
    if (pick >= 0)
        input.push_back(static_cast<std::uint8_t>(pick));
    input.insert(input.end(), bytes.begin(), bytes.end());
    seeds.Add(name, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Bytes const rest(data + 1, data + size);
    // Each byte becomes one wide character from 0 to 255. The readers get the text through
    // c_str(), so a zero byte ends it early.
    std::wstring const text(data + 1, data + std::min(size, maxText));
    switch (data[0] % Readers) {
    case PlainTable:
        CheckTable(rest, false);
        break;
    case TaggedTable:
        CheckTable(rest, true);
        break;
    case PlainCurve:
        CheckCurve(rest, false);
        break;
    case TaggedCurve:
        CheckCurve(rest, true);
        break;
    case CoordText:
        CheckCoordText(text);
        break;
    case PathText:
        CheckIdText<Lumadex::CrossfadePathId>(text, {2, 11});
        break;
    // The remainder is at most 6, so this is EffectText.
    default:
        CheckIdText<Lumadex::EffectCurveId>(text, {1});
        break;
    }
    return 0;
}

// Gives the fuzzer valid objects to change, since random bytes would seldom get past the header
// and type of an archive.
void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    std::unique_ptr<Curve> const sine(Lumadex::_CreateSineCurve());
    std::unique_ptr<Curve> const damped(Lumadex::_CreateDampedCurve());
    for (bool tagged : {false, true}) {
        std::string const form = tagged ? "tagged" : "plain";
        Lumadex::ConvTable conv;
        Lumadex::FillInterpolationTable(conv, *damped, Curve::tableFormatData[Curve::Conversion]);
        AddSeed(seeds, form + "conv", tagged ? TaggedTable : PlainTable, Written(&conv, conv.TypeCode, tagged), 0);
        Lumadex::CrossfadeTable fade;
        Lumadex::FillInterpolationTable(fade, *damped, Curve::tableFormatData[Curve::Crossfade]);
        AddSeed(seeds, form + "fade", tagged ? TaggedTable : PlainTable, Written(&fade, fade.TypeCode, tagged), 1);
        Lumadex::EffectTable effect(8);
        Lumadex::FillInterpolationTable(effect, *sine, Curve::tableFormatData[Curve::Effect]);
        AddSeed(seeds, form + "effect", tagged ? TaggedTable : PlainTable, Written(&effect, effect.TypeCode, tagged),
                2);
        // A table of another size, left unfilled, so that the seeds do not all have the same
        // number of entries.
        Lumadex::EffectTable small(3);
        AddSeed(seeds, form + "small", tagged ? TaggedTable : PlainTable, Written(&small, small.TypeCode, tagged), 2);
        AddSeed(seeds, form + "curve", tagged ? TaggedCurve : PlainCurve, Written(sine.get(), Curve::TypeCode, tagged));
    }
    // The number of seeds so far goes into the name and keeps the names apart.
    for (char const* text : {"1.500000", "-0.000244", "  2e3", "x"})
        AddSeed(seeds, std::string("coord") + std::to_string(seeds.All().size()), CoordText,
                Bytes(text, text + std::char_traits<char>::length(text)));
    // "Sine" is an effect curve and not a path, so it tries a name that the path array does not
    // hold.
    for (char const* text : {"  slow IN", "Linear\tnext", "Sine"})
        AddSeed(seeds, std::string("name") + std::to_string(seeds.All().size()), PathText,
                Bytes(text, text + std::char_traits<char>::length(text)));
    AddSeed(seeds, "curvename", EffectText, Bytes{'s', 'i', 'n', 'e'});
}
