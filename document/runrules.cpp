#include "document/runrules.h"

#include <algorithm>
#include <iterator>

namespace orvix {

namespace {

using Id = ICommandTarget::CommandId;
using T = TestPageIds;

// Nothing that replaces, closes, saves or changes the recording or the set-up it is made
// with may run during a run: the document's trials, the command rows that the run applies
// by position, the test type and its parameters. What only looks, prints, pauses or stops
// may.
const RunRule kRules[] = {
    // File
    {Id::ID_FILE_NEW, "New", false},
    {Id::ID_FILE_OPEN, "Open", false},
    // A saved file would hold trials that "AccumedTimes" does not count yet.
    {Id::ID_FILE_SAVE, "Save", false},
    {Id::ID_FILE_SAVE_AS, "Save As", false},
    {Id::ID_FILE_PRINT, "Print", true},
    {Id::ID_FILE_PRINT_PREVIEW, "Print Preview", true},
    {Id::ID_FILE_PRINT_SETUP, "Print Setup", true},
    // Exit asks the run to be stopped first.
    {Id::ID_APP_EXIT, "Exit", true},
    // Experiment
    {Id::ID_SAVE_PARAMETERS, "Save parameters", false},
    {Id::ID_RESET_PARAMETERS, "Reset parameters", false},
    {Id::ID_CONTROL_PANEL, "Control Panel", true},
    // Pauses and resumes the run.
    {Id::ID_ENABLE, "Enable", true},
    // A computed column changes the command rows the run applies by position.
    {Id::ID_TRANSFORM, "Transform", false},
    {Id::ID_EXPORT_DATA, "Export Data", false},
    {Id::ID_EXPORT_PARAM, "Export Param", false},
    {Id::ID_ALIGN_TRIALS, "Align trials", false},
    {Id::ID_LOAD_FORMAT, "Load Format", true},
    {Id::ID_FILE_MERGING_MODE, "File Merging Mode", false},
    // The Test page
    {T::IDC_TEST_TYPE, "Test Type", false},
    {T::IDC_NEW_TEST, "New Test", false},
    {T::IDC_DELETE_TEST, "Delete Test", false},
    {T::IDC_USE_CUSTOM_ITEMS, "Use Command file", false},
    {T::IDC_PARAM_TO_CHANGE, "Param to Test", false},
    {T::IDC_BEGIN, "Begin", false},
    {T::IDC_END, "End", false},
    {T::IDC_STEP, "Step", false},
    {T::IDC_CUSTOM_ITEMS, "Command File", false},
    {T::IDC_VIEW_COMMANDS, "View", false},
    {T::IDC_BROWSE_COMMANDS, "Browse", false},
    {T::IDC_IV_FILE, "Open Inventor File", false},
    {T::IDC_RELOAD_SCENE, "Reload", false},
    {T::IDC_TASK_FILE, "Task File", false},
    {T::IDC_RELOAD_TASK, "Reload (task)", false},
    {T::IDC_BROWSE_TASK, "Browse (task)", false},
    {T::IDC_ACCUM_TIMES, "Accum Times", false},
    {T::IDC_RANDOM, "Random", false},
    {T::IDC_BALANCED, "balanced", false},
    {T::IDC_GROUP_SIZE, "commands in a group", false},
    {T::IDC_GROUP_NUM_PARAM, "parameters", false},
    {T::IDC_NOTES, "Notes", true},
    // Start reads "Stop" during a run.
    {T::IDC_START, "Start", true},
    {T::IDC_SAVE, "Save (page)", false},
    {T::IDC_DISCARD, "Discard", false},
    {T::IDC_NEW_FILE, "New File", false},
    {T::IDC_NEW_CELL, "New Cell", false},
};

bool IsOneOf(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

} // namespace

const RunRule* RunRulesBegin() { return std::begin(kRules); }
const RunRule* RunRulesEnd() { return std::end(kRules); }

const RunRule* FindRunRule(int id)
{
    const RunRule* rule = std::find_if(RunRulesBegin(), RunRulesEnd(), [id](const RunRule& r) { return r.id == id; });
    return rule == RunRulesEnd() ? nullptr : rule;
}

bool RunAllows(int id, const CExperimentState& state)
{
    if (!state.IsRunGoing())
        return true;
    const RunRule* rule = FindRunRule(id);
    return !rule || rule->duringRun;
}

bool TestControlEnabled(int id, const CExperimentState& state, const TestPageFacts& facts)
{
    if (state.IsRunGoing())
        return RunAllows(id, state);
    // Merged documents keep the settings and command list they were merged with.
    if (facts.mergeMode
        && IsOneOf(id, {T::IDC_SAVE, T::IDC_BROWSE_COMMANDS, T::IDC_USE_CUSTOM_ITEMS, T::IDC_PARAM_TO_CHANGE,
                        T::IDC_BEGIN, T::IDC_END, T::IDC_STEP, T::IDC_CUSTOM_ITEMS}))
        return false;
    // The set-up trials were recorded with opens again for a new file, cell or test type.
    if (facts.setupLocked
        && IsOneOf(id, {T::IDC_USE_CUSTOM_ITEMS, T::IDC_PARAM_TO_CHANGE, T::IDC_BEGIN, T::IDC_END, T::IDC_STEP,
                        T::IDC_RELOAD_SCENE, T::IDC_IV_FILE, T::IDC_BROWSE_COMMANDS, T::IDC_CUSTOM_ITEMS,
                        T::IDC_BROWSE_TASK, T::IDC_TASK_FILE}))
        return false;
    switch (id) {
    case T::IDC_SAVE: return facts.modified;
    case T::IDC_DISCARD: return facts.accumedTimes > 0;
    case T::IDC_BALANCED: return facts.isRandom;
    case T::IDC_GROUP_SIZE:
    case T::IDC_GROUP_NUM_PARAM: return facts.isRandom && !facts.isBalanced;
    default: return true;
    }
}

} // namespace orvix
