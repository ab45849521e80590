#include "platform/files/atomic_file.h"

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
#include <random>
#include <regex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/files/descriptor.h"
#include "platform/files/fileattributes.h"
#include "platform/files/sharedfile.h"
#include "platform/runtime/notices.h"

namespace orvix {

namespace {

bool g_failWrites = false;
std::function<void(const std::string&)> g_beforeRename;

const char kTempMark[] = ".~orvix-tmp-";

// How many names a write tries for its temporary, and for a new file.
constexpr int kMostNames = 16;
// Temporaries of another machine, or of the older form that names none, are left this long to
// the writer that may still be at work there.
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

// The writer of a temporary's name in the current form: its machine's mark ("" in the older
// form that had none) and its pid; pid 0 for any other name.
struct Writer {
    std::string machine;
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

// Whether the writer of a temporary in that state is gone: on this machine its process no
// longer exists (which tells also before the writer has its lock); elsewhere, and in the
// older form, the file has been left untouched for a week.
bool WriterGone(const Writer& w, const struct stat& st)
{
    if (w.machine == MachineMark())
        return kill(w.pid, 0) != 0 && errno == ESRCH;
    return time(nullptr) - st.st_mtime > kOthersLeftSeconds;
}

// Removes the temporaries in `folder` that this user's killed writers left, whatever their
// target (a new recording is a new name, which nobody saves again): its writer is gone and
// nobody holds the file locked (a lock dies with its process, and tells where the pid means
// nothing: another pid namespace, a reused pid). Only files that this program can have made
// are touched: the user's own regular files with a name of the current form (a second name,
// which a write leaves where it could not remove the temporary's, keeps nothing that the
// first does not). The lock is held while the file is removed.
void RemoveLeftTemporaries(int folder)
{
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            close(listing);
        return;
    }
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        const Writer writer = TemporaryWriter(name);
        struct stat st;
        if (writer.pid <= 0 || fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != geteuid() || !WriterGone(writer, st))
            continue;
        const int fd = openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, now;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && held.st_ino == st.st_ino
            && fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == held.st_ino
            && now.st_dev == held.st_dev)
            unlinkat(folder, name.c_str(), 0);
        close(fd);
    }
    closedir(dir);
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
        const std::string why = strerror(errno);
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

void SweepOnce(int folder, const std::string& folderPath)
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
        RemoveLeftTemporaries(folder);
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

std::string RandomPart()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string part(12, ' ');
    for (char& c : part)
        c = letters[pick(generator)];
    return part;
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
    for (int look = 1;; ++look) {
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
        if (!PauseBeforeLookingAgain(look))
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

// Whether `name` in `folder` still holds the file `st`.
bool StillHolds(int folder, const std::string& name, const struct stat& st)
{
    struct stat now;
    return fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev
           && now.st_ino == st.st_ino;
}

// Renames `temp` to `name` in `folder` only while nothing has that name: 0, or the errno
// (EEXIST: taken). Where the file system cannot rename so (FUSE), the name is claimed as a
// second link and the temporary's name removed; without hard links (exFAT, FAT) by an empty
// file made where nothing has the name, which the temporary replaces while it is still there.
// Whatever took that empty file's place meanwhile (someone who may write the folder) keeps
// it; a kill in between leaves the empty file, which names no recording.
int ClaimName(int folder, const std::string& temp, const std::string& name, const std::string& folderPath)
{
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
    const Descriptor held(openat(folder, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat made;
    if (held.fd < 0 || fstat(held.fd, &made) != 0)
        return errno;
    if (!StillHolds(folder, name, made))
        return EEXIST;
    if (renameat(folder, temp.c_str(), folder, name.c_str()) == 0)
        return 0;
    const int error = errno;
    if (StillHolds(folder, name, made) && unlinkat(folder, name.c_str(), 0) != 0)
        Notify("The empty file " + Quoted(folderPath + name) + " that was to become a new file could not be removed ("
               + strerror(errno) + ").");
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
    for (int look = 1;; ++look) {
        if (LocateWriteTarget(path, makeFolders, at_, followLast))
            return true;
        if (!LeftItsName() || !PauseBeforeLookingAgain(look))
            return false;
    }
}

bool CAtomicWrite::Begin(const std::string& path, bool makeFolders)
{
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
    SweepOnce(at_.folder, FolderPath());
    const long nameMax = fpathconf(at_.folder, _PC_NAME_MAX);
    const std::string writer = kTempMark + MachineMark() + "-" + std::to_string(getpid()) + "-";
    for (int tries = 0; tries < kMostNames; ++tries) {
        temp_ = TemporaryName(at_.name, writer + RandomPart(), nameMax);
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
        struct stat st;
        bool taken = (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                     || (fstat(fd_, &st) == 0 && st.st_nlink == 0);
        if (!taken)
            return true;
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
    }
    if (error)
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
    if (!HandOn(nullptr, file))
        return false;
    RunHook(at_, temp_);
    const std::string folder = FolderPath(), first = at_.path;
    for (int tries = 1;; ++tries) {
        const int error = ClaimName(at_.folder, temp_, at_.name, folder);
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

const std::string& MachineMark()
{
    static const std::string mark = [] {
        for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            char id[64] = {};
            if (FILE* f = fopen(file, "re")) {
                const bool read = fgets(id, sizeof id, f) != nullptr;
                fclose(f);
                if (const std::string mark = Alphanumeric(id, 12); read && mark.size() == 12)
                    return mark;
            }
        }
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        const std::string mark = Alphanumeric(host, 32);
        return mark.empty() ? std::string("host") : mark;
    }();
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
    return TemporaryWriter(name).pid > 0 || (name.find(".tmp-") != std::string::npos && std::regex_match(name, older));
}

void FailAtomicWritesForTesting(bool fail) { g_failWrites = fail; }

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
