// What goes wrong while a task runs, told in the log with the task file's name and the line:
// an evaluation that stopped, and a built-in call that did nothing at that moment. A failure
// that repeats pass after pass is told once per trial and place, whatever its values, and how
// many passes it took once it stops; a call that did nothing is told once per trial and place.
// What is kept grows with the places of the task file, never with its passes.
#pragma once
#include <string>
#include <vector>

namespace orvix {

class ITaskHost;

class CTaskMessages {
public:
    explicit CTaskMessages(ITaskHost& host) : host_(host) {}

    // A new compilation: nothing told so far; fileName names the task in the messages
    // ("" for a task that has no file).
    void Restart(const std::string& fileName);
    // A new trial: the counts of the last one are told, and everything may be told again.
    void NewTrial();

    // An evaluation stopped at `line` (0 unknown) for the reason `what`; `fault` is the same
    // without this pass's values.
    void EvalFailed(const std::string& what, const std::string& fault, int line);
    // An evaluation went through: a failure that repeated until now has stopped.
    void EvalPassed()
    {
        lastFailure_.clear();
        if (pending_)
            TellStopped();
    }
    // Why the last evaluation stopped ("Task evaluation stopped at line 4 of "Task.c": Division
    // by zero"), "" when it went through.
    const std::string& LastFailure() const { return lastFailure_; }
    // The last evaluation stopped on a failure already told in this trial.
    bool LastFailureRepeated() const { return repeated_; }
    // The built-in call being made did nothing, or less than it was asked: `why` ends the
    // sentence that names the call ("stored nothing, as ...").
    void NoteIgnoredCall(const std::string& why);

private:
    struct Failure {
        std::string fault;
        int line;
        std::string what; // as first told
        std::string last; // the latest
        int passes;  // not yet told
        bool told;   // it stopped once in this trial, and its count was told
    };
    struct Note {
        int line;
        std::string name;
    };
    // " at line 12 of "Task.c"", " at line 12", " in "Task.c"" for an unknown line, or "".
    std::string Where(int line) const;
    void TellStopped();
    void TellCount(const Failure& failure, bool more);

    ITaskHost& host_;
    std::string fileName_;
    std::vector<Failure> failures_;
    std::vector<Note> notes_;
    bool pending_ = false;
    std::string lastFailure_;
    bool repeated_ = false;
};

} // namespace orvix
