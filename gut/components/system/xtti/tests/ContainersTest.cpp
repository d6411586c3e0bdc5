#include "system/xtti/containers.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/variant_list.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/ArchiveFailure.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using testing::HasSubstr;
using xtti_test::Bytes;
using xtti_test::Wide;

// A map of the one kind the registry stores, for its frame beside the others'.
using IntMap = std::map<int, int>;
XTTI_STD_MAP(xtti_test_IntMap, IntMap, 60070, "xtti_test::IntMap", 21)

namespace {

constexpr xtti::type_code variant_list_code = 70;
constexpr unsigned levels = 300; // past the nesting bound of 256
// Within the vector limit for variants, so that every count passes it.
constexpr std::size_t filler = 640 * 1024;

// Far below what room for every claimed element would take (gigabytes),
// and above what the readers need for the levels themselves.
constexpr std::size_t small_peak = 4u << 20;

xtti::type_reg const& VariantListReg()
{
    return xtti::TypeReg(variant_list_code);
}

// Variant lists each holding a variant that holds the next, every list's
// count claiming all the bytes after it, and filler behind the deepest: in
// a plain stream (`tagged` false) or an archive file's binary form.
std::vector<std::uint8_t> NestedLists(bool tagged)
{
    unsigned const level_bytes = tagged ? 12 : 8; // count, type tag and code, and a file's skip length
    std::size_t const total = std::size_t(levels) * level_bytes + filler;
    Bytes b;
    for (unsigned i = 0; i < levels; ++i) {
        std::size_t const after_count = total - b.size() - 4;
        b.u32(static_cast<std::uint32_t>(after_count)).u16(0xD731).u16(variant_list_code);
        if (tagged)
            b.u32(static_cast<std::uint32_t>(after_count - 4)); // counts itself and the rest
    }
    std::vector<std::uint8_t> bytes = b.vec();
    bytes.resize(total, 0);
    return bytes;
}

// An archive file's bytes: the binary start 00 00, then `body`.
std::string BinaryFile(std::vector<std::uint8_t> const& body)
{
    return std::string(2, '\0') + std::string(body.begin(), body.end());
}

// The same in a text archive: each list's size the most its characters
// left could hold, or (`claim_all`) 600,000, within the vector limit but far
// beyond the characters.
std::wstring NestedListsText(bool claim_all)
{
    std::wstring const list_start = L"<qor_vectorTvariantT type=\"70\" size=\"";
    std::wstring const variant_start = L"<variant type=\"29\">";
    // The header, then per level the list's start tag (its size written in
    // 7 digits) and the variant's.
    std::size_t const header = xtti_test::xml_header.size();
    std::size_t const level_chars = list_start.size() + 7 + 2 + variant_start.size();
    std::size_t const total = header + levels * level_chars + filler / 32;
    std::wstring text = xtti_test::xml_header;
    for (unsigned i = 0; i < levels; ++i) {
        std::size_t const left = total - (text.size() + list_start.size() + 7 + 2);
        std::size_t const size = claim_all ? 600000 : left / 3;
        std::wstring digits = std::to_wstring(size);
        digits.insert(0, 7 - digits.size(), L'0');
        text += list_start + digits + L"\">" + variant_start;
    }
    text.append(total - text.size(), L' ');
    return text;
}

class ContainersTest : public testing::Test {
protected:
    testsupport::TempDir dir;
};

} // namespace

// Nested counts that each claim all the input left: the load fails with the
// stream's own error, and no reader makes room for more than has arrived.
TEST_F(ContainersTest, NestedCountsClaimingTheRestCostOnlyWhatArrives)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    xtti::type_reg const& reg = VariantListReg();

    {
        xtti_test::MemoryStream in(NestedLists(false));
        VariantList list;
        testsupport::AllocationCounter counter;
        EXPECT_THROW(reg.load(in.stream, &list, reg), qor::memory_stream::failure);
        EXPECT_LT(counter.PeakBytes(), small_peak);
    }

    struct Case {
        char const* what;
        std::string file;
        bool text;
        wchar_t const* failure;
    } const cases[] = {
        {"tagged", BinaryFile(NestedLists(true)), false, L"objects nested deeper than 256 levels"},
        {"text, sizes the characters could hold", xtti_test::Utf16File(NestedListsText(false)), true,
         L"objects nested deeper than 256 levels"},
        {"text, sizes beyond the characters", xtti_test::Utf16File(NestedListsText(true)), true,
         L"count read from the stream exceeds the data"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const path = dir.WriteFile("nested", c.file);
        qor::file_istream in;
        EXPECT_EQ(in.open(Wide(path).c_str()), c.text);
        VariantList list;
        testsupport::AllocationCounter counter;
        std::wstring const failure = testsupport::ArchiveFailureOf([&] {
            if (c.text)
                reg.load_text(in, &list, reg);
            else
                reg.load(in, &list, reg);
        });
        EXPECT_THAT(failure, HasSubstr(c.failure));
        EXPECT_THAT(failure, HasSubstr(L"Error file"));
        EXPECT_LT(counter.PeakBytes(), small_peak);
    }
}

// Containers larger than the room made ahead grow as their elements arrive
// and come back whole, in both archive forms.
TEST_F(ContainersTest, LargeContainersReadBackWhole)
{
    constexpr unsigned count = 5000; // several times the room made ahead
    qor::vector<int> ints;
    ints.resize_capacity(count, 0, count, true);
    std::vector<unsigned int> ids(count);
    VariantList variants;
    variants.resize_capacity(count, variant(), count, true);
    for (unsigned i = 0; i < count; ++i) {
        ints[i] = static_cast<int>(i) - 7;
        ids[i] = i * 3;
        if (i % 2)
            variants[i] = static_cast<int>(i);
        else
            variants[i] = static_cast<double>(i) / 2;
    }
    struct Stored {
        xtti::type_code code;
        void const* value;
    } const stored[] = {{491, &ints}, {1313, &ids}, {variant_list_code, &variants}};

    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::string const path = dir / "large";
        {
            xtti::xtti_file_ostream out;
            out.open(Wide(path).c_str(), text);
            out.m_version = 18;
            out.WriteHeader();
            for (Stored const& s : stored) {
                if (text)
                    xtti::save_object_text(out, s.value, s.code, s.code);
                else
                    xtti::save_object(out, s.value, s.code, s.code);
            }
            if (text)
                out.save_element_end("comm_archive");
            ASSERT_TRUE(out.close());
        }
        xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
            void* back[3] = {};
            for (unsigned i = 0; i < 3; ++i) {
                xtti::type_code const code = stored[i].code;
                back[i] = text ? xtti::load_object_text(in, code) : xtti::load_object(in, code);
            }
            ASSERT_TRUE(back[0] && back[1] && back[2]);
            auto const& ints_back = *static_cast<qor::vector<int> const*>(back[0]);
            auto const& variants_back = *static_cast<VariantList const*>(back[2]);
            EXPECT_EQ(*static_cast<std::vector<unsigned int> const*>(back[1]), ids);
            ASSERT_EQ(ints_back.size(), count);
            ASSERT_EQ(variants_back.size(), count);
            bool same = true;
            for (unsigned i = 0; i < count && same; ++i)
                same = ints_back[i] == ints[i] && compare(variants_back[i], variants[i]) == 0;
            EXPECT_TRUE(same);
            for (unsigned i = 0; i < 3; ++i)
                xtti::destroy_object(back[i], stored[i].code, xtti::TypeReg(stored[i].code));
        });
    }
}

// Elements of built-in scalars are read in runs where the input holds them;
// what a run meets that is not its plain element (an object stored under an
// alias of the element type, a null object) is read as an object, and an
// input that ends within a run fails as element by element.
TEST_F(ContainersTest, ScalarElementRunsReadWhatTheElementReaderReads)
{
    auto element = [](std::uint32_t code, std::uint32_t v) { return Bytes().u16(0xD731).u16(code).u32(v); };
    auto load_ids = [](std::vector<std::uint8_t> const& bytes) {
        xtti_test::MemoryStream in(bytes);
        std::vector<unsigned int> ids{99};
        xtti::TypeReg(1313).load(in.stream, &ids, xtti::TypeReg(1313));
        return ids;
    };
    EXPECT_EQ(load_ids(Bytes()
                           .u32(5)
                           .add(element(22, 1))
                           .add(element(86, 2)) // the registry's type_code, an alias of unsigned int
                           .u16(0xD731)
                           .u16(0)
                           .add(element(22, 4))
                           .add(element(22, 5))
                           .vec()),
              (std::vector<unsigned int>{1, 2, 4, 5}));
    EXPECT_EQ(load_ids(Bytes().u32(0).vec()), std::vector<unsigned int>{});
    EXPECT_THROW(load_ids(Bytes().u32(3).add(element(22, 1)).add(element(22, 2)).u16(0xD731).vec()),
                 qor::memory_stream::failure);

    // Every kind of bare element, short and long, and cut short.
    auto round_trip = [](auto values, xtti::type_code code) {
        using V = decltype(values);
        xtti::type_reg const& reg = xtti::TypeReg(code);
        xtti_test::MemoryStream out;
        reg.save(out.stream, &values, reg);
        std::vector<std::uint8_t> bytes = out.Bytes();
        xtti_test::MemoryStream in(bytes);
        V back;
        back.push_back(1);
        reg.load(in.stream, &back, reg);
        bool same = back.size() == values.size() && back.capacity() == values.size();
        for (unsigned i = 0; same && i < values.size(); ++i)
            same = back[i] == values[i];
        EXPECT_TRUE(same) << code << ", " << values.size() << " elements";
        EXPECT_EQ(in.stream.isize(), 0) << code;
        if (values.size() > 1) {
            bytes.pop_back();
            xtti_test::MemoryStream cut(bytes);
            EXPECT_THROW(reg.load(cut.stream, &back, reg), qor::memory_stream::failure) << code;
        }
    };
    for (unsigned n : {0u, 1u, 5000u}) {
        qor::vector<short> shorts;
        qor::vector<unsigned short> ushorts;
        qor::vector<int> ints;
        qor::vector<unsigned int> uints;
        for (unsigned i = 0; i < n; ++i) {
            shorts.push_back(static_cast<short>(-static_cast<int>(i)));
            ushorts.push_back(static_cast<unsigned short>(i * 7));
            ints.push_back(-static_cast<int>(i * 100003));
            uints.push_back(i * 2654435761u);
        }
        round_trip(std::move(shorts), 368);
        round_trip(std::move(ushorts), 487);
        round_trip(std::move(ints), 491);
        round_trip(std::move(uints), 233);
    }
}

namespace {

// What a load into a container that held something else left: whether the
// stream threw (a text element of another type does), the container's size
// and whether it equals the sample.
struct LoadedContainer {
    bool threw = false;
    std::size_t size = 0;
    bool same = false;
};

// One registered container of two values: how it is saved, its stored
// values in binary, its whole text, and its load.
struct Framed {
    char const* what;
    xtti::type_code code;
    Bytes values;
    std::wstring text;
    std::function<void const*()> sample;
    std::function<LoadedContainer(xtti::xtti_file_istream&, bool text)> load;
};

template <class C>
Framed FramedOf(char const* what, xtti::type_code code, C sample, C held, Bytes values, std::wstring text)
{
    auto const kept = std::make_shared<C const>(std::move(sample));
    return {what,
            code,
            std::move(values),
            std::move(text),
            [kept] { return static_cast<void const*>(kept.get()); },
            [kept, held, code](xtti::xtti_file_istream& in, bool text) {
                C back = held;
                LoadedContainer loaded;
                try {
                    xtti_test::LoadAs(in, &back, xtti::TypeReg(code), text);
                } catch (qor::stream_failure const&) {
                    loaded.threw = true;
                }
                loaded.size = back.size();
                loaded.same = std::ranges::equal(back, *kept);
                return loaded;
            }};
}

Bytes IntObject(xtti::type_code code, std::uint32_t v)
{
    return Bytes().u16(0xD731).u16(code).u32(8).u32(v);
}

} // namespace

// Each kind of container is one frame around its values: the count, the
// values and the delimiter in binary, one element with its "size" around them
// in text. A count that is not the values' or a form cut short fails the
// load; where the values themselves fail and the stream does not throw, the
// container is left empty.
TEST_F(ContainersTest, EveryKindIsOneFrameAroundItsValues)
{
    qor::vector<int> ints;
    ints.push_back(7);
    ints.push_back(-2);
    qor::vector<int> one_int;
    one_int.push_back(1);
    Framed const kinds[] = {
        FramedOf("values stored bare", 491, ints, one_int, Bytes().u32(7).u32(0xFFFFFFFE),
                 L"\n    <qor_vectorTintT type=\"491\" size=\"2\">\n"
                 L"        <int type=\"21\">7</int>\n"
                 L"        <int type=\"21\">-2</int>\n"
                 L"    </qor_vectorTintT>\n"),
        FramedOf("values stored as objects", 1313, std::vector<unsigned int>{9, 4}, std::vector<unsigned int>{1},
                 Bytes().add(IntObject(22, 9)).add(IntObject(22, 4)),
                 L"\n    <std_vectorTunsigned_intT type=\"1313\" size=\"2\">\n"
                 L"        <unsigned_int type=\"22\">9</unsigned_int>\n"
                 L"        <unsigned_int type=\"22\">4</unsigned_int>\n"
                 L"    </std_vectorTunsigned_intT>\n"),
        FramedOf("a map", 60070, IntMap{{1, 2}, {3, 4}}, IntMap{{5, 6}},
                 Bytes().add(IntObject(21, 1)).add(IntObject(21, 2)).add(IntObject(21, 3)).add(IntObject(21, 4)),
                 L"\n    <xtti_test_IntMap type=\"60070\" size=\"2\">\n"
                 L"        <int type=\"21\">1</int>\n"
                 L"        <int type=\"21\">2</int>\n"
                 L"        <int type=\"21\">3</int>\n"
                 L"        <int type=\"21\">4</int>\n"
                 L"    </xtti_test_IntMap>\n"),
    };
    enum Outcome {
        whole,
        emptied,
        failed
    };
    struct Case {
        char const* what;
        std::uint32_t count;
        bool cut;
        Outcome outcome;
    } const cases[] = {
        {"as stored", 2, false, whole},
        {"a count above the values", 3, false, emptied},
        // The values it counts come; the frame does not end after them.
        {"a count below the values", 1, false, failed},
        {"cut short in the last value", 2, true, emptied},
    };
    Bytes const header = Bytes().u16(0).u16(0xD730).u16(18);
    for (Framed const& kind : kinds) {
        xtti::type_reg const& reg = xtti::TypeReg(kind.code);
        for (bool text : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) + (text ? ", text" : ", binary"));
            std::string const stored = xtti_test::WriteArchive(
                dir, "saved", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, kind.sample(), reg, text); },
                text);
            if (text)
                EXPECT_EQ(stored, xtti_test::Utf16File(xtti_test::TextArchive(kind.text)));
            else
                EXPECT_EQ(stored, Bytes().add(header).u32(2).add(kind.values).delimit().str());

            for (Case const& c : cases) {
                SCOPED_TRACE(c.what);
                std::string file;
                if (text) {
                    std::wstring const size = L"size=\"2\"";
                    std::wstring archive = xtti_test::TextArchive(kind.text);
                    archive.replace(archive.find(size), size.size(), L"size=\"" + std::to_wstring(c.count) + L"\"");
                    // Ends after the last value's start tag.
                    if (c.cut)
                        archive.resize(archive.find(L'>', archive.rfind(L"        <")) + 1);
                    file = xtti_test::Utf16File(archive);
                } else {
                    std::string const values = kind.values.str();
                    file = Bytes().add(header).u32(c.count).str() +
                           (c.cut ? values.substr(0, values.size() - 2) : values + Bytes().delimit().str());
                }
                xtti_test::ReadArchive(dir.WriteFile("framed", file), [&](xtti::xtti_file_istream& in) {
                    in.set_exceptions(0);
                    LoadedContainer const back = kind.load(in, text);
                    if (c.outcome == whole) {
                        EXPECT_FALSE(back.threw);
                        EXPECT_TRUE(back.same);
                        // The frame's end was read: the archive's own comes next.
                        if (text)
                            in.load_element_end("comm_archive");
                        else
                            EXPECT_EQ(in.isize(), 0);
                        EXPECT_TRUE(in.igood());
                        return;
                    }
                    EXPECT_TRUE(back.threw || !in.igood());
                    if (c.outcome == emptied && !back.threw) {
                        EXPECT_EQ(back.size, 0u);
                    }
                });
            }
        }
    }
}
