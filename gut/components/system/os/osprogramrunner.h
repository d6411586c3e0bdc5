#pragma once

#include "system/qorlib/string.h"
#include "system/qorlib/text.h"

#include <vector>

namespace Os {

// Starts the external programs the system uses. A program is named, and its
// path comes from one table (tests point a name at a recording fake); the
// arguments are passed one by one, never through a shell, and the path is
// never searched for. The child gets the first argument as its name, keeps
// standard input, output and error, and no other descriptor of this process.
class ProgramRunner {
public:
    using Arguments = std::vector<qor::string<char>>;
    // Entries "NAME=value" that a child gets on top of this process's
    // environment, each replacing the variable of its name.
    using Environment = std::vector<qor::string<char>>;

    // The absolute path the program is started from. A name missing from the
    // table is a programming error.
    static qor::string<char> GetPath(char const* name);
    // Points a program at another absolute path; null restores the table's.
    static void SetPath(char const* name, char const* path);

    // The child's process id, or 0 (with an Error line) when it could not be
    // started. Every started child is collected later by Wait or Reap.
    static int Start(char const* name, Arguments const& arguments);
    // Waits for a started child; true, with its exit status, when it exited
    // normally.
    static bool Wait(int pid, int& exitCode);
    // Lets a started child run on and collects it in the background when it
    // ends, so that it never lingers as a zombie.
    static void Reap(int pid);

    // Start, then Wait.
    static bool Run(char const* name, Arguments const& arguments, int& exitCode);

    // Runs the program with its standard output and error read into the two
    // texts (emptied first; zero bytes, which a text cannot hold, are left
    // out) and its standard input at end-of-file, and waits for it. Both
    // streams are drained as data arrives, so a child that writes much to
    // either never blocks. A program that cannot be executed shows as exit
    // status 255 with the reason in the error text, one ended by a signal as
    // 128 plus the signal number. False (with an Error
    // line) only when no pipe or no child process could be created.
    // The child gets `environment` on top of this process's environment; an
    // entry that is not "NAME=value" with a name is a programming error.
    // `executed`, when given, tells whether the program itself was started,
    // which the exit status 255 alone cannot.
    static bool Capture(char const* name, Arguments const& arguments, int& exitCode, qor::text_base<char>& output,
                        qor::text_base<char>& error, Environment const& environment = {}, bool* executed = nullptr);
};

} // namespace Os
