#pragma once
// The drive view of the main window: the drive tree (with the folder tree of the shown drive's
// found items) beside the file list of the selected folder. It carries out the commands that act
// on drives (start, stop, rescan, search lost drives, opening images) and keeps both views in
// step with the analysis while it runs.
//
// Window thread only; the engine's notifications arrive through OnNotification.
#include <QWidget>
#include <memory>

#include "filesystem/Filter.h"
#include "recovery/Trash.h"
#include "recovery/Recovery.h"
#include "ui/DriveTreeModel.h"
#include "ui/FoundItemsModel.h"
#include "ui/MimeTypeNames.h"

class QLabel;
class QStackedWidget;
class QTableView;
class QTreeView;

namespace vm::ui {

class CTrashView;
class CVolumeInfoView;

// Loads drive image files as drives and says which could not be opened (in a message owned by
// `owner`). → the first drive that opened, or null; `failed` gets the paths that did not.
std::shared_ptr<CVolume> LoadDriveImages(CLocalComputer& computer, const QStringList& paths, QWidget* owner,
                                         QStringList& failed);

class CVolumeExploreView final : public QWidget {
    Q_OBJECT
public:
    CVolumeExploreView(CLocalComputer& computer, const CFilter& filter, QWidget* parent = nullptr);
    ~CVolumeExploreView() override;

    // Drive commands.
    void StartAnalysis();
    // Asks first under "Confirm scan abort"; false when the user said No.
    bool StopAnalysis();
    void RescanDrives();
    void SearchLostDrives();
    // Loads drive image files as drives; the first one that opens is selected. → the paths that
    // could not be opened.
    QStringList OpenImages(const QStringList& paths);

    // What the command rules look at.
    bool DriveSelected() const;
    bool HasCurrentItem() const;
    CVolume* SelectedDrive() const;

    void OnNotification(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam);
    // Every 2000 ms while an analysis runs, and once when it ends.
    void RefreshResults();
    // The filter changed: list the folder again.
    void FilterChanged();

    QTreeView* TreeView() const { return Tree; }
    QTableView* ListView() const { return List; }
    CDriveTreeModel& TreeModel() { return Drives; }
    CFoundItemsModel& ListModel() { return Items; }
    // The list's current row, as a handle of the shown drive's tree.
    ItemHandle CurrentItem() const;
    // The pane shown for a selected drive, and the Trash view (made when the Trash node is
    // first selected; null until then).
    CVolumeInfoView* VolumeInfo() const { return Info; }
    CTrashView* TrashView() const { return Trash; }
    // Where the Trash view looks (tests point it at a temporary folder); before it is made.
    void SetTrashPlaces(TrashPlaces places) { TrashWhere = std::move(places); }

    // What the recovery and size commands act on: the rows selected in the file list, or the
    // folder selected in the tree, whichever of the two had the keyboard focus last, and the
    // drive that holds them.
    struct Selection {
        std::shared_ptr<CVolume> Drive;
        std::vector<ItemHandle> Items;
        SelectionSource Source = SelectionSource::List;
    };
    Selection RecoverySelection() const;
    // Lists the drives again and selects a drive just added (an image, a virtual drive).
    void ShowAddedDrive(const CVolume* volume);
    // Opens the folder tree down to the item's folder, selects that folder and the item in the
    // file list. False when the item is not on the drive whose results are shown any more.
    bool GoToItem(const CVolume* drive, const ItemHandle& item);

signals:
    // A command chosen in a context menu or by a key, carried out by the main window.
    void CommandRequested(int commandId);
    void StatusText(const QString& text);

private:
    void OnTreeSelection();
    void OnListActivated(const QModelIndex& index);
    void SelectFolder(std::int32_t folderId);
    // The folder node with that id among the children of `parent` (listed now when they were not).
    QModelIndex ChildFolder(const QModelIndex& parent, std::int32_t folderId);
    void SelectParentFolder();
    void SelectVolume(const CVolume* volume);
    void ShowHint(const QString& text);
    void ShowVolumePane(CVolume& volume, const QString& hint);
    void ShowTrash();
    void TreeContextMenu(const QPoint& at);
    void ListContextMenu(const QPoint& at);
    // The end of a drive's run, as its notification tells it.
    void AnalysisEnded(std::int32_t driveId, AnalysisResult result);
    bool eventFilter(QObject* watched, QEvent* event) override;

    CLocalComputer& Computer;
    CMimeTypeNames TypeNames;
    CDriveTreeModel Drives;
    CFoundItemsModel Items;
    QTreeView* Tree;
    QTableView* List;
    QLabel* Hint;
    QStackedWidget* ListArea;
    QWidget* InfoPage;
    QLabel* InfoHint;
    CVolumeInfoView* Info;
    CTrashView* Trash = nullptr;
    TrashPlaces TrashWhere = DefaultTrashPlaces();
    QWidget* LastFocus = nullptr;  // the tree or the list
};

}  // namespace vm::ui
