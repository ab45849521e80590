/*
 * Builds the task tree as the grammar reduces the task file, through callbacks that make variable,
 * call, built-in, assignment and sequence nodes. Reset clears the tree and counters before a
 * compilation and binds the task-state storage. Nesting and work limits are checked as nodes are
 * built and leave through local exceptions, which Parse turns into a logged error and a result of
 * 1. Static initialisations are evaluated during the parse itself. The function named TaskEntry
 * becomes the program only if no error came before it was finished.
 */
#include "tasklang/taskparser.h"

#include <cstdio>
#include <new>
#include <typeinfo>

#include "platform/text/numbers.h"
#include "platform/ui/ui.h"
#include "taskgrammar.hpp"
#include "tasklang/taskhost.h"
#include "tasklang/tasklexer.h"
#include "tasklang/tasksymbol.h"

namespace orvix {

namespace {

struct CTaskTooDeep {
    int line;
};
struct CTaskTooMuchWork {
    std::string what;
};

// The token codes scanner and parser have always exchanged.
using Token = CTaskGrammar::token;
// The grammar's token numbers are pinned so that the scanner's codes keep naming the same tokens;
// a grammar that renumbers them stops the build here.
static_assert(Token::TOK_EQ == 257 && Token::TOK_GE == 258 && Token::TOK_NE == 259 && Token::TOK_LE == 260);
static_assert(Token::TOK_AND == 261 && Token::TOK_OR == 262 && Token::TOK_IF == 263 && Token::TOK_ELSE == 264);
static_assert(Token::TOK_RETURN == 265 && Token::TOK_STATIC == 266 && Token::TOK_NUMBER == 267);
static_assert(Token::TOK_VARIABLE == 268 && Token::TOK_BUILTIN0 == 269 && Token::TOK_BUILTIN5 == 274);
static_assert(Token::TOK_FUNCDEF == 275 && Token::TOK_FUNCTION == 276 && Token::TOK_ADD_ASSIGN == 277);
static_assert(Token::TOK_SUB_ASSIGN == 278 && Token::TOK_MUL_ASSIGN == 279 && Token::TOK_DIV_ASSIGN == 280);
static_assert(Token::TOK_INC == 282 && Token::TOK_DEC == 283);

} // namespace

void CTaskParser::TooDeep(int line)
{
    throw CTaskTooDeep{line};
}

CTaskNode* CTaskParser::Statement(CTaskNode* statement, int line)
{
    // Once tooDeep_ is set, the next statement, function or static initialisation passed through
    // here stops the parse, naming its own line.
    if (tooDeep_)
        TooDeep(line);
    return statement;
}

void CTaskParser::TooMuchWork(const std::string& what)
{
    throw CTaskTooMuchWork{Format("%s (more than %d steps)", what.c_str(), kMaxWork)};
}

void CTaskParser::CheckWork(const CTaskNode* node)
{
    // Outside functions only static initialisations run; StaticInit weighs them.
    if (node->cost > kMaxWork && !functionName.empty())
        TooMuchWork("Too much work in one call of \"" + functionName + "\"");
}

CTaskParser::CTaskParser(CTaskSymbolTable& symbols, ITaskHost& host) : symbols_(symbols), host_(host) {}

CTaskParser::~CTaskParser() = default;

void CTaskParser::Reset()
{
    program_ = nullptr;
    nodes_.clear();
    arguments_.clear();
    tooDeep_ = false;
    line = 1;
    firstError = true;
    functionName.clear();
    staticWorkLeft_ = kMaxWork;
    stateStorage_ = host_.BoundVariables().nTaskState;
}

void CTaskParser::ReportTaskError(const std::string& message, int atLine)
{
    host_.LogLine(Format("Task file - %s at line: %d", message.c_str(), atLine));
    // Only the first error of a compilation beeps; firstError also tells FinishFunction whether
    // any error came before TaskEntry was finished.
    if (firstError) {
        UI().Beep();
        firstError = false;
    }
}

int CTaskParser::Parse(CTaskLexer& lexer)
{
    CTaskGrammar grammar(*this, lexer.Scanner());
    try {
        return grammar.parse() == 0 ? 0 : 1;
    } catch (const CTaskLexerError&) {
        // Only a buffer that could not grow stops the scanner.
        // The refused request was twice the current size plus two end-of-buffer bytes.
        size_t current = lexer.refusedSize_ > 2 ? (lexer.refusedSize_ - 2) / 2 : 0;
        std::string message = Format("lex text buffer overflow (%d)", static_cast<int>(current));
        std::fprintf(stderr, "%s\n", message.c_str());
        ReportTaskError(message);
    } catch (const CTaskTooDeep& e) {
        ReportTaskError(Format("Statements nested too deeply (more than %d levels; a call counts the levels of the "
                               "function it calls)",
                               kMaxDepth),
                        e.line);
    } catch (const CTaskTooMuchWork& e) {
        ReportTaskError(e.what);
    } catch (const std::bad_alloc&) {
        std::fputs("yacc stack overflow\n", stderr);
        ReportTaskError("yacc stack overflow");
    }
    return 1;
}

CTaskNode* CTaskParser::MakeVariable(CTaskSymbol* symbol)
{
    // A variable becomes a node that reads and writes the symbol's own storage; a constant gets a
    // copy of its value now, so writes through the node cannot change it.
    if (symbol->kind == SYM_VARIABLE)
        return New<CTaskNode>(symbol->target);
    if (symbol->kind == SYM_CONSTANT)
        return New<CTaskConstNode>(*symbol->target);
    // Any other kind is reported, and a literal 0 node is returned so that the parse can go on.
    ReportTaskError("Unknow type: \"" + symbol->name + "\"");
    return New<CTaskNode>(0);
}

std::vector<CTaskNode*>* CTaskParser::NewArguments()
{
    arguments_.push_back(std::make_unique<std::vector<CTaskNode*>>());
    return arguments_.back().get();
}

CTaskNode* CTaskParser::MakeCall(CTaskSymbol* symbol, const std::vector<CTaskNode*>& args, int line)
{
    // A task file's function takes no arguments, while a built-in takes what its kind says. A
    // two-argument built-in called with three reports "takes 2, this call has 3"; a function
    // called with one reports "takes none (...)".
    const int takes = symbol->kind == SYM_FUNCTION ? 0 : BuiltinArgCount(symbol->kind);
    if (static_cast<int>(args.size()) != takes) {
        const std::string none = symbol->kind == SYM_FUNCTION ? "none (a function of a task file takes no arguments)"
                                                              : "none";
        ReportTaskError(Format("Wrong number of arguments: \"%s\" takes %s, this call has %d", symbol->name.c_str(),
                               takes ? FormatInt(takes).c_str() : none.c_str(), static_cast<int>(args.size())),
                        line);
        return nullptr;
    }
    if (symbol->kind != SYM_FUNCTION)
        return MakeBuiltin(symbol, args, line);

    // A function is complete only at the end of its definition, so a call from inside
    // it has no callee: refused here, it never reaches evaluation.
    if (!symbol->function) {
        ReportTaskError("Recursive call not allowed: \"" + symbol->name + "\"");
        return New<CTaskNode>(0);
    }
    return New<CTaskCallNode>(symbol->function);
}

CTaskNode* CTaskParser::MakeBuiltin(CTaskSymbol* symbol, const std::vector<CTaskNode*>& args, int line)
{
    const auto a = args.begin();
    const TaskBuiltinFn fn = symbol->builtin;
    const int w = symbol->weight;
    // The symbol, and so its name, lives as long as the tree.
    const char* n = symbol->name.c_str();
    // MakeCall has already matched the count, so the switch picks the node whose template size is
    // the argument count; the default case builds the five-argument node.
    switch (args.size()) {
    case 0: return At(line, New<CTaskBuiltinNode<0>>(fn, &host_, std::array<CTaskNode*, 0>{}, w, n));
    case 1: return At(line, New<CTaskBuiltinNode<1>>(fn, &host_, std::array<CTaskNode*, 1>{a[0]}, w, n));
    case 2: return At(line, New<CTaskBuiltinNode<2>>(fn, &host_, std::array<CTaskNode*, 2>{a[0], a[1]}, w, n));
    case 3: return At(line, New<CTaskBuiltinNode<3>>(fn, &host_, std::array<CTaskNode*, 3>{a[0], a[1], a[2]}, w, n));
    case 4:
        return At(line, New<CTaskBuiltinNode<4>>(fn, &host_, std::array<CTaskNode*, 4>{a[0], a[1], a[2], a[3]}, w, n));
    default:
        return At(line, New<CTaskBuiltinNode<5>>(fn, &host_, std::array<CTaskNode*, 5>{a[0], a[1], a[2], a[3], a[4]},
                                                 w, n));
    }
}

CTaskNode* CTaskParser::Increment(char op, CTaskNode* operand, int line)
{
    return GuardState(At(line, New<CTaskUnaryNode>(op, operand)), operand);
}

namespace {

// The value of a literal, a named constant or the negation of one; false for anything else.
bool ConstantValue(const CTaskNode* node, int& value)
{
    if (const auto* constant = dynamic_cast<const CTaskConstNode*>(node)) {
        value = constant->value;
        return true;
    }
    // A plain literal is the exact base type with its result pointing at its own value; a base
    // node pointing elsewhere is a variable.
    if (typeid(*node) == typeid(CTaskNode) && node->result == &node->value) {
        value = node->value;
        return true;
    }
    if (const auto* unary = dynamic_cast<const CTaskUnaryNode*>(node); unary && unary->op == OP_NEGATE
        && ConstantValue(unary->operand, value)) {
        value = WrapNeg(value);
        return true;
    }
    return false;
}

} // namespace

CTaskNode* CTaskParser::Assignment(char op, CTaskNode* left, CTaskNode* right, int line)
{
    int constant = 0;
    // Only a plain assignment of a constant is refused at compile time, e.g. nTaskState = 300 or =
    // -1. Compound assignments and computed values are left to the run-time guard. The node is
    // built either way.
    if (op == OP_ASSIGN && WritesState(left) && ConstantValue(right, constant) && !IsTaskState(constant))
        ReportTaskError(TaskStateRefusal(constant), line);
    return GuardState(At(line, New<CTaskBinaryNode>(op, left, right)), left);
}

CTaskNode* CTaskParser::GuardState(CTaskNode* write, const CTaskNode* target)
{
    return WritesState(target) ? New<CTaskStateWriteNode>(write, stateStorage_) : write;
}

CTaskNode* CTaskParser::Sequence(CTaskNode* list, CTaskNode* statement)
{
    // A list already built is extended in place, so a long list stays one flat node and its work
    // is checked after each statement; two statements that are not yet a list make a new one.
    if (auto* sequence = dynamic_cast<CTaskSequenceNode*>(list)) {
        sequence->Append(statement);
        CheckWork(sequence);
        return sequence;
    }
    return New<CTaskSequenceNode>(list, statement);
}

CTaskNode* CTaskParser::StaticInit(CTaskNode* left, CTaskNode* right, int line)
{
    // Evaluated now: a tree too deep must not be.
    Statement(right, line);
    // They run now, during the compilation: weighed before they run.
    staticWorkLeft_ -= static_cast<long long>(right->cost) + left->cost;
    // The budget is counted in long long and spent by every static initialisation of the
    // compilation, so many small ones add up to the limit.
    if (staticWorkLeft_ < 0)
        TooMuchWork("Too much work in static initialisations");
    // The frame-stack depth is noted so that an evaluation stopped by an error leaves the stack as
    // deep as it found it.
    size_t depth = g_taskFrames.Depth();
    try {
        int value = *right->Eval();
        left->Eval();
        // This write goes straight through the target's result pointer rather than through a
        // state-write node, so the task-state range is checked here before the value is stored.
        if (WritesState(left) && !IsTaskState(value))
            throw CTaskEvalError(TaskStateRefusal(value));
        *left->result = value;
    } catch (const CTaskEvalError& e) {
        g_taskFrames.Truncate(depth);
        ReportTaskError(e.what());
    }
    return left;
}

CTaskNode* CTaskParser::FinishFunction(CTaskSymbol* symbol, CTaskNode* body, int line)
{
    auto* function = static_cast<CTaskFunctionNode*>(Statement(New<CTaskFunctionNode>(body), line));
    // From here on calls resolve to this node; calls inside the body were built before this line,
    // found none and were refused as recursive.
    symbol->function = function;
    // The entry function becomes the program only if no error was reported so far in this
    // compilation.
    if (symbol->name == "TaskEntry" && firstError)
        program_ = function;
    functionName.clear();
    return function;
}

} // namespace orvix
