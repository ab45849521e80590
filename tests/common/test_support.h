// Small helpers shared by the tests.
#pragma once
#include <clocale>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/tempdir.h"

namespace orvix_test {

// How long a test waits for something that is bound to happen: a limit for a hang, never a
// measure of speed, so that a loaded machine only makes the test slower.
constexpr int kHangLimitMs = 30000;

// Bytes written as hex pairs, e.g. "02 48 30".
std::vector<uint8_t> Hex(const std::string& text);
std::string ToHex(const std::vector<uint8_t>& bytes);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

// The process under a German locale (decimal comma, German system texts) while it lives,
// as Qt sets it from LANG=de_DE.UTF-8; `active` is false when the machine has none
// (scripts/setup.sh makes it). The locale before is put back.
struct GermanLocale {
    GermanLocale() : before(setlocale(LC_ALL, nullptr)), active(setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {}
    ~GermanLocale() { setlocale(LC_ALL, before.c_str()); }
    std::string before;
    bool active;
};

// A path of this machine (the file system's bytes, UTF-8) as the program's text: what a test
// hands the program where a user would type a path, or finds in a message that names one.
// TMPDIR may hold letters ("tmp mit \xC3\x9Cml\xC3\xA4ut"). Throws where the code page lacks one.
std::string AsText(const std::string& path);

// The process id of a process that has ended (a child that exited at once).
int EndedProcessId();

// Another user of the machine (uid and gid 65534, no other groups), for cases of a machine
// shared with others; only root can act as them.
constexpr unsigned kOtherUser = 65534;
bool CanActAsOtherUser();
// Runs `body` as that user in a child process and returns what it returned.
bool AsOtherUser(const std::function<bool()>& body);

} // namespace orvix_test
