#pragma once

#include "system/qorlib/string.h"

#include <vector>

namespace Os {

// The machine's running processes as the services see them when they look
// for a server or a DHCP client, and the signals they send them. Processes
// are matched by their executable, never by a piece of their command line.
// One table serves the process; tests put one of their own in its place.
class ProcessTable {
public:
    struct Entry {
        unsigned int pid = 0;
        // The file name of the executable, without its directory.
        qor::string<char> executable;
        // The command line after the program's own name.
        std::vector<qor::string<char>> arguments;
    };

    virtual ~ProcessTable() = default;

    // Every process whose executable can be read, the calling process left
    // out; read from /proc under the root prefix.
    virtual std::vector<Entry> List() const;
    // Sends the signal; true when it was delivered.
    virtual bool Signal(unsigned int pid, int signal) const;

    // The table in use.
    static ProcessTable const& Get();
    // Puts a table in place of the system's; null puts the system's back.
    // The table must outlive its use.
    static void Set(ProcessTable const* table);

    // The processes of the table in use whose executable is `executable`
    // and, when `argument` is given, one of whose arguments is exactly it.
    static std::vector<unsigned int> Find(char const* executable, char const* argument = nullptr);
};

} // namespace Os
