/*
 * Runs one scan page. The constructor builds the grid of labelled values, the log box and
 * Start/Stop, and ties a 200 ms timer to Refresh while SetActive says the page is shown. Refresh
 * takes the state from ReadState, updates the labels, buttons and bar, and emits completeChanged
 * only when the state changes, so the sheet's Next and the page's Back follow it. Start holds the
 * drive in Scanning and sets StartedHere. PhaseEnded ends the run, decides Completed and releases
 * the drive. initializePage empties the page only after MarkRestarted.
 */
#include "ui/WizardScanPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "app/SettingsBlock.h"
#include "ui/App.h"
#include "ui/DialogSupport.h"
#include "ui/Prompter.h"
#include "ui/RecoveryJobs.h"
#include "ui/Texts.h"
#include "ui/UiIds.h"
#include "volume/LocalComputer.h"
#include "volume/Volume.h"

namespace vm::ui {
namespace {

constexpr int kRefreshMs = 200;

}  // namespace

CWizardScanPage::CWizardScanPage(CWizardMode_Main& wizard, WizardPhase phase)
    : CWizardStep(wizard, phase == WizardPhase::FileSystem ? wizard::FileSystemScan : wizard::SectorScan,
                  phase == WizardPhase::FileSystem ? "Wizard.Step5" : "Wizard.Step7"),
      Which(phase) {
    // The page's phase picks between record and cluster labels, and only the sector page gets the
    // Free row; on the file-system page Free stays null, which Refresh checks before writing to
    // it.
    const bool fs = phase == WizardPhase::FileSystem;
    auto* grid = new QGridLayout;
    DriveName = AddRow(grid, 0, "Selected drive:", wctl::SelectedDrive, "selectedDrive");
    grid->addWidget(Named(new QLabel("Total progress:"), "totalProgressLabel", wctl::TotalProgress), 1, 0);
    Bar = Named(new QProgressBar, "totalProgress");
    Bar->setRange(0, 100);
    Bar->setValue(0);
    grid->addWidget(Bar, 1, 1, 1, 3);
    Found = AddRow(grid, 2, "Files found:", wctl::FilesFound, "filesFound");
    ReadErrors = AddRow(grid, 3, "Read errors:", wctl::ReadErrors, "readErrors");
    Status = AddRow(grid, 4, "Status:", wctl::Status, "status");
    // The run's counters in a second column.
    auto add2 = [&](int row, const QString& label, int id, const char* name) {
        grid->addWidget(Named(new QLabel(label), name, id), row, 2);
        auto* value = Named(new QLabel("0"), (QByteArray(name) + "Value").constData());
        grid->addWidget(value, row, 3);
        // Values is keyed by the label text, so Value(label) finds this counter by the same string
        // shown on the page; two rows with one label would overwrite each other.
        Values[label] = value;
        return value;
    };
    Current = add2(2, fs ? "Current record:" : "Current cluster:", wctl::CurrentLabel, "current");
    Total = add2(3, fs ? "Total records:" : "Total clusters:", wctl::TotalLabel, "total");
    if (!fs) Free = add2(4, "Free clusters:", wctl::FreeLabel, "free");
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnMinimumWidth(2, 120);
    Log = Named(new QPlainTextEdit, "progressLog");
    Log->setReadOnly(true);
    Log->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Past 5000 lines the oldest lines are dropped, so a long scan with file names logged does not
    // grow the box without bound.
    Log->setMaximumBlockCount(5000);
    StartBtn = Named(new QPushButton("Start"), "start", wctl::Start);
    StopBtn = Named(new QPushButton("Stop"), "stop", wctl::Stop);
    StopBtn->setEnabled(false);
    FileNames = Named(new QCheckBox("Show filenames (this will decrease scanning speed)"), "showFileNames",
                      wctl::ShowFileNames);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(StartBtn);
    buttons->addWidget(StopBtn);
    buttons->addSpacing(12);
    buttons->addWidget(FileNames);
    buttons->addStretch(1);
    auto* l = new QVBoxLayout(this);
    l->addLayout(grid);
    l->addSpacing(6);
    l->addWidget(Named(new QLabel("Progress Log:"), "progressLogLabel", wctl::ProgressLog));
    l->addWidget(Log, 1);
    l->addLayout(buttons);
    Status->setText(Text(text::Idle));
    connect(StartBtn, &QPushButton::clicked, this, [this] { Start(); });
    connect(StopBtn, &QPushButton::clicked, this, [this] { Stop(); });
    // The setting follows the box at once; Start writes it again from the box, and initializePage
    // reads it back on every visit.
    connect(FileNames, &QCheckBox::toggled, this, [](bool on) { AppSettings().SetLogFoundFiles(on ? 1 : 0); });
    connect(&Timer, &QTimer::timeout, this, &CWizardScanPage::Refresh);
    Timer.setInterval(kRefreshMs);
}

QLabel* CWizardScanPage::AddRow(QGridLayout* grid, int row, const QString& label, int controlId, const char* name) {
    grid->addWidget(Named(new QLabel(label), (QByteArray(name) + "Label").constData(), controlId), row, 0);
    auto* value = Named(new QLabel, name);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(value, row, 1);
    Values[label] = value;
    return value;
}

QString CWizardScanPage::Value(const QString& label) const {
    auto it = Values.find(label);
    return it == Values.end() ? QString() : it->second->text();
}

void CWizardScanPage::initializePage() {
    FileNames->setChecked(AppSettings().LogFoundFiles() != 0);
    // Restarted is set only by MarkRestarted and cleared here, so later visits keep the log and
    // the finished state.
    if (Restarted) {
        Restarted = false;
        Completed = false;
        StartedHere = false;
        Log->clear();
        Bar->setRange(0, 100);
        Bar->setValue(0);
    }
    CVolume* drive = Wizard.Drive();
    DriveName->setText(drive ? QString::fromStdString(drive->GetDisplayName()) : QString());
    Refresh();
}

// Scanning is set from Start to PhaseEnded, keeping the scanned drive alive and shown even if the
// wizard lets its drive go meanwhile.
std::shared_ptr<CVolume> CWizardScanPage::ShownDrive() const { return Scanning ? Scanning : Wizard.HeldDrive(); }

void CWizardScanPage::SetActive(bool active) {
    if (active) {
        Timer.start();
        Refresh();
    } else {
        Timer.stop();
    }
}

void CWizardScanPage::MarkRestarted() { Restarted = true; }

void CWizardScanPage::AppendLog(const QString& line) { Log->appendPlainText(line); }

// Next is offered only when Idle; completeChanged is emitted by Refresh whenever Shown changes, so
// the sheet asks again.
bool CWizardScanPage::isComplete() const { return Shown == State::Idle; }

void CWizardScanPage::ApplyBackButton() {
    // Only the current page sets Back, and only after the sheet has set its own, so this overrides
    // it.
    if (wizard() && wizard()->currentPage() == this)
        if (QAbstractButton* back = wizard()->button(QWizard::BackButton)) back->setEnabled(Shown == State::Idle);
}

CWizardScanPage::State CWizardScanPage::ReadState() const {
    CLocalComputer& computer = Wizard.Application().Computer();
    // Busy while the progress block runs. Otherwise Stopping while the shown drive's or the
    // analysing volume's workers have not ended; the 0 ms wait only checks and never blocks the
    // window thread. Otherwise Idle.
    if (computer.Progress().Running.load()) return State::Busy;
    // A stopped worker may still be finishing its last unit.
    const auto running = [](const std::shared_ptr<CVolume>& v) {
        return v && !v->WorkersEnded(std::chrono::milliseconds(0));
    };
    if (running(ShownDrive()) || running(computer.Volumes.Share(computer.AnalysingVolume.load())))
        return State::Stopping;
    return State::Idle;
}

void CWizardScanPage::Refresh() {
    CLocalComputer& computer = Wizard.Application().Computer();
    const State now = ReadState();
    const bool changed = now != Shown;
    Shown = now;
    Status->setText(now == State::Busy ? Text(text::Busy) : now == State::Idle ? Text(text::Idle) : QString("Stopping..."));
    // These are the same conditions Start checks, so the button is enabled only when Start can
    // succeed.
    StartBtn->setEnabled(now == State::Idle && Wizard.Drive() && !Wizard.Application().RecoveryJobs().AnyRunning());
    StopBtn->setEnabled(now == State::Busy);
    const std::shared_ptr<CVolume> held = ShownDrive();
    CVolume* drive = held.get();
    const ProgressBlock& block = computer.Progress();
    // The progress block is shared by all drives: its counters are shown only when it belongs to
    // the shown drive, otherwise zeros, so another drive's run never shows here.
    const bool mine = drive && block.pVolume.load() == drive;
    const std::int64_t current = mine ? block.Current.load() : 0, total = mine ? block.Total.load() : 0;
    Current->setText(QString::number(current));
    Total->setText(QString::number(total));
    if (Free) Free->setText(QString::number(mine ? block.SearchStart.load() : 0));
    // The found count comes from the drive's counter for this page's phase, so each page counts
    // only its own scan's files.
    Found->setText(QString::number(!drive                              ? 0
                                   : Which == WizardPhase::FileSystem ? drive->FsFiles.load()
                                                                      : drive->SectorFiles.load()));
    ReadErrors->setText(QString::number(drive ? drive->Unreadable.Count() : 0));
    ShowProgress(current, total);
    Wizard.ShowNewLogLines();
    // Signals are sent only on a change of state, not on every 200 ms tick.
    if (changed) {
        emit completeChanged();
        ApplyBackButton();
    }
}

void CWizardScanPage::ShowProgress(std::int64_t current, std::int64_t total) {
    if (Shown == State::Busy) {
        // Without a total, or before the first unit is done, nothing can be measured: the bar
        // only shows that the scan is working.
        if (total / 100 == 0 || current <= 0) {
            Bar->setRange(0, 0);
            return;
        }
        Bar->setRange(0, 100);
        Bar->setValue(int(std::min<std::int64_t>(100, current / (total / 100))));
        return;
    }
    Bar->setRange(0, 100);
    // The sector page goes back to 0 when it turns idle; a finished file-system scan shows
    // that it is done.
    Bar->setValue(Which == WizardPhase::FileSystem && Completed ? 100 : 0);
}

bool CWizardScanPage::Start() {
    CVolume* drive = Wizard.Drive();
    CLocalComputer& computer = Wizard.Application().Computer();
    if (!drive || ReadState() != State::Idle || Wizard.Application().RecoveryJobs().AnyRunning()) return false;
    AppSettings().SetSectorScanAfterFs(0);
    Wizard.SuspendAnalysisQueue();
    AppSettings().SetLogFoundFiles(FileNames->isChecked() ? 1 : 0);
    // The selected volume is set before the analysis is started on the drive.
    computer.SelectedVolume = drive;
    const bool started = Which == WizardPhase::FileSystem ? drive->StartFileSystemAnalysis() : drive->StartSectorAnalysis(false);
    // On failure nothing on the page changes: the log is kept, Scanning stays empty and
    // StartedHere stays false.
    if (!started) {
        Prompter().Tell(this, "The scan could not start: the drive's last analysis has not ended yet. Please try again "
                              "in a moment.",
                        CApp::GetTitle(), PromptIcon::Warning);
        return false;
    }
    Log->clear();
    // From here ShownDrive returns this held drive until PhaseEnded resets it.
    Scanning = Wizard.HeldDrive();
    StartedHere = true;
    Completed = false;
    Refresh();
    return true;
}

bool CWizardScanPage::Stop() {
    if (ReadState() != State::Busy) return false;
    // The question is asked only when the Confirm scan abort setting is on; any answer but Yes
    // leaves the scan running.
    if (AppSettings().ConfirmScanAbort() &&
        Prompter().Ask(this, Text(text::ConfirmStop), Text(text::Confirmation), Buttons::YesNo, PromptIcon::Question) !=
            Answer::Yes)
        return false;
    // StartedHere is cleared before the stop command, so the PhaseEnded that follows never marks a
    // stopped run as Completed.
    Wizard.StopAutoPilot();
    StartedHere = false;
    Wizard.Application().Computer().StopCommand();
    Refresh();
    return true;
}

void CWizardScanPage::PhaseEnded() {
    CLocalComputer& computer = Wizard.Application().Computer();
    const std::shared_ptr<CVolume> held = ShownDrive();
    CVolume* drive = held.get();
    // The run is this page's single-phase run: it ends here.
    if (computer.Progress().Running.load() && drive && computer.AnalysingVolume.load() == drive)
        computer.StopAnalysis(drive, 0);
    // Completed needs both a run started on this page and the wizard still showing that drive; if
    // another drive was chosen meanwhile the scan does not count.
    Completed = StartedHere && Wizard.Drive() == drive;
    StartedHere = false;
    // Releasing the hold lets ShownDrive fall back to the wizard's held drive.
    Scanning.reset();
    // OpenError holds an errno value that strerror turns into text; a drive that could not be
    // opened never counts as scanned.
    if (drive && drive->OpenError.load()) {
        Completed = false;
        Prompter().Tell(this,
                        QString("The drive \"%1\" could not be opened: %2. Reading a disk needs root, or membership of "
                                "the group that owns it; drive images can be read without either.")
                            .arg(QString::fromStdString(drive->GetDisplayName()),
                                 QString::fromLocal8Bit(std::strerror(drive->OpenError.load()))),
                        CApp::GetTitle(), PromptIcon::Error);
    }
    // The final Refresh shows the ended state and updates Next and Back through completeChanged.
    Refresh();
}

}  // namespace vm::ui
