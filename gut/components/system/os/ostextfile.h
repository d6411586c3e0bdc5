#pragma once

#include <string>
#include <string_view>

namespace Os {

// Whole configuration files, read at once and replaced at once.

// The file's contents; false, with the error number in `error`, when it
// cannot be opened or read.
bool file_read_all(char const* path, std::string& contents, int* error = nullptr);

// New contents for one file, written to a temporary beside it and put in
// its place by one rename, so that a reader, or the machine after a crash,
// finds the old file or the new one and never a part. The file keeps its
// mode and owner (a new one gets 0644); a path that is a link has the file
// it leads to replaced, so the link stays. A temporary that is not committed
// is removed with the object.
class FileReplacement {
public:
    explicit FileReplacement(char const* path);
    ~FileReplacement();
    FileReplacement(FileReplacement const&) = delete;
    FileReplacement& operator=(FileReplacement const&) = delete;

    // Writes the temporary whole and forces it to the device; false when any
    // part could not be written.
    bool Write(std::string_view contents);
    // Renames the written temporary over the file and forces the directory
    // entry to the device. False when the rename failed, or when the
    // directory could not be flushed after it (the new file then stands).
    bool Commit();
    // The error number of the last failure, 0 before any.
    int Error() const { return m_error; }

private:
    bool Fail(int error);

    std::string m_path;
    std::string m_target;
    std::string m_temporary;
    bool m_written = false;
    int m_error = 0;
};

// Write, then Commit.
bool file_replace(char const* path, std::string_view contents);

} // namespace Os
