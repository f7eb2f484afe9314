#pragma once
// The two scan pages of wizard mode ("Step 5 of 9: Scanning the file system...", `CWizardMode_Step5`,
// and "Step 7 of 9: Scanning drive sectors...", `CWizardMode_Step7`): the chosen drive, the
// progress of the scan, the files found so far, the drive's unreadable sectors, Busy or Idle,
// the counters of the run, the lines the log takes meanwhile, and Start and Stop. A scan is a
// single-phase run of the analysis driver; the sheet ends it when its phase has ended.
//
// Window thread only; a timer reads the progress block and the drive's counters while the page
// is shown.
#include <QTimer>
#include <map>
#include <memory>

#include "ui/WizardMode.h"
#include "ui/WizardPages.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vm::ui {

class CWizardScanPage final : public CWizardStep {
    Q_OBJECT
public:
    enum class State { Idle, Busy, Stopping };

    CWizardScanPage(CWizardMode_Main& wizard, WizardPhase phase);
    WizardPhase Phase() const { return Which; }

    // Start: the scan of the chosen drive (the file system, or every sector). False when it
    // could not start (said in a message).
    bool Start();
    // Stop: asks first under "Confirm scan abort"; false when the user said No.
    bool Stop();
    // The phase has ended: the run is ended and the page shows it.
    void PhaseEnded();
    // Reads the progress and the counters now (the timer does it every 200 ms while shown).
    void Refresh();
    State CurrentState() const { return Shown; }
    // The scan started on this page has run to its end since the page was last begun.
    bool Scanned() const { return Completed; }
    // Back on the file-system scan page chose to begin again: the page starts empty.
    void MarkRestarted();
    void AppendLog(const QString& line);

    QProgressBar* Progress() const { return Bar; }
    QPlainTextEdit* LogBox() const { return Log; }
    QPushButton* StartButton() const { return StartBtn; }
    QPushButton* StopButton() const { return StopBtn; }
    QCheckBox* ShowFileNames() const { return FileNames; }
    // The value shown beside a label ("Files found:", "Read errors:", "Status:", ...).
    QString Value(const QString& label) const;

    void initializePage() override;
    bool isComplete() const override;
    // Sets the page's Back button after the sheet has set its own.
    void ApplyBackButton();
    void SetActive(bool active);

private:
    State ReadState() const;
    void ShowProgress(std::int64_t current, std::int64_t total);
    QLabel* AddRow(QGridLayout* grid, int row, const QString& label, int controlId, const char* name);

    // The drive shown and scanned: the chosen one, held from Start until the run has ended even
    // when the drive list lets it go meanwhile (a device pulled out).
    std::shared_ptr<CVolume> ShownDrive() const;

    WizardPhase Which;
    std::shared_ptr<CVolume> Scanning;
    QTimer Timer;
    State Shown = State::Idle;
    bool StartedHere = false;
    bool Completed = false;
    bool Restarted = false;
    QLabel* DriveName;
    QProgressBar* Bar;
    QLabel* Found;
    QLabel* ReadErrors;
    QLabel* Status;
    QLabel* Current;
    QLabel* Total;
    QLabel* Free = nullptr;
    QPlainTextEdit* Log;
    QPushButton* StartBtn;
    QPushButton* StopBtn;
    QCheckBox* FileNames;
    std::map<QString, QLabel*> Values;
};

}  // namespace vm::ui
