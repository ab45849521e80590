// CTaskParser: the compiler's back half. It owns every node a parse builds (nodes never
// own each other), keeps the compiler state shared with the scanner (line counter,
// first-error flag, name of the function being defined), reports task-file errors and
// runs the generated LALR(1) grammar.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tasklang/tasknode.h"

namespace orvix {

class CTaskLexer;
class CTaskSymbolTable;
class ITaskHost;
struct CTaskSymbol;

class CTaskParser {
public:
    CTaskParser(CTaskSymbolTable& symbols, ITaskHost& host);
    ~CTaskParser();
    CTaskParser(const CTaskParser&) = delete;
    CTaskParser& operator=(const CTaskParser&) = delete;

    // Deletes every node of the previous parse, forgets the program, line 1, first-error
    // flag set, no current function.
    void Reset();
    // Parses what the lexer reads: 0 on success, 1 on failure. Never exits the process.
    int Parse(CTaskLexer& lexer);

    // The function node of TaskEntry, when it was compiled before any error; else null.
    CTaskFunctionNode* GetProgram() const { return program_; }
    void ClearProgram() { program_ = nullptr; }

    // Logs "Task file - <message> at line: <n>"; the first error of a parse also beeps.
    // The parse goes on.
    void ReportTaskError(const std::string& message) { ReportTaskError(message, line); }
    void ReportTaskError(const std::string& message, int atLine);

    int line = 1;
    bool firstError = true;
    std::string functionName;

    CTaskSymbolTable& Symbols() { return symbols_; }
    ITaskHost& Host() { return host_; }
    size_t NodeCount() const { return nodes_.size(); }

    // ---- Used by the grammar's actions ----
    // Deepest tree the evaluation may recurse through; a deeper one fails the
    // compilation instead of overflowing the machine stack when it runs. Statements in a
    // row do not add up; nesting does, and a call counts the depth of the function it calls.
    static constexpr int kMaxDepth = 10000;
    // Most work one call of a function may do, in steps (CTaskNode::cost): some tens of
    // milliseconds. A function that could do more fails the compilation, so that no task
    // file can stall the experiment loop; a typical TaskEntry needs a few hundred steps.
    // The static initialisations of one compilation share the same allowance.
    static constexpr int kMaxWork = 10'000'000;

    template <class T, class... Args>
    T* New(Args&&... args)
    {
        auto node = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = node.get();
        nodes_.push_back(std::move(node));
        // Told at the end of the statement it is in, with the line where that starts.
        if (raw->depth > kMaxDepth)
            tooDeep_ = true;
        CheckWork(raw);
        return raw;
    }
    // The node, marked with the task file's line it came from.
    template <class T>
    T* At(int line, T* node)
    {
        node->line = line;
        return node;
    }
    CTaskNode* MakeVariable(CTaskSymbol* symbol);
    // A call of a function or a built-in; null, with the error told, when the number of
    // arguments is not the one the callee takes.
    CTaskNode* MakeCall(CTaskSymbol* symbol, const std::vector<CTaskNode*>& args, int line);
    // An empty argument list, which lives until the next Reset.
    std::vector<CTaskNode*>* NewArguments();
    // A statement that starts at `line` is complete: one nested too deeply fails the
    // compilation here, naming that line (for an else-if chain, the line of its first if).
    CTaskNode* Statement(CTaskNode* statement, int line);
    // An increment or decrement (a write of its operand).
    CTaskNode* Increment(char op, CTaskNode* operand, int line);
    // An assignment or compound assignment. One that writes the task state is checked when
    // it runs, and a constant out of range fails the compilation.
    CTaskNode* Assignment(char op, CTaskNode* left, CTaskNode* right, int line);
    // The statement list so far, followed by one more statement.
    CTaskNode* Sequence(CTaskNode* list, CTaskNode* statement);
    // A static initialisation runs now, at compile time; its node is the left side.
    CTaskNode* StaticInit(CTaskNode* left, CTaskNode* right, int line);
    CTaskNode* FinishFunction(CTaskSymbol* symbol, CTaskNode* body, int line);

private:
    CTaskNode* MakeBuiltin(CTaskSymbol* symbol, const std::vector<CTaskNode*>& args, int line);
    [[noreturn]] void TooDeep(int line);
    [[noreturn]] void TooMuchWork(const std::string& what);
    // The work of a function grew: refused past kMaxWork.
    void CheckWork(const CTaskNode* node);
    bool WritesState(const CTaskNode* target) const { return stateStorage_ && target->result == stateStorage_; }
    // A write of the task state is checked when it runs.
    CTaskNode* GuardState(CTaskNode* write, const CTaskNode* target);

    CTaskSymbolTable& symbols_;
    ITaskHost& host_;
    std::vector<std::unique_ptr<CTaskNode>> nodes_;
    std::vector<std::unique_ptr<std::vector<CTaskNode*>>> arguments_;
    // A node deeper than kMaxDepth was built.
    bool tooDeep_ = false;
    CTaskFunctionNode* program_ = nullptr;
    // The storage of the bound variable nTaskState (null without one).
    int* stateStorage_ = nullptr;
    // Steps the static initialisations of this compilation may still take.
    long long staticWorkLeft_ = kMaxWork;
};

} // namespace orvix
