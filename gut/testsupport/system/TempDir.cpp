#include "testsupport/system/TempDir.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// A forked child inherits both and finds a process id other than the
// keeper's. Only a child reads the folder, from its own copy; no lock, which
// a fork taken while another thread held it would leave held in the child.
std::atomic<pid_t> childrensKeeper{0};
std::string childrensFolder;

std::string Base()
{
    pid_t const keeper = childrensKeeper.load(std::memory_order_acquire);
    if (keeper != 0 && keeper != ::getpid())
        return childrensFolder;
    char const* const base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

} // namespace

void TempDir::KeepForkedChildrenIn(std::string const& folder)
{
    childrensKeeper.store(0, std::memory_order_release);
    childrensFolder = folder;
    if (!folder.empty())
        childrensKeeper.store(::getpid(), std::memory_order_release);
}

TempDir::TempDir()
{
    std::string pattern = Base() + "/gut-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    m_path = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::WriteFile(std::string const& name, std::string const& content) const
{
    std::string path = *this / name;
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string TempDir::ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace testsupport
