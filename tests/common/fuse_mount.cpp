/*
 * Sets up scratch disks for tests under dir_'s folder. Some are image files on a loop device,
 * formatted by a mkfs tool and then mounted either by a FUSE daemon (exFAT, NTFS) or by the kernel
 * (ext4). Others are bindfs or sshfs FUSE views of a folder. Each factory returns the object even
 * when a step fails, and missing_ then holds the reason: a lacking tool, device or privilege.
 * mounted_ names the mount point once something is mounted and loop_ names the attached loop
 * device, and the destructor undoes both.
 */
#include "tests/common/fuse_mount.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/common/bench_support.h"
#include "tests/common/test_support.h"

namespace orvix_test {

namespace {

// A word of a shell command, as the shell takes it whatever it holds.
std::string Word(const std::string& text)
{
    // Wraps the text in single quotes and turns each quote inside into '\'' (close, escaped quote,
    // reopen), so it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

bool ScopedFuseMount::Need(const std::vector<std::string>& command, const std::string& package,
                           const std::string& firstOnPath)
{
    std::string line = firstOnPath.empty() ? std::string() : "PATH=" + Word(firstOnPath) + ":\"$PATH\" ";
    for (const std::string& word : command)
        line += Word(word) + " ";
    const int status = RunCommand(line + ">/dev/null 2>&1");
    // A negative status or an abnormal end counts as 127, the shell's code for a command it cannot
    // find, so missing_ reports the tool as missing and names its package.
    const int code = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 127;
    if (code != 0)
        missing_ = code == 127 ? command[0] + " is missing (Debian package " + package + ")"
                               : command[0] + " failed (status " + std::to_string(code) + ")";
    return code == 0;
}

void ScopedFuseMount::Mount(const std::vector<std::string>& command, const std::string& package,
                            const std::string& firstOnPath)
{
    // The command's last word is taken as the mount point, so every command handed in must end
    // with the mount folder.
    if (Need(command, package, firstOnPath))
        mounted_ = command.back();
}

bool ScopedFuseMount::LoopDisk(int megabytes, const std::vector<std::string>& mkfs, const std::string& package)
{
    const std::string image = dir_.Path() + "/disk.img";
    // Checked before anything is written, so a run without root leaves no image behind.
    if (geteuid() != 0) {
        missing_ = "a loop device needs root";
        return false;
    }
    mkdir((dir_.Path() + "/mnt").c_str(), 0700);
    // O_EXCL makes a second LoopDisk on the same object fail here. ftruncate then sizes the image
    // to megabytes shifted by 20, so 64 gives 67108864 bytes.
    const int fd = open(image.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    const bool made = fd >= 0 && ftruncate(fd, off_t(megabytes) << 20) == 0;
    if (fd >= 0)
        close(fd);
    std::vector<std::string> command = mkfs;
    command.push_back(image);
    if (!made || !Need(command, package))
        return false;
    // losetup -f --show attaches the image to a free device and prints its name, so its output
    // must be exactly one word.
    const std::vector<std::string> loop = CommandWords("losetup -f --show " + Word(image) + " 2>/dev/null");
    if (loop.size() != 1) {
        missing_ = "losetup found no free loop device";
        return false;
    }
    loop_ = loop[0];
    return true;
}

std::unique_ptr<ScopedFuseMount> ScopedFuseMount::Exfat(int megabytes, bool readOnly)
{
    std::unique_ptr<ScopedFuseMount> disk(new ScopedFuseMount);
    if (disk->LoopDisk(megabytes, {"mkfs.exfat"}, "exfatprogs"))
        disk->Mount({"mount.exfat-fuse", "-o", readOnly ? "ro" : "rw", disk->loop_, disk->dir_.Path() + "/mnt"},
                    "exfat-fuse");
    return disk;
}

std::unique_ptr<ScopedFuseMount> ScopedFuseMount::Ntfs(int megabytes)
{
    std::unique_ptr<ScopedFuseMount> disk(new ScopedFuseMount);
    if (disk->LoopDisk(megabytes, {"mkntfs", "-Q", "-F", "-q"}, "ntfs-3g"))
        disk->Mount({"ntfs-3g", disk->loop_, disk->dir_.Path() + "/mnt"}, "ntfs-3g");
    return disk;
}

bool ScopedFuseMount::MountExt4()
{
    // The log's own commit (every 5 s by default) put off, so that only what a call made
    // durable survives a cut.
    const std::string folder = dir_.Path() + "/mnt";
    // Mounted directly by the kernel, with no FUSE daemon, so this needs the root that LoopDisk
    // already required.
    if (mount(loop_.c_str(), folder.c_str(), "ext4", 0, "commit=300") != 0) {
        missing_ = std::string("ext4 cannot be mounted: ") + strerror(errno);
        return false;
    }
    mounted_ = folder;
    return true;
}

std::unique_ptr<ScopedFuseMount> ScopedFuseMount::Ext4(int megabytes)
{
    std::unique_ptr<ScopedFuseMount> disk(new ScopedFuseMount);
    if (disk->LoopDisk(megabytes, {"mkfs.ext4", "-q", "-F"}, "e2fsprogs"))
        disk->MountExt4();
    return disk;
}

bool ScopedFuseMount::PowerCut()
{
    constexpr unsigned long kShutdown = _IOR('X', 125, uint32_t); // ext4's and xfs's
    uint32_t noLogFlush = 2;
    const int root = open(mounted_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The shutdown ioctl stops the filesystem as a sudden power loss would. The unmount below is
    // still tried when the ioctl fails, so the mount is not left in that half-stopped state.
    const bool cut = root >= 0 && ioctl(root, kShutdown, &noLogFlush) == 0;
    if (!cut)
        missing_ = std::string("the shutdown ioctl failed: ") + strerror(errno);
    if (root >= 0)
        close(root);
    if (umount2(mounted_.c_str(), 0) != 0) {
        missing_ = std::string("the disk cannot be unmounted: ") + strerror(errno);
        return false;
    }
    mounted_.clear();
    // The remount lets the test read what survived the cut. When the cut itself failed, ext4 is
    // not remounted and mounted_ stays empty, so the destructor only detaches the loop device.
    return cut && MountExt4();
}

std::unique_ptr<ScopedFuseMount> ScopedFuseMount::Bindfs(const std::vector<std::string>& options,
                                                         const std::string& source)
{
    std::unique_ptr<ScopedFuseMount> disk(new ScopedFuseMount);
    const std::string shown = disk->Folders(source);
    // An empty result means /dev/fuse is unusable, and Folders has already set missing_.
    if (shown.empty())
        return disk;
    // Only this process uses it: a user may not open it to others without fuse.conf's leave.
    std::vector<std::string> command = {"bindfs", "--no-allow-other"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {shown, disk->dir_.Path() + "/mnt"});
    disk->Mount(command, "bindfs");
    return disk;
}

std::unique_ptr<ScopedFuseMount> ScopedFuseMount::Sshfs(const std::string& source)
{
    std::unique_ptr<ScopedFuseMount> disk(new ScopedFuseMount);
    const std::string server = "/usr/lib/openssh/sftp-server", ssh = disk->dir_.Path() + "/ssh";
    const std::string shown = disk->Folders(source);
    if (shown.empty())
        return disk;
    if (access(server.c_str(), X_OK) != 0) {
        disk->missing_ = server + " is missing (Debian package openssh-sftp-server)";
        return disk;
    }
    // In place of ssh, first on sshfs's PATH (it splits a path given as ssh_command at blanks):
    // the server on the other end of sshfs's pipes, no network and no sshd.
    WriteFile(ssh, "#!/bin/sh\nexec " + server + "\n");
    chmod(ssh.c_str(), 0700);
    // dir_'s folder goes first on PATH so that sshfs runs the script above as its ssh. The script
    // ignores the share host and its other arguments.
    disk->Mount({"sshfs", "share:" + shown, disk->dir_.Path() + "/mnt"}, "sshfs", disk->dir_.Path());
    return disk;
}

std::string ScopedFuseMount::Folders(const std::string& source)
{
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        missing_ = "/dev/fuse is missing or closed to this user";
        return std::string();
    }
    // With no source, a src folder inside dir_ is shared. mkdir errors are ignored, so a folder
    // that already exists is used as it is.
    const std::string shown = source.empty() ? dir_.Path() + "/src" : source;
    mkdir(shown.c_str(), 0700);
    mkdir((dir_.Path() + "/mnt").c_str(), 0700);
    return shown;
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
