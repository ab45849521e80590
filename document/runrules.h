// What a test run and a replay allow, in one place: every command of every menu, context
// menu, tool bar and shortcut, every control of the Test and Play back pages, the recent
// files, drops, the input-file navigator and the channel keys say whether they may be used
// while a test run records into the document or recorded trials are replayed. Menus and
// controls are enabled as this says, and whatever arrives anyway (a shortcut, a queued
// click, a drop) passes PassRunRule before it acts. During a run or a replay an id the
// table does not name is refused.
#pragma once
#include "document/commandtarget.h"
#include "document/experimentstate.h"

namespace orvix {

class COrvixDoc;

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

// The Play back page's controls.
struct PlaybackPageIds {
    enum : int {
        IDC_PLAY_START = 1, // IDOK
        IDC_SLIDER = 1159,
        IDC_TARGET_ON_PARAM = 1160,
        IDC_TARGET_ON_VALUE = 1161,
        IDC_TARGET_OFF_PARAM = 1162,
        IDC_TARGET_OFF_VALUE = 1163,
        IDC_TARGET_FLIP_PARAM = 1164,
        IDC_TARGET_FLIP_VALUE = 1165,
        IDC_FIG_ON_PARAM = 1166,
        IDC_FIG_ON_VALUE = 1167,
        IDC_FIG_OFF_PARAM = 1168,
        IDC_FIG_OFF_VALUE = 1169,
        IDC_KEY_PARAM = 1170,
        IDC_EYE_PARAM = 1171,
    };
};

// The function keys F1..F8 as channel commands (they have no menu entry).
struct ChannelKeyIds {
    enum : int {
        ID_KEY_ACTIVE_CHANNEL = 34001, // F1..F8: a channel in or out of the analysis
        ID_KEY_CELL = 34002,           // Shift or Ctrl: another channel's cell or grid choice
        ID_KEY_MAIN_CELL = 34003,      // Shift or Ctrl: the main channel's, which names the data file
        ID_KEY_MAIN_CHANNEL = 34004,   // Shift+Ctrl: the main channel
    };
};

// Whether an id may be used while a test run or a replay goes on.
enum class During {
    Neither,
    Both,
    TestRun, // the Test page's Start, which reads "&Stop" during its run
    Replay,  // the Play back page's Start, which reads "&Stop" during its replay
};

struct RunRule {
    int id;
    const char* name;
    During during;
};

// Every id the table speaks for, in menu and page order.
const RunRule* RunRulesBegin();
const RunRule* RunRulesEnd();
// The rule of an id (the recent files, the axis entries and the channels share one per
// kind); null for an id the table does not name.
const RunRule* FindRunRule(int id);
// Whether the id may be used now: always while neither a test run nor a replay goes on;
// else as the table says, and not at all for an id it does not name.
bool RunAllows(int id, const CExperimentState& state);
// The gate every command, control and key passes before it acts: true when it may act now;
// else the status bar says why and it does nothing.
bool PassRunRule(int id, COrvixDoc& doc);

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
    // The document holds trials (recorded now or opened from a file): the set-up that
    // made their command rows stays until a new file, cell or test type takes them away.
    bool holdsTrials = false;
};

// Whether a control of the Test page is enabled in this state.
bool TestControlEnabled(int id, const CExperimentState& state, const TestPageFacts& facts);

} // namespace orvix
