// What reaches a console's copy of an editor or a batch playback from
// outside: the replicated stream form of each, and for the editor any play
// message from the LAN. The first byte chooses which; the rest is the
// input. Every stream read whole writes one that reads back to itself; a
// play message never moves the editor sequence back and is taken only when
// newer.

#include "playback/vantor/playbacks/pb_batch_playback.h"
#include "playback/vantor/playbacks/pb_editor_playback.h"
#include "playback/vantor/playbacks/pb_play_pipe.h"

#include "system/xtti/archive.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/playback/CloudBodyFuzzing.h"
#include "testsupport/playback/control/ControlFuzzing.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TestApplication.h"

#include <memory>
#include <vector>

namespace {

using testsupport::playback::Bytes;
using testsupport::playback::FuzzSender;
using testsupport::playback::KindInput;
using testsupport::playback::PlayBody;

pb::ObjectId const FuzzPlayback(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{1, 2, 3, 4, 5, 6}), 9);

int s_sent = 0;

bool Take(PlayMessage const&)
{
    ++s_sent;
    return true;
}

void EditorPlayMessageInput(Bytes const& body)
{
    std::shared_ptr<PlayMessage> const message = testsupport::playback::PipedPlayMessage(body, FuzzSender);
    if (!message)
        return;
    pb::CEditorPlayback editor(nullptr, cloud::NoGroup);
    editor.Go(0, false);
    circ const before = editor.EditorSequence();
    s_sent = 0;
    bool const taken = editor.ProcessPlayMsg(*message);
    bool const sceneFamily =
        dynamic_cast<Timed_PlayMessage const*>(message.get()) && (message->command == 4 || message->command == 7);
    testsupport::fuzz::Check(!(editor.EditorSequence() < before), "the editor sequence never goes back");
    if (sceneFamily)
        testsupport::fuzz::Check(taken == (message->sequence_number > before), "only a newer go or release is taken");
    else
        testsupport::fuzz::Check(editor.EditorSequence() == before, "other commands leave the editor sequence");
    testsupport::fuzz::Check(s_sent == (message->command == 17 ? 1 : 0), "only a sync is answered");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::playback::EnsureDesktopConsole(&Take);
    if (size == 0)
        return 0;
    Bytes const body(data + 1, data + size);
    switch (data[0] % 3) {
    case 0:
        testsupport::playback::CheckPlaybackStream<pb::CEditorPlayback>(body);
        break;
    case 1:
        testsupport::playback::CheckPlaybackStream<pb::BatchPlayback>(body);
        break;
    default:
        EditorPlayMessageInput(body);
        break;
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    testsupport::playback::EnsureDesktopConsole(&Take);
    pb::CEditorPlayback editor(nullptr, cloud::NoGroup);
    editor.Go(100, true);
    editor.Release(0xFFFFFFFF, false, 3);
    seeds.Add("editor", KindInput(0, testsupport::playback::WrittenBody(editor)));
    pb::BatchPlayback batch(nullptr, cloud::NoGroup);
    batch.SetRate(0x8000, true, false, false, false);
    seeds.Add("batch", KindInput(1, testsupport::playback::WrittenBody(batch)));
    Timed_PlayMessage release(FuzzPlayback);
    release.command = 7;
    release.sequence_number = circ(0xFFFFFF9C);
    seeds.Add("release", KindInput(2, PlayBody(release)));
    Timed_PlayMessage go(FuzzPlayback);
    go.command = 4;
    go.sequence_number = circ(300);
    seeds.Add("go", KindInput(2, PlayBody(go)));
}
