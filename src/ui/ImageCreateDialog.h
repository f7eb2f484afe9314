#pragma once
// "Creating Drive Image": follows the copy of a drive into an image file (per cent, time, speed)
// and tells how it ended. Cancel asks the copy to stop and waits for it ("Stopping..."); the
// partial file stays and is not loaded. A read error ends the image at that sector, which the
// dialog says, offering to go on past unreadable sectors with zeros in their place. Only a
// finished image is offered for loading (Complete()).
//
// Window thread only; the copy runs on the image job's thread, and the dialog reads its progress
// without waiting.
#include <QDialog>
#include <QTimer>
#include <memory>

#include "volume/VolumeImage.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vm::ui {

class CQtWindow;

class CVolumeImage_CreateDlg final : public QDialog {
    Q_OBJECT
public:
    // Starts the copy of `volume` into `fileName` (replacing a file there when `replace`).
    CVolumeImage_CreateDlg(CVolume& volume, const QString& fileName, bool replace, QWidget* owner);
    ~CVolumeImage_CreateDlg() override;

    // The image holds the whole drive (unreadable sectors, when the user chose to go on past
    // them, as zeros).
    bool Complete() const;
    const ImageJob& Job() const { return *Copy; }
    // Applies the job's progress now (the timer does it every 250 ms).
    void UpdateProgress();
    // "Continue past unreadable sectors (fill with zeros)": goes on from where the image ended.
    void ContinuePastErrors();
    // Closing the window: while the work goes on it is a stop, and the window stays until the
    // worker has ended.
    void reject() override;

private:
    bool Start(std::uint64_t resumeFrom, bool pastErrors);
    void Finish();
    // The time since the copy started, and its speed up to `sector` once a second has passed.
    void ShowTimeAndSpeed(std::uint64_t sector);
    QString EndText() const;

    CVolume& Volume;
    QString FileName;
    bool Replace;
    std::unique_ptr<ImageJob> Copy;
    QTimer Timer;
    QProgressBar* Bar;
    QLabel* FileLabel;
    QLabel* TimeLabel;
    QLabel* SpeedLabel;
    QLabel* State;
    QPushButton* CancelButton;
    QPushButton* ContinueButton;
    bool Done = false;
    bool StopAsked = false;
    std::shared_ptr<CQtWindow> Texts;
};

}  // namespace vm::ui
