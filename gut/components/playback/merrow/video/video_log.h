#pragma once

#include "system/os/oslog.h"

#include <QByteArray>
#include <QString>

namespace pb::Video {

// "Video": the parent of every log context of the video routers.
Os::Log::Context const& VideoLogContext();

// Addresses and other Qt texts go into log lines one byte a character.
inline QByteArray Narrow(QString const& text)
{
    return text.toLatin1();
}

} // namespace pb::Video
