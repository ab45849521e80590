// The node tree of a compiled task program and its evaluation. Every node evaluates its
// children through one virtual call and hands back a pointer to the int holding its
// value; the pointer stays valid until the node is evaluated again, so callers copy the
// int at once. Nodes never own their children: the parser owns every node.
#pragma once
#include <algorithm>
#include <array>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvix {

class ITaskHost;

// Where the work count of a node stops growing: far above any limit the compiler sets, far
// below what the sum of a node's children could overflow.
inline constexpr int kTaskCostCap = 1 << 28;

// An evaluation that cannot go on (zero divisor, INT_MIN / -1, a task state the data file
// cannot hold). The evaluation is abandoned; the caller keeps its previous result. line: the
// task file's line of what failed (0 unknown); fault: what failed without the values of this
// pass ("" when the message holds none), so that a repeat with other values is known as one.
class CTaskEvalError : public std::runtime_error {
public:
    explicit CTaskEvalError(const std::string& what, int line = 0, std::string fault = std::string())
        : std::runtime_error(what), line(line), fault(fault.empty() ? what : std::move(fault))
    {
    }
    int line;
    std::string fault;
};

// The task state goes into the data file as one byte: a state outside this range would be
// recorded as another one.
inline constexpr int kTaskStateMin = 0;
inline constexpr int kTaskStateMax = 255;
inline constexpr bool IsTaskState(int state) { return state >= kTaskStateMin && state <= kTaskStateMax; }
// "nTaskState = 262 refused (...)": what a refused state is called, at compile and run time.
std::string TaskStateRefusal(int state);

// The built-in call being made, for the messages that name it; null outside one.
struct TaskCallSite {
    const char* name;
    int line;
    int argc;
    int* const* args;
};
extern const TaskCallSite* g_taskCall;
// The call being made is g_taskCall until it ends, however it ends.
struct TaskCallScope {
    explicit TaskCallScope(const TaskCallSite& site) { g_taskCall = &site; }
    ~TaskCallScope() { g_taskCall = nullptr; }
    TaskCallScope(const TaskCallScope&) = delete;
    TaskCallScope& operator=(const TaskCallScope&) = delete;
};
// "Name(1, 2)": the call with the values of its arguments.
std::string DescribeTaskCall(const TaskCallSite& call);

// One call of a user function, for carrying `return` out of nested statements.
struct TaskFrame {
    int returned = 0;
    int returnValue = 0;
};

// The call-frame stack: innermost frame last. Empty between evaluations.
class CTaskFrameStack {
public:
    CTaskFrameStack() { frames_.reserve(64); }
    bool Returning() const { return !frames_.empty() && frames_.back().returned != 0; }
    bool Empty() const { return frames_.empty(); }
    size_t Depth() const { return frames_.size(); }
    void Push() { frames_.push_back(TaskFrame{}); }
    void Pop() { frames_.pop_back(); }
    TaskFrame& Innermost() { return frames_.back(); }
    // Drops the frames of an abandoned evaluation.
    void Truncate(size_t depth)
    {
        if (frames_.size() > depth)
            frames_.resize(depth);
    }

private:
    std::vector<TaskFrame> frames_;
};

extern CTaskFrameStack g_taskFrames;

// The plain value node: a literal (result = its own value) or a reference to outside
// storage such as a variable (result = that storage).
class CTaskNode {
public:
    explicit CTaskNode(int number) : value(number), result(&value) {}
    explicit CTaskNode(int* storage) : value(0), result(storage) {}
    virtual ~CTaskNode() = default;
    CTaskNode(const CTaskNode&) = delete;
    CTaskNode& operator=(const CTaskNode&) = delete;

    virtual int* Eval() { return result; }

    int value;
    int* result;
    // The task file's line of a node that run-time messages name (a division, a write of
    // the task state, a built-in call); 0 for the others.
    int line = 0;
    // Levels of evaluation below and including this node (a call counts its callee), so
    // that the compiler can refuse trees too deep for the machine stack.
    int depth = 1;
    // Most work one evaluation of this node can do, in steps (one per node evaluated, more
    // for a built-in that reaches a device, the renderer or the log; a call counts its
    // callee). The language has no loops and no recursion, so this bounds a pass, and the
    // compiler refuses what would stall the experiment loop. Saturates at kTaskCostCap.
    int cost = 1;

protected:
    static int Deeper(std::initializer_list<const CTaskNode*> children)
    {
        int deepest = 0;
        for (const CTaskNode* child : children)
            if (child && child->depth > deepest)
                deepest = child->depth;
        return deepest + 1;
    }
    // own + the children's costs (a child evaluated twice is listed twice).
    static int Costlier(long long own, std::initializer_list<const CTaskNode*> children)
    {
        long long sum = own;
        for (const CTaskNode* child : children)
            if (child)
                sum += child->cost;
        return sum > kTaskCostCap ? kTaskCostCap : static_cast<int>(sum);
    }
};

// A named constant: the value field holds it, Eval hands out a copy, so writing through
// the returned pointer never changes the constant.
class CTaskConstNode : public CTaskNode {
public:
    explicit CTaskConstNode(int constant) : CTaskNode(constant) {}
    int* Eval() override
    {
        copy = value;
        return &copy;
    }
    int copy = 0;
};

// A function definition: one frame per call.
class CTaskFunctionNode : public CTaskNode {
public:
    explicit CTaskFunctionNode(CTaskNode* body) : CTaskNode(0), body(body)
    {
        depth = Deeper({body});
        cost = Costlier(1, {body});
    }
    int* Eval() override;
    CTaskNode* body;
};

class CTaskCallNode : public CTaskNode {
public:
    explicit CTaskCallNode(CTaskFunctionNode* function) : CTaskNode(0), function(function)
    {
        depth = Deeper({function});
        cost = Costlier(1, {function});
    }
    int* Eval() override
    {
        value = *function->Eval();
        return &value;
    }
    CTaskFunctionNode* function;
};

class CTaskReturnNode : public CTaskNode {
public:
    explicit CTaskReturnNode(CTaskNode* operand) : CTaskNode(0), operand(operand)
    {
        depth = Deeper({operand});
        cost = Costlier(1, {operand});
    }
    int* Eval() override;
    CTaskNode* operand;
};

// if/else and the conditional operator.
class CTaskIfNode : public CTaskNode {
public:
    CTaskIfNode(CTaskNode* condition, CTaskNode* thenNode, CTaskNode* elseNode)
        : CTaskNode(0), condition(condition), thenNode(thenNode), elseNode(elseNode)
    {
        depth = Deeper({condition, thenNode, elseNode});
        cost = Costlier(1, {condition, thenNode, elseNode});
    }
    int* Eval() override;
    CTaskNode* condition;
    CTaskNode* thenNode;
    CTaskNode* elseNode;
};

// Binary operator codes; besides C's operators, if-then.
enum TaskBinaryOp : char {
    OP_ASSIGN = '=',
    OP_ADD = '+',
    OP_SUB = '-',
    OP_MUL = '*',
    OP_DIV = '/',
    OP_MOD = '%',
    OP_LT = '<',
    OP_GT = '>',
    OP_LE = 'l',
    OP_GE = 'g',
    OP_EQ = 'e',
    OP_NE = 'n',
    OP_AND = '&',
    OP_OR = '|',
    OP_IF_THEN = 'i',
    OP_ADD_ASSIGN = 'A',
    OP_SUB_ASSIGN = 'S',
    OP_MUL_ASSIGN = 'M',
    OP_DIV_ASSIGN = 'D',
};

class CTaskBinaryNode : public CTaskNode {
public:
    CTaskBinaryNode(char op, CTaskNode* left, CTaskNode* right)
        : CTaskNode(0), left(left), right(right), op(op)
    {
        depth = Deeper({left, right});
        if (op == OP_ASSIGN)  // the left side is only written to
            cost = Costlier(1, {right});
        else if (op == OP_ADD_ASSIGN || op == OP_SUB_ASSIGN || op == OP_MUL_ASSIGN || op == OP_DIV_ASSIGN)
            cost = Costlier(1, {left, left, right});
        else
            cost = Costlier(1, {left, right});
    }
    int* Eval() override;
    CTaskNode* left;
    CTaskNode* right;
    char op;
};

enum TaskUnaryOp : char {
    OP_NEGATE = '-',
    OP_NOT = '!',
    OP_PRE_INC = 'I',
    OP_POST_INC = 'i',
    OP_PRE_DEC = 'D',
    OP_POST_DEC = 'd',
};

class CTaskUnaryNode : public CTaskNode {
public:
    CTaskUnaryNode(char op, CTaskNode* operand) : CTaskNode(0), operand(operand), op(op)
    {
        depth = Deeper({operand});
        cost = Costlier(1, {operand});
    }
    int* Eval() override;
    CTaskNode* operand;
    char op;
};

// A statement list: each statement in turn, until one returns; the value is the last one
// evaluated. A list is flat, however long, so that only nesting makes a tree deep.
class CTaskSequenceNode : public CTaskNode {
public:
    CTaskSequenceNode(CTaskNode* first, CTaskNode* second) : CTaskNode(0), statements{first, second}
    {
        depth = Deeper({first, second});
        cost = Costlier(1, {first, second});
    }
    void Append(CTaskNode* statement)
    {
        statements.push_back(statement);
        depth = std::max(depth, statement->depth + 1);
        cost = Costlier(cost, {statement});
    }
    int* Eval() override;
    std::vector<CTaskNode*> statements;
};

// A write of the task state (an assignment, a compound assignment, an increment): a value
// outside kTaskStateMin..kTaskStateMax is refused, the state stays as it was and the
// evaluation stops with an error naming the line and the value.
class CTaskStateWriteNode : public CTaskNode {
public:
    CTaskStateWriteNode(CTaskNode* write, int* state) : CTaskNode(0), write(write), state(state)
    {
        line = write->line;
        depth = Deeper({write});
        cost = Costlier(1, {write});
    }
    int* Eval() override;
    CTaskNode* write;
    int* state;
};

// A built-in function: the arguments arrive as pointers to their ints (a plain variable
// argument is the variable's own storage), in written order.
using TaskBuiltinFn = int (*)(ITaskHost& host, int* const* args);

// A failure that a built-in threw, as an evaluation error naming the call.
[[noreturn]] void BuiltinFailed(const TaskCallSite& call, const char* what);

template <int N>
class CTaskBuiltinNode : public CTaskNode {
public:
    // weight: the steps the built-in itself counts for; name: the built-in's (a string that
    // lives as long as the program).
    CTaskBuiltinNode(TaskBuiltinFn fn, ITaskHost* host, const std::array<CTaskNode*, N>& args, int weight,
                     const char* name)
        : CTaskNode(0), args(args), fn(fn), host(host), name(name)
    {
        long long sum = weight;
        for (const CTaskNode* arg : args) {
            depth = std::max(depth, arg->depth + 1);
            sum += arg->cost;
        }
        cost = sum > kTaskCostCap ? kTaskCostCap : static_cast<int>(sum);
    }
    int* Eval() override
    {
        int* pointers[N > 0 ? N : 1] = {};
        // Last argument first.
        for (int i = N - 1; i >= 0; --i)
            pointers[i] = args[i]->Eval();
        const TaskCallSite site{name, line, N, pointers};
        const TaskCallScope scope(site);
        try {
            value = fn(*host, pointers);
        } catch (const CTaskEvalError&) {
            throw;
        } catch (const std::exception& e) {
            BuiltinFailed(site, e.what());
        }
        return &value;
    }
    std::array<CTaskNode*, N> args;
    TaskBuiltinFn fn;
    ITaskHost* host;
    const char* name;
};

} // namespace orvix
