#include "platform/files/sharedfile.h"

#include <cerrno>
#include <chrono>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>

namespace orvix {

namespace {

int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

} // namespace

FileStamp FileStamp::Of(const struct stat& s)
{
    return {true, s.st_dev, s.st_ino, s.st_size, Nanoseconds(s.st_mtim), Nanoseconds(s.st_ctim)};
}

FileStamp StampOf(const std::string& path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? FileStamp::Of(s) : FileStamp();
}

bool SameContent(const FileStamp& a, const FileStamp& b, bool inodes)
{
    return a.exists && b.exists && a.device == b.device && (!inodes || a.inode == b.inode) && a.size == b.size
           && a.modifiedNs == b.modifiedNs;
}

bool KeepsInodes(const std::string& path)
{
    constexpr uint32_t kFuse = 0x65735546, kSmb2 = 0xFE534D42, kCifs = 0xFF534D42;
    struct statfs fs;
    if (statfs(path.c_str(), &fs) != 0)
        return true;
    const auto type = static_cast<uint32_t>(fs.f_type);
    return type != kFuse && type != kSmb2 && type != kCifs;
}

bool Vanished(int error) { return error == ENOENT || error == ESTALE; }

bool PauseBeforeLookingAgain(int looks)
{
    constexpr int kMostLooks = 12; // pauses of 1, 2, 4 ... 1024 ms
    if (looks < 1 || looks >= kMostLooks)
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1 << (looks - 1)));
    return true;
}

bool LockExclusively(int fd, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace orvix
