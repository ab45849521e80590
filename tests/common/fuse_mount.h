// The disks labs carry, for tests of the write path: a FUSE file system mounted on a folder of
// the test's own, unmounted (and its loop device and image removed) at the end. Where the
// machine cannot mount it (no /dev/fuse for this user, a package missing, no root for a loop
// device), Missing() says why, for the test to skip.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tests/common/tempdir.h"

namespace orvix_test {

class ScopedFuseMount {
public:
    // exFAT on a loop file of `megabytes` (3 at least), mounted by root (exfat-fuse): no hard
    // links, no owners or permissions, no renames that keep or exchange names.
    static std::unique_ptr<ScopedFuseMount> Exfat(int megabytes, bool readOnly = false);
    // NTFS on a loop file, mounted by root (ntfs-3g): renames over a name in two steps.
    static std::unique_ptr<ScopedFuseMount> Ntfs(int megabytes);
    // ext4 on a loop file, mounted by root through the kernel (no FUSE), its log committed only
    // when a call asks for it: for PowerCut.
    static std::unique_ptr<ScopedFuseMount> Ext4(int megabytes);
    // A folder of the test's (or `source`) shown through bindfs with `options` ("--chmod-deny":
    // permissions refused, as on NTFS; "--delete-deny": removals refused, as by ntfs-3g on a
    // disk that was full). Two mounts of one source are two clients of a share: locks do not
    // reach from one to the other.
    static std::unique_ptr<ScopedFuseMount> Bindfs(const std::vector<std::string>& options,
                                                   const std::string& source = std::string());
    // A folder of the test's (or `source`) on an sshfs share, its sftp server on sshfs's own
    // pipes (no network, no sshd): renames that keep or exchange names refused, no locks from
    // one client to another (two mounts of one source are two clients of a share).
    static std::unique_ptr<ScopedFuseMount> Sshfs(const std::string& source = std::string());
    ~ScopedFuseMount();

    // What a power cut leaves of an Ext4 disk: the file system stopped at once, without
    // flushing its log (ext4's shutdown ioctl), unmounted and mounted again. False, with
    // Missing() set, where that failed.
    bool PowerCut();

    const std::string& Path() const { return mounted_; }
    const std::string& Missing() const { return missing_; }

private:
    ScopedFuseMount() = default;
    // Runs a program that the mount needs (with the folder `firstOnPath` first on its PATH, if
    // given); false, with Missing() set, when it failed.
    bool Need(const std::vector<std::string>& command, const std::string& package,
              const std::string& firstOnPath = "");
    // Runs the program that mounts on the last folder of `command`.
    void Mount(const std::vector<std::string>& command, const std::string& package,
               const std::string& firstOnPath = "");
    // A loop device of a new image of `megabytes`, made by `mkfs` (the image's path last) of
    // `package`; false, with Missing() set, where that failed.
    bool LoopDisk(int megabytes, const std::vector<std::string>& mkfs, const std::string& package);
    bool MountExt4();
    // The folder shown (`source`, or one of the test's) and the mount point, made; empty, with
    // Missing() set, where FUSE is closed to this user.
    std::string Folders(const std::string& source);

    ScopedTempDir dir_{"orvix-fuse"};
    std::string mounted_, missing_, loop_;
};

} // namespace orvix_test
