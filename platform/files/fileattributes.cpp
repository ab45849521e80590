#include "platform/files/fileattributes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/files/sharedfile.h"

namespace orvix {

namespace {

const char kAccessList[] = "system.posix_acl_access";

// What `get` (a listing of the attributes, or one attribute's value) gives: asked once for
// the size and once for the bytes, again while they grow between the two calls. False with
// errno set.
bool ReadGrowing(const std::function<ssize_t(char*, size_t)>& get, std::string& out)
{
    for (int tries = 0; tries < 8; ++tries) {
        ssize_t n = get(nullptr, 0);
        if (n < 0)
            return false;
        out.resize(static_cast<size_t>(n));
        n = get(out.data(), out.size());
        if (n >= 0) {
            out.resize(static_cast<size_t>(n));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// Sets the bits, or finds that the file system keeps none: it refuses them for the file
// that the user has just made.
bool SetMode(int fd, mode_t mode, bool* modesKept)
{
    if (fchmod(fd, mode) == 0)
        return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    if (modesKept)
        *modesKept = false;
    return true;
}

} // namespace

bool ReadAttributes(int fd, FileAttributes& out)
{
    out.extended.clear();
    if (fstat(fd, &out.st) != 0)
        return false;
    // The descriptor may be only a path; its name under /proc reaches that very file without
    // walking a path again.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::string names;
    if (!ReadGrowing([&](char* list, size_t size) { return listxattr(path.c_str(), list, size); }, names))
        return errno == ENOTSUP;
    // Every one that the user may read; the access list must come along (a file whose list
    // kept some users out must not open to them), the others (a security label, trusted
    // attributes of root's) where the system lets them.
    for (size_t at = 0; at < names.size(); at += strlen(names.c_str() + at) + 1) {
        const char* attribute = names.c_str() + at;
        std::string value;
        auto read = [&](char* bytes, size_t size) { return getxattr(path.c_str(), attribute, bytes, size); };
        if (ReadGrowing(read, value))
            out.extended.emplace_back(attribute, std::move(value));
        else if (strcmp(attribute, kAccessList) == 0 || Vanished(errno))
            return false;
    }
    return true;
}

mode_t CurrentUmask()
{
    if (FILE* f = fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask;
        while (fgets(line, sizeof line, f)) {
            if (sscanf(line, "Umask: %o", &mask) == 1) {
                fclose(f);
                return static_cast<mode_t>(mask & 0777);
            }
        }
        fclose(f);
    }
    // Without /proc: read it by setting it back at once.
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

bool GiveAttributes(const FileAttributes* from, int fd, bool* modesKept)
{
    if (!from)
        return SetMode(fd, 0666 & ~CurrentUmask(), modesKept);
    struct stat mine;
    if (fstat(fd, &mine) != 0)
        return false;
    const bool grouped = mine.st_gid == from->st.st_gid || fchown(fd, static_cast<uid_t>(-1), from->st.st_gid) == 0;
    for (const auto& [name, value] : from->extended)
        if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 && name == kAccessList)
            return false;
    // After the access list: the group's bits are its mask. Set-id bits are not handed on.
    return SetMode(fd, from->st.st_mode & (grouped ? 01777 : 01707), modesKept);
}

} // namespace orvix
