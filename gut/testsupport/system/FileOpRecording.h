#pragma once

// Has a child program record the file operations it makes below a directory
// (recorder/FileOpRecorder.cpp), and reads what it recorded.

#include "testsupport/system/FileOpLog.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// How the child was built: as this program was, so that it loads the
// sanitizer runtimes that this process runs with and must load them first,
// or as a plain program of the system.
enum class ChildBuild {
    AsThisProgram,
    Plain,
};

// The environment entries for the child (ChildProgram::Options): the
// recorder preloaded, after the sanitizer runtimes for a child built as
// this program, and the directory and the log it records to.
std::vector<std::pair<std::string, std::string>> FileOpRecordingEnvironment(std::string const& root,
                                                                            std::string const& log, ChildBuild build);

// The operations of a log file; false with the reason.
bool ReadFileOpLog(std::string const& log, std::vector<FileOp>& ops, std::string& error);

} // namespace testsupport
