/*
 * Prepares the environment under which a child process loads the recorder, and reads back the log
 * it leaves.
 */
#include "testsupport/system/FileOpRecording.h"

#include <link.h>

#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

int AddSanitizerRuntime(dl_phdr_info* info, std::size_t, void* data)
{
    std::string const path = info->dlpi_name ? info->dlpi_name : "";
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
    std::string const name = path.substr(path.rfind('/') + 1);
    // Compared as a prefix, so that a version suffix such as in "libasan.so.8" still matches.
    for (char const* runtime : {"libasan.so", "libubsan.so", "libtsan.so", "liblsan.so"})
        if (name.rfind(runtime, 0) == 0) {
            auto& preload = *static_cast<std::string*>(data);
            preload += (preload.empty() ? "" : ":") + path;
        }
    // Any other value would end the walk over the loaded libraries.
    return 0;
}

} // namespace

std::vector<std::pair<std::string, std::string>> FileOpRecordingEnvironment(std::string const& root,
                                                                            std::string const& log, ChildBuild build)
{
    std::string preload;
    if (build == ChildBuild::AsThisProgram)
        ::dl_iterate_phdr(&AddSanitizerRuntime, &preload);
    // The recorder goes after the sanitizer runtimes, as AddressSanitizer wants its own first
    // among the loaded libraries.
    preload += (preload.empty() ? "" : ":") + std::string(GUT_FILE_RECORDER);
    return {{"LD_PRELOAD", preload}, {"GUT_FILE_RECORD_ROOT", root}, {"GUT_FILE_RECORD_LOG", log}};
}

bool ReadFileOpLog(std::string const& log, std::vector<FileOp>& ops, std::string& error)
{
    std::ifstream in(log, std::ios::binary);
    if (!in) {
        error = "no log " + log;
        return false;
    }
    // An empty log reads as no operations and succeeds.
    std::string const bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ParseFileOps(bytes, ops, error);
}

} // namespace testsupport
