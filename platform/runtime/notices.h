// What the platform's services tell the user of their own accord (a settings file it
// cannot use, a disk that keeps no permissions): each thing once, on stderr and to the
// reporter, which the document installs to put it in the log. What is told before there is
// a reporter (the settings are read before the document exists) waits for one.
#pragma once
#include <functional>
#include <string>

namespace orvix {

// Tells `text` once; `key` says what counts as the same thing (by default the text).
void Notify(const std::string& text, const std::string& key = {});

// RemoveNoticeReporter removes the reporter only when `owner` installed it.
void SetNoticeReporter(const void* owner, std::function<void(const std::string&)> report);
void RemoveNoticeReporter(const void* owner);

// Lets everything be told again (after the settings are read anew; tests).
void ForgetNotices();

} // namespace orvix
