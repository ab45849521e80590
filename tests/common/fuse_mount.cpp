#include "tests/common/fuse_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/common/bench_support.h"

namespace orvix_test {

namespace {

// A word of a shell command, as the shell takes it whatever it holds.
std::string Word(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

bool ScopedFuseMount::Need(const std::vector<std::string>& command, const std::string& package)
{
    std::string line;
    for (const std::string& word : command)
        line += Word(word) + " ";
    const int status = RunCommand(line + ">/dev/null 2>&1");
    const int code = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 127;
    if (code != 0)
        missing_ = code == 127 ? command[0] + " is missing (Debian package " + package + ")"
                               : command[0] + " failed (status " + std::to_string(code) + ")";
    return code == 0;
}

void ScopedFuseMount::Mount(const std::vector<std::string>& command, const std::string& package)
{
    if (Need(command, package))
        mounted_ = command.back();
}

std::unique_ptr<ScopedFuseMount> ScopedFuseMount::Exfat(int megabytes, bool readOnly)
{
    std::unique_ptr<ScopedFuseMount> disk(new ScopedFuseMount);
    const std::string image = disk->dir_.Path() + "/disk.img", folder = disk->dir_.Path() + "/mnt";
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
        disk->missing_ = "a loop device and /dev/fuse need root";
        return disk;
    }
    mkdir(folder.c_str(), 0700);
    const int fd = open(image.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    const bool made = fd >= 0 && ftruncate(fd, off_t(megabytes) << 20) == 0;
    if (fd >= 0)
        close(fd);
    if (!made || !disk->Need({"mkfs.exfat", image}, "exfatprogs"))
        return disk;
    const std::vector<std::string> loop = CommandWords("losetup -f --show " + Word(image) + " 2>/dev/null");
    if (loop.size() != 1) {
        disk->missing_ = "losetup found no free loop device";
        return disk;
    }
    disk->loop_ = loop[0];
    disk->Mount({"mount.exfat-fuse", "-o", readOnly ? "ro" : "rw", disk->loop_, folder}, "exfat-fuse");
    return disk;
}

std::unique_ptr<ScopedFuseMount> ScopedFuseMount::Bindfs(const std::vector<std::string>& options)
{
    std::unique_ptr<ScopedFuseMount> disk(new ScopedFuseMount);
    const std::string shown = disk->dir_.Path() + "/src", folder = disk->dir_.Path() + "/mnt";
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        disk->missing_ = "/dev/fuse is missing or closed to this user";
        return disk;
    }
    mkdir(shown.c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    // Only this process uses it: a user may not open it to others without fuse.conf's leave.
    std::vector<std::string> command = {"bindfs", "--no-allow-other"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {shown, folder});
    disk->Mount(command, "bindfs");
    return disk;
}

ScopedFuseMount::~ScopedFuseMount()
{
    // The daemon ends with the mount; a file still open in it leaves it detached.
    if (!mounted_.empty() && geteuid() == 0 && umount2(mounted_.c_str(), 0) != 0)
        umount2(mounted_.c_str(), MNT_DETACH);
    if (!mounted_.empty() && geteuid() != 0)
        RunCommand("fusermount3 -uz " + Word(mounted_) + " >/dev/null 2>&1");
    if (!loop_.empty())
        RunCommand("losetup -d " + Word(loop_) + " >/dev/null 2>&1");
}

} // namespace orvix_test
