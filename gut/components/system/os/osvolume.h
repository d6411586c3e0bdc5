#pragma once

// Mount or unmount the volume that the file-system table lists for a mount
// point or device, with the system's tool; true when the tool succeeded.
bool do_mount_vol(char const* path);
bool do_mount_vol(wchar_t const* path);
bool do_unmount_vol(char const* path);
bool do_unmount_vol(wchar_t const* path);
