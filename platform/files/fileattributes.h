// What a replaced file hands on to the file that replaces it.
#pragma once
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace orvix {

// What one look at a file found of what it hands on: its status and its extended attributes,
// the access list among them. They are read at once, so that a file that leaves its name
// afterwards (a FUSE file system that serves files by their names can no longer be asked
// about it) still hands on what the look saw.
struct FileAttributes {
    struct stat st {};
    std::vector<std::pair<std::string, std::string>> extended; // name, value
};

// Reads them through the descriptor `fd` (O_PATH will do). False with errno set when they, or
// the access list, could not be read (see Vanished in sharedfile.h).
bool ReadAttributes(int fd, FileAttributes& out);

// Gives the open file `fd` what `from` has: its permission bits, its group where the user
// may set it (otherwise the group's bits are dropped, so that another group never gets the
// rights meant for the first), its access list and its extended attributes. With `from` null
// (a new file): what the umask leaves of 0666. A file system that keeps no permissions (exFAT
// and NTFS: every file shows one mode, or as another's when mounted by root) has nothing to
// be handed on: `*modesKept` then becomes false. False with errno set when the access list or
// the bits could not be set.
bool GiveAttributes(const FileAttributes* from, int fd, bool* modesKept = nullptr);

// The process's umask, read without changing it (which other threads would see).
mode_t CurrentUmask();

} // namespace orvix
