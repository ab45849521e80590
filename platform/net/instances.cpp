#include "platform/net/instances.h"

#include <QDir>
#include <QLocalSocket>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/files/descriptor.h"
#include "platform/files/writepath.h"
#include "platform/net/peerowner.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/eventpump.h"
#include "platform/runtime/random.h"
#include "platform/runtime/userhome.h"
#include "platform/text/text.h"

namespace orvix {

namespace {
// One byte each way: the question, then "1" (the renderer link runs) or "0".
constexpr char kQuestion = '?';
constexpr char kYes = '1';
constexpr char kNo = '0';
constexpr int kPumpSliceMs = 10;
// Names tried for the socket: the process id, then that with letters nobody can predict.
constexpr int kMostNames = 16;

std::function<void(const std::string&)> g_betweenSteps;

std::string Reason(const std::string& path, const std::string& what) { return path + ": " + what; }

// "mode 2775": a folder's mode as the messages give it.
std::string ModeText(mode_t mode) { return "mode " + QString::number(mode & 07777, 8).toStdString(); }

// Sets the mode of what the descriptor holds (O_PATH will do), without walking a name again.
bool ChmodThrough(int fd, mode_t mode)
{
    return fchmodat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), mode, 0) == 0;
}

// Gives a folder just made, through its descriptor (O_PATH), only the user's own rights; a
// name is not looked at twice, so that nothing swapped in meanwhile gets them. Only a folder
// of the user's own is changed. True when it is the user's own and private now.
bool MakePrivate(int folder)
{
    struct stat st;
    return fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
           && ChmodThrough(folder, 0700);
}

// Opens a folder level by level from the root, so that no level that another user owns
// (who could put anything below it) is passed: each must be the user's or the system's, and
// the last the user's own when `own`, which others may not write unless it is sticky (so
// that nobody else can rename or replace what the user puts there). Links are resolved
// first, as the system would follow them. Missing levels are made when `make`, private, and
// only they get their mode set. The descriptor (O_RDONLY), or -1 with the reason in `why`.
int OpenCheckedFolder(const std::string& path, bool make, bool own, std::string* why)
{
    if (path.empty() || path[0] != '/') {
        *why = Reason(path, "not an absolute path");
        return -1;
    }
    // The longest part that exists, resolved; the rest is made below it.
    std::string existing = path;
    std::vector<std::string> missing;
    std::string resolved;
    while (true) {
        if (char* r = realpath(existing.c_str(), nullptr)) {
            resolved = r;
            free(r);
            break;
        }
        const int error = errno;
        size_t slash = existing.find_last_of('/');
        if (error != ENOENT || !make || slash == std::string::npos || existing == "/") {
            *why = Reason(existing, SystemErrorText(error));
            return -1;
        }
        std::string name = existing.substr(slash + 1);
        if (name == "..") {
            *why = Reason(path, "a missing folder before \"..\"");
            return -1;
        }
        if (!name.empty() && name != ".")
            missing.insert(missing.begin(), name);
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    std::vector<std::string> levels;
    for (size_t at = 1; at < resolved.size();) {
        size_t next = resolved.find('/', at);
        if (next == std::string::npos)
            next = resolved.size();
        levels.push_back(resolved.substr(at, next - at));
        at = next + 1;
    }
    const size_t found = levels.size();
    levels.insert(levels.end(), missing.begin(), missing.end());

    const uid_t me = geteuid();
    int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string walked;
    for (size_t i = 0; fd >= 0 && i <= levels.size(); ++i) {
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
            *why = Reason(walked.empty() ? "/" : walked, "not a folder");
            break;
        }
        if (st.st_uid != me && (st.st_uid != 0 || (own && i == levels.size()))) {
            *why = Reason(walked.empty() ? "/" : walked, "a folder of another user's");
            break;
        }
        if (own && i == levels.size() && (st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
            *why = Reason(walked, "others may write it and it is not sticky (" + ModeText(st.st_mode) + ")");
            break;
        }
        if (i == levels.size()) {
            // The last level, for reading its entries.
            int read = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (read < 0)
                *why = Reason(walked, SystemErrorText(errno));
            close(fd);
            return read;
        }
        const std::string& name = levels[i];
        walked += "/" + name;
        bool madeHere = i >= found && mkdirat(fd, name.c_str(), 0700) == 0;
        int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            *why = Reason(walked, errno == ENOTDIR || errno == ELOOP ? "not a folder" : SystemErrorText(errno));
        // Against a umask that took the user's own rights; a folder found keeps its mode.
        else if (madeHere)
            MakePrivate(next);
        close(fd);
        fd = next;
    }
    if (fd >= 0)
        close(fd);
    return -1;
}

// The address of an entry of an open folder, through the folder's descriptor: the folder
// checked is the one used, whatever the length of its name.
bool Address(int folder, const std::string& name, sockaddr_un& a)
{
    a = {};
    a.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    if (path.size() >= sizeof a.sun_path)
        return false;
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// `name` in the folder `base` (made when missing, when `makeBase`) as a runtime folder: made
// when missing, and then used only when it is a folder of the user's own, not a link, that
// only the user may enter. Anyone may make a name in a shared folder first; such a folder is
// left as it is. Its path, or "" with the reason in `why`.
std::string OwnPrivateFolder(const std::string& base, bool makeBase, const std::string& name, std::string* why)
{
    const int parent = OpenCheckedFolder(base, makeBase, false, why);
    if (parent < 0)
        return {};
    const std::string path = base + "/" + name;
    const bool made = mkdirat(parent, name.c_str(), 0700) == 0;
    const int folder = openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0 && made)
        MakePrivate(folder); // against a umask that took the user's own rights
    struct stat st;
    if (folder < 0 || fstat(folder, &st) != 0)
        *why = Reason(path, SystemErrorText(errno));
    else if (S_ISLNK(st.st_mode))
        *why = Reason(path, "a link");
    else if (!S_ISDIR(st.st_mode))
        *why = Reason(path, "not a folder");
    else if (st.st_uid != geteuid())
        *why = Reason(path, "a folder of another user's");
    else if ((st.st_mode & 07777) != 0700)
        *why = Reason(path, "others may enter it (" + ModeText(st.st_mode) + ")");
    else
        why->clear();
    if (folder >= 0)
        close(folder);
    close(parent);
    return why->empty() ? path : std::string();
}

// The runtime folder every instance of this user finds when no session names one (see
// DefaultFolder); "" with the reasons when neither place serves.
std::string FallbackRuntimeFolder(std::string* why)
{
    std::string tempWhy, stateWhy;
    std::string folder = OwnPrivateFolder(QDir::tempPath().toStdString(), false,
                                          "orvix-" + std::to_string(geteuid()), &tempWhy);
    if (!folder.empty())
        return folder;
    const std::string state = UserFolder("XDG_STATE_HOME", "/.local/state");
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    if (state.empty())
        stateWhy = std::string("is unknown: ") + kNoHomeText;
    else if (!(folder = OwnPrivateFolder(state, true, std::string("orvix-runtime-") + host, &stateWhy)).empty())
        return folder;
    *why = "the temporary folder " + tempWhy + "; the state folder " + stateWhy;
    return {};
}

// Only an instance of the user's own is asked or answered: in a folder that others may write
// (or reach), anyone's process may be at the other end. The kernel names its user.
bool OwnPeer(int fd)
{
    uid_t owner = 0;
    return PeerOwner(fd, owner) && owner == geteuid();
}

// Removes an entry only when it is a socket of the user's own (the same one as `seen`, when
// given): a folder may hold other files, and other users' sockets. Looked at, then removed:
// the folder is one where no other user may change the names of the user's entries.
void RemoveOwnSocket(int folder, const std::string& name, const struct stat* seen = nullptr)
{
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
        return;
    if (seen && (st.st_dev != seen->st_dev || st.st_ino != seen->st_ino))
        return;
    unlinkat(folder, name.c_str(), 0);
}

// Binds a new socket of only the user's rights in `folder`, under `name` or, when that is
// taken, `name` with letters of its own (`name` tells which), and notes in `st` what it is.
// It is bound in a folder of its own that only the user may enter, where nothing can take
// its name between the bind, the change of its mode and the look at it, and then moved to its
// name, which it never takes from anything. The letters are drawn anew for each name from the
// kernel's random source: another user who may make names in the folder can neither know
// them beforehand (the process id they can) nor read them off the folder made for the bind.
// The socket, or -1 with the reason in `why`.
int BindOwnSocket(int folder, std::string& name, struct stat& st, std::string& why)
{
    char made[64];
    snprintf(made, sizeof made, "/proc/self/fd/%d/.orvix-bind-XXXXXX", folder);
    if (!mkdtemp(made)) {
        why = SystemErrorText(errno);
        return -1;
    }
    const std::string own = strrchr(made, '/') + 1, first = name;
    const Descriptor inside(openat(folder, own.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Descriptor socketFd, node;
    sockaddr_un address;
    bool moved = false;
    // Private also against a umask that took the user's own rights.
    if (inside.fd >= 0 && MakePrivate(inside.fd) && Address(inside.fd, "s", address)
        && (socketFd = Descriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))).fd >= 0
        && bind(socketFd.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && (node = Descriptor(openat(inside.fd, "s", O_PATH | O_NOFOLLOW | O_CLOEXEC))).fd >= 0
        && ChmodThrough(node.fd, 0600)
        && fstat(node.fd, &st) == 0) {
        if (g_betweenSteps)
            g_betweenSteps(name);
        errno = EEXIST;
        for (int tries = 0; tries < kMostNames && !moved && errno == EEXIST; ++tries) {
            if (tries > 0)
                name = first + "-" + UnpredictableLetters(12);
            // Where the file system cannot rename without replacing, a new link claims the name.
            moved = renameat2(inside.fd, "s", folder, name.c_str(), RENAME_NOREPLACE) == 0
                    || (errno == EINVAL && linkat(inside.fd, "s", folder, name.c_str(), 0) == 0);
        }
    }
    why = moved ? std::string() : errno == EEXIST ? "the name is taken by " + InTheWay(folder, name) : SystemErrorText(errno);
    unlinkat(inside.fd, "s", 0);
    unlinkat(folder, own.c_str(), AT_REMOVEDIR);
    return moved ? socketFd.Release() : -1;
}
} // namespace

void BetweenSocketStepsForTesting(std::function<void(const std::string& name)> hook)
{
    g_betweenSteps = std::move(hook);
}

CInstanceHandshake::CInstanceHandshake(std::string folder)
    : folder_(folder.empty() ? DefaultFolder(&failure_) : std::move(folder))
{
}

CInstanceHandshake::~CInstanceHandshake()
{
    if (thread_) {
        // The connections end on their own thread.
        QMetaObject::invokeMethod(context_, [this] { delete context_; }, Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
        close(listenFd_);
        RemoveOwnSocket(folderFd_, socketName_, &socketStat_);
    }
    if (folderFd_ >= 0)
        close(folderFd_);
}

std::string CInstanceHandshake::DefaultFolder(std::string* why)
{
    QByteArray own = qgetenv("ORVIX_INSTANCES");
    if (!own.isEmpty())
        return own.toStdString();
    std::string runtimeWhy, fallbackWhy;
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        int fd = OpenCheckedFolder(runtime.toStdString(), false, true, &runtimeWhy);
        if (fd >= 0) {
            close(fd);
            return runtime.toStdString() + "/orvix-instances";
        }
        runtimeWhy = "XDG_RUNTIME_DIR " + runtimeWhy + "; ";
    }
    const std::string fallback = FallbackRuntimeFolder(&fallbackWhy);
    if (!fallback.empty())
        return fallback + "/orvix-instances";
    if (why)
        *why = runtimeWhy + fallbackWhy;
    return {};
}

bool CInstanceHandshake::Listen()
{
    if (thread_)
        return true;
    if (folder_.empty())
        return false; // DefaultFolder said why
    // The socket never goes into a folder of another user's, nor below one.
    if (folderFd_ < 0)
        folderFd_ = OpenCheckedFolder(folder_, true, true, &failure_);
    if (folderFd_ < 0)
        return false;
    std::string name = std::to_string(getpid());
    // A socket of this name is left by an earlier process with our number: nobody uses it.
    RemoveOwnSocket(folderFd_, name);
    std::string why;
    const int fd = BindOwnSocket(folderFd_, name, socketStat_, why);
    if (fd < 0 || listen(fd, 16) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        failure_ = Reason(folder_ + "/" + name, fd < 0 ? why : SystemErrorText(errno));
        if (fd >= 0) {
            close(fd);
            RemoveOwnSocket(folderFd_, name, &socketStat_);
        }
        return false;
    }
    listenFd_ = fd;
    socketName_ = name;
    socketPath_ = folder_ + "/" + name;

    thread_ = std::make_unique<QThread>();
    thread_->setObjectName("orvix-instances");
    thread_->start();
    context_ = new QObject;
    context_->moveToThread(thread_.get());
    QMetaObject::invokeMethod(
        context_,
        [this, fd] {
            auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context_);
            QObject::connect(notifier, &QSocketNotifier::activated, context_, [this, fd] {
                for (int accepted; (accepted = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                    auto* peer = new QLocalSocket(context_);
                    // Another user's process is told nothing.
                    if (!OwnPeer(accepted) || !peer->setSocketDescriptor(accepted)) {
                        close(accepted);
                        delete peer;
                        continue;
                    }
                    QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                    QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                        if (!peer->readAll().contains(kQuestion))
                            return;
                        peer->write(rendererRunning_ ? &kYes : &kNo, 1);
                        peer->flush();
                        peer->disconnectFromServer();
                    });
                }
            });
        },
        Qt::BlockingQueuedConnection);
    return true;
}

bool CInstanceHandshake::AskOtherInstances(int timeoutMs, std::function<bool(int)> pump)
{
    if (!pump)
        pump = [](int ms) {
            PumpEvents(ms);
            return true;
        };
    if (folder_.empty())
        return false;
    std::string why;
    int folder = folderFd_ >= 0 ? fcntl(folderFd_, F_DUPFD_CLOEXEC, 0) : OpenCheckedFolder(folder_, false, true, &why);
    if (folder < 0)
        return false;
    std::vector<std::string> names;
    const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (DIR* d = listing < 0 ? nullptr : fdopendir(listing)) {
        rewinddir(d);
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 && e->d_name != socketName_)
                names.emplace_back(e->d_name);
        closedir(d);
    } else if (listing >= 0) {
        close(listing);
    }
    std::sort(names.begin(), names.end());
    bool yes = false;
    for (const std::string& name : names) {
        // Only sockets are asked; a folder may hold other files.
        struct stat st;
        sockaddr_un address;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode)
            || !Address(folder, name, address))
            continue;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // Nobody listens there any more: the socket of an instance that ended abruptly.
            if (errno == ECONNREFUSED)
                RemoveOwnSocket(folder, name, &st);
            close(fd);
            continue;
        }
        if (!OwnPeer(fd)) {
            close(fd);
            continue;
        }
        int answer = send(fd, &kQuestion, 1, MSG_NOSIGNAL) == 1 ? -1 : 0;
        uint32_t t0 = TickMs();
        bool quit = false;
        while (answer < 0) {
            // Events first: a request to quit ends the asking even when an answer waits.
            if (!pump(0)) {
                quit = true;
                break;
            }
            uint32_t waited = TickMs() - t0;
            if (waited >= static_cast<uint32_t>(timeoutMs))
                break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, std::min<int>(kPumpSliceMs, timeoutMs - static_cast<int>(waited))) > 0) {
                // The answer, or the end of a peer gone without one (a no).
                char got = 0;
                ssize_t n = recv(fd, &got, 1, MSG_DONTWAIT);
                if (n >= 0 || (errno != EINTR && errno != EAGAIN))
                    answer = n == 1 && got == kYes ? 1 : 0;
            }
        }
        close(fd);
        if (quit)
            break;
        if (answer == 1) {
            yes = true;
            break;
        }
    }
    close(folder);
    return yes;
}

} // namespace orvix
