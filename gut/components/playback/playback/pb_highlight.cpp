#include "playback/playback/pb_highlight.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"

namespace pb {

cloud::HGroup Highlight::parray;

void Highlight::Initialize()
{
    parray = pb::Cloud()->Group(GroupHighlight);
}

void Highlight::Finalize() {}

} // namespace pb
