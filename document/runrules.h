// What a test run allows, in one place: every command of the File and Experiment menus and
// every control of the Test page says whether it may be used while a run records into the
// document. Menus, shortcuts and the page's controls are enabled as this says, and a command
// that arrives anyway during a run (a shortcut, a click already queued) is refused here.
#pragma once
#include "document/commandtarget.h"
#include "document/experimentstate.h"

namespace orvix {

// The Test page's controls, by the dialog's numbers.
struct TestPageIds {
    enum : int {
        IDC_DISCARD = 2,
        IDC_START = 1001,
        IDC_TEST_TYPE = 1002,
        IDC_BEGIN = 1003,
        IDC_END = 1004,
        IDC_STEP = 1005,
        IDC_CUSTOM_ITEMS = 1010,
        IDC_TASK_FILE = 1011,
        IDC_SAVE = 1012,
        IDC_ACCUM_TIMES = 1015,
        IDC_PARAM_TO_CHANGE = 1028,
        IDC_RANDOM = 1029,
        IDC_USE_CUSTOM_ITEMS = 1030,
        IDC_NEW_FILE = 1069,
        IDC_NEW_CELL = 1070,
        IDC_BROWSE_COMMANDS = 1072,
        IDC_VIEW_COMMANDS = 1073,
        IDC_BROWSE_TASK = 1074,
        IDC_IV_FILE = 1075,
        IDC_RELOAD_TASK = 1076,
        IDC_NEW_TEST = 1096,
        IDC_RELOAD_SCENE = 1136,
        IDC_NOTES = 1137,
        IDC_GROUP_SIZE = 1143,
        IDC_GROUP_NUM_PARAM = 1144,
        IDC_DELETE_TEST = 1145,
        IDC_BALANCED = 1178,
    };
};

struct RunRule {
    int id;
    const char* name;
    // May be used while a run records.
    bool duringRun;
};

// Every command and control the table speaks for, in menu and page order.
const RunRule* RunRulesBegin();
const RunRule* RunRulesEnd();
// The rule of a command or control; null for one the table does not name (no run forbids it).
const RunRule* FindRunRule(int id);
// Whether the command or control may be used now: always outside a run; during one, as
// the table says.
bool RunAllows(int id, const CExperimentState& state);

// What the Test page's controls are enabled by, besides the run.
struct TestPageFacts {
    bool isRandom = false;
    bool isBalanced = false;
    // "AccumedTimes": completed repeats, which Discard takes back one at a time.
    int accumedTimes = 0;
    // The document holds changes not saved.
    bool modified = false;
    // A merged document: its settings and command list are not edited.
    bool mergeMode = false;
    // A run recorded with this set-up: it stays until a new file, cell or test type.
    bool setupLocked = false;
};

// Whether a control of the Test page is enabled in this state.
bool TestControlEnabled(int id, const CExperimentState& state, const TestPageFacts& facts);

} // namespace orvix
