#pragma once

#include <string>

// Where the daemon reads the cores and drives the fans: the coretemp
// sensors and the w83627ehf chip's hardware-monitor files, every path taken
// under a root prefix so that a test points it at a tree of its own.
struct FanFiles {
    // The files of one fan in the chip's directory.
    struct Fan {
        std::string input;
        std::string pwm;
        // Switches the chip's own control of the output off (1, manual).
        std::string enable;
    };

    std::string core1;
    std::string core2;
    // The chip's directory, ending in '/'.
    std::string directory;
    Fan front;
    Fan middle;
    Fan back;

    // The root prefix from FANMON_ROOT: unset or empty means "/".
    static std::string RootFromEnvironment();
    // The paths under the root, formed once: the chip's directory is the
    // first at port 0xa00 when it opens as a directory, else the one at 0x290.
    static FanFiles Locate(std::string const& root);
};
