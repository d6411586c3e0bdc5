/*
 * Holds the process's one sink table, built on first use.
 */
#include "playback/vantor/playbacks/pb_show_control_sinks.h"

namespace pb {

ShowControlSinks& ShowControl()
{
    static ShowControlSinks sinks;
    return sinks;
}

} // namespace pb
