#pragma once
// The main window's commands that get files and drives out: "Recover...", "Try To Open...",
// "Reset Size", "Set New Size...", "Create Drive Image...", "Load Drive Image..." and "Create
// Virtual Drive...", and the question about Try To Open's temporary files when the program
// ends. Each reads through the drive that holds the chosen items, whatever drive is analysed.
//
// Window thread only; the copies run on the jobs' workers and the image job's thread while
// their modal progress dialogs are shown.
#include <QObject>
#include <vector>

#include "filesystem/ItemHandle.h"

class QWidget;

namespace vm::ui {

class CApp;
class CRecoveryJobs;
class CVolumeExploreView;

class CRecoveryCommands final : public QObject {
    Q_OBJECT
public:
    CRecoveryCommands(CApp& app, CVolumeExploreView& view, QWidget* window);

    void Recover();
    void TryOpen();
    void ResetSize();
    void SetNewSize();
    void CreateImage();
    void LoadImage();
    void CreateVirtualDrive();
    // "Delete temporary files?" when Try To Open has left copies; deletes them on Yes.
    void OfferToDeleteTempFiles();

private:
    void OfferRefusedFolder(const std::string& path);
    void TellSkippedSizes(std::size_t skipped, std::size_t files);

    CApp& App;
    CRecoveryJobs& Jobs;
    CVolumeExploreView& View;
    QWidget* Window;
};

}  // namespace vm::ui
