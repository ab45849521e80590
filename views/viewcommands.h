// The status panes and the dialog bar's controls of the main frame (the commands it and its
// views handle themselves are document/commandtarget.h's, where the run's table names them).
#pragma once
#include "document/commandtarget.h"

namespace orvix {

// Status panes, in their order on the status bar after the message line.
enum StatusPaneId : int {
    ID_INDICATOR_KEYPOS = 59142,
    ID_INDICATOR_STATE = 59143,
    ID_INDICATOR_ACCUM = 59144,
    ID_INDICATOR_S = 59145,
    ID_INDICATOR_R = 59146,
    ID_INDICATOR_H = 59147,
    ID_INDICATOR_V = 59148,
    ID_INDICATOR_SUBJECT = 59149,
    ID_INDICATOR_CMDN = 59150,
    ID_INDICATOR_HITRATE = 59151,
};

// The dialog bar's controls (object names "ctl<id>").
enum DialogBarControl : int {
    IDC_COMMENT = 1006,
    IDC_TRIAL_NUMBER = 1084,
    IDC_INPUT_FILE = 1085,
    IDC_PREVIOUS_FILE = 1086,
    IDC_NEXT_FILE = 1087,
    IDC_FILE_POSITION = 1128,
    IDC_FIRST_FILE = 1129,
    IDC_LAST_FILE = 1130,
};

} // namespace orvix
