#include "tasklang/taskmessages.h"

#include "platform/text/numbers.h"
#include "tasklang/taskhost.h"
#include "tasklang/tasknode.h"

namespace orvix {

void CTaskMessages::Restart(const std::string& fileName)
{
    NewTrial();
    lastFailure_.clear();
    fileName_ = fileName;
}

void CTaskMessages::NewTrial()
{
    for (const Failure& failure : failures_)
        if (failure.passes > (failure.told ? 0 : 1))
            TellCount(failure, failure.told);
    failures_.clear();
    notes_.clear();
    pending_ = false;
    repeated_ = false;
}

std::string CTaskMessages::Where(int line) const
{
    const std::string file = fileName_.empty() ? std::string() : "\"" + fileName_ + "\"";
    if (line <= 0)
        return file.empty() ? std::string() : " in " + file;
    return " at line " + FormatInt(line) + (file.empty() ? std::string() : " of " + file);
}

void CTaskMessages::EvalFailed(const std::string& what, const std::string& fault, int line)
{
    pending_ = true;
    lastFailure_ = "Task evaluation stopped" + Where(line) + ": " + what;
    repeated_ = true;
    for (Failure& failure : failures_) {
        if (failure.line == line && failure.fault == fault) {
            ++failure.passes;
            failure.last = what;
            return;
        }
    }
    repeated_ = false;
    host_.LogLine(lastFailure_);
    failures_.push_back({fault, line, what, what, 1, false});
}

void CTaskMessages::TellStopped()
{
    // Once per trial and failure; a failure that comes back later in the trial is counted,
    // and the count told when the next trial starts.
    for (Failure& failure : failures_) {
        if (failure.told)
            continue;
        if (failure.passes > 1)
            TellCount(failure, false);
        failure.told = true;
        failure.passes = 0;
    }
    pending_ = false;
}

void CTaskMessages::TellCount(const Failure& failure, bool more)
{
    // Values that changed from pass to pass: the last one is told.
    const std::string what = failure.last == failure.what ? ": " + failure.what : ", the last: " + failure.last;
    host_.LogLine(Format("Task evaluation stopped%s in %d %spass%s%s", Where(failure.line).c_str(), failure.passes,
                         more ? "more " : "", failure.passes == 1 ? "" : "es", what.c_str()));
}

void CTaskMessages::NoteIgnoredCall(const std::string& why)
{
    const TaskCallSite* call = g_taskCall;
    if (!call)
        return; // not a task's call (the program's own use of the same operation)
    const std::string name = call->name ? call->name : "";
    for (const Note& note : notes_)
        if (note.line == call->line && note.name == name)
            return;
    notes_.push_back({call->line, name});
    host_.LogLine("Task call" + Where(call->line) + ": " + DescribeTaskCall(*call) + " " + why);
}

} // namespace orvix
