// Files that several programs share (two instances, a second rig on the same folder, a
// hand edit): telling whether a file is still the one a program last saw, and taking turns.
#pragma once
#include <cstdint>
#include <string>

struct stat;

namespace orvix {

// What tells one content of a file from the next: a rename over it, an edit in place or a
// change of its attributes changes at least one of these (equality: any change at all).
struct FileStamp {
    bool exists = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedNs = 0, changedNs = 0;

    static FileStamp Of(const struct stat& s);
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file that `path` names (after links); one that does not exist when it
// cannot be looked at.
FileStamp StampOf(const std::string& path);

// Whether two stamps are of one content of one file: the device, the inode (where
// `inodes`), the size and the modification time. Not the change time, which a rename moves,
// and which FUSE file systems can report otherwise right after a write than a second later.
bool SameContent(const FileStamp& a, const FileStamp& b, bool inodes = true);

// Whether the file system of `path` keeps inode numbers of its own: FUSE file systems and
// SMB shares may number a file anew once the kernel has forgotten it (sshfs, exFAT).
bool KeepsInodes(const std::string& path);

// Whether a failure on a descriptor of a file that had a name when it was opened means that it
// left the name meanwhile (a hand edit saved by rename) and that its file system, which serves
// files by their names (FUSE), can no longer tell about it. The walk (writepath.h) says so
// with ESTALE.
bool Vanished(int error);
// The one wait for a name that its file system shows missing or stale for a moment (FUSE for
// the kernel's entry time after a rename over it, a second by default; ntfs-3g's rename in
// two steps): a scope that the loops looking at such a name hold. The pauses grow (1, 2, 4
// ... ms), and all the scopes of a thread, nested or not, share the deadline of the
// outermost: two seconds in all, whatever loop waits inside which.
class CLookAgain {
public:
    CLookAgain();
    ~CLookAgain();
    CLookAgain(const CLookAgain&) = delete;
    CLookAgain& operator=(const CLookAgain&) = delete;
    // Pauses before the next look; false, without a pause, once the time is up: the caller
    // then tells why it gives up (RefuseChanged in writepath.h).
    bool Pause();

private:
    int looks_ = 0;
};

// flock(LOCK_EX) on `fd`, tried again until `timeoutMs` have passed: false with errno set
// (ETIMEDOUT at the deadline).
bool LockExclusively(int fd, int timeoutMs);

} // namespace orvix
