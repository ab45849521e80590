/*
 * Each notice is told once per key. Notify records the key in a process-wide set under a mutex,
 * prints the text to stderr and hands it to the installed reporter, calling the reporter outside
 * the lock. While no reporter is installed, up to 32 texts are kept and passed to the next
 * reporter that SetNoticeReporter installs. RemoveNoticeReporter clears the reporter only for the
 * owner that set it, and ForgetNotices empties the set of keys.
 */
#include "platform/runtime/notices.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

namespace orvix {

namespace {

struct Teller {
    std::mutex lock;
    std::set<std::string> told;
    const void* owner = nullptr;
    std::function<void(const std::string&)> report;
    std::vector<std::string> waiting;
};

Teller& TheTeller()
{
    static Teller teller;
    return teller;
}

} // namespace

void Notify(const std::string& text, const std::string& key)
{
    Teller& t = TheTeller();
    std::function<void(const std::string&)> report;
    {
        std::lock_guard<std::mutex> held(t.lock);
        // A key already told, or the same text again when no key is given, returns here: it is not
        // printed, reported or kept.
        if (!t.told.insert(key.empty() ? text : key).second)
            return;
        if (!t.report && t.waiting.size() < 32)
            t.waiting.push_back(text);
        report = t.report;
    }
    fprintf(stderr, "Orvix: %s\n", text.c_str());
    // Outside the lock: the reporter may tell something itself.
    if (report)
        report(text);
}

void SetNoticeReporter(const void* owner, std::function<void(const std::string&)> report)
{
    Teller& t = TheTeller();
    std::vector<std::string> waiting;
    {
        std::lock_guard<std::mutex> held(t.lock);
        t.owner = owner;
        t.report = report;
        waiting.swap(t.waiting);
    }
    for (const auto& text : waiting)
        report(text);
}

void RemoveNoticeReporter(const void* owner)
{
    Teller& t = TheTeller();
    std::lock_guard<std::mutex> held(t.lock);
    if (t.owner == owner) {
        t.owner = nullptr;
        t.report = nullptr;
    }
}

void ForgetNotices()
{
    Teller& t = TheTeller();
    std::lock_guard<std::mutex> held(t.lock);
    t.told.clear();
}

} // namespace orvix
