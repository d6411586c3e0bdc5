// A cuelist's playback-bar cell drawn from a real cuelist playback on a
// show of the test's own, its engine feedback scripted, and read back by
// another process through the C library alone: the list's texts, its rows
// of cues with their times, the mark, a link and its destination, the chase
// rate, and a redraw of unchanged values that flags nothing; beside them a
// group's and a batch's cells, and a cell whose playback went.

#include "playback/vantor/console/pb_pbs_hack.h"

#include "playback/vantor/console/pb_fp_leds.h"

#include "playback/vantor/playbacks/pb_batch_playback.h"
#include "playback/vantor/playbacks/pb_group_playback.h"
#include "playback/vantor/playbacks/pb_list_playback.h"
#include "playback/vantor/playbacks/pb_playback_hooks.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "playback/playback/pb_ids.h"
#include "system/qorlib/globals.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/SharedMemoryTag.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t None = 0xFFFFFFFF;
constexpr unsigned int ListArray = Lumadex::CUELIST_ID_SPACE;
constexpr unsigned int CueArray = Lumadex::CUE_ID_SPACE;

// A cuelist playback whose engine feedback the test scripts.
class DrawnList : public pb::CListPlayback {
public:
    DrawnList(cloud::Cloud* owner, unsigned int group) : pb::CListPlayback(owner, group) {}
    explicit DrawnList(pb::PlaybackCreateStruct const& create) : pb::CListPlayback(create) {}
    DrawnList(DrawnList const& other) : pb::CListPlayback(other) {}

    static cloud::ObjectFactory& Factory()
    {
        static cloud::StdObjectFactory<DrawnList> factory;
        return factory;
    }

    bool NeedsFeedback() const override { return false; }
    // The scripted values go into the element before the base class sees it, so whatever the base
    // derives from flags and cues rests on the script and not on an engine.
    void FixupFeedback(::PlaybackDataElement& element, int& mask) const override
    {
        element.data.flags = flags.load();
        element.data.cue = cue.load();
        element.data.markCue = markCue.load();
        pb::CListPlayback::FixupFeedback(element, mask);
    }
    // The values are stored before RefreshFeedback(), so that the refresh finds them. An omitted
    // running or mark cue goes back to 0xFFFF, so a script does not inherit the cues of the one
    // before.
    void Script(std::uint32_t engineFlags, std::uint16_t running = 0xFFFF, std::uint16_t mark = 0xFFFF)
    {
        flags.store(engineFlags);
        cue.store(running);
        markCue.store(mark);
        RefreshFeedback();
    }

    std::atomic<std::uint32_t> flags{0};
    std::atomic<std::uint16_t> cue{0xFFFF};
    std::atomic<std::uint16_t> markCue{0xFFFF};
};

// Every changed flag of a cuelist cell, cleared as a reader does.
void ClearFlags(pbs_cell& cell)
{
    // Each field has a changed flag of its own beside the cell's. This list and the one in
    // AnyFlag() have to name the same fields: one checked there but not cleared here would make an
    // unchanged redraw look like a change.
    cell.changed = 0;
    for (pbs_text* text : {&cell.number, &cell.name, &cell.body.cuelist.chaseRate})
        text->changed = 0;
    cell.faderLocked.changed = cell.heldOver.changed = cell.fromTemplate.changed = 0;
    cell.surfaceFader.changed = cell.playbackFader.changed = cell.controlDetails.changed = 0;
    pbs_cuelist_body& body = cell.body.cuelist;
    body.feedbackFlags.changed = body.options.changed = body.priority.changed = body.chase.changed = 0;
    for (unsigned int row = 0; row < PbsCueRows; ++row) {
        body.cueNumber[row].changed = body.cueName[row].changed = body.time[row].changed = 0;
        body.trigger[row].changed = body.state[row].changed = body.mark[row].changed = 0;
    }
}

bool AnyFlag(pbs_cell const& cell)
{
    pbs_cuelist_body const& body = cell.body.cuelist;
    bool any = cell.changed || cell.number.changed || cell.name.changed || body.chaseRate.changed ||
               cell.faderLocked.changed || cell.heldOver.changed || cell.fromTemplate.changed ||
               cell.surfaceFader.changed || cell.playbackFader.changed || cell.controlDetails.changed ||
               body.feedbackFlags.changed || body.options.changed || body.priority.changed || body.chase.changed;
    for (unsigned int row = 0; row < PbsCueRows; ++row)
        any = any || body.cueNumber[row].changed || body.cueName[row].changed || body.time[row].changed ||
              body.trigger[row].changed || body.state[row].changed || body.mark[row].changed;
    return any;
}

class CuelistCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        // A function's static, so the binding is made once for the process however many tests set
        // up; the bool exists only to run the lambda.
        [[maybe_unused]] static bool const bound = [] {
            pb::__CLOUD_RegisterObjFactory_playback(pb::ObjCListPlayback, &DrawnList::Factory());
            return true;
        }();
        ASSERT_TRUE(m_host.Start());
        // Lists become scripted ones and the other types go to the ordinary hook, which is where
        // the group and batch playbacks come from. It has to be set before the first
        // FindOrCreate().
        pb::HookTable().playbackNew = [](pb::PlaybackCreateStruct const& create) -> pb::Playback* {
            return create.descriptor.type == Lumadex::PlayBackType_List ? new DrawnList(create)
                                                                        : pb::PlaybackHooks::New(create);
        };
        // The test's table has a thousand slots, of which only these two are filled. Their words
        // come back in the rows of the running list.
        m_texts[pb::PBSHack::OtherCueText] = L"Nothing";
        m_texts[pb::PBSHack::LinkText] = L"Link";
        m_savedTable = _string_table;
        m_savedSize = _string_table_size;
        _string_table = m_texts.data();
        _string_table_size = static_cast<unsigned int>(m_texts.size());

        m_show.emplace(std::initializer_list<unsigned int>{1, ListArray, CueArray, Lumadex::Group::ArrayId,
                                                           Lumadex::Batch::ArrayId});
        auto* directory = new Lumadex::CuelistDirectory();
        // List 3 (3.5 "Main", a chase): cues 10 "Top", 11 "Mid", a link to
        // 10, 13 "End" and a cue of no look; list 4 (4 "Plain"): cue 20.
        StoreList(3, decimal(3, 5000), L"Main", Lumadex::CuelistOptions::Chase,
                  {{10, 1, L"Top", Lumadex::CueType_LOOK},
                   {11, 2, L"Mid", Lumadex::CueType_LOOK},
                   {12, 3, L"", Lumadex::CueType_LINK},
                   {13, 4, L"End", Lumadex::CueType_LOOK},
                   {14, 5, L"Gap", Lumadex::CueType_NOTHING}},
                  *directory);
        StoreList(4, decimal(4, 0), L"Plain", 0, {{20, 1, L"Only", Lumadex::CueType_LOOK}}, *directory);
        auto* const group = new Lumadex::Group();
        group->number = decimal(12, 0);
        group->SetName(L"Front");
        m_show->Store(Lumadex::Group::ArrayId, 4, group);
        auto* const batch = new Lumadex::Batch();
        batch->number = decimal(2, 0);
        batch->SetName(L"All");
        m_show->Store(Lumadex::Batch::ArrayId, 2, batch);
        // The directory goes in after both lists, which StoreList() has added to it, and
        // everything is stored before Open().
        m_show->Store(1, 0, directory);
        m_show->Open();
        Lumadex::Cuelist::parray = m_show->Array(ListArray);
        Lumadex::Cue::parray = m_show->Array(CueArray);
        Lumadex::PublicDirectory::parray = m_show->Array(1);
        PlayBackBarMan::Create(true);
        // The application's sandbox names its own segments.
        m_keyFile = "/tmp/gutshm_" + std::to_string(getuid()) + "_" + Os::SharedMemory::GetNamePrefix().c_str() +
                    "PlaybackBarMan";
    }
    void TearDown() override
    {
        // The string table goes back first because m_texts ends with the fixture. Below, the
        // static references are dropped before m_show is reset, so that none of them outlives the
        // show.
        _string_table = m_savedTable;
        _string_table_size = m_savedSize;
        _playbackBarMan.reset();
        Lumadex::Cuelist::parray = {};
        Lumadex::Cue::parray = {};
        Lumadex::PublicDirectory::parray = {};
        m_show.reset();
    }

    struct CueSpec {
        unsigned int id;
        std::uint16_t number;
        wchar_t const* name;
        Lumadex::CueType type;
    };
    // Stores the cues and a list that refers to them by array and id, and adds the list to the
    // directory. The order of the specs is the order of the list.
    void StoreList(unsigned int id, decimal number, wchar_t const* name, unsigned int options,
                   std::vector<CueSpec> const& cues, Lumadex::CuelistDirectory& directory)
    {
        auto* cuelist = new Lumadex::Cuelist();
        cuelist->number = number;
        cuelist->SetName(name);
        cuelist->options.flags = options;
        for (CueSpec const& spec : cues) {
            // A link leads to the first cue of its own list, here from 12 to 10, and gets no name;
            // its row then shows the link word and the destination's name.
            auto* cue = spec.type == Lumadex::CueType_LINK ? new Lumadex::Cue(Lumadex::CueType_LINK, cues[0].id)
                                                           : new Lumadex::Cue(spec.type, Comm::invalid_object_id);
            cue->cuelistId = Lumadex::CuelistId(id);
            cue->number = decimal(spec.number, 0);
            if (spec.type != Lumadex::CueType_LINK)
                cue->SetName(spec.name);
            cue->timing.totalTimeIn = Lumadex::Time(2000);
            // Times are in milliseconds. Cue number 2 has 2000 in and 3000 out, which the cell
            // writes as 2/3s; equal times are written once, as 2s.
            cue->timing.totalTimeOut = Lumadex::Time(spec.number == 2 ? 3000 : 2000);
            m_show->Store(CueArray, spec.id, cue);
            cuelist->cues.m_list.push_back(Lumadex::ShowItemId(CueArray, spec.id));
        }
        m_show->Store(ListArray, id, cuelist);
        directory.directory.m_list.push_back(Lumadex::ShowItemId(ListArray, id));
    }
    cloud::HObject<DrawnList> Playback(unsigned int list)
    {
        cloud::HObject<DrawnList> const playback(pb::Playback::FindOrCreate(ListArray, list, false));
        if (playback.IsValid())
            playback->Initialize(false);
        return playback;
    }
    pbs_cell& Draw(pb::HPlayback const& playback, int surfaceCode, unsigned int index, int mask)
    {
        pb::PageEntry entry;
        entry.playback = playback;
        entry.surfaceIndex = surfaceCode;
        entry.masterIndex = index;
        entry.masterId = static_cast<std::uint32_t>(surfaceCode) << 12 | (index + 2);
        // Held until the return, so that finding the cell and redrawing it lie in one bracket. The
        // reference handed back points into the store, and the tests read it after the bracket has
        // closed.
        pb::PBSWriteBracket const bracket;
        pbs_cell* const cell = pb::PBSHack::CellForEntry(entry);
        EXPECT_NE(cell, nullptr);
        pb::PBSHack::RedrawPBCell(&entry, mask, *cell, 7);
        return *cell;
    }
    testsupport::ScopedSharedMemoryPrefix m_prefix;
    std::string m_keyFile;
    testsupport::ControlPlaybackHost m_host;
    std::optional<testsupport::CurrentShow> m_show;
    std::vector<wchar_t const*> m_texts = std::vector<wchar_t const*>(1000, nullptr);
    wchar_t const* const* m_savedTable = nullptr;
    unsigned int m_savedSize = 0;
};

TEST_F(CuelistCellTest, ARunningListShowsItsCuesAndAnotherProcessReadsThem)
{
    cloud::HObject<DrawnList> const list = Playback(3);
    ASSERT_TRUE(list.IsValid());
    // The engine runs cue 1, with cue 4 as its mark; the standby is cue 1.
    list->Script(pb::PBSHack::ActiveFlag, 10, 13);
    pbs_cell& cell = Draw(pb::HPlayback(list), 3, 4, static_cast<int>(None));
    // A bar takes eleven cells, so code 3 and index 4 give (3 - 1) * 11 + 4 = 26. The reader
    // process is asked for the same cell below.
    EXPECT_EQ(&cell, &PlayBackBarMan::Get()->Cell(26));
    EXPECT_EQ(cell.kind, PbsCuelist);
    pbs_cuelist_body const& body = cell.body.cuelist;
    // Expected texts and values of one row. The link row has the destination's name where a time
    // would stand, the cue of no look loses its number and takes the text "Nothing", and the row
    // after the last cue is blank.
    struct Row {
        wchar_t const* number;
        wchar_t const* name;
        wchar_t const* time;
        std::int32_t state;
        std::uint8_t mark;
    };
    // Row 0 the standby; then the cues after it, cue 4 marked.
    Row const rows[] = {{L"1", L"Top", L"2s", -1, 0},      {L"2", L"Mid", L"2/3s", -1, 0},
                        {L"3", L"Link", L"Top", 65535, 0}, {L"4", L"End", L"2s", 7, 1},
                        {L"", L"Nothing", L"", 65535, 0},  {L"", L"", L"", 65535, 0}};
    for (unsigned int row = 0; row < std::size(rows); ++row) {
        EXPECT_EQ(std::wstring(body.cueNumber[row].text), rows[row].number) << row;
        EXPECT_EQ(std::wstring(body.cueName[row].text), rows[row].name) << row;
        EXPECT_EQ(std::wstring(body.time[row].text), rows[row].time) << row;
        EXPECT_EQ(body.state[row].value, rows[row].state) << row;
        EXPECT_EQ(body.mark[row].value, rows[row].mark) << row;
    }
    EXPECT_EQ(body.feedbackFlags.value, pb::PBSHack::ActiveFlag);
    EXPECT_EQ(body.options.value, static_cast<std::uint32_t>(Lumadex::CuelistOptions::Chase));

    // Drawn again unchanged, nothing is flagged.
    ClearFlags(cell);
    // Mask 0 asks for no field in particular, so a flag could come only from a value that differs
    // from what the cell holds.
    Draw(pb::HPlayback(list), 3, 4, 0);
    EXPECT_FALSE(AnyFlag(cell));
    // The kind bits rewrite the kind and flag the cell alone.
    Draw(pb::HPlayback(list), 3, 4, 0x20);
    EXPECT_EQ(cell.changed, 1);
    cell.changed = 0;
    EXPECT_FALSE(AnyFlag(cell));
    // Put back because the reader below is expected to print changed 1 for this cell.
    cell.changed = 1;

    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    testsupport::ChildProgram::Options options;
    options.arguments = {GUT_PLAYBACKBAR_READER, m_keyFile,
                         std::to_string(testsupport::SharedMemoryTag(*_playbackBarMan)), "list:26"};
    testsupport::ChildProgram reader("/usr/bin/python3", options);
    ASSERT_TRUE(reader.StartError().empty()) << reader.StartError();
    int const exit = reader.AwaitExit(std::chrono::seconds(20));
    std::vector<std::string> said;
    for (testsupport::ChildProgram::Line const& line : reader.Lines())
        said.push_back(line.text);
    ASSERT_EQ(exit, 0) << testing::PrintToString(said);
    EXPECT_EQ(said, (std::vector<std::string>{"count 110", "reserved 000000000000000000000000",
                                              "list 26 kind 2 changed 1 number 3.5 name Main chase 1 rate 120bpm",
                                              "row 0 1 Top 2s -1 -1"}));
}

TEST_F(CuelistCellTest, AnIdleListShowsDotsAndAListWithoutChaseNoRate)
{
    cloud::HObject<DrawnList> const list = Playback(4);
    ASSERT_TRUE(list.IsValid());
    list->Script(0);
    pbs_cell& cell = Draw(pb::HPlayback(list), 1, 0, static_cast<int>(None));
    pbs_cuelist_body const& body = cell.body.cuelist;
    EXPECT_EQ(std::wstring(cell.number.text), L"4");
    EXPECT_EQ(std::wstring(cell.name.text), L"Plain");
    // Row 0 stands for the current cue, and with none scripted it holds dots in place of a name
    // and an empty number. The list's only cue therefore appears in row 1, whereas the running
    // list of the test above has its standby in row 0.
    EXPECT_EQ(std::wstring(body.cueName[0].text), L"....");
    EXPECT_EQ(body.cueNumber[0].text[0], 0);
    EXPECT_EQ(body.state[0].value, -1);
    // Idle, the rows start at the pointer cue.
    EXPECT_EQ(std::wstring(body.cueName[1].text), L"Only");
    // List 4 is stored with options 0, so the chase value is 0 and the rate stays an empty text;
    // list 3 has the Chase option and the reader prints 120bpm for it.
    EXPECT_EQ(body.chase.value, 0);
    EXPECT_EQ(body.chaseRate.text[0], 0);
}

TEST_F(CuelistCellTest, GroupAndBatchCellsAndACellWhosePlaybackWent)
{
    cloud::HObject<pb::CGroupPlayback> const group(pb::Playback::FindOrCreate(Lumadex::Group::ArrayId, 4, false));
    cloud::HObject<pb::BatchPlayback> const batch(pb::Playback::FindOrCreate(Lumadex::Batch::ArrayId, 2, false));
    ASSERT_TRUE(group.IsValid());
    ASSERT_TRUE(batch.IsValid());
    pbs_cell& groupCell = Draw(pb::HPlayback(group), 2, 0, 0);
    EXPECT_EQ(groupCell.kind, PbsGroup);
    EXPECT_EQ(std::wstring(groupCell.number.text), L"12");
    EXPECT_EQ(std::wstring(groupCell.name.text), L"Front");
    EXPECT_EQ(groupCell.playbackFader.value, static_cast<std::int32_t>(group->FaderPos()));
    // The playback's own level is known, but the surface's has no source here, so it reads as full
    // and the fader as locked.
    EXPECT_EQ(groupCell.surfaceFader.value, 0x10000) << "no surface of code 2 on the console";
    EXPECT_EQ(groupCell.faderLocked.value, 1);
    pbs_cell& batchCell = Draw(pb::HPlayback(batch), 2, 1, 0);
    EXPECT_EQ(batchCell.kind, PbsBatch);
    EXPECT_EQ(std::wstring(batchCell.number.text), L"2");
    EXPECT_EQ(std::wstring(batchCell.name.text), L"All");

    // Its playback gone, the cell turns empty and keeps its texts.
    groupCell.changed = 0;
    Draw(pb::HPlayback(), 2, 0, 0);
    EXPECT_EQ(groupCell.kind, PbsEmpty);
    EXPECT_EQ(groupCell.changed, 1);
    EXPECT_EQ(std::wstring(groupCell.name.text), L"Front");
}

// Redraws on the main loop meet a reader in another process, which takes
// the segment lock and clears what it read, and LED changes of the delivery
// thread, which step the drawn surface's force-go values.
TEST_F(CuelistCellTest, RedrawsMeetAReaderProcessAndTheDeliveryThreadsLeds)
{
    cloud::HObject<DrawnList> const list = Playback(3);
    cloud::HObject<pb::CGroupPlayback> const group(pb::Playback::FindOrCreate(Lumadex::Group::ArrayId, 4, false));
    // Surface 1 is the one whose cells 0 and 1 are redrawn below, so the LED changes and the
    // redraws meet on the same surface.
    pb::HSurface const surface = m_host.Cloud().Console()->Surface(1);
    ASSERT_TRUE(list.IsValid());
    ASSERT_TRUE(group.IsValid());
    ASSERT_TRUE(surface.IsValid());
    PlayBackBarMan* const store = PlayBackBarMan::Get();
    ASSERT_NE(store, nullptr);

    // The reader's buffer before the fork: the child allocates nothing.
    std::vector<unsigned char> copy(2 * sizeof(pbs_cell));
    // The fork comes before the delivery thread is started. A child has only the thread that
    // called fork, and a lock held by another thread at that moment would stay held in it, which
    // is why the child must not allocate.
    pid_t const reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        // Bounded in count and time; nothing but the segment and its lock.
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < end; ++i) {
            // Copy and clear are done under one hold of the lock. Were the flags cleared after an
            // unlock, one raised in between would be lost without its value having been copied.
            PlayBackBarMan::Lock();
            std::memcpy(copy.data(), &store->Cell(0), copy.size());
            store->Cell(0).changed = 0;
            store->Cell(1).changed = 0;
            PlayBackBarMan::Unlock();
        }
        // _exit ends the child without running static destructors or exit handlers, and it keeps
        // the child from returning into the test framework as a second copy of the run.
        _exit(0);
    }
    std::atomic<bool> stop{false};
    // The thread uses locals of the test by reference, so it has to be joined before they go. No
    // assertion that returns early stands between its start and the join; one added there would
    // destroy a joinable thread object and end the process.
    std::thread delivery([&] {
        for (int i = 0; i < 2000 && !stop.load(); ++i) {
            surface->SetForceGo(0, 1);
            // The two values step through 0 to 31 and wrap: at i = 31 they are 31 and 0. 0x1002 is
            // code 1 with index 0, the master of the list's cell.
            pb::Leds::SetLeds(*surface, 0x1002, 0, i & 0x1F, (i + 1) & 0x1F, false);
        }
    });
    for (int round = 0; round < 300; ++round) {
        // Rounds alternate between active and idle and between mask 0x20 and 0, so the list's cell
        // keeps changing and is written again instead of being passed over as unchanged.
        list->Script(round % 2 ? pb::PBSHack::ActiveFlag : 0, 10);
        Draw(pb::HPlayback(list), 1, 0, round % 2 ? 0x20 : 0);
        Draw(pb::HPlayback(group), 1, 1, 0);
    }
    stop.store(true);
    delivery.join();
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    // WEXITSTATUS means something only after WIFEXITED, so a child ended by a signal fails here
    // instead of being read as code 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(store->Cell(0).kind, PbsCuelist);
    EXPECT_EQ(store->Cell(1).kind, PbsGroup);
    EXPECT_EQ(std::wstring(store->Cell(0).name.text), L"Main");
}

} // namespace
