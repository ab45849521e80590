#include "platform/files/atomic_file.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <stdio.h>
#include <utility>
#include <sched.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/sharedfile.h"
#include "platform/runtime/notices.h"
#include "platform/settings/registry.h"
#include "tests/common/fuse_mount.h"
#include "tests/common/test_support.h"

using namespace orvix;

namespace {

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// A folder "group" in `dir` that the other user may write as a member of its group (2775),
// as an O_PATH descriptor to act in: the other user cannot reach our private folders.
int GroupFolder(const std::string& dir)
{
    const std::string group = dir + "/group";
    chmod(dir.c_str(), 0755);
    mkdir(group.c_str(), 0775);
    EXPECT_EQ(chown(group.c_str(), 0, orvix_test::kOtherUser), 0);
    chmod(group.c_str(), 02775);
    return open(group.c_str(), O_PATH | O_DIRECTORY);
}

// A save writes "<target>.~orvix-tmp-<writer>-<its pid>-<12 letters>", locked while it
// writes, and removes the temporaries that killed writers left in its folder, whatever
// their target, and only what this program can have made: not one whose writer still runs,
// nor one that is locked (a writer elsewhere), nor one of another writer sharing the folder
// or of the older form without one until it was left for a week (a modification time set
// back is no week: the change time tells), nor a name of the older forms or one that only
// looks alike, nor what is not the user's own regular file.
TEST(AtomicFile, ASaveRemovesTheTemporariesOfWritersThatAreGone)
{
    const orvix_test::ScopedTempDir dir("orvix-atomic");
    const std::string here = WriterMark() + "-", gone = std::to_string(orvix_test::EndedProcessId());
    const std::string running = std::to_string(getpid());
    enum Kind { kFile, kLocked, kFifo, kSecondName, kOthers, kSetBack };
    struct {
        std::string name;
        Kind kind;
        bool stays;
    } cases[] = {
        {"M1small.oxv.~orvix-tmp-" + here + gone + "-Ab12Cd34Ef56", kFile, false},
        {"M1small.oxv.~orvix-tmp-" + here + gone + "-zz0099zz0099", kFile, false},
        {"M1other.oxv.~orvix-tmp-" + here + gone + "-Ab12Cd34Ef56", kFile, false},
        {"M1small.oxv.~orvix-tmp-" + here + gone + "-Hl12Cd34Ef56", kSecondName, false},
        {"M1small.oxv.~orvix-tmp-" + here + running + "-Ab12Cd34Ef56", kFile, true},
        {"M1small.oxv.~orvix-tmp-" + here + gone + "-Lk12Cd34Ef56", kLocked, true},
        {"M1small.oxv.~orvix-tmp-" + here + gone + "-Fi12Cd34Ef56", kFifo, true},
        {"M1small.oxv.~orvix-tmp-" + here + gone + "-Ot12Cd34Ef56", kOthers, true},
        {"M1small.oxv.~orvix-tmp-elsewhere1-" + gone + "-Ab12Cd34Ef56", kFile, true},
        {"M1small.oxv.~orvix-tmp-elsewhere1-" + gone + "-Wk12Cd34Ef56", kSetBack, true},
        {"M1small.oxv.~orvix-tmp-" + gone + "-Ab12Cd34Ef56", kFile, true},
        {"M1small.oxv.~orvix-tmp-" + gone + "-Wk12Cd34Ef56", kSetBack, true},
        {"M1small.oxv.~orvix-tmp-" + here + gone + "-short", kFile, true},
        {"M1small.oxv.tmp-" + gone + "-Ab12Cd", kFile, true},
        {"M1small.oxv.tmp-Ab12Cd", kFile, true},
        {"notes.tmp-run001", kFile, true},
        {"report.tmp-2024-backup", kFile, true},
        {"log.tmp-20240101-abcdef", kFile, true},
    };
    std::set<std::string> expected = {"M1small.oxv", "kept.oxv"};
    orvix_test::WriteFile(dir.Path() + "/kept.oxv", "partial");
    std::vector<int> locks;
    for (const auto& c : cases) {
        const std::string path = dir.Path() + "/" + c.name;
        if (c.kind == kOthers && !orvix_test::CanActAsOtherUser())
            continue;
        if (c.kind == kFifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else if (c.kind == kSecondName)
            ASSERT_EQ(link((dir.Path() + "/kept.oxv").c_str(), path.c_str()), 0);
        else
            orvix_test::WriteFile(path, "partial");
        if (c.kind == kOthers) {
            ASSERT_EQ(chown(path.c_str(), orvix_test::kOtherUser, orvix_test::kOtherUser), 0);
        }
        if (c.kind == kSetBack) {
            const time_t eightDaysAgo = time(nullptr) - 8 * 24 * 3600;
            const struct timespec times[2] = {{eightDaysAgo, 0}, {eightDaysAgo, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        if (c.kind == kLocked) {
            locks.push_back(open(path.c_str(), O_RDONLY));
            flock(locks.back(), LOCK_EX);
        }
        if (c.stays)
            expected.insert(c.name);
    }
    ForgetSweptFoldersForTesting();
    const std::string ours = "M1small.oxv.~orvix-tmp-" + here + running + "-";
    ASSERT_TRUE(WriteFileAtomically(dir.Path() + "/M1small.oxv", [&](int fd) {
        std::set<std::string> now = Names(dir.Path());
        auto it = std::find_if(now.begin(), now.end(),
                               [&](const std::string& n) { return !expected.count(n) && n.rfind(ours, 0) == 0; });
        EXPECT_TRUE(it != now.end() && it->size() == ours.size() + 12);
        if (it != now.end()) {
            int other = open((dir.Path() + "/" + *it).c_str(), O_RDONLY);
            EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "our temporary is not locked";
            close(other);
        }
        return WriteAll(fd, "new", 3);
    }));
    EXPECT_EQ(Names(dir.Path()), expected);
    EXPECT_EQ(orvix_test::ReadFile(dir.Path() + "/M1small.oxv"), "new");
    for (int fd : locks)
        close(fd);
    // One that cannot even be opened (damaged) goes by its name when its writer is known gone.
    if (!orvix_test::CanActAsOtherUser())
        return;
    const std::string theirs = dir.Path() + "/theirs", damaged = "M1.oxv.~orvix-tmp-" + here + gone + "-Dm12Cd34Ef56";
    mkdir(theirs.c_str(), 0700);
    orvix_test::WriteFile(theirs + "/" + damaged, "partial");
    chmod((theirs + "/" + damaged).c_str(), 0);
    ASSERT_EQ(chown((theirs + "/" + damaged).c_str(), orvix_test::kOtherUser, orvix_test::kOtherUser), 0);
    ASSERT_EQ(chown(theirs.c_str(), orvix_test::kOtherUser, orvix_test::kOtherUser), 0);
    const int folder = open(theirs.c_str(), O_PATH | O_DIRECTORY); // our private folders stay closed to them
    EXPECT_TRUE(orvix_test::AsOtherUser([&] {
        ForgetSweptFoldersForTesting();
        return fchdir(folder) == 0 && WriteFileAtomically("M1.oxv", "new");
    }));
    close(folder);
    EXPECT_EQ(Names(theirs), std::set<std::string>{"M1.oxv"});
}

// What Begin checked is checked again at the commit, on what has the name then. In a group
// folder another member may rename the user's 0600 file away and put a file of its own in
// its place: that file is not replaced, and the new data never get its 0666 (nor go into a
// file that appeared meanwhile); a file gone from the name lends its own rights, not the
// umask's; the user's own file swapped in is replaced with its rights.
TEST(AtomicFile, TheCommitChecksAgainWhatBeginChecked)
{
    if (!orvix_test::CanActAsOtherUser())
        GTEST_SKIP() << "needs a second user";
    const orvix_test::ScopedTempDir dir("orvix-atomic");
    const std::string group = dir.Path() + "/group", path = group + "/priv.csv";
    const int at = GroupFolder(dir.Path());
    const struct {
        const char* name;
        bool existed; // the user's 0600 file was there at Begin
        bool asOther, movesAway;
        mode_t puts; // the mode of the file put in its place; 0: none
        bool written;
        mode_t mode; // of the file at the name afterwards
    } cases[] = {{"swapped", true, true, true, 0666, false, 0666},
                 {"appeared", false, true, false, 0666, false, 0666},
                 {"gone", true, true, true, 0, true, 0600},
                 {"own", true, false, true, 0640, true, 0640}};
    const mode_t saved = umask(022);
    for (const auto& c : cases) {
        unlink(path.c_str());
        unlink((group + "/moved.csv").c_str());
        if (c.existed) {
            orvix_test::WriteFile(path, "old");
            chmod(path.c_str(), 0600);
        }
        auto meanwhile = [&] {
            if (c.movesAway && renameat(at, "priv.csv", at, "moved.csv") != 0)
                return false;
            const int fd = c.puts ? openat(at, "priv.csv", O_WRONLY | O_CREAT | O_EXCL, c.puts) : -1;
            return !c.puts || (fd >= 0 && fchmod(fd, c.puts) == 0 && close(fd) == 0);
        };
        CAtomicWrite write;
        ASSERT_TRUE(write.Begin(path, false)) << c.name;
        ASSERT_TRUE(WriteAll(write.Fd(), "new", 3));
        ASSERT_TRUE(c.asOther ? orvix_test::AsOtherUser(meanwhile) : meanwhile()) << c.name;
        EXPECT_EQ(write.Commit() == 0, c.written) << c.name;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(st.st_uid, c.written ? 0u : orvix_test::kOtherUser) << c.name;
        EXPECT_EQ(orvix_test::ReadFile(path), c.written ? "new" : "") << c.name;
        if (!c.written) {
            EXPECT_EQ(WriteFailureText(), orvix_test::AsText("\"" + path + "\" belongs to another user; it is not replaced"))
                << c.name;
        }
        EXPECT_EQ(Names(group).size(), 1u + c.existed) << c.name << ": a temporary was left";
    }
    umask(saved);
    close(at);
}

// A name that another member of a group folder swaps between two steps of a write: the walk
// looks once at each name, so the user's link that was judged is the one followed (at the
// last name, or as a folder), whatever has the name when its target is read; a folder that the
// walk made and that is then replaced by a file, and a link put at the name before the commit,
// refuse the write in so many words. A location that is walked again holds one folder.
TEST(AtomicFile, ANameSwappedBetweenTwoStepsGetsNothingThroughAnotherUsersLink)
{
    if (!orvix_test::CanActAsOtherUser())
        GTEST_SKIP() << "needs a second user";
    const orvix_test::ScopedTempDir dir("orvix-atomic");
    const std::string group = dir.Path() + "/group", mine = dir.Path() + "/mine", thesis = dir.Path() + "/thesis.txt";
    const std::string changed = "\"" + group + "/x\" changed while it was being written; nothing was written";
    const int at = GroupFolder(dir.Path());
    mkdir(mine.c_str(), 0700);
    auto swap = [&] { return renameat2(at, "x", at, "spare", RENAME_EXCHANGE) == 0; };
    auto file = [&] {
        return unlinkat(at, "x", AT_REMOVEDIR) == 0 && close(openat(at, "x", O_CREAT | O_WRONLY, 0666)) == 0;
    };
    const struct {
        std::string mine; // the user's link at "x"; "" for a file, "-" for nothing
        std::string path; // written, below the group folder
        bool commit; // what the other user does comes before the commit's look, else between two looks at "x"
        std::function<bool()> meanwhile;
        std::string refusal; // "": written to mine/out.csv
    } cases[] = {
        {mine + "/out.csv", "x", false, swap, ""},
        {mine, "x/out.csv", false, swap, ""},
        {"-", "x/out.csv", false, file, changed},
        {"", "x", true, swap, changed + " (it is now a symbolic link to \"" + thesis + "\")"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(group + "/x");
        unlink((group + "/spare").c_str());
        unlink((mine + "/out.csv").c_str());
        orvix_test::WriteFile(thesis, "old");
        if (c.mine.empty())
            orvix_test::WriteFile(group + "/x", "old");
        else if (c.mine != "-")
            symlink(c.mine.c_str(), (group + "/x").c_str());
        const std::string theirs = c.mine == mine ? dir.Path() : thesis; // where the other user's link points
        ASSERT_TRUE(orvix_test::AsOtherUser([&] { return symlinkat(theirs.c_str(), at, "spare") == 0; }));
        bool done = false;
        auto once = [&](const std::string& path) {
            if ((c.commit || path == group + "/x") && !std::exchange(done, true)) {
                EXPECT_TRUE(orvix_test::AsOtherUser(c.meanwhile)) << c.path;
            }
        };
        // At the commit: while the data are written, after the walk and before the last look.
        auto write = [&](int fd) {
            if (c.commit)
                once(std::string());
            return WriteAll(fd, "new", 3);
        };
        BetweenLooksForTesting(c.commit ? nullptr : std::function<void(const std::string&)>(once));
        EXPECT_EQ(WriteFileAtomically(group + "/" + c.path, write), c.refusal.empty()) << c.refusal;
        BetweenLooksForTesting(nullptr);
        EXPECT_TRUE(done) << c.refusal;
        EXPECT_EQ(c.refusal.empty() ? "" : WriteFailureText(), orvix_test::AsText(c.refusal));
        EXPECT_EQ(orvix_test::ReadFile(thesis), "old") << c.refusal;
        EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/out.csv")) << c.refusal;
        EXPECT_EQ(orvix_test::ReadFile(mine + "/out.csv"), c.refusal.empty() ? "new" : "") << c.refusal;
    }
    WriteLocation reused;
    auto descriptors = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    ASSERT_TRUE(LocateWriteTarget(thesis, false, reused));
    const auto held = descriptors();
    ASSERT_TRUE(LocateWriteTarget(group + "/spare", false, reused) && LocateWriteTarget(thesis, false, reused));
    EXPECT_EQ(descriptors(), held) << "the location's earlier folder is still open";
    close(at);
}

// A new file whose every name is taken as it is tried gives up after 16 and says so; nothing
// of it stays.
TEST(AtomicFile, ANewFileGivesUpWhenEveryNameItTriesIsTaken)
{
    const orvix_test::ScopedTempDir dir("orvix-atomic");
    const std::string taken = dir.Path() + "/M01.oxv";
    orvix_test::WriteFile(taken, "old");
    int tried = 0;
    EXPECT_FALSE(WriteNewFileAtomically(taken, [](int fd) { return WriteAll(fd, "new", 3); },
                                        [&] { return ++tried, std::string("M01.oxv"); }));
    EXPECT_EQ(tried, 15);
    EXPECT_EQ(WriteFailureText(), orvix_test::AsText("\"" + taken + "\" was not written: it and each of the 15 names after it was "
                                                     "taken meanwhile"));
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"M01.oxv"});
    EXPECT_EQ(orvix_test::ReadFile(taken), "old");
    // Without a next name to try, the refusal says whose file has the name.
    const bool other = orvix_test::CanActAsOtherUser();
    ASSERT_TRUE(!other || chown(taken.c_str(), orvix_test::kOtherUser, orvix_test::kOtherUser) == 0);
    EXPECT_FALSE(WriteNewFileAtomically(taken, [](int fd) { return WriteAll(fd, "new", 3); }, [] { return ""; }));
    EXPECT_EQ(WriteFailureText(), orvix_test::AsText("\"" + taken + "\" is taken by a file of "
                                      + (other ? "another user's (uid 65534)" : "the user's own")));
}

// Every name that the file system takes can be saved: the temporary's name is cut to fit the
// name limit (not inside a character), keeping the writer's pid and the random part.
TEST(AtomicFile, EveryNameTheFileSystemTakesCanBeSaved)
{
    const orvix_test::ScopedTempDir dir("orvix-atomic");
    const size_t nameMax = static_cast<size_t>(pathconf(dir.Path().c_str(), _PC_NAME_MAX));
    std::string accented;
    while (accented.size() + 6 <= nameMax)
        accented += "\xc3\xa9"; // é, up to a name of nameMax - 1 bytes
    for (const std::string& name : {std::string(249, 'M'), std::string(nameMax, 'M'), accented + ".oxv"}) {
        std::string seen;
        ASSERT_TRUE(WriteFileAtomically(dir.Path() + "/" + name, [&](int fd) {
            for (const std::string& n : Names(dir.Path()))
                seen = IsTemporaryFileName(n) ? n : seen;
            return WriteAll(fd, "new", 3);
        })) << name.size();
        const std::string suffix = ".~orvix-tmp-" + WriterMark() + "-" + std::to_string(getpid()) + "-";
        const size_t kept = seen.size() - suffix.size() - 12;
        EXPECT_LE(seen.size(), nameMax);
        EXPECT_EQ(seen.substr(0, kept), name.substr(0, kept));
        EXPECT_NE(static_cast<unsigned char>(name[kept]) & 0xC0, 0x80) << "cut inside a character";
        EXPECT_EQ(seen.compare(kept, suffix.size(), suffix), 0);
        unlink((dir.Path() + "/" + name).c_str());
    }
}

} // namespace

// The disks labs carry, FUSE file systems whose inode numbers may change: exFAT (no hard
// links, no renames that keep or exchange names, no owners), and folders that refuse
// permissions (as NTFS does) or removals (as ntfs-3g does after the disk was full). A new
// file takes its name, or the next when that is taken, a file is replaced, and an abandoned
// write leaves the old file; permissions the disk keeps none of, and a temporary it would not
// remove, are said once, never a failure.
TEST(AtomicFile, TheDisksLabsCarryTakeEveryWrite)
{
    using orvix_test::ScopedFuseMount;
    const struct {
        const char* name;
        std::function<std::unique_ptr<ScopedFuseMount>()> mount;
        size_t files; // in the folder afterwards, not counting FUSE's hidden ones of open files
        std::string told;
    } disks[] = {
        {"exFAT", [] { return ScopedFuseMount::Exfat(4); }, 2, ""},
        {"NTFS", [] { return ScopedFuseMount::Ntfs(8); }, 2, ""},
        {"no permissions", [] { return ScopedFuseMount::Bindfs({"--chmod-deny", "--chown-deny", "--xattr-none"}); }, 2,
         "is on a file system that keeps no permissions or owners of its own"},
        {"no removals", [] { return ScopedFuseMount::Bindfs({"--delete-deny"}); }, 3,
         "could not be removed (Operation not permitted); the next save into its folder removes it."},
        {"sshfs", [] { return ScopedFuseMount::Sshfs(); }, 2, ""},
    };
    std::string missing;
    for (const auto& d : disks) {
        const auto disk = d.mount();
        if (!disk->Missing().empty()) {
            missing += std::string(d.name) + ": " + disk->Missing() + ". ";
            continue;
        }
        std::vector<std::string> told;
        SetNoticeReporter(&told, [&](const std::string& line) { told.push_back(line); });
        ForgetNotices();
        const std::string one = disk->Path() + "/M01.oxv", two = disk->Path() + "/M02.oxv";
        auto writes = [](const std::string& text) {
            return [text](int fd) { return !text.empty() && WriteAll(fd, text.data(), text.size()); };
        };
        auto next = [] { return std::string("M02.oxv"); };
        EXPECT_TRUE(WriteNewFileAtomically(one, writes("one"), next)) << d.name << ": " << WriteFailureText();
        EXPECT_TRUE(WriteNewFileAtomically(one, writes("two"), next)) << d.name << ": " << WriteFailureText();
        EXPECT_TRUE(WriteFileAtomically(one, writes("three"))) << d.name << ": " << WriteFailureText();
        EXPECT_FALSE(WriteFileAtomically(one, writes(""))) << d.name;
        RemoveNoticeReporter(&told);
        EXPECT_EQ(orvix_test::ReadFile(one) + orvix_test::ReadFile(two), "threetwo") << d.name;
        auto names = Names(disk->Path());
        std::erase_if(names, [](const std::string& n) { return n.rfind(".fuse_hidden", 0) == 0; });
        EXPECT_EQ(names.size(), d.files) << d.name << ": " << testing::PrintToString(names);
        EXPECT_FALSE(KeepsInodes(one)) << d.name;
        EXPECT_EQ(told.size(), d.told.empty() ? 0u : 1u) << d.name;
        EXPECT_TRUE(told.empty() || told[0].find(d.told) != std::string::npos) << d.name << ": " << told[0];
    }
    if (!missing.empty())
        GTEST_SKIP() << missing;
}

namespace {

std::function<bool(int)> Writes(const std::string& text)
{
    return [text](int fd) { return WriteAll(fd, text.data(), text.size()); };
}

// Starts `body` in a child process, which it may end at any point as a kill would (_exit(0)).
// `pidInside` 1 or 2: in a pid namespace of its own, as that pid there.
pid_t StartChild(const std::function<void()>& body, int pidInside = 0)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    if (pidInside > 0 && unshare(CLONE_NEWPID) != 0)
        _exit(2);
    for (int level = pidInside; level > 0; --level) {
        if (const pid_t inner = fork(); inner != 0) {
            int status = 0;
            _exit(inner > 0 && waitpid(inner, &status, 0) == inner && WIFEXITED(status) ? WEXITSTATUS(status) : 3);
        }
    }
    body();
    _exit(1);
}

// Whether the child ended as its body meant it to (_exit(0)).
bool EndedWell(pid_t child)
{
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// A write that reports success is on the disk at once: a power cut right after a new
// recording, a file replaced, an export, a file in folders the write made and a settings
// save leaves each whole under its name (ext4 whose log is committed only when a call asks).
TEST(AtomicFile, AWriteThatSaidDoneSurvivesAPowerCut)
{
    const auto disk = orvix_test::ScopedFuseMount::Ext4(32);
    if (!disk->Missing().empty())
        GTEST_SKIP() << disk->Missing();
    const std::string at = disk->Path();
    orvix_test::WriteFile(at + "/old.csv", "old");
    sync();
    auto settings = [&] {
        setenv("ORVIX_REGISTRY", (at + "/Orvix.reg").c_str(), 1);
        ReloadRegistry();
        HKEY key;
        const bool saved = RegCreateKeyEx(HKEY_CURRENT_USER, "Cut", &key) == ERROR_SUCCESS
                           && RegSetValueEx(key, "saved", "yes") == ERROR_SUCCESS;
        RegCloseKey(key);
        unsetenv("ORVIX_REGISTRY");
        ReloadRegistry(); // lets go of the disk
        return saved;
    };
    auto exported = [&] {
        CAtomicWrite file; // as an export writes: into a folder that is there
        return file.Begin(at + "/out.csv", false) && WriteAll(file.Fd(), "exported", 8) && file.Commit() == 0;
    };
    const struct {
        std::string file, holds;
        std::function<bool()> write;
    } cases[] = {
        {"M01.oxv", "recording", [&] { return WriteNewFileAtomically(at + "/M01.oxv", Writes("recording"), nullptr); }},
        {"old.csv", "replaced", [&] { return WriteFileAtomically(at + "/old.csv", "replaced"); }},
        {"out.csv", "exported", exported},
        {"made/here/data.csv", "made", [&] { return WriteFileAtomically(at + "/made/here/data.csv", "made"); }},
        {"Orvix.reg", "\"saved\"=\"yes\"", settings},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.write()) << c.file << ": " << WriteFailureText();
        ASSERT_TRUE(disk->PowerCut()) << disk->Missing();
        EXPECT_NE(orvix_test::ReadFile(at + "/" + c.file).find(c.holds), std::string::npos) << c.file;
    }
}

// On a disk without hard links (exFAT) a new file's name is claimed beside it, never by an
// empty file under it: a writer killed between its claim and its rename leaves nothing that
// takes a recording's place, and its recording, whole in its temporary, gets the name from
// the next writer that meets the claim, or that sweeps the folder in a later run.
TEST(AtomicFile, AWriterKilledWhileItClaimsANameLosesNoRecording)
{
    const auto disk = orvix_test::ScopedFuseMount::Exfat(8);
    if (!disk->Missing().empty())
        GTEST_SKIP() << disk->Missing();
    const std::string at = disk->Path();
    auto killedWhileClaiming = [&](const std::string& name) {
        return EndedWell(StartChild([&] {
            BeforeRenamesForTesting([&](const std::string&) {
                if (std::filesystem::exists(at + "/" + name + ".~orvix-claim"))
                    _exit(0);
            });
            WriteNewFileAtomically(at + "/" + name, Writes("recording " + name), nullptr);
        }));
    };
    ASSERT_TRUE(WriteFileAtomically(at + "/first.csv", "swept")); // this run has swept the folder
    ASSERT_TRUE(killedWhileClaiming("M01.oxv"));
    for (const std::string& name : Names(at))
        EXPECT_TRUE(name == "first.csv" || IsTemporaryFileName(name)) << name;
    int n = 1;
    auto next = [&] { return "M0" + std::to_string(++n) + ".oxv"; };
    ASSERT_TRUE(WriteNewFileAtomically(at + "/M01.oxv", Writes("next"), next)) << WriteFailureText();
    EXPECT_EQ(orvix_test::ReadFile(at + "/M01.oxv"), "recording M01.oxv");
    EXPECT_EQ(orvix_test::ReadFile(at + "/M02.oxv"), "next");
    ASSERT_TRUE(killedWhileClaiming("M03.oxv"));
    ForgetSweptFoldersForTesting();
    ASSERT_TRUE(WriteFileAtomically(at + "/first.csv", "again"));
    EXPECT_EQ(orvix_test::ReadFile(at + "/M03.oxv"), "recording M03.oxv");
    // Another writer's temporary goes once it was left a week by the disk's own clock (exFAT
    // keeps no change time of its own).
    const std::string old = at + "/M04.oxv.~orvix-tmp-elsewhere1-12345-Ab12Cd34Ef56";
    orvix_test::WriteFile(old, "partial");
    const struct timespec eightDaysAgo[2] = {{time(nullptr) - 8 * 24 * 3600, 0}, {time(nullptr) - 8 * 24 * 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), eightDaysAgo, 0), 0);
    ForgetSweptFoldersForTesting();
    ASSERT_TRUE(WriteFileAtomically(at + "/first.csv", "swept again"));
    EXPECT_EQ(Names(at), (std::set<std::string>{"first.csv", "M01.oxv", "M02.oxv", "M03.oxv"}));
}

// Rigs cloned from one image (one machine id) write into one folder through two clients of a
// share (two bindfs mounts, then two sshfs clients: locks cross neither), each in a pid
// namespace of its own where the other's pid names no process: neither takes the other's
// temporaries for a gone writer's, and no save fails.
TEST(AtomicFile, WritersOfOneImageInTwoPidNamespacesShareAFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a pid namespace needs root";
    auto writer = [](const std::string& folder, const std::string& who) {
        return [=] {
            const std::string data(1 << 17, 'x');
            for (int i = 0; i < 100; ++i) {
                ForgetSweptFoldersForTesting(); // each save sweeps the folder
                if (!WriteFileAtomically(folder + "/" + who + ".oxv", data)
                    || !WriteNewFileAtomically(folder + "/" + who + std::to_string(i) + ".oxv", Writes(data), nullptr)) {
                    fprintf(stderr, "%s: %s\n", who.c_str(), WriteFailureText().c_str());
                    _exit(1);
                }
            }
            _exit(0);
        };
    };
    using orvix_test::ScopedFuseMount;
    for (const bool sftp : {false, true}) {
        const orvix_test::ScopedTempDir share("orvix-share");
        auto client = [&] { return sftp ? ScopedFuseMount::Sshfs(share.Path()) : ScopedFuseMount::Bindfs({}, share.Path()); };
        const auto one = client(), two = client();
        if (!one->Missing().empty() || !two->Missing().empty())
            GTEST_SKIP() << (one->Missing().empty() ? two : one)->Missing();
        const pid_t a = StartChild(writer(one->Path(), "A"), 1), b = StartChild(writer(two->Path(), "B"), 2);
        const bool ok[2] = {EndedWell(a), EndedWell(b)};
        EXPECT_TRUE(ok[0] && ok[1]) << one->Path();
    }
}
