// The document's lifetime beyond its parameters: a new document, clearing, the trial list.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "document/orvixdoc.h"

namespace orvix {

std::vector<float> BuildSmoothingKernel(int width)
{
    // A width below one sample leaves the curve as it is.
    if (width < 1)
        return {1.0f};
    const double k = width;
    std::vector<float> kernel(static_cast<size_t>(6 * width + 1));
    for (size_t i = 0; i < kernel.size(); ++i) {
        // d runs from -3k to +3k, so each sample sits at its distance from the centre; for width 3
        // the 19 entries span d = -9..9 and the centre (i = 9) gets 1/(3·sqrt(2π)) ≈ 0.133.
        double d = static_cast<double>(i) - 3 * k;
        kernel[i] = static_cast<float>(std::exp(-d * d / (2 * k * k)) / (k * std::sqrt(6.283185307)));
    }
    return kernel;
}

bool COrvixDoc::OnNewDocument()
{
    // If the base class refuses a new document, nothing below is reset.
    if (!CDocument::OnNewDocument())
        return false;
    if (experiment_)
        experiment_->ResetActionCounts();
    GetExpParam("AccumedTimes", CParam(nullptr, 0)) = 0;
    ClearResponsePage();
    UpdateChannelRates(nullptr);
    for (int c = 0; c < kChannelCount; ++c)
        UpdateChannelDisplay(c);
    dataFilePath.clear();
    dataFileBase_.clear();
    writtenPath_.clear();
    fileLoaded = 0;
    UpdateAllViews(nullptr, HINT_REBUILD);
    return true;
}

void COrvixDoc::DeleteContents()
{
    // Merging files adds to the trials already there.
    if (!mergeMode) {
        // In merge mode the trials, their unsaved flag and the table rows survive, so the next
        // file's trials are appended to them.
        trials_.clear();
        trialsUnsaved_ = false;
        trialTable.SetRowCount(0);
    }
    for (auto& a : reservedArrays)
        a.clear();
    notes.clear();
    ShowNotesOnPanel();
    // The channel sums are zeroed even when merging.
    channelSums.fill(0.0f);
    CDocument::DeleteContents();
    Notify([](IDocObserver& o) { o.OnContentsDeleted(); });
}

CTrial* COrvixDoc::GetTrial(int i) const
{
    if (i < 0 || i >= GetTrialCount())
        return nullptr;
    return trials_[static_cast<size_t>(i)].get();
}

void COrvixDoc::AddTrial(CTrial* trial)
{
    if (!trial)
        return;
    // The unique_ptr takes ownership here, so the caller must not delete the trial.
    trials_.emplace_back(trial);
    trialsUnsaved_ = true;
    trialTable.SetRowCount(GetTrialCount());
    // The row count grows first so that the new last row exists to be filled.
    FillTrialRow(GetTrialCount() - 1);
}

void COrvixDoc::RemoveTrial(int i)
{
    CTrial* trial = GetTrial(i);
    if (!trial)
        return;
    for (int c = 0; c < kChannelCount; ++c) {
        double r = trial->GetChannelResponse(c);
        // A negative response is skipped, matching sums that never counted it.
        if (r >= 0)
            channelSums[static_cast<size_t>(c)] -= static_cast<float>(r);
    }
    // The trial is destroyed here, which is why its responses were read first.
    trials_.erase(trials_.begin() + i);
    trialsUnsaved_ = true;
    if (i < trialTable.GetRowCount())
        trialTable.EraseRows(i, 1);
}

void COrvixDoc::GetTrialExtent(int& width, int& height) const
{
    uint32_t longest = 0;
    for (const auto& t : trials_)
        longest = std::max(longest, t->GetLength());
    // Lengths beyond INT32_MAX are capped so the int width never turns negative.
    width = static_cast<int>(std::min<uint32_t>(longest, INT32_MAX));
    height = GetTrialCount();
}

void COrvixDoc::EditNotes(const std::string& text)
{
    // Setting identical text leaves the modified flag alone.
    if (text == notes)
        return;
    notes = text;
    SetModifiedFlag(true);
}

void COrvixDoc::ShowNotesOnPanel()
{
    Notify([&](IDocObserver& o) { o.OnNotesChanged(notes); });
}

} // namespace orvix
