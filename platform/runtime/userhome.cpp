#include "platform/runtime/userhome.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvix {

const char* const kNoHomeText = "this user has no home folder (HOME is not set and the system names none)";

std::string UserHome()
{
    if (const char* home = getenv("HOME"); home && home[0] == '/')
        return home;
    const passwd* entry = getpwuid(geteuid());
    struct stat st;
    if (entry && entry->pw_dir && entry->pw_dir[0] == '/' && stat(entry->pw_dir, &st) == 0 && S_ISDIR(st.st_mode))
        return entry->pw_dir;
    return std::string();
}

std::string UserFolder(const char* name, const std::string& belowHome)
{
    if (const char* set = getenv(name); set && set[0] == '/')
        return set;
    const std::string home = UserHome();
    return home.empty() ? home : home + belowHome;
}

} // namespace orvix
