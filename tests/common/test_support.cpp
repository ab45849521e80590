/*
 * Test helpers that stand alone. Hex and ToHex convert between bytes and spaced hex text. The rest
 * read and write whole files, give the id of a process that has already been reaped, run a
 * function as another user in a forked child, and turn a machine path into the program's text.
 */
#include "tests/common/test_support.h"

#include "platform/text/codepage.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace orvix_test {

std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string pair;
    // Tokens are split on whitespace and read in base 16, so a token with no hex digit makes stoul
    // throw. A value over 255 keeps only its low byte: "1FF" gives FF.
    while (in >> pair)
        out.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    return out;
}

std::string ToHex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Four chars hold a space, two digits and the terminator. Only the first byte has no
        // leading space, so {0x02, 0x48} gives "02 48".
        snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

int EndedProcessId()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    // The child is already reaped here, so this id names no living process until the system hands
    // it out again.
    return pid;
}

bool CanActAsOtherUser() { return geteuid() == 0; }

bool AsOtherUser(const std::function<bool()>& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        // Groups, then gid, then uid: once the uid is no longer root, the child could not change
        // the other two. Any failed step exits 1 without running body.
        const bool dropped = setgroups(0, nullptr) == 0 && setresgid(kOtherUser, kOtherUser, kOtherUser) == 0
                             && setresuid(kOtherUser, kOtherUser, kOtherUser) == 0;
        _exit(dropped && body() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string AsText(const std::string& path)
{
    std::string text;
    orvix::TextRefusal why;
    if (!orvix::FromUtf8(path, text, &why))
        throw std::runtime_error(orvix::RefusalMessage(why, "the path \"" + path + "\"", false));
    return text;
}

} // namespace orvix_test
