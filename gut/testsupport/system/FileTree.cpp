/*
 * Copies a directory tree into memory and back to disk, and compares two such copies by hash or by
 * a readable list of differences. Reading fills a sorted set of directories and a sorted map of
 * files, and the other operations walk these in order, so the order in which the file system lists
 * entries affects neither the hash nor the text. File system calls here throw on failure.
 */
#include "testsupport/system/FileTree.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr std::size_t differences_told = 5;

std::uint64_t Mix(std::uint64_t hash, std::string const& text)
{
    // FNV-1a over the text and its size, so that names and contents cannot run into each other.
    for (char const c : text + '\0' + std::to_string(text.size()))
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return hash;
}

} // namespace

FileTree FileTree::Read(std::string const& root)
{
    namespace fs = std::filesystem;
    FileTree tree;
    for (fs::directory_entry const& entry : fs::recursive_directory_iterator(root)) {
        std::string const path = fs::relative(entry.path(), root).string();
        // Must come before the type checks, which follow a link and would take it for its target.
        // The iterator does not descend into linked directories either.
        if (entry.is_symlink())
            continue;
        if (entry.is_directory()) {
            tree.directories.insert(path);
        } else if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            tree.files[path].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return tree;
}

void FileTree::Write(std::string const& root) const
{
    namespace fs = std::filesystem;
    fs::remove_all(root);
    fs::create_directories(root);
    // A parent sorts before what it holds.
    for (std::string const& directory : directories)
        fs::create_directory(fs::path(root) / directory);
    for (auto const& [path, bytes] : files) {
        // The file's parent must be among the directories made above; otherwise the open fails and
        // the check below throws.
        std::ofstream out(fs::path(root) / path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushed here because the destructor would swallow a late write error.
        if (!out.flush())
            throw std::runtime_error("cannot write " + root + "/" + path);
    }
}

std::uint64_t FileTree::Digest() const
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // The tags "d" and "f" keep a directory "a" and a file "a" from feeding the same bytes.
    for (std::string const& directory : directories)
        hash = Mix(Mix(hash, "d"), directory);
    for (auto const& [path, bytes] : files)
        hash = Mix(Mix(Mix(hash, "f"), path), bytes);
    return hash;
}

std::string FileTree::Difference(FileTree const& other) const
{
    std::set<std::string> paths;
    auto const differs = [&paths](std::string const& path) {
        // Directories are compared first, so five differing directories leave no room for files.
        // The set then sorts the messages by text.
        if (paths.size() < differences_told)
            paths.insert(path);
    };
    for (std::string const& directory : directories)
        if (!other.directories.count(directory))
            differs(directory + "/ only on the left");
    for (std::string const& directory : other.directories)
        if (!directories.count(directory))
            differs(directory + "/ only on the right");
    for (auto const& [path, bytes] : files) {
        auto const there = other.files.find(path);
        if (there == other.files.end())
            differs(path + " only on the left");
        else if (there->second != bytes)
            differs(path + " holds " + std::to_string(bytes.size()) + " bytes on the left, " +
                    std::to_string(there->second.size()) + " on the right, and they differ");
    }
    for (auto const& [path, bytes] : other.files)
        if (!files.count(path))
            differs(path + " only on the right");
    std::string text;
    for (std::string const& path : paths)
        text += (text.empty() ? "" : "; ") + path;
    // Empty when the trees are equal.
    return text;
}

} // namespace testsupport
