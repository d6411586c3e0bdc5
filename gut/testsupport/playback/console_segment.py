"""Attaches a console's shared-memory segment as another program of the
console would: by its key file, read only, with the C library alone."""

import ctypes
import ctypes.util

HEADER = 16
SHM_RDONLY = 0o10000

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmdt.argtypes = [ctypes.c_void_p]


def attach(key_file):
    """The segment's address, or None after printing why it is not there."""
    key = libc.ftok(key_file.encode(), 97)
    if key == -1:
        print("no key", ctypes.get_errno())
        return None
    ident = libc.shmget(key, 0, 0o600)
    if ident < 0:
        print("no segment", ctypes.get_errno())
        return None
    base = libc.shmat(ident, None, SHM_RDONLY)
    if base in (None, ctypes.c_void_p(-1).value):
        print("no mapping", ctypes.get_errno())
        return None
    return base


def detach(base):
    libc.shmdt(ctypes.c_void_p(base))
