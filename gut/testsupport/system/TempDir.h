#pragma once

#include <string>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes.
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

private:
    std::string m_path;
};

} // namespace testsupport
