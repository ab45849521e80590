// IDocHost: what the document asks of the program around it, handed in when the document is
// built. The program answers each call; a document without a program of its own (a test, a
// tool) is handed one that answers as it needs.
#pragma once
#include <string>

namespace orvix {

class IDocHost {
public:
    virtual ~IDocHost() = default;
    // True when another running instance owns the hardware.
    virtual bool AskOtherInstances() = 0;
    // Why no other running instance can be asked, as the end of a sentence; "" when they can.
    virtual std::string NoInstanceCheck() = 0;
    // The Test page takes its controls' values and saves them into the test settings
    // (nothing while there is no page).
    virtual void SaveTestSettings() = 0;
    // Handles waiting messages, sleeping up to maxWaitMs when there are none, then runs idle
    // processing; false when a request to quit came (it is made again for the loop outside).
    virtual bool PumpMessages(int maxWaitMs) = 0;
    // The control panel is made when it does not exist yet (it shows the log).
    virtual void CreateControlPanel() = 0;
    // A data file the document was saved to goes on File's recent-file list.
    virtual void AddRecentFile(const std::string& path) = 0;
};

} // namespace orvix
