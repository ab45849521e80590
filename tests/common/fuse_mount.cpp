#include "tests/common/fuse_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvix_test {

namespace {

// Runs a program (no shell) and waits for it: its exit status, 127 when it could not be
// started. Its first line of output goes to `out` when given.
int Run(const std::vector<std::string>& command, std::string* out = nullptr)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return 127;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(ends[1], 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(ends[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(ends[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return 127;
    if (out)
        *out = text.substr(0, text.find('\n'));
    return WEXITSTATUS(status);
}

} // namespace

bool ScopedFuseMount::Need(const std::vector<std::string>& command, const std::string& package)
{
    const int status = Run(command);
    if (status != 0)
        missing_ = status == 127 ? command[0] + " is missing (Debian package " + package + ")"
                                 : command[0] + " failed (status " + std::to_string(status) + ")";
    return status == 0;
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
    if (const int status = Run({"losetup", "-f", "--show", image}, &disk->loop_); status != 0 || disk->loop_.empty()) {
        disk->missing_ = status == 127 ? "losetup is missing (Debian package mount)" : "no loop device is free";
        disk->loop_.clear();
        return disk;
    }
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
    std::vector<std::string> command = {"bindfs"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {shown, folder});
    disk->Mount(command, "bindfs");
    return disk;
}

ScopedFuseMount::~ScopedFuseMount()
{
    // The daemon ends with the mount; a file still open in it leaves it detached.
    const bool root = geteuid() == 0;
    if (!mounted_.empty() && (root ? umount2(mounted_.c_str(), 0) : Run({"fusermount3", "-u", mounted_})) != 0)
        root ? umount2(mounted_.c_str(), MNT_DETACH) : Run({"fusermount3", "-uz", mounted_});
    if (!loop_.empty())
        Run({"losetup", "-d", loop_});
}

} // namespace orvix_test
