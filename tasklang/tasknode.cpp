/*
 * Evaluates the task tree: each Eval computes its children in a fixed order and hands back a
 * pointer to an int. A call of a user function pushes a frame on g_taskFrames, and a return marks
 * the innermost frame. The if, sequence, binary and unary nodes then skip their work until the
 * function node pops that frame and takes the returned value. Faults leave by throwing
 * CTaskEvalError with the line and a fault text free of this pass's values.
 */
#include "tasklang/tasknode.h"

#include "platform/text/numbers.h"

namespace orvix {

CTaskFrameStack g_taskFrames;
const TaskCallSite* g_taskCall = nullptr;

std::string DescribeTaskCall(const TaskCallSite& call)
{
    std::string text = call.name ? call.name : "?";
    text += '(';
    for (int i = 0; i < call.argc; ++i) {
        if (i)
            text += ", ";
        text += FormatInt(*call.args[i]);
    }
    return text + ')';
}

void BuiltinFailed(const TaskCallSite& call, const char* what)
{
    // The fault text puts "..." in place of the argument values, so Set(1, 2) and Set(3, 4)
    // failing the same way count as one repeated failure, while the message still names the
    // values.
    const std::string failed = std::string(call.name ? call.name : "?") + "(...) failed: " + what;
    throw CTaskEvalError(DescribeTaskCall(call) + " failed: " + what, call.line, failed);
}

namespace {

// Removes the frame it pushed even when the body is abandoned by an exception.
struct FrameGuard {
    FrameGuard() { g_taskFrames.Push(); }
    ~FrameGuard() { g_taskFrames.Pop(); }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;
};

[[noreturn]] void DivisionFault(int divisor, int line)
{
    // A zero divisor is named as such; any other refusal by the checked operation, such as INT_MIN
    // / -1, is named an overflow.
    throw CTaskEvalError(divisor == 0 ? "Division by zero" : "Division overflow", line);
}

int Divide(int l, int r, int line)
{
    int q;
    if (!CheckedDiv(l, r, q))
        DivisionFault(r, line);
    return q;
}

int Remainder(int l, int r, int line)
{
    int q;
    if (!CheckedMod(l, r, q))
        DivisionFault(r, line);
    return q;
}

} // namespace

int* CTaskFunctionNode::Eval()
{
    FrameGuard frame;
    value = *body->Eval();
    // The body may have left through a return several levels down; its frame then holds that
    // value, which replaces the body's own last value.
    TaskFrame& innermost = g_taskFrames.Innermost();
    if (innermost.returned)
        value = innermost.returnValue;
    return &value;
}

int* CTaskReturnNode::Eval()
{
    value = *operand->Eval();
    // Outside any function (a top-level static initialiser) there is nothing to leave.
    if (!g_taskFrames.Empty()) {
        TaskFrame& innermost = g_taskFrames.Innermost();
        innermost.returned = 1;
        innermost.returnValue = value;
    }
    return &value;
}

int* CTaskIfNode::Eval()
{
    // After a return in this frame nothing more runs: the node hands back its last result without
    // evaluating.
    if (g_taskFrames.Returning())
        return result;
    if (*condition->Eval())
        value = *thenNode->Eval();
    else
        value = *elseNode->Eval();
    return &value;
}

int* CTaskBinaryNode::Eval()
{
    if (g_taskFrames.Returning())
        return result;
    switch (op) {
    case OP_ASSIGN:
        // The left side is never evaluated, only written through its result pointer, which is why
        // the cost leaves it out.
        value = *right->Eval();
        *left->result = value;
        return &value;
    case OP_IF_THEN:
        value = *left->Eval();
        // if-then yields the condition when it is 0, otherwise the value of the right side.
        if (value)
            value = *right->Eval();
        return &value;
    case OP_AND:
        value = *left->Eval() != 0 && *right->Eval() != 0;
        return &value;
    case OP_OR:
        value = *left->Eval() != 0 || *right->Eval() != 0;
        return &value;
    case OP_ADD_ASSIGN:
    case OP_SUB_ASSIGN:
    case OP_MUL_ASSIGN:
    case OP_DIV_ASSIGN: {
        // The target is evaluated twice, once for the storage to change and once for the result,
        // as the cost counts left twice. With x = 5, x += 2 hands back x's own storage, holding 7.
        int* p = left->Eval();
        int r = *right->Eval();
        if (op == OP_ADD_ASSIGN)
            *p = WrapAdd(*p, r);
        else if (op == OP_SUB_ASSIGN)
            *p = WrapSub(*p, r);
        else if (op == OP_MUL_ASSIGN)
            *p = WrapMul(*p, r);
        else
            *p = Divide(*p, r, line);
        result = left->Eval();
        return result;
    }
    default:
        break;
    }
    // Plain operators: the right operand runs first.
    int r = *right->Eval();
    int l = *left->Eval();
    switch (op) {
    case OP_ADD: value = WrapAdd(l, r); break;
    case OP_SUB: value = WrapSub(l, r); break;
    case OP_MUL: value = WrapMul(l, r); break;
    case OP_DIV: value = Divide(l, r, line); break;
    case OP_MOD: value = Remainder(l, r, line); break;
    case OP_LT: value = l < r; break;
    case OP_GT: value = l > r; break;
    case OP_LE: value = l <= r; break;
    case OP_GE: value = l >= r; break;
    case OP_EQ: value = l == r; break;
    case OP_NE: value = l != r; break;
    default: value = 0; break;
    }
    return &value;
}

int* CTaskSequenceNode::Eval()
{
    if (g_taskFrames.Returning())
        return result;
    for (CTaskNode* statement : statements) {
        value = *statement->Eval();
        if (g_taskFrames.Returning())
            break;
    }
    return &value;
}

int* CTaskStateWriteNode::Eval()
{
    // The state is compared before and after the wrapped write. With the state at 250, nTaskState
    // += 10 leaves 260; it is put back to 250 before throwing. The fixed fault text makes every
    // refusal one repeated failure, whatever the value.
    const int before = *state;
    int* written = write->Eval();
    const int now = *state;
    if (!IsTaskState(now)) {
        *state = before;
        throw CTaskEvalError(TaskStateRefusal(now), line, "nTaskState refused");
    }
    return written;
}

std::string TaskStateRefusal(int state)
{
    return Format("nTaskState = %d refused (a task state is %d to %d)", state, kTaskStateMin, kTaskStateMax);
}

int* CTaskUnaryNode::Eval()
{
    if (g_taskFrames.Returning())
        return result;
    int* p = operand->Eval();
    switch (op) {
    case OP_NEGATE: value = WrapNeg(*p); break;
    case OP_NOT: value = *p == 0; break;
    case OP_PRE_INC: value = *p = WrapAdd(*p, 1); break;
    case OP_PRE_DEC: value = *p = WrapSub(*p, 1); break;
    case OP_POST_INC: value = *p; *p = WrapAdd(value, 1); break;
    case OP_POST_DEC: value = *p; *p = WrapSub(value, 1); break;
    default: break;
    }
    return &value;
}

} // namespace orvix
