// The "Play back" page: replays the document's trials on the renderer from the slider's
// position, in real time, until the last trial or until "&Stop".
#pragma once
#include <QWidget>
#include <memory>
#include <string>

#include "document/runrules.h"

class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace orvix {

class CDeviceIO;
class COrvixDoc;
class CPlaybackRun;

class CPlayBack : public QWidget, public PlaybackPageIds, public IStateListener {
    Q_OBJECT
public:
    enum { IDD = 158 };

    // Trials go to the renderer through the I/O layer.
    CPlayBack(COrvixDoc* doc, CDeviceIO& io, QWidget* parent = nullptr);
    ~CPlayBack() override;

    // Slider range 0 .. trial count - 1, position 0.
    void UpdateRange();
    // "&Start" / "&Stop". A replay is the experiment's state: while it plays nothing else
    // drives the renderer (no pass of the main loop, no test run), and it does not start
    // during a test run.
    void OnOK();
    // One pass of a running replay (the page's timer calls it; tests may too).
    void RunPass();
    bool IsPlaying() const;

    // ---- IStateListener: Start is off while a test run drives the renderer ----
    void OnStateChanged(const CExperimentState& state) override;

    QSlider* Slider() const { return slider_; }
    QPushButton* StartButton() const { return start_; }

private:
    void Finish();
    // A field with its text and the name its messages give it ("FIG_ON value").
    QLineEdit* AddField(int id, const char* text, const std::string& name);

    COrvixDoc* doc_;
    CDeviceIO& io_;
    QSlider* slider_;
    QPushButton* start_;
    QTimer* timer_;
    int pos_ = 0;
    std::unique_ptr<CPlaybackRun> run_;
};

} // namespace orvix
