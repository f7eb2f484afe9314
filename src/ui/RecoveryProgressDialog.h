#pragma once
// "Recovering files...": follows a recovery job while its worker runs (the number of items done,
// the file being written), stops it on Abort, and tells how the run ended. Stay-open mode (for
// "Recover...") ends with the counts of recovered, partial, skipped and failed files and a
// pointer to the log; auto-close mode (for "Try To Open...") closes when the worker has ended.
// After Abort it says "Stopping..." and stays until the worker has ended, so that no second run
// can start beside it.
//
// Window thread only. It reads the job's progress without waiting; the job's items are read under
// their tree's lock.
#include <QDialog>
#include <QTimer>
#include <memory>

#include "recovery/Recovery.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vm::ui {

class CQtWindow;

enum class ProgressMode { StayOpen, AutoClose };

// The sentences that end a run: what was written, kept in part, skipped and failed, and where
// the log with every file's details is (`logFile` empty: the log box of the main window).
QString RecoverySummaryText(const RecoverySummary& summary, const QString& logFile);

class CRecoveryProgressDlg final : public QDialog {
    Q_OBJECT
public:
    CRecoveryProgressDlg(CRecovery& job, ProgressMode mode, QWidget* owner);
    ~CRecoveryProgressDlg() override;

    // Abort: asks first when ConfirmRecoveryAbort is set, then asks the worker to stop.
    void Abort();
    // Applies the job's progress now (the timer does it every 250 ms).
    void UpdateProgress();
    bool Finished() const { return Done; }
    bool Stopping() const { return StopAsked && !Done; }
    // Closing the window: while the work goes on it is a stop, and the window stays until the
    // worker has ended.
    void reject() override;

private:
    void Finish();

    CRecovery& Job;
    ProgressMode Mode;
    QTimer Timer;
    QLabel* TotalText;
    QProgressBar* TotalBar;
    QLabel* FileText;
    QProgressBar* FileBar;
    QLabel* State;
    QPushButton* AbortButton;
    QPushButton* OkButton;
    QPushButton* GoButton;
    bool Done = false;
    bool StopAsked = false;
    std::shared_ptr<CQtWindow> Texts;
};

}  // namespace vm::ui
