#include "playback/playback/pb_page_emitter.h"

namespace pb {

PageQtEmitter& PageQtEmitter::Get()
{
    // Kept for the process: pages emit from the delivery thread, which may
    // outlive the statics.
    static PageQtEmitter* const emitter = [] {
        qRegisterMetaType<pb::HPage>("pb::HPage");
        return new PageQtEmitter();
    }();
    return *emitter;
}

} // namespace pb
