/*
 * Carries out the document base's view updates, its reset to a new empty document and the
 * unsaved-changes question, whose default save step asks MaySave first, then tries a plain save
 * before falling back to Save As.
 */
#include "document/docbase.h"

#include "platform/ui/ui.h"

namespace orvix {

void CDocument::UpdateAllViews(IDocObserver* sender, UpdateHint hint, const CTrial* trial)
{
    DocUpdate update{hint, trial};
    Notify([&](IDocObserver& o) {
        if (&o != sender)
            o.OnUpdate(sender, update);
    });
}

bool CDocument::OnNewDocument()
{
    DeleteContents();
    SetPathName("");
    SetModifiedFlag(false);
    return true;
}

bool CDocument::SaveModified()
{
    return SaveModified([this] { return MaySave() && (DoFileSave() || DoSaveAs()); });
}

bool CDocument::SaveModified(const std::function<bool()>& save)
{
    if (!modified_)
        return true;
    std::string name = title_.empty() ? std::string("Untitled") : title_;
    switch (MessageBox("Save changes to " + name + "?", MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDCANCEL:
        return false;
    case IDYES:
        return save();
    // No drops the changes and lets the caller go on.
    default:
        return true;
    }
}

} // namespace orvix
