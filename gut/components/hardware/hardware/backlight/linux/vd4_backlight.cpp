/*
 * Sets the right screen's level by turning it into inverted text and writing that to the hardware
 * monitor's PWM file. The value is logged before the file is touched, so a failed change still
 * leaves its Debug line. No descriptor or level is kept between calls.
 */
#include "hardware/hardware/backlight/linux/vd4_backlight.h"

#include "system/os/oserror.h"
#include "system/os/oslog.h"
#include "system/os/osrootprefix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

Os::Log::Context const& Velden4BacklightLogContext()
{
    static Os::Log::Context context("Velden4Backlight", Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& SetLogContext()
{
    static Os::Log::Context context("Set", Velden4BacklightLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

bool Velden4Backlight::SetRightBacklight(uires16 level)
{
    unsigned int const raw = (FullScale - level) * 255 / FullScale;
    char text[16];
    // Width 3 makes the text four bytes for any raw value from 0 to 255. At 10 percent, raw is 90
    // × 255 / 100 = 229.5, cut to 229.
    int const length = std::snprintf(text, sizeof text, "%3d\n", static_cast<int>(raw));
    OS_LOG(SetLogContext(), Os::Log::Debug,
           "Setting right backlight to " << static_cast<unsigned int>(level) << "(raw value is " << text << ")");

    qor::string<char> const path = Os::SystemPath(PwmFile);
    int const file = ::open(path.c_str(), O_RDWR | O_DSYNC | O_CLOEXEC);
    if (file < 0) {
        // Saved first, since building the log message may change errno.
        int const error = errno;
        OS_LOG(Velden4BacklightLogContext(), Os::Log::Error,
               "Open on " << path.c_str() << " failed: " << Os::get_err_string(error).c_str());
        return false;
    }
    ssize_t written;
    do
        written = ::write(file, text, static_cast<std::size_t>(length));
    while (written < 0 && errno == EINTR);
    // Taken before close, which can overwrite errno. A short write sets no errno, so 0 stays here
    // and the log below reports EIO instead.
    int const writeError = written < 0 ? errno : 0;
    // The hardware monitor takes the value in one write or refuses it.
    bool const whole = written == length;
    bool const closed = ::close(file) == 0;
    if (!whole)
        OS_LOG(Velden4BacklightLogContext(), Os::Log::Error,
               "Write to " << path.c_str() << " failed: " << Os::get_err_string(writeError ? writeError : EIO).c_str());
    return whole && closed;
}
