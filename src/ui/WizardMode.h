#pragma once
// Wizard mode (`CWizardMode_Main`): the step-by-step window the program opens with. It leads one
// recovery from the choice of a drive through the file-system scan and the sector scan, each
// followed by its list of found files to recover from, to a summary of the files written. Beside
// the pages a side bar shows the steps, with the links to help, support and the main window
// below them.
//
// The sheet owns what the pages share: the chosen drive, the filter of its lists (the name masks
// of the file-type step apply to this run only), the counts of files written after each scan,
// and the settings it changes for its runs, which are put back when it ends. Closing it leaves
// the program as the main window does: the question first, then the analysis is stopped.
//
// Window thread only. The analyses run on the driver's workers and report through the
// notification sink and the progress block, which the scan pages read on their timer.
#include <QPointer>
#include <QWizard>
#include <cstdint>
#include <memory>

#include "filesystem/Filter.h"
#include "recovery/Recovery.h"

class QLabel;
class QTextBrowser;

namespace vm {
class CVolume;
}

namespace vm::ui {

class CApp;
class CQtWindow;
class CWizardMode_Step1;
class CWizardResultsPage;
class CWizardScanPage;
class CWizardPageTexts;

// The two scans, each with its scan page and its results page.
enum class WizardPhase { FileSystem, Sectors };

class CWizardMode_Main final : public QWizard {
    Q_OBJECT
public:
    explicit CWizardMode_Main(CApp& app, QWidget* parent = nullptr);
    ~CWizardMode_Main() override;

    CApp& Application() const { return App; }
    // Loads drive images into the drive page's tree; the first one that opens is selected.
    void OpenImages(const QStringList& paths);

    // The drive chosen on the drive page: the one the scans analyse (kept alive while chosen).
    CVolume* Drive() const { return Chosen.get(); }
    const std::shared_ptr<CVolume>& HeldDrive() const { return Chosen; }
    void ChooseDrive(std::shared_ptr<CVolume> drive);
    CFilter& Filter() { return ItemFilter; }
    // The file-type step's name masks for this run; empty: every name.
    void SetRunMask(const QString& masks);

    // Files written by the recoveries from one scan's results, added up over its runs.
    const RecoverySummary& Written(WizardPhase phase) const;
    void AddWritten(WizardPhase phase, const RecoverySummary& run);
    void ClearWritten(WizardPhase phase);
    // Files the scan found (the drive's counts).
    std::int64_t FilesFound(WizardPhase phase) const;

    // The analysis-queue option is off while the wizard runs its scans; the stored value comes
    // back when the wizard ends.
    void SuspendAnalysisQueue();
    // The Filters dialog stored the filter with this run's masks: the stored masks come back
    // when the wizard ends.
    void FilterStored() { FilterWasStored = true; }

    // "Let the computer do all the work": each scan starts when its page is shown, and when it
    // ends its files are recovered into the chosen folder and the wizard goes on by itself.
    bool AutoPilot() const;
    void StopAutoPilot() { AutoPilotStopped = true; }
    // A scan ended by itself: with the auto pilot on, its files are recovered and the next page
    // follows.
    void ScanEnded(WizardPhase phase);

    CWizardScanPage* ScanPage(WizardPhase phase) const;
    CWizardResultsPage* ResultsPage(WizardPhase phase) const;
    CWizardMode_Step1* DrivePage() const;
    QTextBrowser* SideBar() const { return Bar; }
    QLabel* LinkLine() const { return Links; }

    // The bottom links: "help", "support", "main" (the main window, 32839).
    void OpenLink(const QString& link);
    // Back as its button does it: on the file-system scan page it asks first (223) and, on Yes,
    // goes back to the file types.
    void GoBack();
    // "Process Another Drive": back to the drive page with nothing chosen or counted.
    void ProcessAnotherDrive();
    // Adds the lines logged since the last look to the "Progress Log:" box of the page shown.
    void ShowNewLogLines();

    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void AddPages();
    QWidget* NewSideBar();
    void PageShown(int id);
    void ShowStepInSideBar(int id);
    void OnNotification(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam);
    void PhaseEnded(WizardPhase phase);
    bool AutoRecover(WizardPhase phase);
    void RestorePlacement();
    void SavePlacement();
    // Puts back the settings the wizard changed for its runs (before the program saves them).
    void RestoreStoredSettings();
    void Translate();

    CApp& App;
    CFilter ItemFilter;
    std::string StoredMask;
    std::int32_t StoredMaskOn = 0;
    bool FilterWasStored = false;
    std::shared_ptr<CVolume> Chosen;
    RecoverySummary WrittenFs, WrittenSectors;
    bool QueueSuspended = false;
    std::uint32_t StoredQueueOption = 1;
    bool AutoPilotStopped = false;
    bool Ended = false;
    std::size_t LogSeen = 0;
    QTextBrowser* Bar = nullptr;
    QLabel* Links = nullptr;
    QString BarHtml;
    std::vector<std::shared_ptr<CWizardPageTexts>> PageTexts;
    std::shared_ptr<CQtWindow> SheetTexts;
};

}  // namespace vm::ui
