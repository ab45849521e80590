// Writing a whole file so that a failure never destroys the previous copy: the data go to
// a temporary file beside the target, which is flushed and then renamed over it. Where the
// write may go, and what it may replace, follows the rules of writepath.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/files/fileattributes.h"
#include "platform/files/writepath.h"

namespace orvix {

// One such write. The temporary, "<target>.~orvix-tmp-<writer>-<pid>-<12 letters or digits>"
// (the writer's mark, WriterMark; the target's part cut short where the whole would not fit
// the file system's name limit), is made exclusively, private to the user and locked while it
// is written. At the commit it is flushed to the disk, takes what the replaced file had (its
// permission bits, owner, group, access list and extended attributes; a new file gets what
// the umask leaves of 0666; a file system that keeps none gets none), replaces it, and then
// the folder is flushed too (and the folders the write made): a write that reports success
// survives a power cut at once after it.
// The commit looks at the target again: what has its name then must pass Begin's rules, and
// belong to the owner Begin gave the new file, so that a file swapped in meanwhile never
// gets the data nor lends them its rights.
// The first write into a folder in a run of the program removes the temporaries there that
// killed writers left: the user's own regular files of that form whose writer is gone (of
// this writer's boot and pid namespace: its process no longer exists, and a file of it that
// cannot even be opened goes too; of any other writer, or of an older form: untouched for a
// week by the folder's own clock) and that nobody holds locked; and the temporaries of this
// run that could not be removed (said once in the log). A temporary whose writer was killed
// while it claimed a name on a disk without hard links takes that name instead (see Claim).
// Every wait is bounded: names taken meanwhile are tried again a few times, then the write
// fails saying what was in the way, the old file whole; a name that a file system shows
// missing for a moment is looked at again for two seconds at most (CLookAgain).
class CAtomicWrite {
public:
    CAtomicWrite() = default;
    ~CAtomicWrite() { Abandon(); }
    CAtomicWrite(const CAtomicWrite&) = delete;
    CAtomicWrite& operator=(const CAtomicWrite&) = delete;

    // Locates `path` (making the missing folders of the path as given when `makeFolders`),
    // checks that it may be replaced and makes the temporary. False, with errno and
    // WriteFailureText() set, when any of that failed or was refused.
    bool Begin(const std::string& path, bool makeFolders);
    // Begins a new file, which never takes the place of anything: the commit gives it the
    // last name of `path` only while nothing has that name (not even a dangling link), else
    // the first such of the names that `nextName` gives in turn (names in the same folder;
    // "" gives up with EEXIST). Writers that choose names alike thus need no lock.
    bool BeginNew(const std::string& path, bool makeFolders, std::function<std::string()> nextName);
    // The temporary's descriptor while a write is begun, else -1.
    int Fd() const { return fd_; }
    // Flushes the temporary to the disk, renames it over the target and flushes the folder.
    // Returns 0, or the errno of the first failure (a failed close is one: the data may be
    // lost), the temporary then removed and the target left as it was; a failed flush of the
    // folder fails the write too, the new file then under the name but maybe not for good
    // (WriteFailureText says so). The temporary stays locked until it has been renamed.
    // With `replaced`, the rename exchanges the two files where the file system can, and
    // `replaced` gets a descriptor (read only) of the file replaced, or -1 (there was none, or
    // it is not the user's own regular file): whatever reached that file up to the rename can
    // be looked at. Elsewhere the target is opened just before the rename.
    int Commit(int* replaced = nullptr);
    // Removes the temporary; the target stays as it was.
    void Abandon();
    // The file that Commit replaces (or made, for a new file), as the walk reached it.
    const std::string& Target() const { return at_.path; }

private:
    // Forgets a write begun before; false (a failure recorded) while writes are made to fail.
    bool Restart();
    bool Locate(const std::string& path, bool makeFolders, bool followLast);
    bool MakeTemporary();
    // The commit's last step for the temporary's descriptor `file`: replaces the target as it
    // is now, or claims a name for a new file. False, with the failure recorded.
    bool Settle(int file, int* replaced);
    bool HandOn(const FileAttributes* source, int file);
    bool Replace(int* replaced);
    bool Claim(int file);
    // The target's folder as a path that ends in '/', for messages.
    std::string FolderPath() const;

    WriteLocation at_;
    int fd_ = -1;
    std::string temp_;
    std::optional<FileAttributes> examined_; // what the file Begin looked at had (none: there was none)
    std::function<std::string()> nextName_; // set for a new file
};

// Writes `data` to `path` through a CAtomicWrite, making missing folders of the path. False
// when anything failed (errno and WriteFailureText() tell why); the old file is then intact.
bool WriteFileAtomically(const std::string& path, const std::string& data);
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
// The same, the data coming from `write`, which writes them to the temporary file's
// descriptor as it makes them and returns false (errno set) when a write failed.
bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& write);
// The same for a new file under the first free of the names of `path` and `nextName`
// (CAtomicWrite::BeginNew).
bool WriteNewFileAtomically(const std::string& path, const std::function<bool(int fd)>& write,
                            std::function<std::string()> nextName);

// Writes all `size` bytes to the descriptor, again after an interruption or a short write;
// at `offset` when it is not negative (the descriptor's position then stays). False (errno
// set) when a write failed or wrote nothing.
bool WriteAll(int fd, const void* data, size_t size, int64_t offset = -1);

// This writer's mark in the names of its temporaries: the start of its boot's id and the inode
// of its pid namespace, the two that make its pid mean this process. Writers that share a
// folder with it (another machine on a share, a machine cloned from this one's image, a
// container) have marks of their own, so none takes the other's pid for one it can look up.
std::string WriterMark();

// True for a file name of such a temporary or of a name's claim ("<name>.~orvix-claim"), also of
// the older forms "<target>.~orvix-tmp-<pid>-
// <12>", "<target>.tmp-<pid>-XXXXXX" and "<target>.tmp-XXXXXX", which a pattern of data files
// must not take for one.
bool IsTemporaryFileName(const std::string& name);

// The owner that the file system of `folder` shows for a file that the user makes there, when
// it is not the user: a disk that keeps no owners shows every file as the mounting user's, a
// share without id mapping as the server's user. -1 when it is the user, or when no file can
// be made there to find out (one is made and removed at once).
long OwnerOfNewFiles(const std::string& folder);

// Makes every atomic write fail (a full disk, a lost mount); for tests of failure paths.
void FailAtomicWritesForTesting(bool fail);
// Leaves the folders unflushed after a commit, as writes were before they were durable; for
// the benchmark of what the flush costs.
void FlushFoldersForTesting(bool flush);
// Runs `hook` (when set) in every Commit between the last look at the target and the rename,
// with the temporary's path; for tests of what another process sees or does in that gap.
void BeforeRenamesForTesting(std::function<void(const std::string& temp)> hook);
// Lets the next write into each folder remove killed writers' temporaries again.
void ForgetSweptFoldersForTesting();

} // namespace orvix
