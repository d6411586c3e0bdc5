// The patch list and the views by processor over a patched show, through
// curl, their JSON read back by Python's json: members in ascending order,
// UTF-8 texts; the views' refusals as plain 400 texts.

#include "system/qorlib/qtjson.h"
#include "testsupport/lumadex/PatchedShow.h"
#include "web/webZub/patch/webrequest_viewbyrx.h"
#include "web/webZub/tests/PatchRig.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using webzubtest::StatusOf;

// A view registered with a kind the handler does not know.
webRequest_ViewByRX badKind("/zub/patch/badkind", static_cast<webRequest_ViewByRX::GET_VBRX_TYPE>(7));

// Each test gets a rig of its own with the patched show already open, and asks it through the
// rig's Get and Json helpers.
class PatchViewTest : public webzubtest::PatchRig {
protected:
    // std::in_place opens the show while the fixture is constructed. The optional lets a test
    // close it halfway with reset() while the rig goes on answering.
    std::optional<testsupport::PatchedShow> m_show{std::in_place};
};

TEST_F(PatchViewTest, ThePatchListHasEveryReadableFixtureWithItsDmxPatchPoints)
{
    // A patch text is the universe, a colon and the start address: "2: 101" is the row that the
    // view of processor 6, universe 2, gives as start 101. Fixture 2 has no patch points and still
    // gets an entry, with an empty array and "-" as its type. Object 3 gets none, although the
    // view of processor 6, universe 1, shows it.
    EXPECT_EQ(
        Json("/zub/patch/list", {}, {}, "GET"),
        R"({"list":[)"
        R"({"num":"1","objectid":1,"patch":[)"
        R"({"patch":"1: 1","patch_note":"front","rx":"5","type":"Fixture"},)"
        R"({"patch":"2: 101","patch_note":"über","rx":"6: Stage Left","type":"Intensity"}],"type":"Wash"},)"
        R"({"num":"2","objectid":2,"patch":[],"type":"-"},)"
        R"({"num":"4","objectid":4,"patch":[{"patch":"2: 1","patch_note":"","rx":"6: Stage Left","type":"Fixture"}],)"
        R"("type":"Wash"},)"
        R"({"num":"5","objectid":5,"patch":[{"patch":"1: 1","patch_note":"","rx":"","type":"Fixture"}],)"
        R"("type":"Wash"}]})");
    // A query changes nothing, and without a show there is nothing to list.
    std::string const again = Json("/zub/patch/list?fixture=1", {}, {}, "GET");
    // 20 is the length of the expected text, so the comparison ends right after the first
    // fixture's number.
    EXPECT_EQ(again.substr(0, 20), R"({"list":[{"num":"1",)");
    m_show.reset();
    EXPECT_EQ(Json("/zub/patch/list", {}, {}, "GET"), R"({"list":[]})");
}

TEST_F(PatchViewTest, ThePatchListIsWrittenAsTheJsonWriterWritesItsMap)
{
    auto point = [](char const* patch, char const* note, char const* rx, char const* type) {
        return QVariantMap{{"patch", patch}, {"patch_note", QString::fromUtf8(note)}, {"rx", rx}, {"type", type}};
    };
    // The same id goes in twice, as text for "num" and as a number for "objectid", so fixture 1
    // must come out as "1" and 1.
    auto fixture = [](unsigned int id, char const* type, QVariantList const& patch) {
        return QVariantMap{{"num", QString::number(id)}, {"objectid", id}, {"patch", patch}, {"type", type}};
    };
    // QVariantMap keeps its keys sorted, so the order of the members does not depend on how the
    // two helpers list them. The fixtures stay in the order given here, which has to be the order
    // of the answer.
    QVariantList const list{
        fixture(1, "Wash",
                {point("1: 1", "front", "5", "Fixture"), point("2: 101", "über", "6: Stage Left", "Intensity")}),
        fixture(2, "-", {}),
        fixture(4, "Wash", {point("2: 1", "", "6: Stage Left", "Fixture")}),
        fixture(5, "Wash", {point("1: 1", "", "", "Fixture")}),
    };
    std::string const answer = Get("/zub/patch/list");
    EXPECT_EQ(webzubtest::HeaderOf(answer, "Content-Type"), "application/json");
    EXPECT_EQ(webzubtest::HeaderOf(answer, "Access-Control-Allow-Origin"), "*");
    // This compares the raw body, so the writer's spacing counts too, which the comparisons
    // through Json leave out.
    EXPECT_EQ(skarntest::BodyOf(answer), QtJson::serialize(QVariantMap{{"list", list}}).toStdString());
    m_show.reset();
    // An empty list keeps the spaces of the writer's separators, two of them between the brackets.
    EXPECT_EQ(skarntest::BodyOf(Get("/zub/patch/list")), R"({ "list" : [  ] })");
}

TEST_F(PatchViewTest, TheProcessorListHasTheThreeModelsWithTheirUniverses)
{
    // The universe counts are the upper limits the views check against: processor 6 has 4, so
    // universe 5 is refused, while universe 16 of processor 7 is accepted. The last entry, id 0
    // without a name, goes with the empty "rx" text of fixture 5 in the patch list.
    EXPECT_EQ(Json("/zub/patch/listrx", {}, {}, "GET"),
              R"({"rxlist":[{"id":5,"name":"5","universes":1},{"id":6,"name":"6: Stage Left","universes":4},)"
              R"({"id":7,"name":"7: Rig","universes":16},{"id":0,"name":"","universes":1}]})");
}

TEST_F(PatchViewTest, AViewListsTheUsedRowsOfOneUniverse)
{
    struct Case {
        char const* query;
        char const* json;
    } const cases[] = {
        {"id=6&universe=2",
         R"({"id":6,"universe":2,"view":[{"num":"4","objectid":"4","start":1,"subhead":false,"type":"Wash"},)"
         R"({"num":"","objectid":"1","start":101,"subhead":true,"type":"Wash"}]})"},
        // Its second row is empty in this universe.
        {"id=6&universe=1",
         R"({"id":6,"universe":1,"view":[{"num":"3","objectid":"3","start":11,"subhead":false,"type":"Wash"}]})"},
        {"id=5&universe=1",
         R"({"id":5,"universe":1,"view":[{"num":"1","objectid":"1","start":1,"subhead":false,"type":"Wash"}]})"},
        {"id=7&universe=16", R"({"id":7,"universe":16,"view":[]})"},
        // Leading digits count.
        {"id=6x&universe=2y", R"({"id":6,"universe":2,"view":[)"},
    };
    for (Case const& c : cases) {
        std::string const json = Json(std::string("/zub/patch/viewbyrx?") + c.query, {}, {}, "GET");
        // Only as much of the answer as the case spells out is compared. A case that closes its
        // object thereby covers the whole answer, while the last one stops at the opening of
        // "view".
        EXPECT_EQ(json.substr(0, std::string(c.json).size()), c.json) << c.query;
    }
    // A form-encoded POST carries the parameters in its body.
    EXPECT_EQ(Json("/zub/patch/viewbyrx", "application/x-www-form-urlencoded", "id=7&universe=3"),
              R"({"id":7,"universe":3,"view":[]})");
}

TEST_F(PatchViewTest, AViewRefusesWhatNamesNoUniverseOfAProcessor)
{
    // A missing parameter is told apart from an unusable one: "universe=word" is present but
    // yields 0, so it gets the text about the universe and not the one about both being needed.
    struct Case {
        char const* query;
        char const* text;
    } const cases[] = {
        {"id=6", "id and universe must both be on the request"},
        {"universe=1", "id and universe must both be on the request"},
        {"", "id and universe must both be on the request"},
        {"id=6&universe=0", "universe too high or is zero"},
        {"id=6&universe=5", "universe too high or is zero"},
        {"id=6&universe=word", "universe too high or is zero"},
        {"id=5&universe=99999999999", "universe too high or is zero"},
        {"id=42&universe=1", "bad id"},
        // The plain output box and the console are no processors to view.
        {"id=8&universe=1", "universe too high or is zero"},
        {"id=9&universe=1", "bad id"},
    };
    // The id and universe are ones a proper view accepts, so the refusal can come only from the
    // kind.
    std::string const unknown = Get("/zub/patch/badkind?id=6&universe=1");
    EXPECT_EQ(StatusOf(unknown), 400);
    EXPECT_EQ(skarntest::BodyOf(unknown), "unknown type\n");
    for (Case const& c : cases) {
        std::string const answer = Get(std::string("/zub/patch/viewbyrx?") + c.query);
        EXPECT_EQ(StatusOf(answer), 400) << c.query;
        EXPECT_EQ(skarntest::BodyOf(answer), std::string(c.text) + "\n") << c.query;
    }
}

TEST(LeadingNumberTest, OnlyTheLeadingDigitsOfA32BitNumberCount)
{
    // 4294967295 is the largest value that fits in 32 bits and is kept; one more gives 0. A minus
    // sign is no digit, so "-3" has no leading number and gives 0 as well.
    struct Case {
        char const* text;
        unsigned int number;
    } const cases[] = {{"12", 12},        {"12ab", 12}, {"", 0},   {"x1", 0}, {"4294967295", 0xFFFFFFFF},
                       {"4294967296", 0}, {"-3", 0},    {"007", 7}};
    for (Case const& c : cases)
        EXPECT_EQ(webRequest_ViewByRX::LeadingNumber(c.text), c.number) << c.text;
}

} // namespace
