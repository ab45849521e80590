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
    // A folder of the test's shown through bindfs with `options` ("--chmod-deny": permissions
    // refused, as on NTFS; "--delete-deny": removals refused, as by ntfs-3g on a disk that was full).
    static std::unique_ptr<ScopedFuseMount> Bindfs(const std::vector<std::string>& options);
    ~ScopedFuseMount();

    const std::string& Path() const { return mounted_; }
    const std::string& Missing() const { return missing_; }

private:
    ScopedFuseMount() = default;
    // Runs a program that the mount needs; false, with Missing() set, when it failed.
    bool Need(const std::vector<std::string>& command, const std::string& package);
    // Runs the program that mounts on the last folder of `command`.
    void Mount(const std::vector<std::string>& command, const std::string& package);

    ScopedTempDir dir_{"orvix-fuse"};
    std::string mounted_, missing_, loop_;
};

} // namespace orvix_test
