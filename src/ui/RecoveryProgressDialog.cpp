/*
 * Builds the recovery progress dialog and polls its job. A 250 ms timer, plus one queued call made
 * when the constructor ends, runs UpdateProgress. UpdateProgress copies the job's item count,
 * current index and file percent into the labels and bars. When the worker no longer runs, Finish
 * joins it. In auto-close mode it then closes the dialog; otherwise it swaps Abort for OK and "Go
 * to Recovered..." and shows the text built by RecoverySummaryText. Abort and closing the window
 * both only ask the worker to stop; the dialog stays until UpdateProgress sees the end.
 */
#include "ui/RecoveryProgressDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "app/Format.h"
#include "app/Log.h"
#include "app/SettingsBlock.h"
#include "filesystem/FoundTree.h"
#include "ui/App.h"
#include "ui/DialogSupport.h"
#include "ui/Prompter.h"
#include "ui/Texts.h"
#include "ui/UiIds.h"
#include "volume/Volume.h"

namespace vm::ui {
namespace {

constexpr int kRefreshMs = 250;

// Singular only for exactly one: Files(0) gives "0 files" and Files(1) gives "1 file".
QString Files(std::uint32_t n) { return n == 1 ? QStringLiteral("1 file") : QString("%1 files").arg(n); }

QString Bytes(std::uint64_t n) { return QString::fromStdString(GroupThousands(n)) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

QString RecoverySummaryText(const RecoverySummary& s, const QString& logFile) {
    QStringList lines;
    // A full success is one line with the totals. Otherwise the first line tells whether the run
    // was stopped or ended with losses, and the counts follow it.
    if (s.AllRecovered())
        lines << QString("Recovery completed: %1 recovered (%2).").arg(Files(s.Recovered), Bytes(s.Bytes));
    else if (s.Stopped)
        lines << "The recovery was stopped before its end.";
    else
        lines << "The recovery has ended, but not every file could be recovered whole.";
    if (!s.AllRecovered()) {
        lines << QString("Recovered: %1 (%2)").arg(Files(s.Recovered), Bytes(s.Bytes));
        if (s.Partial) lines << QString("Partial: %1, kept with what could be read").arg(Files(s.Partial));
        lines << QString("Skipped: %1").arg(Files(s.Skipped));
        lines << QString("Failed: %1").arg(Files(s.Failed));
        // Shown only when some listed items were never reached, e.g. "Not processed: 3 of the 10
        // listed items".
        if (s.NotReached) lines << QString("Not processed: %1 of the %2 listed items").arg(s.NotReached).arg(s.Listed);
    }
    lines << (logFile.isEmpty() ? QString("Every file's details are in the log at the bottom of the main window; its "
                                          "\"...\" button opens it as a text file.")
                                : "Every file's details are in the log: " + logFile);
    return lines.join('\n');
}

CRecoveryProgressDlg::CRecoveryProgressDlg(CRecovery& job, ProgressMode mode, QWidget* owner)
    : QDialog(owner), Job(job), Mode(mode) {
    setWindowTitle("Recovering files...");
    setObjectName("recoveryProgress");
    TotalText = Named(new QLabel("0 of 0"), "totalText", rctl::TotalText);
    TotalBar = Named(new QProgressBar, "totalBar", rctl::TotalBar);
    FileText = Named(new QLabel, "fileText", rctl::FileText);
    FileText->setTextFormat(Qt::PlainText);
    FileText->setMinimumWidth(360);
    FileBar = Named(new QProgressBar, "fileBar", rctl::FileBar);
    State = WrappedLabel("", "state");
    State->setTextFormat(Qt::PlainText);
    State->setTextInteractionFlags(Qt::TextSelectableByMouse);
    State->hide();
    AbortButton = Named(new QPushButton("Abort"), "abort", rctl::Abort);
    OkButton = Named(new QPushButton("OK"), "ok", rctl::Ok);
    GoButton = Named(new QPushButton("Go to Recovered..."), "goToRecovered", rctl::GoToRecovered);
    OkButton->hide();
    GoButton->hide();
    // The maximum is at least 1, so a job with no items still has a usable range; the bar then
    // stays at 0 of 1 until Finish fills it.
    TotalBar->setRange(0, int(std::max<std::uint32_t>(1, Job.ItemCount())));
    TotalBar->setValue(0);
    FileBar->setRange(0, 100);
    FileBar->setValue(0);

    auto* grid = new QGridLayout;
    grid->addWidget(IdLabel("Total progress:", rctl::TotalLabel), 0, 0);
    grid->addWidget(TotalText, 0, 1);
    grid->addWidget(TotalBar, 1, 0, 1, 2);
    grid->addWidget(IdLabel("Current file:", rctl::FileLabel), 2, 0);
    grid->addWidget(FileText, 2, 1);
    grid->addWidget(FileBar, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(GoButton);
    buttons->addWidget(OkButton);
    buttons->addWidget(AbortButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(State);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(AbortButton, &QPushButton::clicked, this, &CRecoveryProgressDlg::Abort);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(GoButton, &QPushButton::clicked, this, [this] {
        CApp::Instance().ExploreRecoveryFolder();
        accept();
    });
    connect(&Timer, &QTimer::timeout, this, &CRecoveryProgressDlg::UpdateProgress);
    Timer.start(kRefreshMs);
    Texts = RegisterDialogTexts(this, "RecoveryProgressDlg");
    // The first look once the dialog runs: a worker that has already ended closes an auto-close
    // dialog, which must not happen before it is shown.
    QTimer::singleShot(0, this, &CRecoveryProgressDlg::UpdateProgress);
}

CRecoveryProgressDlg::~CRecoveryProgressDlg() = default;

void CRecoveryProgressDlg::UpdateProgress() {
    if (Done) return;
    const std::uint32_t total = Job.ItemCount();
    // The index is clamped to the count, so a worker that has moved past the last item shows "10
    // of 10" and not "11 of 10".
    const std::uint32_t current = std::min(Job.CurrentIndex(), total);
    // Each part is guarded on its own: a failure in one is logged, and the other part and the end
    // check below still run.
    try {
        TotalText->setText(QString("%1 of %2").arg(current).arg(total));
        TotalBar->setValue(int(current));
    } catch (...) {
        Log().Error("RecoveryDlg::UpdateProgress except1");
    }
    try {
        // A file line is shown only while the index points at a listed item of a known drive.
        // Otherwise the file text is blank and its bar is full.
        if (current < total && current < Job.Items.size() && Job.Volume) {
            QString name, size;
            {
                // The item's name and size are read under the found tree's recursive lock, and the
                // label is set only after the lock is released.
                std::lock_guard<std::recursive_mutex> g(Job.Volume->FoundTree.Mutex());
                const FoundItem* item = Job.Items[current];
                name = QString::fromStdString(item->NameOrEmpty());
                size = item->SizeKnown() ? QString::number(item->Size) : QStringLiteral("unknown");
            }
            FileText->setText(QString("%1 [size: %2]").arg(name, size));
            // The percent is capped at 100 to fit the bar's 0 to 100 range.
            FileBar->setValue(int(std::min<std::uint32_t>(100, Job.CurrentFilePercent())));
        } else {
            FileText->clear();
            FileBar->setValue(100);
        }
    } catch (...) {
        Log().Error("RecoveryDlg::UpdateProgress except2");
    }
    // The end is noticed only here, by polling. Finish sets Done, so later timer ticks and calls
    // return at once.
    if (!Job.IsRunning()) Finish();
}

void CRecoveryProgressDlg::Finish() {
    Done = true;
    Timer.stop();
    // Wait joins the worker, which no longer reports running, before its summary is read.
    Job.Wait();
    if (Mode == ProgressMode::AutoClose) {
        accept();
        return;
    }
    const RecoverySummary summary = Job.Summary();
    // Items done are listed minus not reached: 10 listed with 3 not reached gives "7 of 10".
    TotalText->setText(QString("%1 of %2").arg(summary.Listed - summary.NotReached).arg(summary.Listed));
    TotalBar->setValue(TotalBar->maximum());
    FileText->clear();
    FileBar->setValue(100);
    State->setText(RecoverySummaryText(summary, QString::fromStdString(Log().FilePath())));
    State->show();
    AbortButton->hide();
    OkButton->show();
    GoButton->show();
    OkButton->setDefault(true);
    OkButton->setFocus();
}

void CRecoveryProgressDlg::Abort() {
    // Clicks after the end, or after a stop was already asked, do nothing.
    if (Done || StopAsked) return;
    if (AppSettings().ConfirmRecoveryAbort() &&
        Prompter().Ask(this, Text(text::ConfirmRecoveryAbort), Text(text::Confirmation), Buttons::YesNo,
                       PromptIcon::Question) != Answer::Yes)
        return;
    if (Done) return;  // the worker ended while the question was open
    StopAsked = true;
    Job.StopRecovery();
    AbortButton->setEnabled(false);
    State->setText("Stopping...");
    State->show();
    // Refreshes at once, so the dialog can finish now if the worker has already ended.
    UpdateProgress();
}

void CRecoveryProgressDlg::reject() {
    // Closing the window while the worker runs is an Abort; the dialog goes once it has ended.
    if (!Done) {
        Abort();
        return;
    }
    QDialog::reject();
}

}  // namespace vm::ui
