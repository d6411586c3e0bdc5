#pragma once

// Clips and probes made by FFmpeg's own command-line tools, the peers the
// clip reader and writer are checked against.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <string>

namespace cliptools {

inline bool Have(char const* tool)
{
    return !QStandardPaths::findExecutable(tool).isEmpty();
}

// Runs a tool with its arguments (never through a shell); its standard
// output, or nothing with `ok` false when it failed or took over a minute.
inline QByteArray Run(char const* tool, QStringList const& arguments, bool& ok)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QString::fromLatin1(tool), arguments);
    ok = process.waitForStarted(10000) && process.waitForFinished(60000) &&
         process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        process.kill();
    return ok ? process.readAllStandardOutput() : QByteArray();
}

// An all-key-frame HEVC clip of FFmpeg's test pattern.
inline bool MakeTestClip(std::string const& path, int width, int height, int rate, int seconds)
{
    bool ok = false;
    Run("ffmpeg",
        {"-v", "error", "-y", "-f", "lavfi", "-i",
         QString("testsrc=size=%1x%2:rate=%3:duration=%4").arg(width).arg(height).arg(rate).arg(seconds), "-c:v",
         "libx265", "-x265-params", "keyint=1:log-level=error", "-pix_fmt", "yuv420p", QString::fromStdString(path)},
        ok);
    return ok;
}

// A clip of sound alone.
inline bool MakeAudioClip(std::string const& path)
{
    bool ok = false;
    Run("ffmpeg",
        {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", QString::fromStdString(path)}, ok);
    return ok;
}

// One frame of a clip as FFmpeg decodes it, in BGRA rows.
inline QByteArray DecodedFrame(std::string const& path, int index, bool& ok)
{
    return Run("ffmpeg",
               {"-v", "error", "-sws_flags", "bilinear+accurate_rnd", "-i", QString::fromStdString(path), "-vf",
                QString("select=eq(n\\,%1)").arg(index), "-frames:v", "1", "-pix_fmt", "bgra", "-f", "rawvideo", "-"},
               ok);
}

} // namespace cliptools
