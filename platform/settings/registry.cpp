#include "platform/settings/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/files/atomic_file.h"
#include "platform/files/descriptor.h"
#include "platform/files/sharedfile.h"
#include "platform/files/writepath.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/notices.h"
#include "platform/runtime/random.h"
#include "platform/runtime/userhome.h"
#include "platform/settings/registry_tree.h"
#include "platform/text/codepage.h"
#include "platform/text/text.h"

namespace orvix {

struct RegHandle {
    std::vector<std::string> path; // key names from the root
    bool root = false;
};

namespace {

using registry::Change;
using registry::Node;

RegHandle g_rootHandle{{}, true};

constexpr size_t kMostLevels = 512;
constexpr size_t kLongestName = 255;

// ---- Telling the user ----
// Each thing once, through the platform's notices (the first read comes before the document
// that shows them in its log).

// A line of the file as the user may see it in a message: bytes that do not print as \xHH.
std::string Shown(const std::string& line)
{
    constexpr size_t kMost = 60;
    std::string out;
    char buf[8];
    for (size_t i = 0; i < line.size() && i < kMost; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return "\"" + out + (line.size() > kMost ? "...\"" : "\"");
}

// ---- The file ----

// What a read of the file gave. Only the user's own regular file is read; anything else
// reads as empty and is never waited on (a FIFO in its place would block an ordinary open).
struct FileRead {
    enum State { Read, Missing, Failed, NotUsed } state = Missing;
    registry::ParsedText parsed;
    FileStamp stamp;
    std::string why; // Failed, NotUsed
    std::string text; // the bytes read
    // Nothing may be written over the file: it is not the user's, of another version, or
    // cannot be read.
    bool Kept() const
    {
        return state == NotUsed || !parsed.unknownVersion.empty() || !parsed.unreadable.empty();
    }
};

// The whole file through `fd`, from its start whatever was read of it before; false (errno
// set) when a read failed, `text` then holding what came.
bool ReadWhole(int fd, std::string& text)
{
    char buf[65536];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0 || (n < 0 && errno == EINTR); at += n > 0 ? n : 0)
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
    return n == 0;
}

// Where the file system of `path` shows every file as `owner`'s, the files the user makes
// too (a disk that keeps no owners, mounted by another user; a share without id mapping), the
// reason why a file there is not the user's own, as the end of a sentence; else "".
std::string EveryFileOthers(const std::string& path, uid_t owner)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (OwnerOfNewFiles(folder) != static_cast<long>(owner))
        return std::string();
    return "its file system shows every file as uid " + std::to_string(owner) + "'s, also those the user makes "
           "(a disk mounted without the user's uid, or a share without id mapping), and only a file of the user's "
           "own is used";
}

// The file opened through the walk, again while a file leaves the name as it is reached (a
// hand edit saved by rename on a FUSE file system, see Vanished): such a file is never taken
// for a missing one, whose settings a write would then lose.
int OpenToRead(const std::string& path)
{
    for (CLookAgain again;;) {
        const int fd = OpenUsersFile(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || !LeftItsName())
            return fd;
        if (!again.Pause())
            return RefuseChanged(path, std::string(), true), -1;
    }
}

FileRead ReadTree(const std::string& path)
{
    FileRead r;
    if (path.empty()) { // no place for the file
        r.state = FileRead::NotUsed;
        r.why = kNoHomeText;
        return r;
    }
    const Descriptor file(OpenToRead(path));
    const int fd = file.fd;
    struct stat s;
    if (fd < 0) {
        r.state = errno == ENOENT ? FileRead::Missing : FileRead::Failed;
    } else if (fstat(fd, &s) != 0) {
        r.state = FileRead::Failed;
    } else if (!S_ISREG(s.st_mode) || s.st_uid != geteuid()) {
        r.state = FileRead::NotUsed;
        r.stamp = FileStamp::Of(s);
        r.why = !S_ISREG(s.st_mode) ? "it is not a regular file" : EveryFileOthers(path, s.st_uid);
        if (r.why.empty())
            r.why = "it is another user's (uid " + std::to_string(s.st_uid) + ")";
    } else {
        r.stamp = FileStamp::Of(s);
        r.state = ReadWhole(fd, r.text) ? FileRead::Read : FileRead::Failed;
    }
    if (r.state == FileRead::Failed)
        r.why = fd < 0 && WriteWasRefused() ? WriteFailureText() : SystemErrorText(errno);
    if (r.state == FileRead::Read)
        r.parsed = registry::ParseText(r.text);
    return r;
}

// That the file is not used, and why, as a sentence.
std::string NotUsedText(const std::string& path, const FileRead& r)
{
    return (path.empty() ? std::string("No settings file is used") : "The settings file " + Quoted(path) + " is not used")
           + ": " + r.why + ".";
}

// Why a file that is kept as it is is not written, as a sentence.
std::string KeptWhy(const std::string& path, const FileRead& r)
{
    const std::string file = "The settings file " + Quoted(path);
    if (r.state == FileRead::NotUsed)
        return NotUsedText(path, r);
    if (!r.parsed.unreadable.empty())
        return file + " is not one this program can read (" + r.parsed.unreadable + "): it is never written.";
    return file + " is of a version this program does not know (" + Shown(r.parsed.unknownVersion)
           + "): it is never written.";
}

// Tells `what` of the file once with the lines it is about (five of them, and how many
// more), wherever a write moved them to.
void TellLines(const std::string& path, const std::string& what, const std::vector<registry::Line>& lines)
{
    if (lines.empty())
        return;
    std::string key = path + '\n' + what, listed;
    for (size_t i = 0; i < lines.size(); ++i) {
        key += '\n' + lines[i].second;
        if (i < 5)
            listed += (i ? ", line " : "line ") + std::to_string(lines[i].first) + " " + Shown(lines[i].second);
    }
    if (lines.size() > 5)
        listed += " and " + std::to_string(lines.size() - 5) + " more";
    Notify("The settings file " + Quoted(path) + " " + what + listed + ".", key);
}

// Says what the user must know of a read: a file not used, or lines and versions this
// program does not know.
void TellAbout(const std::string& path, const FileRead& r)
{
    const std::string file = "The settings file " + Quoted(path);
    const registry::ParsedText& p = r.parsed;
    if (r.state == FileRead::Failed)
        Notify(file + " cannot be read (" + r.why + "): its settings are not used and changes are not saved.");
    if (r.state == FileRead::NotUsed)
        Notify(NotUsedText(path, r) + " The program uses its defaults; changes of the settings are kept only until it "
                                    "ends.");
    if (!p.unknownVersion.empty())
        Notify(file + " is of a version this program does not know (" + Shown(p.unknownVersion)
             + "): it is read as far as it can be and never written; changes of the settings are kept only until "
               "the program ends.");
    if (!p.unreadable.empty()) {
        Notify(file + " is not one this program can read (" + p.unreadable + "): it is never written; changes of the "
                    "settings are kept only until the program ends.");
        return; // its lines are all one thing
    }
    if (!p.converted.empty())
        Notify(file + " is " + p.converted + " text: it is read, and the next change of the settings writes it as UTF-8.");
    TellLines(path, "has " + std::to_string(p.unread.size()) + " lines that this program does not understand; they are "
              "kept as they are: ", p.unread);
    TellLines(path, "names a value twice under one key: the later line holds, and the next change of the settings "
              "writes it once. Passed over: ", p.passedOver);
    TellLines(path, "has values that read \"\\n\" as a line break where a path may have been typed (a path's "
              "backslashes are typed \"\\\\\" there): ", p.breaks);
}

// The lock that orders the writes of the user's copies: flock on "<file>.lock" beside the
// file, which, unlike the file itself, no rename replaces. It is made private, so that only
// the user's programs can hold it. The user's own link, FIFO or folder in its place refuses
// the write instead of being followed or waited on. Another user's name there, which in a
// folder that others may write anyone can make first, is never waited on: the user's copies
// then take turns under a lock of their own beside it, "<file>.lock-<letters>", whose name
// nobody can make first (its letters are drawn at random; the copies find it by listing the
// folder). Every copy takes, in one order, "<file>.lock" when it is the user's, then each
// lock of the second form that is the user's own, and one that finds none makes one. No copy
// removes them, so any two copies that write at once hold one lock in common: the merge
// never has to guess what another copy's write started from.
class WriteLock {
public:
    static constexpr int kDeadlineMs = 2000;
    // Beside: the name is another user's, and the user's own locks beside it are held.
    // PassedOver: neither is the user's (a file system that shows every file as another's).
    enum State { Held, Beside, NoFolder, PassedOver, Refused };

    explicit WriteLock(const std::string& file) : path_(file + ".lock"), failed_(path_) { state_ = Take(); }
    State state() const { return state_; }
    // Why it was refused, or passed over; what the user is told of another user's name.
    std::string Why() const
    {
        if (state_ == Beside || state_ == PassedOver)
            return "The lock " + Quoted(path_) + " of the settings file "
                   + (everyFile_.empty() ? "belongs to another user (uid " + std::to_string(owner_) + ")"
                                         : "is not the user's: " + everyFile_)
                   + (state_ == Beside ? ": the user's copies of the program take turns under a lock of their own "
                                         "beside it."
                                       : ": it is passed over, and the settings are written without it.");
        // A refusal that names the lock itself says it once.
        const std::string named = Quoted(failed_) + " ";
        if (refusal_.compare(0, named.size(), named) == 0)
            return "the lock " + refusal_;
        return "the lock " + Quoted(failed_) + " "
               + (error_ == ETIMEDOUT ? "was held by another program for " + std::to_string(kDeadlineMs / 1000) + " s"
                  : error_ == EPERM   ? "is not a regular file of the user's"
                  : !refusal_.empty() ? "cannot be taken: " + refusal_
                                      : std::string("cannot be taken: ") + SystemErrorText(error_));
    }

private:
    // How many times the name is looked at again when it changes hands while it is taken.
    static constexpr int kAttempts = 8;
    static constexpr int kMostNames = 16;
    enum Named { Mine, Others, Again, Stop };

    State Take()
    {
        // The name is looked at once and what it holds is what is opened; a name that changes
        // hands between the two (another copy makes the lock, a member of a group folder
        // swaps it, another user removes theirs) is looked at again, a few times at most.
        const uint32_t start = TickMs();
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            held_.clear();
            WriteLocation at;
            if (!LocateWriteTarget(path_, false, at, false))
                return Failed();
            const Named named = TakeNamed(at, start);
            if (named == Stop)
                return error_ == ENOENT ? NoFolder : Refused;
            if (named == Again)
                continue;
            if (named == Others && !everyFile_.empty())
                return PassedOver; // no lock of the user's own could be had there either
            if (!TakeOwnBeside(at, named == Others, start))
                return Refused;
            // Taken beside a stranger's name, which its owner may have removed meanwhile for a
            // copy to make the lock there: then all is taken again.
            struct stat now;
            if (named == Others
                && (fstatat(at.folder, at.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_uid == geteuid())) {
                error_ = EAGAIN;
                continue;
            }
            return named == Others ? Beside : Held;
        }
        errno = error_;
        return Failed();
    }

    // The lock at the name: Mine (held), Others (another user's name), Again (it changed
    // hands), Stop (refused, or failed: error_ says why).
    Named TakeNamed(const WriteLocation& at, uint32_t start)
    {
        struct stat s = at.st;
        if (at.exists && s.st_uid == geteuid() && S_ISLNK(s.st_mode)) {
            refusal_ = LinkNotFollowed(at);
            return Stop;
        }
        Descriptor fd;
        if (!at.exists || s.st_uid == geteuid()) {
            fd.Reset(OpenLocated(at, O_RDWR | O_NONBLOCK | O_CLOEXEC | (at.exists ? 0 : O_CREAT | O_EXCL), 0600));
            if (fd.fd < 0 && !WriteWasRefused() && (errno == EEXIST || errno == ENOENT || errno == EACCES)) {
                error_ = errno;
                return Again;
            }
            if (fd.fd < 0 || fstat(fd.fd, &s) != 0) {
                Failed();
                return Stop;
            }
        }
        if (s.st_uid != geteuid()) {
            owner_ = s.st_uid;
            everyFile_ = EveryFileOthers(path_, owner_);
            return Others;
        }
        if (!S_ISREG(s.st_mode)) {
            error_ = EPERM;
            return Stop;
        }
        return Lock(std::move(fd), path_, start) ? Mine : Stop;
    }

    // Holds each lock of the user's own beside the name, in the order of their names, making
    // one when `needOne` and there is none. False (error_ and failed_ set) when one was not had.
    bool TakeOwnBeside(const WriteLocation& at, bool needOne, uint32_t start)
    {
        const std::string folder = at.path.substr(0, at.path.size() - at.name.size()), prefix = at.name + "-";
        std::vector<std::string> names;
        if (!OwnBeside(at.folder, prefix, names)) {
            // A folder that cannot be listed holds no lock beside it that a copy could take.
            if (!needOne)
                return true;
            failed_ = folder + prefix + "...";
            Failed();
            return false;
        }
        for (int tries = 0; names.empty() && needOne && tries < kMostNames; ++tries) {
            const std::string name = prefix + UnpredictableLetters(12);
            const Descriptor made(openat(at.folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (made.fd < 0 && errno != EEXIST) {
                failed_ = folder + name;
                WriteFailed(errno);
                Failed();
                return false;
            }
            // Another copy's, made meanwhile, is found with it.
            if (made.fd >= 0 && (!OwnBeside(at.folder, prefix, names) || names.empty()))
                names = {name};
        }
        for (const std::string& name : names) {
            // Looked at through what is opened: only the user's own regular file is waited on.
            Descriptor fd(openat(at.folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat s;
            if (fd.fd < 0 || fstat(fd.fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_uid != geteuid())
                continue;
            if (!Lock(std::move(fd), folder + name, start))
                return false;
        }
        return true;
    }

    // The names of the user's own regular files in `folder` that begin with `prefix`, sorted;
    // false (errno set) when the folder cannot be listed.
    static bool OwnBeside(int folder, const std::string& prefix, std::vector<std::string>& names)
    {
        names.clear();
        const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* d = listing < 0 ? nullptr : fdopendir(listing);
        if (!d) {
            const int error = errno;
            if (listing >= 0)
                close(listing);
            return WriteFailed(error);
        }
        struct stat s;
        while (const dirent* e = readdir(d))
            if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0
                && fstatat(dirfd(d), e->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(s.st_mode)
                && s.st_uid == geteuid())
                names.emplace_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        return true;
    }

    // Waits for the lock on `fd` until the deadline counted from `start`, and keeps it.
    bool Lock(Descriptor fd, const std::string& path, uint32_t start)
    {
        const int left = std::max<int>(0, kDeadlineMs - static_cast<int>(TickMs() - start));
        if (!LockExclusively(fd.fd, left)) {
            error_ = errno;
            failed_ = path;
            return false;
        }
        held_.push_back(std::move(fd)); // closed, and so released, with the lock
        return true;
    }

    State Failed()
    {
        error_ = errno;
        // A rule's refusal: its sentence says why, not just "Permission denied".
        if (WriteWasRefused())
            refusal_ = WriteFailureText();
        return error_ == ENOENT ? NoFolder : Refused;
    }

    std::string path_;
    std::string failed_; // the lock that was refused
    std::string refusal_;
    std::string everyFile_; // why another's lock is on a file system that shows every file so
    std::vector<Descriptor> held_;
    int error_ = 0;
    uid_t owner_ = 0;
    State state_;
};

// This instance's view of the registry: the file as last read, with the changes not yet
// written on top. A change reaches the file by being made again, under the write lock, on
// the file as it is then, so that what other instances and hand edits put there stays. A
// file that must be kept as it is (another user's, another version, one it cannot read) is
// never written: the changes then stay in the view for the rest of the run.
class Store {
public:
    int transactionDepth = 0;

    // What Commit returns when the file is kept as it is: the change holds in the view only.
    static constexpr long kKept = -1;

    // The view, read again first when the file changed since this instance last saw it. A
    // transaction works on one view: what others write meanwhile is met at its commit.
    Node& View()
    {
        if (!loaded_ || (transactionDepth == 0 && StampOf(RegistryFilePath()) != stamp_))
            TakeRead(Read(RegistryFilePath()));
        return root_;
    }

    Node* Resolve(const RegHandle* h) { return View().Find(h->path); }

    // Forgets the changes not written and reads the file.
    void Reset()
    {
        pending_.clear();
        loaded_ = false;
        View();
    }

    // Makes a change in the view and, outside a transaction, in the file.
    long Make(Change change)
    {
        registry::Apply(View(), change);
        pending_.push_back(std::move(change));
        const long rc = transactionDepth > 0 ? ERROR_SUCCESS : Commit();
        return rc == kKept ? ERROR_SUCCESS : rc;
    }

    // Why the last commit wrote nothing, as a sentence.
    const std::string& Why() const { return why_; }

    // Writes the pending changes: read the file, merge, write, look at what the write
    // replaced; an edit found there is merged and the write made again. A failed write puts
    // the view back as the file holds it. kKept: the file is kept as it is (Why() says why).
    long Commit()
    {
        if (pending_.empty())
            return ERROR_SUCCESS;
        View();
        if (kept_)
            return Keep();
        // Converted text only: after this no conversion of this thread fails.
        if (const std::string problem = TextConverterProblem(); !problem.empty())
            return Fail("Changes of the settings are not saved: " + problem);
        const std::string path = RegistryFilePath();
        // Without the folder (NoFolder) there is no file either: nothing of others' to keep.
        WriteLock lock(path);
        if (lock.state() == WriteLock::Refused)
            return Fail("Changes of the settings are not saved: " + lock.Why() + ".");
        if (lock.state() == WriteLock::Beside || lock.state() == WriteLock::PassedOver)
            Notify(lock.Why());
        // Look: hand edits take no lock, and an editor that held a file that an earlier write
        // replaced may have written to it since.
        const uint32_t now = TickMs();
        LookAgain(now);
        std::vector<Replaced> replaced; // by this commit's writes
        int vanished = 0;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            // Read.
            FileRead fresh = Read(path);
            if (fresh.state == FileRead::Failed)
                return Fail("Changes of the settings are not saved: " + Quoted(path) + " cannot be read (" + fresh.why
                            + ").");
            if (fresh.Kept()) {
                TakeRead(std::move(fresh));
                return Keep();
            }
            TellAbout(path, fresh);
            // Merge: what others did that the file does not hold yet, then this program's own.
            Node tree = std::move(fresh.parsed.root);
            MakeChanges(tree);
            // Write, and look at the file the write replaced (and those of the attempts before):
            // what reached it since the read is not in this write, so it is taken up and the
            // write made again.
            Replaced& was = replaced.emplace_back();
            was.text = std::move(fresh.text);
            was.at = now;
            const std::string text = registry::ToText(tree);
            CAtomicWrite write;
            struct stat written;
            if (!write.Begin(path, true) || !(WriteAll(write.Fd(), text.data(), text.size()) || WriteFailed(errno))
                || (fstat(write.Fd(), &written) != 0 && !WriteFailed(errno))
                || (errno = write.Commit(&was.file.fd)) != 0) {
                // A file that left its name while the write looked at it (a hand edit saved by
                // rename, which a FUSE file system cannot tell about afterwards) is no reason to
                // fail: the write is made again, on the file as it is then.
                if (LeftItsName() && ++vanished <= kMostVanished) {
                    replaced.pop_back();
                    continue;
                }
                return Fail("Changes of the settings are not saved to " + Quoted(path) + ": " + WriteFailureText() + ".");
            }
            bool edited = false;
            for (Replaced& r : replaced)
                edited = TakeUp(r) || edited;
            if (!edited)
                return Written(std::move(tree), std::move(replaced), FileStamp::Of(written));
        }
        return Fail("Changes of the settings are not saved: " + Quoted(path) + " kept changing while they were written.");
    }

private:
    static constexpr int kAttempts = 20;
    // How many times a write that met a file gone from its name (see Vanished) is made again.
    static constexpr int kMostVanished = 2;
    // How long, and how many of, the files replaced are looked at again.
    static constexpr uint32_t kLookedAtMs = 1000;
    static constexpr std::ptrdiff_t kMostLookedAt = 16;

    // A file a write replaced, as the write's read found it, kept open to look at again.
    struct Replaced {
        Descriptor file;
        std::string text;
        uint32_t at = 0; // when it was replaced, TickMs
    };

    // The file read. One that the view was read from and that is missing now may be between
    // the two steps of a rename that a disk makes in two (ntfs-3g, under another program's
    // save): it is looked for again, for two seconds at most, before it counts as gone, so
    // that a commit never writes its changes alone over the settings.
    FileRead Read(const std::string& path) const
    {
        FileRead r = ReadTree(path);
        for (CLookAgain again; r.state == FileRead::Missing && stamp_.exists && again.Pause();)
            r = ReadTree(path);
        return r;
    }

    // Takes up what another program did to the file `r` since it was read: its changes are
    // made before this program's own. True when there were any. An empty file is being
    // written (an editor truncates before it writes), one that cannot be read gives nothing.
    bool TakeUp(Replaced& r)
    {
        std::string now;
        if (r.file.fd < 0 || !ReadWhole(r.file.fd, now) || now == r.text || now.empty())
            return false;
        const registry::ParsedText edited = registry::ParseText(now);
        if (!edited.unknownVersion.empty() || !edited.unreadable.empty())
            return false;
        for (Change& c : registry::Changes(registry::ParseText(r.text).root, edited.root))
            theirs_.push_back(std::move(c));
        r.text = std::move(now); // what is taken up is not taken again
        return true;
    }

    // Takes up what reached the files that earlier writes replaced. Each is looked at until a
    // commit a second after it.
    void LookAgain(uint32_t now)
    {
        for (Replaced& r : replaced_)
            TakeUp(r);
        std::erase_if(replaced_, [now](const Replaced& r) { return now - r.at > kLookedAtMs; });
    }

    // The file holds the view `tree`; `replaced` are to be looked at again.
    long Written(Node tree, std::vector<Replaced> replaced, const FileStamp& ours)
    {
        pending_.clear();
        unsaved_.clear();
        theirs_.clear();
        root_ = std::move(tree);
        for (Replaced& r : replaced)
            replaced_.push_back(std::move(r));
        if (replaced_.size() > kMostLookedAt)
            replaced_.erase(replaced_.begin(), replaced_.end() - kMostLookedAt);
        // Still under the lock: no other instance wrote since; a hand edit since is read anew.
        stamp_ = StampOf(RegistryFilePath());
        if (!SameContent(stamp_, ours))
            stamp_ = FileStamp();
        loaded_ = true;
        why_.clear();
        return ERROR_SUCCESS;
    }

    // What others did that the file may not hold yet, then this program's changes.
    void MakeChanges(Node& tree) const
    {
        for (const auto* list : {&theirs_, &unsaved_, &pending_})
            for (const Change& c : *list)
                registry::Apply(tree, c);
    }

    // Takes what a read gave as the base of the view.
    void TakeRead(FileRead r)
    {
        kept_ = r.Kept();
        keptWhy_ = kept_ ? KeptWhy(RegistryFilePath(), r) : "";
        root_ = std::move(r.parsed.root);
        stamp_ = r.stamp;
        loaded_ = true;
        MakeChanges(root_);
        TellAbout(RegistryFilePath(), r);
    }

    // The pending changes stay in the view only (TakeRead told why).
    long Keep()
    {
        for (Change& c : pending_)
            unsaved_.push_back(std::move(c));
        pending_.clear();
        why_ = keptWhy_;
        return kKept;
    }

    long Fail(const std::string& why)
    {
        why_ = why;
        Notify(why);
        Reset();
        return ERROR_WRITE_FAULT;
    }

    Node root_;
    std::vector<Replaced> replaced_; // by the last commit
    FileStamp stamp_;
    bool loaded_ = false;
    bool kept_ = false;            // the file is never written
    std::string why_;              // the last commit wrote nothing: why
    std::string keptWhy_;          // why the file is kept
    std::vector<Change> theirs_;   // hand edits found in replaced files, not yet written
    std::vector<Change> unsaved_;  // made while the file was kept: held for the run
    std::vector<Change> pending_;  // not yet committed
};

Store& TheStore()
{
    static Store store;
    return store;
}

Node* ResolveHandle(HKEY h) { return h ? TheStore().Resolve(h) : nullptr; }

std::vector<std::string> JoinedPath(HKEY parent, const char* subKey)
{
    std::vector<std::string> path = parent->path;
    for (auto& part : registry::SplitPath(subKey ? subKey : ""))
        path.push_back(part);
    return path;
}

} // namespace

const HKEY HKEY_CURRENT_USER = &g_rootHandle;

std::string RegistryFilePath()
{
    if (const char* p = getenv("ORVIX_REGISTRY"); p && *p)
        return p;
    // Never a shared place in the home's stead: another user could read the file there, or
    // make it first.
    const std::string base = UserFolder("XDG_CONFIG_HOME", "/.config");
    return base.empty() ? base : base + "/Morvane/Orvix.reg";
}

std::string RegistryFailure() { return TheStore().Why(); }

void ReloadRegistry()
{
    ForgetNotices();
    TheStore() = Store();
    TheStore().View();
}

long RegCreateKeyEx(HKEY parent, const char* subKey, HKEY* result)
{
    if (!ResolveHandle(parent))
        return ERROR_INVALID_HANDLE;
    auto path = JoinedPath(parent, subKey);
    // The Windows registry's own limits, which keep the file's key lines short.
    if (path.size() > kMostLevels
        || std::any_of(path.begin(), path.end(), [](const std::string& n) { return n.size() > kLongestName; }))
        return ERROR_INVALID_PARAMETER;
    if (!TheStore().View().Find(path)) {
        long rc = TheStore().Make({Change::CreateKey, path, {}, {}});
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    *result = new RegHandle{path, false};
    return ERROR_SUCCESS;
}

long RegOpenKeyEx(HKEY parent, const char* subKey, HKEY* result)
{
    if (!ResolveHandle(parent))
        return ERROR_INVALID_HANDLE;
    auto path = JoinedPath(parent, subKey);
    if (!TheStore().View().Find(path))
        return ERROR_FILE_NOT_FOUND;
    *result = new RegHandle{path, false};
    return ERROR_SUCCESS;
}

long RegCloseKey(HKEY key)
{
    if (!key || key->root)
        return key ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

long RegQueryInfoKey(HKEY key, uint32_t* subKeyCount, uint32_t* valueCount)
{
    Node* n = ResolveHandle(key);
    if (!n)
        return ERROR_INVALID_HANDLE;
    if (subKeyCount)
        *subKeyCount = static_cast<uint32_t>(n->Children().size());
    if (valueCount)
        *valueCount = static_cast<uint32_t>(n->values.size());
    return ERROR_SUCCESS;
}

long RegEnumValue(HKEY key, uint32_t index, std::string* name, std::string* data)
{
    Node* n = ResolveHandle(key);
    if (!n)
        return ERROR_INVALID_HANDLE;
    if (index >= n->values.size())
        return ERROR_NO_MORE_ITEMS;
    if (name)
        *name = n->values[index].first;
    if (data)
        *data = n->values[index].second;
    return ERROR_SUCCESS;
}

long RegQueryValueEx(HKEY key, const char* name, std::string* data)
{
    Node* n = ResolveHandle(key);
    if (!n)
        return ERROR_INVALID_HANDLE;
    if (!name || !*name) {
        if (!n->hasDefault)
            return ERROR_FILE_NOT_FOUND;
        if (data)
            *data = n->defaultValue;
        return ERROR_SUCCESS;
    }
    const std::string* value = n->Value(name);
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    if (data)
        *data = *value;
    return ERROR_SUCCESS;
}

long RegSetValueEx(HKEY key, const char* name, const std::string& data)
{
    if (!ResolveHandle(key))
        return ERROR_INVALID_HANDLE;
    return TheStore().Make({Change::SetValue, key->path, name ? name : "", data});
}

long RegEnumKey(HKEY key, uint32_t index, std::string* name)
{
    Node* n = ResolveHandle(key);
    if (!n)
        return ERROR_INVALID_HANDLE;
    if (index >= n->Children().size())
        return ERROR_NO_MORE_ITEMS;
    if (name)
        *name = n->Children()[index]->name;
    return ERROR_SUCCESS;
}

long RegDeleteKey(HKEY parent, const char* subKey)
{
    if (!ResolveHandle(parent))
        return ERROR_INVALID_HANDLE;
    auto path = JoinedPath(parent, subKey);
    if (path.empty())
        return ERROR_ACCESS_DENIED;
    Node* n = TheStore().View().Find(path);
    if (!n)
        return ERROR_FILE_NOT_FOUND;
    if (!n->Children().empty())
        return ERROR_ACCESS_DENIED;
    return TheStore().Make({Change::DeleteKey, path, {}, {}});
}

long RegDeleteValue(HKEY key, const char* name)
{
    if (!ResolveHandle(key))
        return ERROR_INVALID_HANDLE;
    if (RegQueryValueEx(key, name, nullptr) != ERROR_SUCCESS)
        return ERROR_FILE_NOT_FOUND;
    return TheStore().Make({Change::DeleteValue, key->path, name ? name : "", {}});
}

CRegistryTransaction::CRegistryTransaction()
{
    TheStore().View();
    ++TheStore().transactionDepth;
}

CRegistryTransaction::~CRegistryTransaction()
{
    if (!done_) {
        --TheStore().transactionDepth;
        if (TheStore().transactionDepth == 0)
            TheStore().Reset();
    }
}

bool CRegistryTransaction::Commit()
{
    if (done_)
        return failure_.empty();
    done_ = true;
    if (--TheStore().transactionDepth > 0)
        return true;
    if (TheStore().Commit() != ERROR_SUCCESS)
        failure_ = TheStore().Why();
    return failure_.empty();
}

} // namespace orvix
