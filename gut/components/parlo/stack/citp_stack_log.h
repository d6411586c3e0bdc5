#pragma once

#include "system/os/oslog.h"

#include <QByteArray>
#include <QString>

namespace CITP {

// "Stack" under the library's root context, on which the stack reports its
// connections and servers; under it "Ploc" for the peer locations heard and
// "Traffic" for the raw messages in and out. All three without Debug.
Os::Log::Context const& StackLogContext();
Os::Log::Context const& PlocLogContext();
Os::Log::Context const& TrafficLogContext();

// A text as the log lines carry it.
inline QByteArray LogText(QString const& text)
{
    return text.toUtf8();
}

} // namespace CITP
