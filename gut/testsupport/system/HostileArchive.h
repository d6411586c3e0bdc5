#pragma once

// Header-only: include from tests.

#include "testsupport/system/PeerProgram.h"

#include <string>
#include <vector>

namespace testsupport {

// Archives built the way an attacker's tool would, with Python's tarfile:
// a given file first as "~zub3_ident" where one is named (so that a show's
// reader takes the archive for a show), "before", the case's entries,
// "after", gzip'd. The entries name the outside
// directory where they aim at it. Cases: "traversal", "inner-traversal",
// "absolute", "symlink-then-file", "hard-link", "inner-hard-link", "device",
// "fifo", "set-uid" (mode 06755, owner 1234), "existing-link", "replace-link".
inline constexpr char const* HostileArchiveBuilder = R"(
import io, sys, tarfile
out, case, outside = sys.argv[1], sys.argv[2], sys.argv[3]
ident = sys.argv[4] if len(sys.argv) > 4 else ""
def reg(tf, name, data, mode=0o644, uid=0):
    ti = tarfile.TarInfo(name); ti.size = len(data); ti.mode = mode; ti.uid = ti.gid = uid
    tf.addfile(ti, io.BytesIO(data))
def special(tf, name, kind, link=""):
    ti = tarfile.TarInfo(name); ti.type = kind; ti.linkname = link; ti.devmajor = 1; ti.devminor = 3
    tf.addfile(ti)
with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as tf:
    if ident: reg(tf, "~zub3_ident", open(ident, "rb").read())
    reg(tf, "before", b"kept")
    if case == "traversal": reg(tf, "../escaped", b"evil")
    if case == "inner-traversal": reg(tf, "sub/../../escaped", b"evil")
    if case == "absolute": reg(tf, outside + "/escaped", b"evil")
    if case == "symlink-then-file":
        special(tf, "link", tarfile.SYMTYPE, outside)
        reg(tf, "link/escaped", b"evil")
    if case == "hard-link": special(tf, "hard", tarfile.LNKTYPE, outside + "/victim")
    if case == "inner-hard-link": special(tf, "hard", tarfile.LNKTYPE, "before")
    if case == "device": special(tf, "dev", tarfile.CHRTYPE)
    if case == "fifo": special(tf, "fifo", tarfile.FIFOTYPE)
    if case == "set-uid": reg(tf, "tool", b"#!", 0o6755, 1234)
    if case == "existing-link": reg(tf, "link/escaped", b"evil")
    if case == "replace-link": reg(tf, "pre", b"new")
    reg(tf, "after", b"kept")
)";

// Writes the case's archive at the path; false when Python could not.
inline bool WriteHostileArchive(std::string const& path, std::string const& name, std::string const& outside,
                                std::string const& ident = {})
{
    std::string ignored;
    std::vector<std::string> arguments{"-c", HostileArchiveBuilder, path, name, outside};
    if (!ident.empty())
        arguments.push_back(ident);
    return RunPeerProgram("/usr/bin/python3", arguments, ignored) == 0;
}

} // namespace testsupport
