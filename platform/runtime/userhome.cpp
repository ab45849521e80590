#include "platform/runtime/userhome.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime/notices.h"

namespace orvix {

const char* const kNoHomeText = "this user has no home folder (HOME is not set and the system names none)";

namespace {

// Whose place `path` is when it is not the user's: a level of it that exists and belongs to
// another user (root's levels above the last are the system's), as the end of a sentence;
// "" when it is the user's (a missing part is made as the user's own). Root with another
// user's HOME ("sudo -E", "su -m") would otherwise leave files of root's in that home, which
// its owner could no longer replace; the instance folder's walk refuses such levels too.
std::string OthersPlace(const std::string& path)
{
    std::string existing = path;
    char* resolved = nullptr;
    while (!(resolved = realpath(existing.c_str(), nullptr)) && errno == ENOENT && existing.size() > 1) {
        const size_t slash = existing.find_last_of('/');
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    if (!resolved)
        return std::string();
    const std::string real = resolved;
    free(resolved);
    for (size_t end = real.size();; end = real.find_last_of('/', end - 1)) {
        const std::string level = end == 0 ? "/" : real.substr(0, end);
        struct stat st;
        const bool last = end == real.size() && existing == path;
        if (stat(level.c_str(), &st) == 0 && st.st_uid != geteuid() && (last || st.st_uid != 0))
            return "\"" + level + "\" belongs to uid " + std::to_string(st.st_uid);
        if (end == 0)
            return std::string();
    }
}

// `path` when it is the user's place; otherwise "" and, once, why `variable` is passed over.
std::string UsersPlace(const char* variable, const std::string& path)
{
    const std::string whose = OthersPlace(path);
    if (whose.empty())
        return path;
    Notify(std::string(variable) + " (\"" + path + "\") is not this user's place: " + whose
           + "; the program keeps nothing there.");
    return std::string();
}

} // namespace

std::string UserHome()
{
    if (const char* home = getenv("HOME"); home && home[0] == '/')
        if (std::string own = UsersPlace("HOME", home); !own.empty())
            return own;
    const passwd* entry = getpwuid(geteuid());
    struct stat st;
    if (entry && entry->pw_dir && entry->pw_dir[0] == '/' && stat(entry->pw_dir, &st) == 0 && S_ISDIR(st.st_mode))
        return UsersPlace("The home folder that the system names", entry->pw_dir);
    return std::string();
}

std::string UserFolder(const char* name, const std::string& belowHome)
{
    if (const char* set = getenv(name); set && set[0] == '/')
        if (std::string own = UsersPlace(name, set); !own.empty())
            return own;
    const std::string home = UserHome();
    return home.empty() ? home : home + belowHome;
}

} // namespace orvix
