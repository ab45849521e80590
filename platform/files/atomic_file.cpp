#include "platform/files/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "platform/files/descriptor.h"
#include "platform/files/fileattributes.h"
#include "platform/files/sharedfile.h"
#include "platform/runtime/notices.h"
#include "platform/runtime/random.h"
#include "platform/text/text.h"

namespace orvix {

namespace {

bool g_failWrites = false;
bool g_flushFolders = true;
std::function<void(const std::string&)> g_beforeRename;

const char kTempMark[] = ".~orvix-tmp-";
// A name's claim where the file system cannot rename without replacing: "<name>" followed by it.
const char kClaimMark[] = ".~orvix-claim";

// How many names a write tries for its temporary, and for a new file.
constexpr int kMostNames = 16;
// Temporaries of another writer's mark, or of the older forms, are left this long to the writer
// that may still be at work there.
constexpr time_t kOthersLeftSeconds = 7 * 24 * 3600;

// Letters and digits only, at most `most` of them.
std::string Alphanumeric(const char* text, size_t most)
{
    std::string out;
    for (const char* c = text; *c && out.size() < most; ++c)
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))
            out += *c;
    return out;
}

// The writer of a temporary's name in the current form: its mark ("" in the older form that
// had none) and its pid; pid 0 for any other name.
struct Writer {
    std::string mark;
    pid_t pid = 0;
};

Writer TemporaryWriter(const std::string& name)
{
    static const std::regex form(R"(.*\.~orvix-tmp-(?:([A-Za-z0-9]{1,32})-)?([1-9][0-9]{0,8})-[A-Za-z0-9]{12})");
    std::smatch m;
    // The quick test first: folders of data files are large.
    if (name.find(kTempMark) == std::string::npos || !std::regex_match(name, m, form))
        return {};
    return {m[1].str(), static_cast<pid_t>(std::stol(m[2]))};
}

// The last change of a file, as its file system's clock told: its modification time, or the
// change time where that is later (a modification time set back moves the change time on).
time_t Touched(const struct stat& st) { return std::max(st.st_mtime, st.st_ctime); }

// Whether the writer of a temporary or claim in the state `st` is gone: a writer of this
// boot and pid namespace, in which its pid means it, when its process no longer exists;
// another (another machine on a share, a machine cloned from this one's image, a container,
// an earlier boot, the older forms) when the file was left untouched for a week by the clock
// of its own file system (`now`, what that clock says now: a share's clock is not this
// machine's).
bool WriterGone(const Writer& w, const struct stat& st, time_t now)
{
    if (w.pid > 0 && w.mark == WriterMark())
        return kill(w.pid, 0) != 0 && errno == ESRCH;
    return now - Touched(st) > kOthersLeftSeconds;
}

// Whether `name` in `folder` still holds the file `st`.
bool StillHolds(int folder, const std::string& name, const struct stat& st)
{
    struct stat now;
    return fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev
           && now.st_ino == st.st_ino;
}

// `name` in `folder` as the user's own regular file, in `st`.
bool UsersRegular(int folder, const std::string& name, struct stat& st)
{
    return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
           && st.st_uid == geteuid();
}

// Flushes the names of `folder` to the disk, and of its `above` folders above it (folders a
// write made), so that a name made or replaced there survives a power cut. A file system
// that cannot flush a folder (EINVAL) is no failure: its names are as safe as it makes them.
// False, with errno set, when a flush failed.
bool SyncFolder(int folder, int above = 0)
{
    if (!g_flushFolders)
        return true;
    Descriptor at(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; at.fd >= 0; ++level) {
        if (fsync(at.fd) != 0 && errno != EINVAL)
            return false;
        if (level == above)
            return true;
        at.Reset(openat(at.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return false;
}

// The temporary that a claim names, "" when it names none (its writer was killed before it
// wrote the name).
std::string ClaimedBy(int folder, const std::string& claim)
{
    const Descriptor file(openat(folder, claim.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    char text[512];
    const ssize_t n = file.fd < 0 ? -1 : pread(file.fd, text, sizeof text, 0);
    if (n <= 1 || text[n - 1] != '\n')
        return std::string();
    const std::string name(text, static_cast<size_t>(n - 1));
    return name.find('/') == std::string::npos && TemporaryWriter(name).pid > 0 ? name : std::string();
}

// Settles the claim `claim` (of a name, see ClaimName) when its writer is gone: the recording,
// whole in the temporary that the claim names (a claim is made only once that is on the
// disk), takes the claimed name where nothing has it, and the claim is removed. Where
// something has the name meanwhile, the temporary and its claim stay, the only copy of that
// recording, which is said once. True when the claim is gone.
bool SettleClaim(int folder, const std::string& claim, time_t now, const std::string& folderPath)
{
    struct stat st, kept;
    const std::string temp = ClaimedBy(folder, claim);
    if (!UsersRegular(folder, claim, st) || !WriterGone(temp.empty() ? Writer{} : TemporaryWriter(temp), st, now))
        return false;
    const std::string name = claim.substr(0, claim.size() - (sizeof kClaimMark - 1));
    if (!temp.empty() && UsersRegular(folder, temp, kept)) {
        const bool free = fstatat(folder, name.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
        if (!free || renameat(folder, temp.c_str(), folder, name.c_str()) != 0 || !SyncFolder(folder)) {
            Notify("A recording that a program ended before it was saved whole is kept as " + Quoted(folderPath + temp)
                       + ": " + Quoted(folderPath + name) + " was taken meanwhile.",
                   "claim " + folderPath + claim);
            return false;
        }
        Notify(Quoted(folderPath + name) + ", whose save a program ended before it was done, is saved whole under "
               "its name.");
    }
    return StillHolds(folder, claim, st) && unlinkat(folder, claim.c_str(), 0) == 0;
}

bool IsClaimName(const std::string& name)
{
    constexpr size_t kLength = sizeof kClaimMark - 1;
    return name.size() > kLength && name.compare(name.size() - kLength, kLength, kClaimMark) == 0;
}

// Removes a temporary of a writer that is gone (see WriterGone), as RemoveLeftTemporaries.
void RemoveLeftTemporary(int folder, const std::string& name, const Writer& writer, time_t now)
{
    struct stat st;
    if (!UsersRegular(folder, name, st) || !WriterGone(writer, st, now))
        return;
    const Descriptor file(openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) {
        // Damaged (ntfs-3g killed while it wrote it answers EIO): removed by name when its
        // writer is known gone, as nothing can hold it locked.
        if (errno != ENOENT && writer.mark == WriterMark())
            unlinkat(folder, name.c_str(), 0);
        return;
    }
    struct stat held;
    if (flock(file.fd, LOCK_EX | LOCK_NB) == 0 && fstat(file.fd, &held) == 0 && held.st_ino == st.st_ino
        && StillHolds(folder, name, held))
        unlinkat(folder, name.c_str(), 0);
}

// Removes the temporaries in `folder` that this user's killed writers left, whatever their
// target (a new recording is a new name, which nobody saves again): its writer is gone and
// nobody holds the file locked (a lock dies with its process, and tells where the pid means
// nothing: another pid namespace, a reused pid). Only files that this program can have made
// are touched: the user's own regular files with a name of the current form (a second name,
// which a write leaves where it could not remove the temporary's, keeps nothing that the
// first does not). The lock is held while the file is removed. Claims of names are settled
// first (SettleClaim): a temporary that a claim still names is the only copy of a recording,
// and stays. `now` is the time by the folder's own clock.
void RemoveLeftTemporaries(int folder, time_t now, const std::string& folderPath)
{
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            close(listing);
        return;
    }
    std::vector<std::pair<std::string, Writer>> temps;
    std::vector<std::string> claims;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (const Writer writer = TemporaryWriter(name); writer.pid > 0)
            temps.emplace_back(name, writer);
        else if (IsClaimName(name))
            claims.push_back(name);
    }
    closedir(dir);
    std::set<std::string> kept;
    for (const std::string& claim : claims)
        if (!SettleClaim(folder, claim, now, folderPath))
            kept.insert(ClaimedBy(folder, claim));
    for (const auto& [name, writer] : temps)
        if (!kept.count(name))
            RemoveLeftTemporary(folder, name, writer, now);
}

using FolderKey = std::pair<dev_t, ino_t>;

// The folders swept in this run: once each, so that a write costs the same in a folder of
// thousands of data files as in an empty one. And the temporaries of this process that could
// not be removed (ntfs-3g can refuse a removal on a disk that was full), by folder: the next
// write there removes them, as they are never a dead writer's.
std::mutex g_sweptLock;
std::set<FolderKey> g_swept;
std::map<FolderKey, std::set<std::string>> g_leftovers;

bool KeyOf(int folder, FolderKey& key)
{
    struct stat st;
    if (fstat(folder, &st) != 0)
        return false;
    key = {st.st_dev, st.st_ino};
    return true;
}

// Removes a temporary of this process (`folderPath` names its folder for the user). One that
// cannot be removed is said once and removed by the next write into its folder. Keeps errno.
void RemoveTemporary(int folder, const std::string& name, const std::string& folderPath)
{
    const int saved = errno;
    FolderKey key;
    if (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT && KeyOf(folder, key)) {
        const std::string why = SystemErrorText(errno);
        {
            std::lock_guard<std::mutex> lock(g_sweptLock);
            g_leftovers[key].insert(name);
        }
        Notify("The temporary file " + Quoted(folderPath + name) + " could not be removed (" + why
                   + "); the next save into its folder removes it.",
               "leftover " + folderPath);
    }
    errno = saved;
}

// `now` is the time by the folder's own clock.
void SweepOnce(int folder, const std::string& folderPath, time_t now)
{
    FolderKey key;
    if (!KeyOf(folder, key))
        return;
    bool first;
    std::set<std::string> left;
    {
        std::lock_guard<std::mutex> lock(g_sweptLock);
        first = g_swept.insert(key).second;
        if (auto it = g_leftovers.find(key); it != g_leftovers.end()) {
            left.swap(it->second);
            g_leftovers.erase(it);
        }
    }
    for (const std::string& name : left) {
        struct stat st;
        if (TemporaryWriter(name).pid == getpid() && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && st.st_uid == geteuid())
            RemoveTemporary(folder, name, folderPath);
    }
    if (first)
        RemoveLeftTemporaries(folder, now, folderPath);
}

// The temporary's name for a target's file name: the target's part is cut (not inside a UTF-8
// character) so that the whole fits `nameMax`, and the pid and the random part stay whole.
std::string TemporaryName(const std::string& targetName, const std::string& suffix, long nameMax)
{
    size_t keep = targetName.size();
    if (nameMax > 0 && keep + suffix.size() > static_cast<size_t>(nameMax)) {
        keep = static_cast<size_t>(nameMax) > suffix.size() ? static_cast<size_t>(nameMax) - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(targetName[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return targetName.substr(0, keep) + suffix;
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// The walk followed the link that had the target's name: a link there now (`file`) was
// swapped in meanwhile. Refuses the write.
bool RefuseLinkSwappedIn(const WriteLocation& at, int file) { return RefuseChanged(at.path, LinkTarget(file)); }

// Looks at what the location's name holds now, through one descriptor of it (only a path: a
// FIFO is not opened), and reads at once what it would hand on: the file checked is the file
// whose attributes are handed on. `found` is empty and `at.exists` false when nothing has the
// name. A file that leaves the name while it is looked at (a hand edit saved by rename; a
// FUSE file system cannot tell about it afterwards) is looked at again, as what has the name
// then is what the write replaces. False, with the failure recorded, when it cannot be looked
// at, a link has the name, or what has it may not be replaced (MayReplace).
bool LookAt(WriteLocation& at, std::optional<FileAttributes>& found)
{
    for (CLookAgain again;;) {
        found.reset();
        int file = openat(at.folder, at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const Descriptor held(file);
        at.exists = file >= 0;
        if (file < 0)
            return errno == ENOENT || WriteFailed(errno);
        FileAttributes attributes;
        if (fstat(file, &at.st) == 0 && S_ISLNK(at.st.st_mode))
            return RefuseLinkSwappedIn(at, file);
        if (ReadAttributes(file, attributes)) {
            at.st = attributes.st;
            found = std::move(attributes);
            if (MayReplace(at))
                return true;
            if (!LeftItsName())
                return false;
        } else if (!Vanished(errno)) {
            return WriteFailed(errno);
        }
        if (!again.Pause())
            return RefuseChanged(at.path);
    }
}

// A file of another user's that MayReplace lets be replaced (one in a group folder; in a
// sticky folder that everyone may write it refuses them) is replaced only where the new file
// stays theirs (root gives it their owner): the temporary `temp` must have the owner of
// `file`, or, when `give`, get it.
// False, with the refusal recorded, when it has not.
bool SameOwner(int temp, const FileAttributes& file, const std::string& path, bool give)
{
    struct stat mine;
    if (fstat(temp, &mine) != 0)
        return WriteFailed(errno);
    const uid_t theirs = file.st.st_uid;
    if (mine.st_uid == theirs || (give && fchown(temp, theirs, static_cast<gid_t>(-1)) == 0))
        return true;
    return Refuse(EPERM, Quoted(path) + " belongs to another user; it is not replaced");
}

// Whether a failure says that the file system cannot do what was asked in that way.
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Renames `temp` to `name` in `folder` only while nothing has that name: 0, or the errno
// (EEXIST: taken). Where the file system cannot rename so (FUSE), the name is claimed as a
// second link and the temporary's name removed. Without hard links (exFAT, FAT) writers
// alike take turns at a claim "<name>.~orvix-claim", made exclusively and naming the
// temporary; its holder renames the temporary to the name while nothing has it, then removes
// the claim. A claim is never a recording (IsTemporaryFileName), so a writer killed in between
// leaves no empty file under the name; the next writer that meets the claim (or sweeps the
// folder) gives the name the whole temporary (SettleClaim). `now` is the time by the folder's
// clock. `beforeRename` runs just before the rename (on such a disk, also once the claim is
// made).
int ClaimName(int folder, const std::string& temp, const std::string& name, const std::string& folderPath, time_t now,
              const std::function<void()>& beforeRename)
{
    beforeRename();
    if (renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!Unsupported(errno))
        return errno;
    if (linkat(folder, temp.c_str(), folder, name.c_str(), 0) == 0) {
        RemoveTemporary(folder, temp, folderPath);
        return 0;
    }
    if (errno != EPERM && errno != EMLINK && !Unsupported(errno))
        return errno;
    const std::string claim = name + kClaimMark, text = temp + "\n";
    auto make = [&] { return openat(folder, claim.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); };
    Descriptor held(make());
    if (held.fd < 0 && errno == EEXIST && SettleClaim(folder, claim, now, folderPath))
        held.Reset(make());
    struct stat made, there;
    if (held.fd < 0 || fstat(held.fd, &made) != 0)
        return errno;
    int error = 0;
    if (!WriteAll(held.fd, text.data(), text.size()))
        error = errno;
    else if (const int looked = fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW); looked == 0 || errno != ENOENT)
        error = looked == 0 ? EEXIST : errno;
    else if (beforeRename(), renameat(folder, temp.c_str(), folder, name.c_str()) != 0)
        error = errno;
    if (StillHolds(folder, claim, made) && unlinkat(folder, claim.c_str(), 0) != 0)
        Notify("The claim " + Quoted(folderPath + claim) + " could not be removed (" + SystemErrorText(errno)
               + "); it names no recording.");
    return error;
}

// The failure when every name tried was taken: no space left where the file system says so
// (ntfs-3g on a full disk answers a new name with EEXIST), else what was in the way.
bool NamesTaken(int folder, const std::string& what)
{
    struct statvfs fs;
    if (fstatvfs(folder, &fs) == 0 && (fs.f_bavail == 0 || (fs.f_files > 0 && fs.f_favail == 0)))
        return WriteFailed(ENOSPC);
    return Refuse(EEXIST, what);
}

void RunHook(const WriteLocation& at, const std::string& temp)
{
    if (g_beforeRename)
        g_beforeRename(at.path.substr(0, at.path.size() - at.name.size()) + temp);
}

// `name` in `folder` opened to be read when it is the user's own regular file, else -1;
// `isFolder` tells whether a folder has the name.
int OpenUsersRegular(int folder, const char* name, bool* isFolder = nullptr)
{
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    const bool looked = fd >= 0 && fstat(fd, &st) == 0;
    if (isFolder)
        *isFolder = looked && S_ISDIR(st.st_mode);
    if (looked && S_ISREG(st.st_mode) && st.st_uid == geteuid())
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

} // namespace

bool CAtomicWrite::Restart()
{
    Abandon();
    at_.Reset();
    nextName_ = nullptr;
    return !g_failWrites || WriteFailed(EIO);
}

// The walk, again while the name it ends at leaves it meanwhile (see LookAt).
bool CAtomicWrite::Locate(const std::string& path, bool makeFolders, bool followLast)
{
    for (CLookAgain again;;) {
        if (LocateWriteTarget(path, makeFolders, at_, followLast))
            return true;
        if (!LeftItsName())
            return false;
        if (!again.Pause())
            return RefuseChanged(path);
    }
}

bool CAtomicWrite::Begin(const std::string& path, bool makeFolders)
{
    const CLookAgain looking; // the looks of the walk and at the target share their two seconds
    if (!Restart())
        return false;
    // Another user's file stays theirs; where that cannot be, it is not replaced.
    if (!Locate(path, makeFolders, true) || !LookAt(at_, examined_) || !MakeTemporary()
        || (examined_ && !SameOwner(fd_, *examined_, at_.path, true))) {
        Abandon();
        return false;
    }
    return true;
}

bool CAtomicWrite::BeginNew(const std::string& path, bool makeFolders, std::function<std::string()> nextName)
{
    const CLookAgain looking;
    if (!Restart())
        return false;
    // The last name is not followed: a link there, dangling or not, is a name that is taken.
    if (!Locate(path, makeFolders, false) || !MakeTemporary()) {
        Abandon();
        return false;
    }
    nextName_ = nextName ? std::move(nextName) : [] { return std::string(); };
    return true;
}

std::string CAtomicWrite::FolderPath() const { return at_.path.substr(0, at_.path.size() - at_.name.size()); }

bool CAtomicWrite::MakeTemporary()
{
    const long nameMax = fpathconf(at_.folder, _PC_NAME_MAX);
    const std::string writer = kTempMark + WriterMark() + "-" + std::to_string(getpid()) + "-";
    for (int tries = 0; tries < kMostNames; ++tries) {
        temp_ = TemporaryName(at_.name, writer + UnpredictableLetters(12), nameMax);
        // Private until it is whole: only at the commit does it get the rights of the file.
        fd_ = openat(at_.folder, temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            if (errno == EEXIST)
                continue;
            return WriteFailed(errno);
        }
        // A cleaner elsewhere may have taken the new file for a dead writer's before it was
        // locked: it then holds the lock or has removed the file, and another name is tried.
        // Where locks are not supported the name alone protects the file.
        struct stat st {};
        const bool taken = (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                           || (fstat(fd_, &st) == 0 && st.st_nlink == 0);
        if (!taken) {
            // The new file's times are the folder's clock now.
            SweepOnce(at_.folder, FolderPath(), Touched(st));
            return true;
        }
        CloseIfOpen(fd_);
    }
    temp_.clear();
    return NamesTaken(at_.folder, Quoted(at_.path) + " was not written: each of the " + std::to_string(kMostNames)
                                      + " names tried for its temporary file was taken by another file or program");
}

int CAtomicWrite::Commit(int* replaced)
{
    if (replaced)
        *replaced = -1;
    if (fd_ < 0)
        return EBADF;
    int error = 0;
    int lock = -1;
    // The data reach the disk first, so that the target is looked at again just before the
    // rename. The lock belongs to the open file, not to a descriptor: a second descriptor
    // keeps it through the rename. Released at the close, it would leave the file to a
    // cleaner that cannot see this process (another pid namespace) in the gap before the
    // rename, and the rename would fail.
    if (fsync(fd_) != 0 || (lock = fcntl(fd_, F_DUPFD_CLOEXEC, 0)) < 0)
        error = errno;
    if (close(fd_) != 0 && !error)
        error = errno;
    fd_ = -1;
    if (error) {
        SetWriteFailure(error);
    } else if (!(nextName_ ? Claim(lock) : Settle(lock, replaced))) {
        error = errno ? errno : EIO;
    } else if (!SyncFolder(at_.folder, at_.madeFolders)) {
        // Renamed, but not yet for good: the save has not succeeded, and the document stays
        // to be saved again.
        error = errno;
        SetWriteFailure(error, Quoted(at_.path) + " was written, but its folder could not be flushed to the disk ("
                                   + SystemErrorText(error) + "), so a power cut may still lose it");
        temp_.clear();
    }
    if (error && !temp_.empty())
        RemoveTemporary(at_.folder, temp_, FolderPath());
    CloseIfOpen(lock);
    examined_.reset();
    temp_.clear();
    return error;
}

// What has the target's name now must pass Begin's rules, and the file whose attributes the
// new one takes (that one, or the one Begin looked at when it has left the name) must belong
// to the owner Begin gave the new file: a file swapped in meanwhile by someone who may write
// the folder neither gets the data nor lends them its mode, group, access list or
// attributes. What may still change between this look and the rename is only which file the
// rename unlinks, and whoever could put one there could unlink it as well.
bool CAtomicWrite::Settle(int file, int* replaced)
{
    std::optional<FileAttributes> now;
    if (!LookAt(at_, now))
        return false;
    const FileAttributes* source = now ? &*now : examined_ ? &*examined_ : nullptr;
    return (!source || SameOwner(file, *source, at_.path, false)) && HandOn(source, file)
           && (Replace(replaced) || WriteFailed(errno));
}

// Gives the temporary `file` what `source` has (a new file: what the umask leaves). A file
// system that keeps no permissions has none to give: that is said once, and is no failure.
bool CAtomicWrite::HandOn(const FileAttributes* source, int file)
{
    bool modesKept = true;
    if (!GiveAttributes(source, file, &modesKept))
        return WriteFailed(errno);
    struct stat folder;
    if (!modesKept && fstat(at_.folder, &folder) == 0)
        Notify(Quoted(FolderPath()) + " is on a file system that keeps no permissions or owners of its own (as "
                   "exFAT and NTFS disks, or one mounted by another user): files written there have the ones it "
                   "shows for every file.",
               "no permissions " + std::to_string(folder.st_dev));
    return true;
}

// The rename at once after the last look. With `replaced`, the two files are exchanged, so
// that the file replaced stays to be looked at whatever took the name since the look: a
// directory that did goes back, as a rename would have refused it.
bool CAtomicWrite::Replace(int* replaced)
{
    RunHook(at_, temp_);
    const char* const temp = temp_.c_str();
    if (replaced && at_.exists && renameat2(at_.folder, temp, at_.folder, at_.name.c_str(), RENAME_EXCHANGE) == 0) {
        // One look at what was replaced, so that what is decided and what is handed on are
        // one object.
        bool folder = false;
        *replaced = OpenUsersRegular(at_.folder, temp, &folder);
        if (folder) {
            renameat2(at_.folder, temp, at_.folder, at_.name.c_str(), RENAME_EXCHANGE);
            errno = EISDIR;
            return false;
        }
        RemoveTemporary(at_.folder, temp_, FolderPath());
        return true;
    }
    if (replaced) // the file system cannot exchange files
        *replaced = OpenUsersRegular(at_.folder, at_.name.c_str());
    return renameat(at_.folder, temp, at_.folder, at_.name.c_str()) == 0;
}

// A new file gets what the umask leaves, and the first name that nothing has, of as many as
// writers alike may take meanwhile.
bool CAtomicWrite::Claim(int file)
{
    struct stat st;
    if (!HandOn(nullptr, file) || (fstat(file, &st) != 0 && !WriteFailed(errno)))
        return false;
    const std::string folder = FolderPath(), first = at_.path;
    for (int tries = 1;; ++tries) {
        // The temporary's times, just handed on, are the folder's clock now.
        const int error = ClaimName(at_.folder, temp_, at_.name, folder, Touched(st), [&] { RunHook(at_, temp_); });
        if (error != EEXIST)
            return error == 0 || WriteFailed(error);
        if (tries == kMostNames)
            return NamesTaken(at_.folder, Quoted(first) + " was not written: it and each of the "
                                              + std::to_string(kMostNames - 1) + " names after it was taken meanwhile");
        const std::string next = nextName_();
        if (next.empty()) {
            const std::string whose = InTheWay(at_.folder, at_.name);
            return Refuse(EEXIST, Quoted(at_.path) + (whose.empty() ? " was taken meanwhile" : " is taken by " + whose));
        }
        at_.name = next;
        at_.path = folder + next;
    }
}

void CAtomicWrite::Abandon()
{
    const int error = errno; // the caller reports why: the write's reason, not the clean-up's
    examined_.reset();
    if (fd_ >= 0) {
        CloseIfOpen(fd_);
        RemoveTemporary(at_.folder, temp_, FolderPath());
    }
    temp_.clear();
    errno = error;
}

std::string WriterMark()
{
    // Looked up again in a child: it may be in a pid namespace of its own.
    thread_local pid_t markedFor = 0;
    thread_local std::string mark;
    if (markedFor == getpid())
        return mark;
    markedFor = getpid();
    std::string boot;
    if (FILE* f = fopen("/proc/sys/kernel/random/boot_id", "re")) {
        char id[64] = {};
        if (fgets(id, sizeof id, f))
            boot = Alphanumeric(id, 16);
        fclose(f);
    }
    struct stat ns;
    // Where nothing tells the boot or the namespace, a mark of this process's own: no other
    // process takes its pid for one it could look up.
    mark = boot.size() == 16 && stat("/proc/self/ns/pid", &ns) == 0 ? boot + "n" + std::to_string(ns.st_ino)
                                                                       : "p" + UnpredictableLetters(12);
    return mark;
}

long OwnerOfNewFiles(const std::string& folder)
{
    CAtomicWrite probe;
    struct stat st;
    if (!probe.BeginNew(folder + "/owner", false, nullptr) || fstat(probe.Fd(), &st) != 0)
        return -1;
    return st.st_uid == geteuid() ? -1 : static_cast<long>(st.st_uid);
}

bool IsTemporaryFileName(const std::string& name)
{
    static const std::regex older(R"(.*\.tmp-(?:[0-9]{1,9}-)?[A-Za-z0-9]{6})");
    return TemporaryWriter(name).pid > 0 || IsClaimName(name) || (name.find(".tmp-") != std::string::npos && std::regex_match(name, older));
}

void FailAtomicWritesForTesting(bool fail) { g_failWrites = fail; }

void FlushFoldersForTesting(bool flush) { g_flushFolders = flush; }

void BeforeRenamesForTesting(std::function<void(const std::string& temp)> hook) { g_beforeRename = std::move(hook); }

void ForgetSweptFoldersForTesting()
{
    std::lock_guard<std::mutex> lock(g_sweptLock);
    g_swept.clear();
    g_leftovers.clear();
}

bool WriteAll(int fd, const void* data, size_t size, int64_t offset)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = offset < 0 ? write(fd, p, size) : pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& data)
{
    return WriteFileAtomically(path, data.data(), data.size());
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size)
{
    return WriteFileAtomically(path, [data, size](int fd) { return WriteAll(fd, data, size); });
}

namespace {

bool WriteAndCommit(CAtomicWrite& file, const std::function<bool(int fd)>& write)
{
    bool ok = write(file.Fd()); // an exception (memory ran out) abandons the temporary
    if (!ok)
        return WriteFailed(errno);
    if (const int error = file.Commit()) {
        errno = error;
        return false;
    }
    return true;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& write)
{
    CAtomicWrite file;
    return file.Begin(path, true) && WriteAndCommit(file, write);
}

bool WriteNewFileAtomically(const std::string& path, const std::function<bool(int fd)>& write,
                            std::function<std::string()> nextName)
{
    CAtomicWrite file;
    return file.BeginNew(path, true, std::move(nextName)) && WriteAndCommit(file, write);
}

} // namespace orvix
