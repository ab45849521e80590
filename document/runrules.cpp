#include "document/runrules.h"

#include <algorithm>
#include <iterator>

#include "document/orvixdoc.h"

namespace orvix {

namespace {

using Id = ICommandTarget::CommandId;
using T = TestPageIds;
using P = PlaybackPageIds;
using K = ChannelKeyIds;
constexpr During No = During::Neither, Yes = During::Both;

// Nothing that replaces, closes, saves or changes the recording or the set-up it is made
// with may run during a run: the document's trials, the command rows that the run applies
// by position, the test type and its parameters, the graph parameters the run sends. What
// only looks, prints, pauses or stops may. A replay reads the same trials and drives the
// renderer alone: the same rules hold for it.
const RunRule kRules[] = {
    // File
    {Id::ID_FILE_NEW, "New", No},
    {Id::ID_FILE_OPEN, "Open", No},
    // A saved file would hold trials that "AccumedTimes" does not count yet.
    {Id::ID_FILE_SAVE, "Save", No},
    {Id::ID_FILE_SAVE_AS, "Save As", No},
    {Id::ID_FILE_PRINT, "Print", Yes},
    {Id::ID_FILE_PRINT_PREVIEW, "Print Preview", Yes},
    {Id::ID_FILE_PRINT_SETUP, "Print Setup", Yes},
    {Id::ID_FILE_MRU_FILE1, "a recent file", No},
    // Exit asks the run to be stopped first.
    {Id::ID_APP_EXIT, "Exit", Yes},
    // Edit
    {Id::ID_EDIT_COPY, "Copy", Yes},
    // Experiment
    {Id::ID_SAVE_PARAMETERS, "Save parameters", No},
    {Id::ID_RESET_PARAMETERS, "Reset parameters", No},
    {Id::ID_CONTROL_PANEL, "Control Panel", Yes},
    // Pauses and resumes the run.
    {Id::ID_ENABLE, "Enable", Yes},
    {ID_CALIBRATE, "Calibrate", Yes},
    // A computed column changes the command rows the run applies by position.
    {Id::ID_TRANSFORM, "Transform", No},
    // The exports open other files into the document, as File Open does.
    {Id::ID_EXPORT_DATA, "Export Data", No},
    {Id::ID_EXPORT_PARAM, "Export Param", No},
    {Id::ID_ALIGN_TRIALS, "Align trials", No},
    {Id::ID_LOAD_FORMAT, "Load Format", Yes},
    {Id::ID_FILE_MERGING_MODE, "File Merging Mode", No},
    // View
    {Id::ID_CHANNEL_0, "Channel 0", Yes},
    {Id::ID_CHANNEL_1, "Channel 1-7", Yes},
    {ID_ADD_TEMPLATE, "Add to templetes", Yes},
    {ID_ORGANIZE_TEMPLATES, "Organize templetes", Yes},
    {ID_APPLY_TEMPLATE, "a kept template", Yes},
    // Help
    {Id::ID_HELP_FINDER, "Help Topics", Yes},
    {Id::ID_HELP, "Help", Yes},
    {Id::ID_DEFAULT_HELP, "Help", Yes},
    {Id::ID_APP_ABOUT, "About Orvix", Yes},
    // The tool bar's own
    {ID_LATENCY, "Latency", Yes},
    // The response graph: what it shows and how may change; what changes the command rows
    // (the macros' and Switch RIDGE's computed columns) or the stimulus (Set Optimal Value
    // sends graph parameters) may not, nor the exports.
    {Id::ID_SET_SELECTION, "Set selection", Yes},
    {Id::ID_PLOT_BUBBLE, "Bubble", Yes},
    {Id::ID_PLOT_BLOB, "Blob", Yes},
    {Id::ID_PLOT_ROOF, "Roof", Yes},
    {Id::ID_PLOT_EDGE, "Edge", Yes},
    {Id::ID_PLOT_INVERT_ROOF, "Invert Roof", Yes},
    {Id::ID_PLOT_INVERT_EDGE, "Invert Edge", Yes},
    {Id::ID_PLOT_LINE, "Line", Yes},
    {Id::ID_PLOT_LINE_SMOOTHED, "Line smoothed", Yes},
    {Id::ID_SMALL_VIEW, "Small View", Yes},
    {Id::ID_BIG_VIEW, "Big View", Yes},
    {Id::ID_DRAW_RDROOF, "Draw RDRoof", No},
    {Id::ID_DRAW_RDEDGE, "Draw RDEdge", No},
    {Id::ID_DRAW_SOLIDROOF, "Draw SolidRoof", No},
    {Id::ID_DRAW_BORDER_OWNERSHIP, "Draw BorderOwnership", No},
    {Id::ID_SWITCH_RIDGE, "Switch RIDGE", No},
    {Id::ID_APPLY_MACRO, "Apply macro to opened file", Yes},
    {Id::ID_REVCORR_DIALOG, "RevCorr", Yes},
    {Id::ID_GRAPH_PROPERTIES, "Properties", Yes},
    {Id::ID_GRAPH_FONT, "Font", Yes},
    {Id::ID_SHOW_GUIDE_LINES, "Show Guide Lines", Yes},
    {Id::ID_CROSS_HAIR_CURSOR, "Cross Hair Cursor", Yes},
    {Id::ID_SET_OPTIMAL_VALUE, "Set Optimal Value", No},
    {Id::ID_COPY_DATA, "Copy Data", Yes},
    {Id::ID_EXPORT_GRAPH, "Save Graph As", Yes},
    {Id::ID_GRAPH_EXPORT_DATA, "Export Data", No},
    {Id::ID_MAXIMIZE, "Maximize", Yes},
    {Id::ID_RESTORE, "Restore", Yes},
    {Id::ID_X_PARAM_0, "an x-axis parameter", Yes},
    {Id::ID_X_TIME, "Time (ms)", Yes},
    {Id::ID_Y_PARAM_0, "a y-axis parameter", Yes},
    {Id::ID_Y_SPIKE_RATE, "Spikes/S", Yes},
    {Id::ID_Y_DEPTH_MATCHED, "Depth matched", Yes},
    {Id::ID_Y_REVCORR, "RevCorr (axis)", Yes},
    {Id::ID_FIGURE_PARAM_0, "a figure parameter", Yes},
    {Id::ID_FIGURE_ALL, "all", Yes},
    // The trial and eye-position views' scales and grids
    {ID_VIEW_400MS, "400 ms/grid", Yes},
    {ID_VIEW_200MS, "200 ms/grid", Yes},
    {ID_VIEW_80MS, "80 ms/grid", Yes},
    {ID_VIEW_40MS, "40 ms/grid", Yes},
    {ID_VIEW_20MS, "20 ms/grid", Yes},
    {ID_VIEW_1DEG, "1 deg", Yes},
    {ID_VIEW_2DEG, "2 deg", Yes},
    {ID_VIEW_5DEG, "5 deg", Yes},
    {ID_VIEW_10DEG, "10 deg", Yes},
    {ID_VIEW_15DEG, "15 deg", Yes},
    {ID_VIEW_20DEG, "20 deg", Yes},
    {ID_VIEW_50DEG, "50 deg", Yes},
    {ID_VIEW_100DEG, "100 deg", Yes},
    {ID_VIEW_GRID, "Show Grid", Yes},
    // The channel keys: the main channel's cell and the main channel name the data file
    // the run's trials are saved to.
    {K::ID_KEY_ACTIVE_CHANNEL, "F1-F8", Yes},
    {K::ID_KEY_CELL, "Shift or Ctrl with F1-F8", Yes},
    {K::ID_KEY_MAIN_CELL, "the main channel's cell", No},
    {K::ID_KEY_MAIN_CHANNEL, "the main channel", No},
    // The Test page
    {T::IDC_TEST_TYPE, "Test Type", No},
    {T::IDC_NEW_TEST, "New Test", No},
    {T::IDC_DELETE_TEST, "Delete Test", No},
    {T::IDC_USE_CUSTOM_ITEMS, "Use Command file", No},
    {T::IDC_PARAM_TO_CHANGE, "Param to Test", No},
    {T::IDC_BEGIN, "Begin", No},
    {T::IDC_END, "End", No},
    {T::IDC_STEP, "Step", No},
    {T::IDC_CUSTOM_ITEMS, "Command File", No},
    {T::IDC_VIEW_COMMANDS, "View", No},
    {T::IDC_BROWSE_COMMANDS, "Browse", No},
    {T::IDC_IV_FILE, "Open Inventor File", No},
    {T::IDC_RELOAD_SCENE, "Reload", No},
    {T::IDC_TASK_FILE, "Task File", No},
    // The task file is loaded again at the next pass between trials.
    {T::IDC_RELOAD_TASK, "Reload (task)", Yes},
    {T::IDC_BROWSE_TASK, "Browse (task)", No},
    {T::IDC_ACCUM_TIMES, "Accum Times", No},
    {T::IDC_RANDOM, "Random", No},
    {T::IDC_BALANCED, "balanced", No},
    {T::IDC_GROUP_SIZE, "commands in a group", No},
    {T::IDC_GROUP_NUM_PARAM, "parameters", No},
    {T::IDC_NOTES, "Notes", Yes},
    {T::IDC_START, "Start", During::TestRun},
    {T::IDC_SAVE, "Save (page)", No},
    {T::IDC_DISCARD, "Discard", No},
    {T::IDC_NEW_FILE, "New File", No},
    {T::IDC_NEW_CELL, "New Cell", No},
    // The Play back page: its fields are read at its Start; moving the slider jumps.
    {P::IDC_PLAY_START, "Start (play back)", During::Replay},
    {P::IDC_SLIDER, "the play-back slider", Yes},
    {P::IDC_TARGET_ON_PARAM, "the play-back fields", Yes},
};

// The one rule of the ids that come in kinds.
int RuleId(int id)
{
    auto in = [id](int first, int count) { return id >= first && id < first + count; };
    if (in(Id::ID_FILE_MRU_FILE1, 8))
        return Id::ID_FILE_MRU_FILE1;
    if (in(Id::ID_CHANNEL_1, 7))
        return Id::ID_CHANNEL_1;
    for (int first : {Id::ID_X_PARAM_0, Id::ID_Y_PARAM_0, Id::ID_FIGURE_PARAM_0})
        if (in(first, ICommandTarget::kAxisParamCount))
            return first;
    if (id > P::IDC_TARGET_ON_PARAM && id <= P::IDC_EYE_PARAM)
        return P::IDC_TARGET_ON_PARAM;
    return id;
}

bool IsOneOf(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

} // namespace

const RunRule* RunRulesBegin() { return std::begin(kRules); }
const RunRule* RunRulesEnd() { return std::end(kRules); }

const RunRule* FindRunRule(int id)
{
    id = RuleId(id);
    const RunRule* rule = std::find_if(RunRulesBegin(), RunRulesEnd(), [id](const RunRule& r) { return r.id == id; });
    return rule == RunRulesEnd() ? nullptr : rule;
}

bool RunAllows(int id, const CExperimentState& state)
{
    if (state.Run() == RunState::Idle)
        return true;
    const RunRule* rule = FindRunRule(id);
    if (!rule)
        return false;
    switch (rule->during) {
    case During::Both: return true;
    case During::TestRun: return state.IsRunGoing();
    case During::Replay: return state.IsReplaying();
    default: return false;
    }
}

bool PassRunRule(int id, COrvixDoc& doc)
{
    if (RunAllows(id, doc.State()))
        return true;
    const RunRule* rule = FindRunRule(id);
    const std::string what = rule ? std::string("\"") + rule->name + "\"" : "This command";
    doc.ShowStatusMessage(doc.State().IsReplaying()
                              ? what + " waits until the replay ends: Stop it on the Play back page first."
                              : what + " waits until the test run ends: Stop it on the Test page first.");
    return false;
}

bool TestControlEnabled(int id, const CExperimentState& state, const TestPageFacts& facts)
{
    if (state.Run() != RunState::Idle)
        return RunAllows(id, state);
    // Merged documents keep the settings and command list they were merged with.
    if (facts.mergeMode
        && IsOneOf(id, {T::IDC_SAVE, T::IDC_BROWSE_COMMANDS, T::IDC_USE_CUSTOM_ITEMS, T::IDC_PARAM_TO_CHANGE,
                        T::IDC_BEGIN, T::IDC_END, T::IDC_STEP, T::IDC_CUSTOM_ITEMS}))
        return false;
    // The set-up the stored trials were recorded with opens again for a new file, cell or
    // test type.
    if (facts.holdsTrials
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
