/*
 * Builds stamps of a file's identity and content from stat, compares them, and checks whether a
 * file system keeps inode numbers. CLookAgain paces retry loops on a name, with a per-thread
 * deadline that nested scopes share through thread-local state. LockExclusively polls a
 * non-blocking flock until it succeeds or its time runs out.
 */
#include "platform/files/sharedfile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>

namespace orvix {

namespace {

// Seconds scaled to nanoseconds plus the nanosecond part: 2 s and 5 ns give 2000000005.
int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

} // namespace

FileStamp FileStamp::Of(const struct stat& s)
{
    return {true, s.st_dev, s.st_ino, s.st_size, Nanoseconds(s.st_mtim), Nanoseconds(s.st_ctim)};
}

FileStamp StampOf(const std::string& path)
{
    struct stat s;
    // A failed stat gives the default stamp with exists false, which SameContent never matches.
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
    // A file system that cannot be asked is taken to keep its inodes.
    if (statfs(path.c_str(), &fs) != 0)
        return true;
    const auto type = static_cast<uint32_t>(fs.f_type);
    return type != kFuse && type != kSmb2 && type != kCifs;
}

bool Vanished(int error) { return error == ENOENT || error == ESTALE; }

namespace {

constexpr auto kLookingMs = std::chrono::milliseconds(2000);
thread_local int t_scopes = 0;
thread_local std::chrono::steady_clock::time_point t_lookUntil;

} // namespace

CLookAgain::CLookAgain()
{
    // Only the outermost scope sets the deadline, so nested loops cannot extend it.
    if (t_scopes++ == 0)
        t_lookUntil = std::chrono::steady_clock::now() + kLookingMs;
}

CLookAgain::~CLookAgain() { --t_scopes; }

bool CLookAgain::Pause()
{
    const auto left = t_lookUntil - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return false;
    // Pauses of 1, 2, 4 ms and so on, capped at 1024 ms and cut to the time left.
    const auto pause = std::chrono::milliseconds(1 << std::min(looks_++, 10));
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, left));
    return true;
}

bool LockExclusively(int fd, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another holder and EINTR an interruption; both are tried again, and
        // any other error ends the wait.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        // With timeoutMs 0 the first failed try already reaches the deadline.
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace orvix
