#pragma once
// The main window's commands that get files and drives out: "Recover...", "Try To Open...",
// "Reset Size", "Set New Size...", "Create Drive Image...", "Load Drive Image..." and "Create
// Virtual Drive...", and the question about Try To Open's temporary files when the program
// ends. Each reads through the drive that holds the chosen items, whatever drive is analysed.
// Wizard mode uses the item commands over its own lists.
//
// Window thread only; the copies run on the jobs' workers and the image job's thread while
// their modal progress dialogs are shown.
#include <QObject>
#include <functional>
#include <vector>

#include "filesystem/ItemHandle.h"
#include "ui/DriveView.h"
#include "ui/RecoveryProgressDialog.h"

class QWidget;

namespace vm::ui {

class CApp;
class CRecoveryJobs;

class CRecoveryCommands final : public QObject {
    Q_OBJECT
public:
    using ItemSelection = CVolumeExploreView::Selection;
    using SelectionGetter = std::function<ItemSelection()>;

    CRecoveryCommands(CApp& app, CVolumeExploreView& view, QWidget* window);
    // For a window without the drive view (wizard mode): the items come from `selection`, and
    // `listAgain` lists them again after a run; the drive commands do nothing there.
    CRecoveryCommands(CApp& app, SelectionGetter selection, std::function<void()> listAgain, QWidget* window);

    // → true when a run was made; the recovery job's Summary() then tells how it ended.
    bool Recover();
    // The run of Recover without its dialog, into the stored recovery folder (checked by the
    // caller), followed in a progress dialog of that mode. → true when a run was made.
    bool RecoverSelection(const ItemSelection& s, ProgressMode mode);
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
    CVolumeExploreView* View = nullptr;
    SelectionGetter Selected;
    std::function<void()> ListAgain;
    QWidget* Window;
};

}  // namespace vm::ui
