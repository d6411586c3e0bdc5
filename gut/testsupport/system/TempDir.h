#pragma once

#include <string>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes. One made by a forked child of the process that named
// a folder for them (a death test's, RunInChild's) lies in that folder
// instead: such a child ends by _exit, a trap or a kill, so its objects never
// remove what they made, and the folder goes with the process.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::string const& Path() const { return m_path; }
    // The path of a name inside the directory.
    std::string operator/(std::string const& name) const { return m_path + "/" + name; }

    // Writes a file inside the directory and returns its path.
    std::string WriteFile(std::string const& name, std::string const& content) const;
    static std::string ReadFile(std::string const& path);

    // Names the folder of the calling process's forked children; empty
    // stops it. The folder stays the caller's to remove.
    static void KeepForkedChildrenIn(std::string const& folder);

private:
    std::string m_path;
};

} // namespace testsupport
