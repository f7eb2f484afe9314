/*
 * Runs a copy of a drive into an image file and shows its progress. The constructor starts an
 * ImageJob at once, and a 250 ms timer polls the job's atomic counters into the bar and the time
 * and speed labels until the job reports finished. Finish then waits for the job, shows the
 * outcome and turns Cancel into OK. After a read failure, ContinuePastErrors starts a new job from
 * the failed sector with zero filling on. reject asks a running job to stop and closes the dialog
 * only once Done is set.
 */
#include "ui/ImageCreateDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/Format.h"
#include "ui/DialogHelp.h"
#include "ui/DialogSupport.h"
#include "ui/Prompter.h"
#include "ui/UiIds.h"
#include "volume/Volume.h"

namespace vm::ui {
namespace {

// The poll period in milliseconds, used both for the first start and for a resumed one.
constexpr int kRefreshMs = 250;

// Elapsed time is this value minus the job's StartTickMs, so both must come from the same clock.
std::int64_t SteadyNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// strerror's text is converted from the local 8-bit encoding.
QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

CVolumeImage_CreateDlg::CVolumeImage_CreateDlg(CVolume& volume, const QString& fileName, bool replace, QWidget* owner)
    : QDialog(owner), Volume(volume), FileName(fileName), Replace(replace) {
    setWindowTitle("Creating Drive Image");
    setObjectName("imageCreate");
    Bar = Named(new QProgressBar, "progress");
    Bar->setRange(0, 100);
    Bar->setValue(0);
    // Plain text, so a file name containing markup shows literally. The placeholder is replaced by
    // FileName at the end of the constructor, after the dialog texts are registered.
    FileLabel = Named(new QLabel("unknown_file.dsk"), "fileName");
    FileLabel->setTextFormat(Qt::PlainText);
    FileLabel->setMinimumWidth(380);
    TimeLabel = Named(new QLabel("--.--.--"), "time");
    SpeedLabel = Named(new QLabel("0 KB\\s"), "speed");
    State = WrappedLabel("", "state");
    State->setTextFormat(Qt::PlainText);
    // Hidden until a failed start, a stop request or the end of the copy shows it.
    State->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    CancelButton = Named(buttons->button(QDialogButtonBox::Cancel), "cancel");
    ContinueButton = Named(buttons->addButton("Continue past unreadable sectors (fill with zeros)",
                                              QDialogButtonBox::ActionRole),
                           "continuePastErrors", rctl::ContinuePastErrors);
    ContinueButton->hide();
    auto* grid = new QGridLayout;
    grid->addWidget(Bar, 0, 0, 1, 2);
    grid->addWidget(IdLabel("Image file name:", rctl::ImageNameLabel), 1, 0);
    grid->addWidget(FileLabel, 1, 1);
    grid->addWidget(IdLabel("Time:", rctl::TimeLabel), 2, 0);
    grid->addWidget(TimeLabel, 2, 1);
    grid->addWidget(IdLabel("Transfer speed:", rctl::SpeedLabel), 3, 0);
    grid->addWidget(SpeedLabel, 3, 1);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(State);
    layout->addStretch(1);
    layout->addWidget(buttons);
    connect(CancelButton, &QPushButton::clicked, this, &CVolumeImage_CreateDlg::reject);
    connect(ContinueButton, &QPushButton::clicked, this, &CVolumeImage_CreateDlg::ContinuePastErrors);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage("drive-image"); });
    connect(&Timer, &QTimer::timeout, this, &CVolumeImage_CreateDlg::UpdateProgress);
    Texts = RegisterDialogTexts(this, "VolumeImage_CreateDlg");
    FileLabel->setText(FileName);
    // If the start fails, Start has already set Done and the message, and the timer never runs.
    // Cancel then just closes the dialog.
    if (Start(0, false)) Timer.start(kRefreshMs);
}

CVolumeImage_CreateDlg::~CVolumeImage_CreateDlg() = default;  // the job stops and joins its thread

bool CVolumeImage_CreateDlg::Start(std::uint64_t resumeFrom, bool pastErrors) {
    // Each start builds a new job object and replaces the one from the previous run.
    Copy = std::make_unique<ImageJob>();
    Copy->pVolume = &Volume;
    Copy->FileName = FileName.toStdString();
    Copy->ReplaceExisting = Replace;
    Copy->ResumeFrom = resumeFrom;
    Copy->ContinuePastErrors = pastErrors;
    // Resetting both flags makes the timer and reject treat the new job as running.
    Done = StopAsked = false;
    if (CreateImage(*Copy)) return true;
    Done = true;
    State->setText("The copy could not start.");
    State->show();
    return false;
}

// True only after Finish has seen IMG_COMPLETE.
bool CVolumeImage_CreateDlg::Complete() const { return Done && Copy && Copy->Outcome.load() == IMG_COMPLETE; }

void CVolumeImage_CreateDlg::UpdateProgress() {
    // After Done, a stray tick must not call Finish a second time.
    if (Done) return;
    const ImageJob& job = *Copy;
    // The bar and labels update only while Running. The Finished check is separate, so a job that
    // ends before it is ever seen running still finishes.
    if (job.Running.load()) {
        Bar->setValue(int(ImagePercent(job)));
        ShowTimeAndSpeed(job.Current.load());
    }
    if (job.Finished()) Finish();
}

void CVolumeImage_CreateDlg::ShowTimeAndSpeed(std::uint64_t sector) {
    const ImageJob& job = *Copy;
    const std::int64_t elapsed = SteadyNowMs() - job.StartTickMs;
    // Elapsed time is clamped to 0 through 86399999 ms because QTime wraps past a day. For
    // example, 90061000 ms would show as 01:01:01, while the clamp shows 23:59:59.
    TimeLabel->setText(QTime(0, 0).addMSecs(int(std::clamp<std::int64_t>(elapsed, 0, 86399999))).toString("hh:mm:ss"));
    // Counts only the sectors of this run. Resumed from 1000 and now at 1500, this gives 500. The
    // min keeps the subtraction from going below zero.
    const std::uint64_t copied = sector - std::min(sector, job.ResumeFrom);
    // Below kImageSpeedAfterMs, a running copy keeps its previous speed text and a finished one
    // gets the short-run message.
    if (elapsed >= kImageSpeedAfterMs)
        SpeedLabel->setText(QString::fromStdString(ImageSpeedText(ImageSpeedKBps(copied, elapsed))));
    else if (Done)
        SpeedLabel->setText("under a second in all");
}

QString CVolumeImage_CreateDlg::EndText() const {
    const ImageJob& job = *Copy;
    const QString sector = QString::number(job.EndSector.load());
    switch (job.Outcome.load()) {
        case IMG_COMPLETE:
            // The message gives the number of zero-filled ranges, not the number of sectors.
            if (!job.ZeroFilled.empty())
                return QString("The image is complete. %1 range(s) of sectors could not be read and hold zeros (see the "
                               "log). It is loaded as a drive.")
                    .arg(job.ZeroFilled.size());
            return QString("The image is complete: %1 bytes. It is loaded as a drive.")
                .arg(QString::fromStdString(GroupThousands(Volume.TotalBytes)));
        case IMG_READ_FAILED:
            return QString("The image is incomplete at sector %1: the drive could not read it. The file holds the "
                           "sectors before it and is not loaded. You can go on past the unreadable sectors; they are "
                           "then filled with zeros.")
                .arg(sector);
        case IMG_WRITE_FAILED:
            return QString("The image could not be written at sector %1 (is the destination full?). The file is "
                           "incomplete and is not loaded; see the log.")
                .arg(sector);
        case IMG_STOPPED:
            return QString("Stopped at sector %1. The file is incomplete and is not loaded.").arg(sector);
        case IMG_OPEN_FAILED:
            return "The drive could not be opened: " + ErrorText(job.OpenError) + ". Nothing was copied.";
        case IMG_CREATE_FAILED:
            return "The image file could not be created: " + ErrorText(job.CreateError) + ".";
        default:
            return {};
    }
}

void CVolumeImage_CreateDlg::Finish() {
    // Done comes first, so later ticks and reject take the finished path. Wait then lets the job
    // end before its final values are read.
    Done = true;
    Timer.stop();
    Copy->Wait();
    const std::int32_t outcome = Copy->Outcome.load();
    // Open and create failures copied nothing, so the time and speed are left unchanged.
    if (outcome != IMG_OPEN_FAILED && outcome != IMG_CREATE_FAILED) ShowTimeAndSpeed(Copy->EndSector.load());
    if (outcome == IMG_COMPLETE) Bar->setValue(100);
    else Bar->setValue(int(PercentOf(Copy->EndSector.load(), Copy->Total.load())));
    State->setText(EndText());
    State->show();
    ContinueButton->setVisible(outcome == IMG_READ_FAILED);
    CancelButton->setEnabled(true);
    CancelButton->setText("OK");
    // Calling QDialog::reject directly closes the dialog and skips this class's stop logic.
    // EndText is built a second time for the message box.
    if (outcome == IMG_CREATE_FAILED) {
        // Nothing to follow: the reason is said and the dialog goes.
        Prompter().Tell(this, EndText(), "Error", PromptIcon::Error);
        QDialog::reject();
    }
}

void CVolumeImage_CreateDlg::ContinuePastErrors() {
    // Ignored unless the job has finished with a read failure.
    if (!Done || Copy->Outcome.load() != IMG_READ_FAILED) return;
    // The new run starts at the sector that failed, and earlier sectors are kept in the file.
    const std::uint64_t from = Copy->EndSector.load();
    ContinueButton->hide();
    State->hide();
    CancelButton->setText("Cancel");
    // ReplaceExisting is forced on for the resumed job, since the first run has already created
    // the file.
    Replace = true;
    if (Start(from, true)) Timer.start(kRefreshMs);
}

void CVolumeImage_CreateDlg::reject() {
    // Once done, both the OK button and Escape close the dialog, because Qt routes Escape through
    // reject.
    if (Done) {
        QDialog::reject();
        return;
    }
    // The copy ends after the block it is writing; the dialog waits for it.
    if (StopAsked) return;
    // Stop is asked for only once. Finish re-enables the button as OK when the job ends.
    StopAsked = true;
    Copy->Stop();
    CancelButton->setEnabled(false);
    State->setText("Stopping...");
    State->show();
}

}  // namespace vm::ui
