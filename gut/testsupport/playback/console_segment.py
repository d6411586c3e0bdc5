"""Attaches a console's shared-memory segment as another program of the
console would: by its key file and the tag in its header, read only, with the
C library alone."""

import ctypes
import ctypes.util
import struct

HEADER = 16
TAG_AT = 12
# The keys a name's segment may lie at: the key file's ftok key, then that key
# with its top byte raised by one each time, as many as Os::SharedMemory tries.
PROBES = 64
SHM_RDONLY = 0o10000

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmdt.argtypes = [ctypes.c_void_p]


def attach(key_file, tag):
    """The address of the segment at the key file's probe keys whose header
    holds the tag, or None after printing why it is not there."""
    first = libc.ftok(key_file.encode(), 97)
    if first == -1:
        print("no key", ctypes.get_errno())
        return None
    for probe in range(PROBES):
        key = ctypes.c_int32((first + (probe << 24)) & 0xFFFFFFFF).value
        ident = libc.shmget(key, 0, 0o600)
        if ident < 0:
            continue
        base = libc.shmat(ident, None, SHM_RDONLY)
        if base in (None, ctypes.c_void_p(-1).value):
            continue
        if struct.unpack_from("=I", ctypes.string_at(base + TAG_AT, 4))[0] == tag:
            return base
        detach(base)
    print("no segment with tag", tag)
    return None


def detach(base):
    libc.shmdt(ctypes.c_void_p(base))
