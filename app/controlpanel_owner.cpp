/*
 * Makes the control panel on demand from the document, experiment, statistics library and main
 * window as they stand at that moment; a later library change is passed on to a live panel. A
 * QPointer holds the panel, so Get, Show and Toggle see null once it is deleted.
 */
#include "app/controlpanel_owner.h"

#include "analysis/stat.h"
#include "panel/controlpanel.h"
#include "panel/testpage.h"

namespace orvix {

CControlPanelOwner::CControlPanelOwner(COrvixDoc& doc, CExperiment& experiment, HMODULE statLibrary)
    : doc_(doc), experiment_(experiment), statLibrary_(statLibrary)
{
}

CControlPanelOwner::~CControlPanelOwner() { Destroy(); }

CControlPanel* CControlPanelOwner::Get() const { return panel_.data(); }

void CControlPanelOwner::Create()
{
    if (!panel_)
        panel_ = new CControlPanel(&doc_, experiment_, statLibrary_, "ControlPanel", mainWindow_, 0);
}

void CControlPanelOwner::SaveTestSettings()
{
    if (panel_ && panel_->TestPage())
        panel_->TestPage()->SaveFromControls();
}

void CControlPanelOwner::Show(bool show)
{
    if (!panel_)
        return;
    panel_->setVisible(show);
    if (show) {
        panel_->raise();
        panel_->activateWindow();
    }
}

void CControlPanelOwner::Toggle()
{
    if (panel_) {
        Show(!panel_->isVisible());
        return;
    }
    Create();
    Show(true);
}

// Deleting null does nothing, so the destructor after an earlier Destroy is harmless.
void CControlPanelOwner::Destroy() { delete panel_.data(); }

void CControlPanelOwner::SetStatLibrary(HMODULE library)
{
    statLibrary_ = library;
    if (panel_)
        panel_->StatPage()->SetLibrary(library);
}

} // namespace orvix
