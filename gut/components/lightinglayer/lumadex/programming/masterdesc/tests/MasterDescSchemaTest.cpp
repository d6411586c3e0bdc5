/*
 * Runs the start-up repair of the master templates against a served show and checks what it leaves
 * behind. The fixture opens the show, which builds templates 0 to 6; a case then swaps in damaged
 * or foreign objects, adds scenes or cuelists that name them, and calls Restart. Restart clears
 * the recorded log lines and write counts before it runs the schema's Initialize again, so the
 * expectations cover that start-up alone. Bindings are compared as ordered lists: a changed
 * binding keeps its place, while an added one goes to the end of the mapping. A second Restart
 * that logs and writes nothing shows that a repair is stable.
 */
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_desc_schema.h"
#include "lightinglayer/lumadex/programming/masterdesc/tests/TemplateTestSupport.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Lumadex;
using namespace masterdesc_test;
using Lines = std::vector<std::pair<Os::Log::Severity, std::string>>;

// The templates' zone sets name zones, which the store maps.
constexpr unsigned int zones = 10;

// A data item whose binary form fails while `failing` is set, so that a
// template holding it cannot be stored.
struct BrittleItem : PlayBackDataKind<PlayBackDataItem_TIME, 60735> {
    // Static, so it acts on every instance, including copies made by the store, and it outlives a
    // test. Whoever sets it must clear it again.
    inline static bool failing = false;
    std::uint32_t word = 0;
    static xtti::member_map const member_list;
};

// Stands in for the plain member-wise save. With the flag clear it writes the item like any other
// class, so a template holding one can first be stored normally; with the flag set it puts the
// stream into its failed state and writes nothing.
void lumadex_test_BrittleItem_save(qor::ostream& s, void const* p, xtti::type_reg const& reg)
{
    if (BrittleItem::failing)
        s.setofail(L"brittle item");
    else
        xtti::save_class(s, p, reg);
}

} // namespace

xtti::member_map const BrittleItem::member_list =
    XTTI_MEMBERS(BrittleItem, XTTI_MEMBER(word, 22, 1),
                 XTTI_BASE(Lumadex::PlayBackDataItem, Lumadex::PlayBackDataItem::TypeCode, 2, L"PlayBackDataItem"));
// The `user_save` option ties the class to the save function above, which is found by the first
// argument's name plus `_save`; renaming one means renaming the other. The code 60735 is the one
// given to PlayBackDataKind.
XTTI_CLASS(lumadex_test_BrittleItem, BrittleItem, 60735, "lumadex_test::BrittleItem", BrittleItem::member_list,
           lifecycle, user_save);

namespace {

constexpr auto Go = PlayBackCommand_GO;
constexpr auto Halt = PlayBackCommand_HALT;
constexpr auto None = PlayBackCommand_NONE;

// A show item that is no template.
Comm::Object* Stranger()
{
    return new testsupport::TestItem(2, DirectoryId(1, 0), decimal(1, 0));
}

// Returns null when the mapping has no descriptor for the control, and the index is not checked
// against the number of mappings. Callers that read the task directly rely on the binding being
// there.
ControlDescriptor const* Find(MasterDescriptor const& md, PlayBackControl control, unsigned int mapping = 0)
{
    return DescriptorForControl(md.controlMappings[mapping], control);
}

// Returns a bare pointer to a new template, meant to be handed on to Store. The elements of an
// initializer list are const and can only be copied, which is sound here because copying a
// ControlMapping copies its descriptors and their data items too.
MasterDescriptor* TemplateOf(std::initializer_list<ControlMapping> mappings)
{
    auto* md = new MasterDescriptor;
    for (ControlMapping const& m : mappings)
        md->controlMappings.push_back(m);
    return md;
}

// The rows of a cuelist's template in the order in which they are built. Templates 2 and 6 are
// expected to match them exactly, and template 5 differs in Wheel 1 alone, so a change here moves
// the expectations of several tests.
Pairs const listRows = {
    {PlayBackControl_LOWER_DOWN, Halt},
    {PlayBackControl_LOWER_UP, None},
    {PlayBackControl_UPPER_DOWN, Go},
    {PlayBackControl_UPPER_UP, None},
    {PlayBackControl_MASTER_BACK_DOWN, PlayBackCommand_BACK},
    {PlayBackControl_MASTER_BACK_UP, None},
    {PlayBackControl_CLICK, PlayBackCommand_FLASH_AT},
    {PlayBackControl_CLICK_UP, PlayBackCommand_FLASH_OFF},
    {PlayBackControl_FADER, PlayBackCommand_I_FADER},
    {PlayBackControl_MAIN_GO, Go},
    {PlayBackControl_MAIN_HALT, Halt},
    {PlayBackControl_MAIN_BACK, PlayBackCommand_BACK},
    {PlayBackControl_RELEASE, PlayBackCommand_RELEASE},
    {PlayBackControl_ASSERT, PlayBackCommand_ASSERT},
    {PlayBackControl_SKIP_FWD, PlayBackCommand_SKIP_FORWARD},
    {PlayBackControl_SKIP_BACK, PlayBackCommand_SKIP_BACK},
    {PlayBackControl_GOTO, PlayBackCommand_GOTO_CMDLINE},
    {PlayBackControl_WHEEL1, PlayBackCommand_RATE},
    {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
    {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE},
};

// Takes the rows by value, so the shared table stays as it is, and replaces the command in place:
// the Wheel 1 row keeps its position, just as a repaired binding does.
Pairs WithWheel1(Pairs rows, PlayBackCommand wheel1)
{
    for (auto& [control, command] : rows)
        if (control == PlayBackControl_WHEEL1)
            command = wheel1;
    return rows;
}

// A served show with scenes, cuelists and the templates; the templates'
// lines and the writes of each template recorded.
class MasterDescSchemaTest : public ::testing::Test {
protected:
    // Opening happens here and not in a constructor because ASSERT_TRUE returns from the function
    // it stands in, which a constructor does not allow. A failure here also keeps the test body
    // from running.
    void SetUp() override { ASSERT_TRUE(m_show.Open()); }

    // Keeps just the records of the templates' own log context, so that lines from the server or
    // other units cannot upset the exact comparisons. Severity and text are kept in the order of
    // logging.
    Lines TemplateLines() const
    {
        Lines lines;
        for (testsupport::LogRecord const& r : m_log->Records())
            if (r.context == "Lumadex.MasterDescriptor")
                lines.emplace_back(r.severity, r.text);
        return lines;
    }
    // Null when the id is free; the strangers' test also relies on it to tell a template from
    // another kind of object.
    MasterDescriptor const* Template(unsigned int id) const
    {
        return m_show.As<MasterDescriptor>(MasterDescriptor::ArrayId, id);
    }
    // Replaces what the array holds under the id.
    void Store(unsigned int id, Comm::Object* object) const
    {
        // The result of the removal is not looked at, so the same call serves an id in use, such
        // as 3, and a free one, such as 7. ASSERT_TRUE ends only this helper: after a failed add
        // the calling test carries on, already marked as failed.
        m_show.Array(MasterDescriptor::ArrayId)->RemoveObject(id, throw_off);
        ASSERT_TRUE(m_show.Add(MasterDescriptor::ArrayId, id, object));
    }
    void AddScene(unsigned int id, unsigned int masterDescId) const
    {
        auto* scene = new Scene;
        scene->options.sceneMasterDescId = masterDescId;
        ASSERT_TRUE(m_show.Add(Scene::ArrayId, id, scene));
    }
    // Gives the cuelist two template ids, one for use as a cuelist and one for use as a chase.
    // Both are always set, so a test interested in one of them passes a built-in id, 2 or 5, for
    // the other.
    void AddCuelist(unsigned int id, unsigned int cuelistMaster, unsigned int chaseMaster) const
    {
        auto* cuelist = new testsupport::TestCuelist(decimal(static_cast<std::uint16_t>(id), 0));
        cuelist->options.cuelistMasterDescId = cuelistMaster;
        cuelist->options.chaseMasterDescId = chaseMaster;
        ASSERT_TRUE(m_show.Add(2, id, cuelist));
    }
    // Runs the start-up again, counting from now on what it logs and writes.
    bool Restart()
    {
        m_log->Clear();
        {
            // The inner block releases the mutex before Initialize runs. The slot connected below
            // takes the same mutex for each change, so holding it across the call would block the
            // very writes being counted.
            qor::checked_lock lock(m_mutex);
            m_writes.clear();
        }
        // Connected only now, so that the writes made by Store, AddScene and AddCuelist are not
        // counted. A direct connection runs the slot in the thread that emits the signal, which
        // need not be the test's thread; that is why the counts are guarded.
        QObject::connect(
            m_show.Array(MasterDescriptor::ArrayId).get(), &Comm::Array::txObjectChange, &m_receiver,
            [this](Comm::ObjectMap const& changes) {
                qor::checked_lock lock(m_mutex);
                for (auto const& entry : changes)
                    ++m_writes[entry.first];
            },
            Qt::DirectConnection);
        bool const ok = MasterDescriptor::GetSchema()->Initialize(m_show.Server());
        // Without this a second Restart would add a second slot beside the first and count each
        // write twice. It drops all connections from the array to the receiver and leaves other
        // listeners alone.
        QObject::disconnect(m_show.Array(MasterDescriptor::ArrayId).get(), nullptr, &m_receiver, nullptr);
        return ok;
    }
    // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
    // An id without a write has no entry, and an empty map therefore means that nothing was
    // written.
    std::map<unsigned int, int> Writes() const
    {
        qor::checked_lock lock(m_mutex);
        return m_writes;
    }

    // Members are constructed in the order of declaration and destroyed in reverse. The log
    // context and the recorder therefore exist before the show is made and are still there while
    // it is torn down.
    Os::Log::Context const& m_context = MasterDescriptorLogContext();
    testsupport::ScopedLogRecorder m_log;
    // Some expected lines repeat word for word, such as control 26 getting command 30 twice in one
    // start-up, and each of them has to reach the recorder.
    testsupport::ScopedNoFloodControl const m_flood;
    testsupport::ShowServer m_show{
        {MakeShowSchema(Scene::ArrayId), MakeShowSchema(2), MakeShowSchema(zones), MasterDescriptor::GetSchema()}};
    QObject m_receiver;
    mutable qor::checked_mutex m_mutex;
    std::map<unsigned int, int> m_writes GUT_GUARDED_BY(m_mutex);
};

TEST_F(MasterDescSchemaTest, ANewShowHoldsTheSevenBuiltInTemplatesAsTheyAreBuilt)
{
    Pairs const sceneRows = {
        {PlayBackControl_LOWER_DOWN, Halt},
        {PlayBackControl_LOWER_UP, None},
        {PlayBackControl_UPPER_DOWN, Go},
        {PlayBackControl_UPPER_UP, None},
        {PlayBackControl_CLICK, PlayBackCommand_FLASH_AT},
        {PlayBackControl_CLICK_UP, PlayBackCommand_FLASH_OFF},
        {PlayBackControl_FADER, PlayBackCommand_I_FADER},
        {PlayBackControl_MAIN_GO, Go},
        {PlayBackControl_MAIN_HALT, Halt},
        {PlayBackControl_RELEASE, PlayBackCommand_RELEASE},
        {PlayBackControl_ASSERT, PlayBackCommand_ASSERT},
        {PlayBackControl_WHEEL1, PlayBackCommand_RATE},
        {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
        {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE},
    };
    Pairs const virtualRows = {
        {PlayBackControl_MAIN_GO, Go},
        {PlayBackControl_MAIN_HALT, Halt},
        {PlayBackControl_RELEASE, PlayBackCommand_RELEASE},
        {PlayBackControl_ASSERT, PlayBackCommand_ASSERT},
        {PlayBackControl_SKIP_FWD, PlayBackCommand_SKIP_FORWARD},
        {PlayBackControl_SKIP_BACK, PlayBackCommand_SKIP_BACK},
        {PlayBackControl_WHEEL1, PlayBackCommand_RATE},
        {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
        {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE},
    };
    Pairs const fixtureRows = {{PlayBackControl_CLICK, PlayBackCommand_FLASH_AT},
                               {PlayBackControl_CLICK_UP, PlayBackCommand_FLASH_OFF},
                               {PlayBackControl_FADER, PlayBackCommand_I_FADER}};
    Pairs const gmRows = {{PlayBackControl_WHEEL1, PlayBackCommand_I_FADER},
                          {PlayBackControl_IWHEEL, PlayBackCommand_I_FADER}};
    // The position in this list is the template's id: 0 virtual, 1 fixture, 2 cuelist, 3 scene, 4
    // GM, 5 chase and 6 the cuelist rows once more.
    std::vector<Pairs> const rows = {virtualRows, fixtureRows, listRows,
                                     sceneRows,   gmRows,      WithWheel1(listRows, PlayBackCommand_CHASE_RATE),
                                     listRows};
    for (unsigned int id = 0; id < rows.size(); ++id) {
        SCOPED_TRACE(id);
        MasterDescriptor const* md = Template(id);
        ASSERT_TRUE(md);
        ASSERT_EQ(md->controlMappings.size(), 1u);
        EXPECT_EQ(md->controlMappings[0].name, L"Standard");
        EXPECT_EQ(Bindings(md->controlMappings[0]), rows[id]);
        EXPECT_TRUE(md->zoneset.test(9));
        // Each task's data items: the defaults of its command, but for the
        // fixture's flash at 0 % and the GM key's wheels.
        for (ControlDescriptor const& d : md->controlMappings[0].controlDescriptors) {
            SCOPED_TRACE(d.control);
            ItemWordList expected;
            // The order of the branches matters. Template 4 binds Wheel 1 as well, so if the wheel
            // range were tested first it would be expected to hold 50 << 16 instead of an index
            // and 200 << 16. Tasks that match no branch, such as the fader of template 2, are
            // expected to have no data items at all.
            if (id == 4)
                expected = {{PlayBackDataItem_INDEX, 0}, {PlayBackDataItem_WHEELSENSITIVITY, 200u << 16}};
            else if (d.task.command == PlayBackCommand_FLASH_AT)
                expected = {{PlayBackDataItem_VALUE, id == 1 ? 0u : 0x10000u}};
            else if (d.control >= PlayBackControl_WHEEL1 && d.control <= PlayBackControl_WHEEL3)
                expected = {{PlayBackDataItem_WHEELSENSITIVITY, 50u << 16}};
            EXPECT_EQ(ItemWords(d.task), expected);
        }
    }
    EXPECT_FALSE(Template(7));
    // Nothing to repair, and so nothing said or written the next time.
    for (auto const& [severity, text] : TemplateLines())
        EXPECT_NE(severity, Os::Log::Information) << text;
    ASSERT_TRUE(Restart());
    EXPECT_TRUE(TemplateLines().empty());
    EXPECT_TRUE(Writes().empty());
}

TEST_F(MasterDescSchemaTest, StoredBuiltInTemplatesAreRepairedAgainstTheirTables)
{
    // The chase template on the cuelist's rate, the cuelist template
    // without its back buttons, the scene template's mapping empty.
    Store(5, TemplateOf({MappingOf(listRows)}));
    Pairs withoutBack;
    for (auto const& row : listRows)
        if (row.first != PlayBackControl_MASTER_BACK_DOWN && row.first != PlayBackControl_MAIN_BACK &&
            row.first != PlayBackControl_MASTER_BACK_UP)
            withoutBack.push_back(row);
    Store(2, TemplateOf({MappingOf(withoutBack)}));
    Store(3, TemplateOf({MappingOf({})}));
    // A batch template is kept whatever it lacks.
    Store(6, TemplateOf({MappingOf({{PlayBackControl_FADER, PlayBackCommand_I_FADER}})}));

    ASSERT_TRUE(Restart());
    // The lines show enum values: control 32 is PlayBackControl_MASTER_BACK_DOWN and 24 is
    // PlayBackControl_WHEEL1, while the bindings checked below show commands 4, 16 and 20 to be
    // Back, Rate and Chase Rate. Templates 2, 3 and 5 are checked against their tables in that
    // order, and the releases follow in a pass of their own, which is why control 36 comes last.
    EXPECT_EQ(TemplateLines(),
              (Lines{
                  {Os::Log::Information, "adding to a template: control 32 now has command 4"},
                  {Os::Log::Information, "adding to a template: control 33 now has command 4"},
                  {Os::Log::Information, "adding to a template: control 24 now has command 16"},
                  {Os::Log::Information, "adding to a template: control 25 now has command 28"},
                  {Os::Log::Information, "adding to a template: control 26 now has command 30"},
                  {Os::Log::Information, "repairing a template: control 24 command changed from 16 to 20"},
                  // The release of the cuelist's new back button.
                  {Os::Log::Information, "adding to a template: control 36 now has command 26"},
              }));
    // The two back buttons are appended by the table check and the release by the later pass, so
    // all three stand at the end instead of at their places in the built template.
    Pairs expectedList = withoutBack;
    expectedList.emplace_back(PlayBackControl_MASTER_BACK_DOWN, PlayBackCommand_BACK);
    expectedList.emplace_back(PlayBackControl_MAIN_BACK, PlayBackCommand_BACK);
    expectedList.emplace_back(PlayBackControl_MASTER_BACK_UP, None);
    EXPECT_EQ(Bindings(Template(2)->controlMappings[0]), expectedList);
    // Only the three wheels come back in the emptied scene mapping. The other eleven rows of a
    // newly built scene template, its buttons and fader among them, are not restored.
    EXPECT_EQ(Bindings(Template(3)->controlMappings[0]),
              (Pairs{{PlayBackControl_WHEEL1, PlayBackCommand_RATE},
                     {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
                     {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE}}));
    for (PlayBackControl wheel : {PlayBackControl_WHEEL1, PlayBackControl_WHEEL2, PlayBackControl_WHEEL3})
        EXPECT_EQ(ItemWords(Find(*Template(3), wheel)->task),
                  (ItemWordList{{PlayBackDataItem_WHEELSENSITIVITY, 50u << 16}}));
    // The chase rate keeps the rate's sensitivity and gains no second one.
    EXPECT_EQ(Bindings(Template(5)->controlMappings[0]), WithWheel1(listRows, PlayBackCommand_CHASE_RATE));
    EXPECT_EQ(ItemWords(Find(*Template(5), PlayBackControl_WHEEL1)->task).size(), 1u);
    EXPECT_EQ(Bindings(Template(6)->controlMappings[0]), (Pairs{{PlayBackControl_FADER, PlayBackCommand_I_FADER}}));
    // Each repaired template written once: the cuelist's by its table's
    // check and again by its release's.
    EXPECT_EQ(Writes(), (std::map<unsigned int, int>{{2, 2}, {3, 1}, {5, 1}}));

    // A repair that did not settle would show up here, for example if two checks kept changing the
    // same binding back and forth.
    ASSERT_TRUE(Restart());
    EXPECT_TRUE(TemplateLines().empty());
    EXPECT_TRUE(Writes().empty());
}

// An object of another class under 3 is replaced by a newly built scene template, complete with
// its 14 rows, while the same kind of object under 4 is left where it is. Neither outcome is
// logged in the templates' context.
TEST_F(MasterDescSchemaTest, AStrangerUnderThreeIsReplacedButAnyObjectUnderFourCounts)
{
    Store(3, Stranger());
    Store(4, Stranger());
    ASSERT_TRUE(Restart());
    ASSERT_TRUE(Template(3));
    EXPECT_EQ(Bindings(Template(3)->controlMappings[0]).size(), 14u);
    EXPECT_TRUE(m_show.As<testsupport::TestItem>(MasterDescriptor::ArrayId, 4));
    EXPECT_TRUE(TemplateLines().empty());
}

// User templates are repaired for the scenes that name them; one named by
// nothing keeps its wheels, and so does the mapping of another mode.
TEST_F(MasterDescSchemaTest, TheWheelsOfTemplatesThatScenesNameAreRepaired)
{
    Pairs const odd = {{PlayBackControl_WHEEL1, PlayBackCommand_EFFECT_SIZE},
                       {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
                       {PlayBackControl_FADER, PlayBackCommand_I_FADER}};
    // Both mappings start out identical, so any difference afterwards shows which of them the
    // repair touched. Wheel 1 has the wrong command, Wheel 2 the right one, and Wheel 3 is
    // missing.
    Store(7, TemplateOf({MappingOf(odd), MappingOf(odd, L"Mode 2")}));
    Store(8, TemplateOf({MappingOf(odd)}));
    // A template without mappings gets the mapping it is built with.
    Store(9, TemplateOf({}));
    AddScene(2, 7);
    AddScene(3, 9);
    // A second scene on the same template must not cause a second repair: template 7 is still
    // expected to be written once.
    AddScene(4, 7);
    AddScene(5, 3);
    ASSERT_TRUE(Restart());
    // Template 7 gives two lines, one changed and one added binding, since its Wheel 2 is already
    // right. Template 9 gives three, as all its wheels are missing. Scene 5 names the intact
    // template 3, which adds nothing.
    EXPECT_EQ(TemplateLines(),
              (Lines{{Os::Log::Information, "repairing a template: control 24 command changed from 30 to 16"},
                     {Os::Log::Information, "adding to a template: control 26 now has command 30"},
                     {Os::Log::Information, "adding to a template: control 24 now has command 16"},
                     {Os::Log::Information, "adding to a template: control 25 now has command 28"},
                     {Os::Log::Information, "adding to a template: control 26 now has command 30"}}));
    EXPECT_EQ(Bindings(Template(7)->controlMappings[0]),
              (Pairs{{PlayBackControl_WHEEL1, PlayBackCommand_RATE},
                     {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
                     {PlayBackControl_FADER, PlayBackCommand_I_FADER},
                     {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE}}));
    EXPECT_EQ(Bindings(Template(7)->controlMappings[1]), odd);
    EXPECT_EQ(Bindings(Template(8)->controlMappings[0]), odd);
    ASSERT_EQ(Template(9)->controlMappings.size(), 1u);
    EXPECT_EQ(Template(9)->controlMappings[0].name, L"Standard");
    EXPECT_EQ(Bindings(Template(9)->controlMappings[0]).size(), 3u);
    EXPECT_EQ(Writes(), (std::map<unsigned int, int>{{7, 1}, {9, 1}}));

    ASSERT_TRUE(Restart());
    EXPECT_TRUE(TemplateLines().empty());
    EXPECT_TRUE(Writes().empty());
}

// A template named as a cuelist's, a scene's and a chase's master is
// repaired once against all three tables, the chase rate on Wheel 1, and
// stays repaired: the next start says and writes nothing.
TEST_F(MasterDescSchemaTest, ATemplateOfSeveralUsesIsRepairedOnceForAll)
{
    Pairs const wheels = {{PlayBackControl_WHEEL1, PlayBackCommand_RATE},
                          {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
                          {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE}};
    // Already right for a cuelist and a scene. Only its use as the chase master of cuelist 2 calls
    // for a change, from 16 to 20 on Wheel 1.
    Store(7, TemplateOf({MappingOf(wheels)}));
    Store(8, TemplateOf({MappingOf({{PlayBackControl_WHEEL1, PlayBackCommand_CHASE_RATE}})}));
    // Named by no scene or cuelist: a batch's template, say.
    Store(9, TemplateOf({MappingOf({{PlayBackControl_WHEEL1, PlayBackCommand_EFFECT_SIZE}})}));
    AddCuelist(1, 7, 5);
    AddCuelist(2, 2, 7);
    // Template 8 is used as a cuelist's, so its chase rate goes back to the rate. The same cuelist
    // names built-in template 2 as its chase master, yet no line or write is expected for 2: its
    // Wheel 1 keeps the rate.
    AddCuelist(3, 8, 2);
    AddScene(2, 7);
    ASSERT_TRUE(Restart());
    EXPECT_EQ(TemplateLines(),
              (Lines{{Os::Log::Information, "repairing a template: control 24 command changed from 16 to 20"},
                     {Os::Log::Information, "repairing a template: control 24 command changed from 20 to 16"},
                     {Os::Log::Information, "adding to a template: control 25 now has command 28"},
                     {Os::Log::Information, "adding to a template: control 26 now has command 30"}}));
    EXPECT_EQ(Bindings(Template(7)->controlMappings[0]), WithWheel1(wheels, PlayBackCommand_CHASE_RATE));
    // Changing the command must not pile up data items: the wheel is expected to hold one item
    // after the repair.
    EXPECT_EQ(Find(*Template(7), PlayBackControl_WHEEL1)->task.data.size(), 1u);
    EXPECT_EQ(Bindings(Template(8)->controlMappings[0]), wheels);
    EXPECT_EQ(Find(*Template(9), PlayBackControl_WHEEL1)->task.command, PlayBackCommand_EFFECT_SIZE);
    EXPECT_EQ(Writes(), (std::map<unsigned int, int>{{7, 1}, {8, 1}}));

    ASSERT_TRUE(Restart());
    EXPECT_TRUE(TemplateLines().empty());
    EXPECT_TRUE(Writes().empty());
}

// A release is derived from the command of its press: a flash needs Flash Off, and each scaler
// press used here has an inverting command of its own. A wrong release is changed, a missing one
// is added, and no scene or cuelist has to name the template for this to happen.
TEST_F(MasterDescSchemaTest, ReleaseControlsFollowTheirPressControls)
{
    // Click on Flash Zero with its release on Go.
    ControlMapping flash = MappingOf({{PlayBackControl_CLICK, PlayBackCommand_FLASH_ZERO},
                                      {PlayBackControl_CLICK_UP, Go},
                                      {PlayBackControl_UPPER_DOWN, PlayBackCommand_SCALE_FADER_ASSIGNMENT},
                                      {PlayBackControl_UPPER_UP, None}});
    // The release of a scaler press that has items of its own keeps them.
    flash.controlDescriptors.back().task.AddDataItem(*new PlayBackDataIndex(9));
    Store(7, TemplateOf({flash}));
    // A scaler press without its release.
    Store(8, TemplateOf({MappingOf({{PlayBackControl_LOWER_DOWN, PlayBackCommand_SCALE_EFFECT_RATE}})}));
    // Presses only in later mappings: the earlier mapping's fix wins, in
    // the first mapping.
    Store(9, TemplateOf({MappingOf({{PlayBackControl_FADER, PlayBackCommand_I_FADER}}),
                         MappingOf({{PlayBackControl_CLICK, PlayBackCommand_SCALE_PLAYBACK_RATE}}, L"Two"),
                         MappingOf({{PlayBackControl_CLICK, PlayBackCommand_FLASH_AT}}, L"Three")}));
    ASSERT_TRUE(Restart());
    // Control 1 of template 7 goes from Go, value 0, to Flash Off, value 11. Control 1 of template
    // 9 gets 42, which belongs to the scaler press in mapping "Two"; had the flash in "Three"
    // decided, it would have been 11.
    EXPECT_EQ(TemplateLines(),
              (Lines{{Os::Log::Information, "repairing a template: control 1 command changed from 0 to 11"},
                     {Os::Log::Information, "repairing a template: control 35 command changed from 26 to 45"},
                     {Os::Log::Information, "adding to a template: control 34 now has command 43"},
                     {Os::Log::Information, "adding to a template: control 1 now has command 42"}}));
    MasterDescriptor const* seven = Template(7);
    EXPECT_EQ(Find(*seven, PlayBackControl_CLICK_UP)->task.command, PlayBackCommand_FLASH_OFF);
    // The item with index 9 added above is still the only one. Had the press's items been copied
    // over it, as happens for a newly added release, the list would differ.
    EXPECT_EQ(ItemWords(Find(*seven, PlayBackControl_UPPER_UP)->task), (ItemWordList{{PlayBackDataItem_INDEX, 9}}));

    MasterDescriptor const* eight = Template(8);
    EXPECT_EQ(Bindings(eight->controlMappings[0]),
              (Pairs{{PlayBackControl_LOWER_DOWN, PlayBackCommand_SCALE_EFFECT_RATE},
                     {PlayBackControl_LOWER_UP, PlayBackCommand_BUTTON_FX_RATE_SCALE_INVERT}}));
    // The new release took copies of the press's items, in order.
    EXPECT_EQ(ItemWords(Find(*eight, PlayBackControl_LOWER_UP)->task),
              ItemWords(Find(*eight, PlayBackControl_LOWER_DOWN)->task));
    // Guards the comparison above, which two empty lists would also pass. The differing addresses
    // checked next show that the release has items of its own and does not share those of the
    // press.
    EXPECT_EQ(ItemWords(Find(*eight, PlayBackControl_LOWER_UP)->task).size(), 2u);
    EXPECT_NE(&Find(*eight, PlayBackControl_LOWER_UP)->task.data.front(),
              &Find(*eight, PlayBackControl_LOWER_DOWN)->task.data.front());

    MasterDescriptor const* nine = Template(9);
    EXPECT_EQ(Bindings(nine->controlMappings[0]),
              (Pairs{{PlayBackControl_FADER, PlayBackCommand_I_FADER},
                     {PlayBackControl_CLICK_UP, PlayBackCommand_BUTTON_RATE_SCALE_INVERT}}));
    // The later mappings keep their single press. The release made for them went into the first
    // mapping, although that one has no press for it.
    EXPECT_EQ(Bindings(nine->controlMappings[1]).size(), 1u);
    EXPECT_EQ(Bindings(nine->controlMappings[2]).size(), 1u);
}

// The repair stands in memory only; the log names the template whose
// repair the store refused.
TEST_F(MasterDescSchemaTest, ARepairThatCannotBeStoredIsLoggedWithItsId)
{
    // Only Wheel 1 is wrong, so one repair line is expected, followed by the error. The brittle
    // item goes on the last descriptor, Wheel 3, which the repair has no need to change.
    ControlMapping mapping = MappingOf({{PlayBackControl_WHEEL1, PlayBackCommand_EFFECT_SIZE},
                                        {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
                                        {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE}});
    mapping.controlDescriptors.back().task.AddDataItem(*new BrittleItem);
    // Stored while the flag is still clear, since the add has to succeed. The scene is needed too:
    // a user template that nothing names would not have its wheels repaired, and no write would be
    // tried.
    Store(12, TemplateOf({mapping}));
    AddScene(2, 12);
    BrittleItem::failing = true;
    bool const started = Restart();
    // Cleared before the first check, so that an assertion that leaves the test early cannot leave
    // the flag set for later tests.
    BrittleItem::failing = false;
    // A refused write does not make the start-up fail: Initialize still returns true, and the log
    // is where the failure shows.
    EXPECT_TRUE(started);
    Lines const lines = TemplateLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, Os::Log::Information);
    EXPECT_EQ(lines[1],
              (std::pair<Os::Log::Severity, std::string>{Os::Log::Error, "Cannot write repaired template 12"}));
    // What the array holds under 12 still has the command it was stored with, so the change to the
    // rate has not reached it.
    EXPECT_EQ(Find(*Template(12), PlayBackControl_WHEEL1)->task.command, PlayBackCommand_EFFECT_SIZE);
}

} // namespace
