#include "lightinglayer/lumadex/programming/lumadex_look.h"

#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Lumadex::Look;
using testsupport::HexBytes;
using testsupport::ValueElement;

std::vector<std::uint8_t> Saved(Look const& look, bool tagged)
{
    testsupport::ByteStream out({}, 0, tagged);
    look.save(out);
    EXPECT_TRUE(out.ogood());
    return out.Bytes();
}

TEST(LookTest, TheFlagsComeBeforeTheElements)
{
    Look empty;
    EXPECT_EQ(Saved(empty, false), HexBytes("00 00 00 00 00 00"));
    EXPECT_EQ(Saved(empty, true), HexBytes("00 00 D7 33"));

    Look look = testsupport::LookOf({ValueElement(5, 12, 1, 0x8000, 3)});
    look.hasGreedy = true;
    EXPECT_EQ(Saved(look, false), HexBytes("00 01 00 00 00 01 0E 07 05 00 00 00 04 0C 00 04 04 43 00 00 80 FF 00"));
    for (bool tagged : {false, true}) {
        testsupport::ByteStream in(Saved(look, tagged), 0, tagged);
        Look back;
        back.hasEmbedded = true;
        back.load(in);
        EXPECT_TRUE(in.igood());
        EXPECT_FALSE(back.hasEmbedded);
        EXPECT_TRUE(back.hasGreedy);
        EXPECT_EQ(testsupport::ElementBytes(back.progPack), testsupport::ElementBytes(look.progPack));
    }
    look.Clean();
    EXPECT_TRUE(look.progPack.empty());
    EXPECT_FALSE(look.hasGreedy);
}

TEST(LookTest, OlderArchivesHoldOtherFieldsAroundTheElements)
{
    struct Case {
        char const* what;
        int version;
        char const* bytes;
        bool embedded;
        bool greedy;
    };
    // Each ends with an empty list; the greedy flag starts set.
    Case const cases[] = {
        {"version 5: a global flag, no greedy flag", 5, "01 01 00 00 00 00", true, true},
        {"version 6: a type id after the flags", 6, "01 00 00 00 00 07 00 00 00 00", true, false},
        {"version 8", 8, "00 00 00 00 00 00", false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ByteStream in(HexBytes(c.bytes));
        in.qor::istream::m_version = c.version;
        Look look;
        look.hasGreedy = true;
        look.load(in);
        EXPECT_TRUE(in.igood());
        EXPECT_TRUE(in.Rest().empty());
        EXPECT_EQ(look.hasEmbedded, c.embedded);
        EXPECT_EQ(look.hasGreedy, c.greedy);
        // Written again in the newest form.
        EXPECT_EQ(Saved(look, false).size(), 6u);
    }
}

// A body with a look in both archive forms: the binary form carries the
// elements; the text form has no place for them, so only a body whose look
// has none is written as text.
TEST(LookTest, ABodysLookInBinaryAndTextArchives)
{
    testsupport::TempDir dir;
    Lumadex::PaletteBody body;
    body.look = testsupport::LookOf({ValueElement(5, 12, 1, 0x8000), ValueElement(0x4000002, 12, 2, 7)});
    body.look.hasEmbedded = true;
    auto const binary = testsupport::ArchiveRoundTrip(dir, body, false);
    ASSERT_TRUE(binary);
    EXPECT_EQ(testsupport::ElementBytes(binary->look.progPack), testsupport::ElementBytes(body.look.progPack));
    EXPECT_TRUE(binary->look.hasEmbedded);
    EXPECT_TRUE(binary->zoneset.test(Lumadex::LookBody::DefaultZone));

    body.look.progPack.Clean();
    auto const text = testsupport::ArchiveRoundTrip(dir, body, true);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->look.hasEmbedded);
    EXPECT_TRUE(text->look.progPack.empty());
}

} // namespace
