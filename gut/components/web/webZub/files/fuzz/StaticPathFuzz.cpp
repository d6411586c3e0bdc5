// Request targets from any browser: any bytes, resolved under a directory
// of a few files with a link out of it. Whatever the bytes, the result lies
// inside the directory or names a failure.

#include "testsupport/fuzz/FuzzTarget.h"
#include "web/webZub/files/static_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Made once for the run and removed at its end: root/ with a file and a
// folder, and a link to the file beside it.
class Directory {
public:
    Directory()
    {
        char base[] = "/tmp/static-path-fuzz-XXXXXX";
        m_base = ::mkdtemp(base) ? base : "/nonexistent";
        ::mkdir((m_base + "/root").c_str(), 0755);
        ::mkdir((m_base + "/root/sub").c_str(), 0755);
        for (char const* name : {"/root/index.html", "/rootless.html"})
            if (FILE* const file = std::fopen((m_base + name).c_str(), "w"))
                std::fclose(file);
        ::symlink((m_base + "/rootless.html").c_str(), (m_base + "/root/out.html").c_str());
        m_root = webZub::RealDirectory(m_base + "/root");
    }
    ~Directory()
    {
        for (char const* name : {"/root/out.html", "/root/index.html", "/rootless.html"})
            ::unlink((m_base + name).c_str());
        for (char const* name : {"/root/sub", "/root", ""})
            ::rmdir((m_base + name).c_str());
    }
    std::string const& Root() const { return m_root; }

private:
    std::string m_base;
    std::string m_root;
};

std::string const& Root()
{
    static Directory const directory;
    return directory.Root();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const target(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    webZub::StaticPath const resolved = webZub::ResolveStaticPath(Root(), target);
    if (resolved.failure) {
        testsupport::fuzz::Check(resolved.path.empty(), "a refusal names no path");
        return 0;
    }
    std::string const& root = Root();
    testsupport::fuzz::Check(resolved.path == root || resolved.path.rfind(root + "/", 0) == 0,
                             "a served path lies inside the directory");
    testsupport::fuzz::Check(resolved.path.find("rootless") == std::string::npos, "no link leads out");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("index", "/index.html");
    seeds.Add("climb", "/sub/../../rootless.html");
    seeds.Add("link", "/out.html");
    seeds.Add("query", "/index.html?pin=1234");
    seeds.Add("nul", std::string_view("/index.html\0.png", 16));
}
