// The text lines of unit ranges and offsets and of function ranges and
// offsets, as text archives hold them: the first byte picks the reader, the
// rest is the line, one character a byte. Whatever reads as valid writes a
// line that reads back valid on the same unit, feature and percent flag.

#include "lightinglayer/lumadex/library/lumadex_func_range.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_unit_value.h"
#include "system/qorlib/text.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <string>

namespace {

using Lumadex::Function;
using Lumadex::Unit;

// The array id the one function is stored under. The function values are built with it too, so
// reading and writing a line look up the same function.
constexpr unsigned int gobo = 12;
// Counts the byte that picks the reader as well, so the longest line tried has 511 characters.
constexpr std::size_t maxLine = 512;

// A library of a few units, names with blanks and digits among them, and a
// function with a feature on each.
class Library {
public:
    Library()
    {
        struct {
            unsigned int id;
            wchar_t const* name;
            int min, range;
        } const units[] = {{0, L"Percent", -6553600, 13107200},
                           {3, L"Metres", -8192000, 16384000},
                           {4, L"Rate 2 ", 0, 1638400},
                           {5, L"Tiny", 0, 100}};
        for (auto const& u : units) {
            auto* unit = new Unit(u.name, L"", u.min, u.range);
            unit->controlDataVec.push_back(Lumadex::UnitControlData{2, 0x10000, 0x1000});
            m_show.Store(Unit::ArrayId, u.id, unit);
        }
        auto* shutter = new Unit(L"Shutter", nullptr, 0, 0);
        shutter->type = Lumadex::UnitType::Discrete;
        shutter->AddUnitSetting("Open", Lumadex::Kind(Lumadex::Kind::Beam));
        m_show.Store(Unit::ArrayId, 8, shutter);
        auto* function = new Function(L"Gobo", Lumadex::Kind::Beam, 0, 0);
        // Each number is the id of a unit stored above, so no feature refers to a unit the library
        // lacks: Speed uses 4, "Rate 2 ", and Slot uses 8, the discrete Shutter.
        for (auto const& [name, unit] :
             {std::pair{L"Speed", 4u}, {L"Prism 2 Rotation", 3u}, {L"+1", 5u}, {L"Slot", 8u}}) {
            Lumadex::Feature feature;
            feature.Set(name, unit, 0);
            feature.unitControlId = 0;
            function->AddFeature(feature, 0);
        }
        m_show.Store(Function::ArrayId, gobo, function);
        m_show.Open();
    }

    Comm::Array* Units() const { return m_show.Array(Unit::ArrayId).get(); }
    Comm::Array* Functions() const { return m_show.Array(Function::ArrayId).get(); }

private:
    testsupport::CurrentShow m_show{{Unit::ArrayId, Function::ArrayId}};
};

// Built on the first call and shared by every later input and by the seeds. A reader or writer
// that changed it would make the result of one input depend on those before it.
Library const& TheLibrary()
{
    static Library const library;
    return library;
}

// Reads the line, writes the value and reads that again. A line that reads as invalid ends the
// check, as there is nothing to write. Only validity and the unit id are compared; a number that
// changes on the way goes unnoticed.
template <class T>
void CheckUnitLine(std::wstring const& line)
{
    Comm::Array* const units = TheLibrary().Units();
    qor::text_base<wchar_t> text(line.c_str());
    T value;
    value.load_text(text, units);
    if (value.IsInvalid())
        return;
    qor::text_base<wchar_t> written(63, 0);
    value.save_text(written, units);
    T again;
    again.load_text(written, units);
    testsupport::fuzz::Check(again.IsValid() && again.GetUnitId() == value.GetUnitId(),
                             "a unit line read back names another unit");
}

template <class T>
void CheckFunctionLine(std::wstring const& line)
{
    Library const& library = TheLibrary();
    qor::text_base<wchar_t> text(line.c_str());
    T value(gobo);
    value.load_text(text, library.Units(), library.Functions());
    if (value.IsInvalid())
        return;
    qor::text_base<wchar_t> written(63, 0);
    value.save_text(written, library.Units(), library.Functions());
    // This value starts on the feature the first read found, with the percent flag off. A flag
    // that comes back set must therefore come from the written line, not from the start value.
    T again(gobo, false, value.GetFeatureId(), 0);
    again.load_text(written, library.Units(), library.Functions());
    testsupport::fuzz::Check(again.IsValid() && again.GetFeatureId() == value.GetFeatureId() &&
                                 again.GetIsPercent() == value.GetIsPercent(),
                             "a function line read back names another feature");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The empty input has to go first, because data[0] is read below.
    if (size == 0 || size > maxLine)
        return 0;
    // Each byte becomes one character from 0 to 255. A zero byte ends the line early, since the
    // readers get it through c_str().
    std::wstring const line(data + 1, data + size);
    // The remainder lets every byte value pick a reader: 2, 7 and 12 all read a function range.
    switch (data[0] % 5) {
    case 0:
        CheckUnitLine<Lumadex::UnitRange>(line);
        break;
    case 1:
        CheckUnitLine<Lumadex::UnitOffset>(line);
        break;
    case 2:
        CheckFunctionLine<Lumadex::FuncRange>(line);
        break;
    case 3:
        CheckFunctionLine<Lumadex::FuncOffset>(line);
        break;
    // Reached for remainder 4 only. The result is not checked; the input only has to get through
    // the name reader.
    default: {
        qor::text_base<wchar_t> text(line.c_str());
        Lumadex::extract_name<Unit>(text, nullptr, TheLibrary().Units());
        break;
    }
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Library const& library = TheLibrary();
    // Lays a seed out as the entry point takes it apart: the reader byte, then one byte a
    // character. The reader numbers used are below 5, so the remainder leaves them as they are.
    auto add = [&seeds](std::string const& name, std::uint8_t reader, qor::text_base<wchar_t> const& text) {
        std::string bytes(1, static_cast<char>(reader));
        for (wchar_t const* p = text.c_str(); *p; ++p)
            bytes.push_back(static_cast<char>(*p));
        seeds.Add(name, bytes);
    };
    qor::text_base<wchar_t> line(63, 0);
    Lumadex::UnitRange(3, 0x1234).save_text(line, library.Units());
    add("unitrange", 0, line);
    // One text serves all the written seeds, so it is emptied between them to keep the line before
    // out of the next one.
    line.erase();
    Lumadex::UnitOffset(4, 0x4000).save_text(line, library.Units());
    add("unitoffset", 1, line);
    line.erase();
    Lumadex::FuncRange(gobo, false, 1, 0x4000).save_text(line, library.Units(), library.Functions());
    add("funcrange", 2, line);
    line.erase();
    Lumadex::FuncRange(gobo, true, 0, 0x1000).save_text(line, library.Units(), library.Functions());
    add("funcrangepercent", 2, line);
    line.erase();
    Lumadex::FuncOffset(gobo, false, 0, 0x9000).save_text(line, library.Units(), library.Functions());
    add("funcoffset", 3, line);
    // Differs from the stored name "Rate 2 " by its leading blanks and small r, and goes on after
    // a tab with text that is not part of the name.
    add("unitname", 4, qor::text_base<wchar_t>(L"  rate 2 \tnext"));
}
