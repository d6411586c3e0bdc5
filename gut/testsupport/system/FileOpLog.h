#pragma once

// The log of the file operations that a process made under a directory, as
// the preloaded recorder (recorder/FileOpRecorder.cpp) writes it and the
// crash replay (CrashReplay.h) reads it: one record per operation that
// succeeded, in the order the process made them. Paths are relative to the
// recorded directory, "" naming the directory itself. The recorder also
// compiles this source, without the test support around it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct FileOp {
    enum Kind : std::uint8_t {
        // `path` opened as `fd`; `created` when the open made the file,
        // `truncated` when it cut an existing one to nothing.
        Open = 1,
        // `bytes` written at `offset` through `fd`.
        Write,
        // The file of `fd` cut or extended to `offset` bytes.
        Truncate,
        // fsync or fdatasync of `fd`: a file's data or a directory's names
        // on the device.
        Sync,
        // syncfs or sync: every file's data and every directory's names of
        // the recorded directory's file system on the device; `fd` is the
        // descriptor named, -1 for none or one not followed.
        SyncFileSystem,
        Close,
        // `path` renamed to `target`.
        Rename,
        Unlink,
        MakeDirectory,
        RemoveDirectory,
        // `bytes` that the process wrote to the standard output it was
        // started with, placed among its file operations.
        Output,
        // An operation on the directory that the log cannot follow, `bytes`
        // saying which: a replay of the log would be wrong from there on.
        Unsupported,
    };

    Kind kind = Open;
    std::int32_t fd = -1;
    bool created = false;
    bool truncated = false;
    std::int64_t offset = 0;
    std::string path;
    std::string target;
    std::string bytes;

    bool operator==(FileOp const&) const = default;
};

// Appends the operation's record to a log.
void AppendFileOp(std::string& log, FileOp const& op);

// The operations of a whole log; false with the reason at the first record
// that is cut short or does not read.
bool ParseFileOps(std::string_view log, std::vector<FileOp>& ops, std::string& error);

} // namespace testsupport
