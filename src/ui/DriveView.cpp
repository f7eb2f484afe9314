/*
 * Builds the drive view: a splitter with the drive tree on the left and, on the right, a stack
 * that shows a hint, the found-items list, a drive's info pane or the Trash view. OnTreeSelection
 * picks the page from the kind of the tree's current node. Both models point into drives, so
 * destruction, a rescan and a new analysis each clear the list model and then the tree's hold on
 * drives before the drive list or the engine changes them. Engine notifications and the periodic
 * RefreshResults feed new results into both models. Commands picked in context menus or by keys
 * leave as CommandRequested for the main window to carry out.
 */
#include "ui/DriveView.h"

#include <algorithm>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstring>

#include "app/Log.h"
#include "app/Notify.h"
#include "app/SettingsBlock.h"
#include "filesystem/ItemFolders.h"
#include "ui/Prompter.h"
#include "ui/Texts.h"
#include "ui/TrashView.h"
#include "ui/UiIds.h"
#include "ui/VolumeInfoView.h"

namespace vm::ui {
namespace {

// Starting widths of the file list's columns, indexed by column number; the constructor's loop
// sets one width per column up to CFoundItemsModel::ColumnCount.
constexpr int kColumnWidths[] = {200, 100, 100, 120};

// Message for a drive whose analysis ended with AR_OPEN_FAILED. An OpenError of 0 is reported as
// ENODEV. Only EACCES and EPERM add the paragraph about root or disk-group membership; for
// example, a permission error on a disk gets both sentences, while ENOENT gets only the first.
QString OpenFailureText(const VolumeSnapshot& drive) {
    const int error = drive.OpenError ? drive.OpenError : ENODEV;
    QString text = QStringLiteral("The drive \"%1\" could not be opened: %2.")
                       .arg(QString::fromStdString(drive.DisplayName), QString::fromLocal8Bit(std::strerror(error)));
    if (error == EACCES || error == EPERM)
        text += "\n\nReading a disk needs root, or membership of the group that owns it (usually \"disk\"). "
                "Drive images can be analysed without either.";
    return text;
}

}  // namespace

// Items is built with a pointer to TypeNames, which is declared before it and so already
// constructed. The tree model gets the same filter as the list, so folders the filter rejects are
// left out of the tree too.
CVolumeExploreView::CVolumeExploreView(CLocalComputer& computer, const CFilter& filter, QWidget* parent)
    : QWidget(parent), Computer(computer), Drives(computer), Items(filter, &TypeNames) {
    Drives.SetFilter(&filter);
    Tree = new QTreeView;
    Tree->setModel(&Drives);
    Tree->setHeaderHidden(true);
    Tree->setUniformRowHeights(true);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    Tree->setObjectName("driveTree");
    List = new QTableView;
    List->setModel(&Items);
    List->setObjectName("fileList");
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List->setShowGrid(false);
    List->setWordWrap(false);
    List->setContextMenuPolicy(Qt::CustomContextMenu);
    List->verticalHeader()->hide();
    // The row height follows the list's font with 6 pixels of room, so rows stay the same height
    // whatever the font size.
    List->verticalHeader()->setDefaultSectionSize(QFontMetrics(List->font()).height() + 6);
    List->horizontalHeader()->setHighlightSections(false);
    List->horizontalHeader()->setSectionsClickable(true);
    List->horizontalHeader()->setSortIndicatorShown(true);
    // The indicator starts on the name column ascending; afterwards the sectionClicked handler
    // below keeps it in step with the model's own order.
    List->horizontalHeader()->setSortIndicator(CFoundItemsModel::NameColumn, Qt::AscendingOrder);
    List->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < CFoundItemsModel::ColumnCount; ++c) List->setColumnWidth(c, kColumnWidths[c]);
    // The filter on both views records which of them had focus last, which RecoverySelection
    // depends on, and handles Backspace and Enter in the list.
    List->installEventFilter(this);
    Tree->installEventFilter(this);
    Hint = new QLabel;
    Hint->setAlignment(Qt::AlignCenter);
    Hint->setWordWrap(true);
    Hint->setMargin(24);
    Hint->setObjectName("listHint");
    InfoPage = new QWidget;
    InfoHint = new QLabel;
    InfoHint->setWordWrap(true);
    InfoHint->setMargin(6);
    InfoHint->setObjectName("driveHint");
    Info = new CVolumeInfoView;
    auto* infoLayout = new QVBoxLayout(InfoPage);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->addWidget(Info, 1);
    infoLayout->addWidget(InfoHint);
    ListArea = new QStackedWidget;
    ListArea->addWidget(Hint);
    ListArea->addWidget(List);
    ListArea->addWidget(InfoPage);
    auto* split = new QSplitter;
    split->addWidget(Tree);
    split->addWidget(ListArea);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({240, 560});
    split->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    // Every change of the tree's current node re-chooses the right-hand page and what the list
    // shows.
    connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { OnTreeSelection(); });
    connect(Tree, &QTreeView::expanded, this, [this](const QModelIndex& i) { Drives.SetExpanded(i, true); });
    connect(Tree, &QTreeView::collapsed, this, [this](const QModelIndex& i) { Drives.SetExpanded(i, false); });
    connect(Tree, &QWidget::customContextMenuRequested, this, &CVolumeExploreView::TreeContextMenu);
    connect(List, &QWidget::customContextMenuRequested, this, &CVolumeExploreView::ListContextMenu);
    connect(List, &QAbstractItemView::doubleClicked, this, &CVolumeExploreView::OnListActivated);
    // The model's ClickColumn decides the new order, so the indicator is set from Items.Order()
    // afterwards rather than from Qt's own toggling.
    connect(List->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        Items.ClickColumn(column);
        List->horizontalHeader()->setSortIndicator(column, Items.Order().Reversed ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    // A model reset leaves no current node, so the right-hand page is chosen again; with no node
    // that is the general hint.
    connect(&Drives, &QAbstractItemModel::modelReset, this, [this] { OnTreeSelection(); });
    Drives.Rebuild();
    // The invisible root holds the computer node, so depth 1 opens the computer and its disks, and
    // the computer node is then made current.
    Tree->expandToDepth(1);
    SelectVolume(&Computer.ComputerNode);
}

CVolumeExploreView::~CVolumeExploreView() {
    // The models let go of their drives before the drive list does.
    Items.Clear();
    Drives.Reset();
}

// Only drive nodes count; a folder node also carries a Volume but yields null here, so drive
// commands are disabled while a folder is selected.
CVolume* CVolumeExploreView::SelectedDrive() const {
    const CDriveTreeModel::Node* n = Drives.NodeOf(Tree->currentIndex());
    return n && n->Kind == CDriveTreeModel::NodeKind::Drive ? n->Volume : nullptr;
}

bool CVolumeExploreView::DriveSelected() const { return SelectedDrive() != nullptr; }

bool CVolumeExploreView::HasCurrentItem() const {
    const CDriveTreeModel::Node* n = Drives.NodeOf(Tree->currentIndex());
    return n && n->Kind == CDriveTreeModel::NodeKind::Folder;
}

// The list's current row wins; when the list has no current row, the tree's folder node is used,
// and any other node gives an empty handle.
ItemHandle CVolumeExploreView::CurrentItem() const {
    const QModelIndex current = List->currentIndex();
    if (current.isValid()) return Items.HandleAt(current.row());
    const CDriveTreeModel::Node* n = Drives.NodeOf(Tree->currentIndex());
    return n && n->Kind == CDriveTreeModel::NodeKind::Folder ? n->Item : ItemHandle{};
}

// Uses the list rows unless the tree had focus last, the list has no selected rows or the list
// shows no drive; otherwise falls back to the tree's folder node. With neither, it returns an
// empty selection with no drive.
CVolumeExploreView::Selection CVolumeExploreView::RecoverySelection() const {
    Selection s;
    QModelIndexList rows = List->selectionModel() ? List->selectionModel()->selectedRows() : QModelIndexList();
    if (LastFocus != Tree && !rows.isEmpty() && Items.Volume()) {
        // selectedRows comes in the order rows were selected; sorting by row number puts the
        // handles in on-screen order, so selecting rows 7, 2 and 5 yields 2, 5, 7.
        std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        for (const QModelIndex& row : rows)
            if (ItemHandle h = Items.HandleAt(row.row())) s.Items.push_back(h);
        s.Drive = Computer.Volumes.Share(Items.Volume());
        return s;
    }
    const CDriveTreeModel::Node* n = Drives.NodeOf(Tree->currentIndex());
    if (!n || n->Kind != CDriveTreeModel::NodeKind::Folder) return s;
    s.Source = SelectionSource::Tree;
    s.Items.push_back(n->Item);
    s.Drive = Computer.Volumes.Share(n->Volume);
    return s;
}

void CVolumeExploreView::ShowAddedDrive(const CVolume* volume) {
    Drives.Rebuild();
    Tree->expandToDepth(1);
    // Walks from the new drive's parent up to the top and expands each level, so a volume found
    // inside a drive is visible before it is selected.
    for (QModelIndex up = Drives.IndexOfVolume(volume).parent(); up.isValid(); up = up.parent()) Tree->expand(up);
    SelectVolume(volume);
}

void CVolumeExploreView::ShowHint(const QString& text) {
    Items.Clear();
    Hint->setText(text);
    ListArea->setCurrentWidget(Hint);
}

void CVolumeExploreView::OnTreeSelection() {
    const CDriveTreeModel::Node* n = Drives.NodeOf(Tree->currentIndex());
    // No current node, for example right after a model reset, is treated like the computer node.
    if (!n) {
        Computer.SelectedVolume = &Computer.ComputerNode;
        ShowHint("Choose a drive, a partition or a drive image in the tree, then Start Analyzing to list the "
                 "files it still holds.");
        return;
    }
    switch (n->Kind) {
        case CDriveTreeModel::NodeKind::Folder:
            // With a folder selected, no drive counts as selected for the engine.
            Computer.SelectedVolume = nullptr;
            Items.ShowFolder(Computer.Volumes.Share(n->Volume), n->FolderId);
            ListArea->setCurrentWidget(List);
            return;
        case CDriveTreeModel::NodeKind::Drive:
            Computer.SelectedVolume = n->Volume;
            // The "found files are below" text is used only for the drive whose results are shown,
            // and only once it has folder nodes listed.
            if (n->Volume == Drives.ResultsVolume() && !n->Children.empty())
                ShowVolumePane(*n->Volume, "The files found on this drive are in the folders below it: \".\" holds what "
                                           "its file system still describes, \"Lost files\" what the sector search found.");
            else
                ShowVolumePane(*n->Volume, "Choose Start Analyzing to list the live and deleted files of this drive.");
            return;
        case CDriveTreeModel::NodeKind::RecycleBin:
            Computer.SelectedVolume = n->Volume;
            ShowTrash();
            return;
        // The computer node, and any kind not handled above, get the general hint.
        default:
            Computer.SelectedVolume = n->Volume;
            ShowHint("Choose a drive, a partition or a drive image in the tree, then Start Analyzing to list the "
                     "files it still holds.");
            return;
    }
}

void CVolumeExploreView::ShowVolumePane(CVolume& volume, const QString& hint) {
    Items.Clear();
    InfoHint->setText(hint);
    Info->ShowVolume(volume);
    ListArea->setCurrentWidget(InfoPage);
}

// The Trash view is made on its first selection, with the places set by SetTrashPlaces up to then,
// and added to the stack once; each later selection only refills it.
void CVolumeExploreView::ShowTrash() {
    Items.Clear();
    if (!Trash) {
        Trash = new CTrashView(Computer, TrashWhere);
        ListArea->addWidget(Trash);
    }
    Trash->Refill();
    ListArea->setCurrentWidget(Trash);
}

void CVolumeExploreView::SelectVolume(const CVolume* volume) {
    const QModelIndex at = Drives.IndexOfVolume(volume);
    // A drive that is not in the tree leaves the selection as it was.
    if (!at.isValid()) return;
    Tree->setCurrentIndex(at);
    Tree->scrollTo(at);
}

void CVolumeExploreView::StartAnalysis() {
    CVolume* volume = SelectedDrive();
    if (!volume) return;
    // The bold mark and the folder nodes of the previous results go before StartCommand, and only
    // after it does the tree rebuild and take its results from DisplayedVolume, the drive the
    // engine now shows.
    Drives.SetBoldVolume(nullptr);
    // The views let go of the last results before the engine clears them.
    Items.Clear();
    Drives.ShowResultsOf(nullptr);
    Computer.StartCommand(volume);
    Drives.Rebuild();
    Drives.ShowResultsOf(Computer.DisplayedVolume.load());
    SelectVolume(volume);
    // Expanding the drive shows its folder nodes as RefreshResults adds them during the run.
    Tree->expand(Drives.IndexOfVolume(volume));
    Drives.SetBoldVolume(volume);
}

bool CVolumeExploreView::StopAnalysis() {
    // The prompt appears only when the setting asks for it; a No returns false without stopping or
    // changing the status text.
    if (AppSettings().ConfirmScanAbort() &&
        Prompter().Ask(this, Text(text::ConfirmStop), Text(text::Confirmation), Buttons::YesNo, PromptIcon::Question) !=
            Answer::Yes)
        return false;
    emit StatusText(Text(text::Aborting));
    Computer.StopCommand();
    return true;
}

void CVolumeExploreView::RescanDrives() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A rescan drops drives: nothing shown may point into them meanwhile.
    std::shared_ptr<CVolume> shown = Computer.Volumes.Share(Drives.ResultsVolume());
    std::shared_ptr<CVolume> selected = Computer.Volumes.Share(SelectedDrive());
    Items.Clear();
    Drives.Reset();
    Computer.Volumes.Rescan();
    Computer.ForgetDropped();
    Drives.Rebuild();
    // Results are shown again only for a drive the rescan kept; a dropped one is released when
    // `shown` goes out of scope.
    if (shown && Computer.Volumes.Contains(shown.get())) Drives.ShowResultsOf(shown.get());
    Tree->expandToDepth(1);
    // A drive that is still listed (an image, or a disk that is still there) stays selected.
    const bool kept = selected && Computer.Volumes.Contains(selected.get());
    SelectVolume(kept ? selected.get() : &Computer.ComputerNode);
    QApplication::restoreOverrideCursor();
}

void CVolumeExploreView::SearchLostDrives() {
    CVolume* volume = SelectedDrive();
    if (!volume) return;
    // The bold mark is set only when the sector search started; a refusal leaves the tree
    // unchanged and tells the user why.
    if (!volume->StartSectorAnalysis(true))
        Prompter().Tell(this, "The search for lost drives could not start: the drive's last analysis has not ended yet.",
                        "Vellumark", PromptIcon::Warning);
    else
        Drives.SetBoldVolume(volume);
}

// Opens the images in path order. `first` is the first one that opened, so for paths a, b and c
// where only a fails, it returns b and `failed` ends with a. Paths already in `failed` on entry
// are also included in the message.
std::shared_ptr<CVolume> LoadDriveImages(CLocalComputer& computer, const QStringList& paths, QWidget* owner,
                                         QStringList& failed) {
    std::shared_ptr<CVolume> first;
    for (const QString& path : paths) {
        std::shared_ptr<CVolume> volume = computer.AddImage(path.toStdString());
        if (!volume) failed << path;
        else if (!first) first = volume;
    }
    if (!failed.isEmpty())
        Prompter().Tell(owner, "These drive images could not be opened (see the log):\n" + failed.join('\n'), "Vellumark",
                        PromptIcon::Error);
    return first;
}

QStringList CVolumeExploreView::OpenImages(const QStringList& paths) {
    QStringList failed;
    const std::shared_ptr<CVolume> first = LoadDriveImages(Computer, paths, this, failed);
    // The tree is rebuilt even when no image opened; the selection moves only when one did.
    Drives.Rebuild();
    Tree->expandToDepth(1);
    if (first) SelectVolume(first.get());
    return failed;
}

void CVolumeExploreView::OnNotification(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (code) {
        // wParam carries the drive's id and lParam the run's result, for both analysis-end
        // notifications.
        case msg::AnalysisEnded: AnalysisEnded(DriveIdOfParam(wParam), AnalysisResult(lParam)); break;
        case msg::SectorPhaseEnded: {
            // A search for lost drives is a run of its own that ends with its phase.
            std::shared_ptr<CVolume> v = Computer.Volumes.ShareById(DriveIdOfParam(wParam));
            // A sector phase ends the run here only for the drive being analysed, when its run is
            // a lost-drives search and progress still reports a run; any other sector phase end is
            // ignored by this view.
            if (v && v.get() == Computer.AnalysingVolume.load() && v->LostDrivesOnly && Computer.Progress().Running.load()) {
                Computer.StopAnalysis(v.get(), 0);
                AnalysisEnded(DriveIdOfParam(wParam), AnalysisResult(lParam));
            }
            break;
        }
        case msg::FoundVolumeAdded:
        case msg::DrivesChanged: {
            // Rebuild rebuilds the drive nodes, so the selected drive is held across it and
            // selected again; with no drive selected, the selection is left to the model reset.
            const CVolume* selected = SelectedDrive();
            std::shared_ptr<CVolume> keep = Computer.Volumes.Share(selected);
            Drives.Rebuild();
            Tree->expandToDepth(1);
            if (keep) SelectVolume(keep.get());
            break;
        }
        default: break;
    }
}

void CVolumeExploreView::AnalysisEnded(std::int32_t driveId, AnalysisResult result) {
    // The last results are listed first, so the final state is shown before the bold mark goes and
    // before any queued run begins.
    RefreshResults();
    Drives.SetBoldVolume(nullptr);
    // The drive is looked up by its id: a rescan may have dropped it since.
    std::shared_ptr<CVolume> ended = Computer.Volumes.ShareById(driveId);
    if (ended && result == AR_OPEN_FAILED)
        Prompter().Tell(this, OpenFailureText(ended->Snapshot()), "Vellumark", PromptIcon::Error);
    // The next drive that waits in the analysis queue, when the queue option is set.
    if (AppSettings().AnalysisQueueOption() && !Computer.Progress().Running.load()) {
        const std::vector<CVolume*> queue = Computer.AnalysisQueue();
        if (!queue.empty() && Computer.StartAnalysis(queue.front())) {
            Drives.ShowResultsOf(Computer.DisplayedVolume.load());
            Drives.SetBoldVolume(queue.front());
        }
    }
}

void CVolumeExploreView::RefreshResults() {
    // Results are attached to the engine's displayed drive on the first refresh that finds none
    // attached, which covers runs not started from this view.
    if (!Drives.ResultsVolume()) Drives.ShowResultsOf(Computer.DisplayedVolume.load());
    // PrepareFolders has to run before RefreshFolders lists anything, as the tree model needs the
    // deleted marks and "Lost files" in place first.
    if (CVolume* shown = Drives.ResultsVolume()) CDriveTreeModel::PrepareFolders(*shown);
    Drives.RefreshFolders();
    Items.Refresh();
    // The drive pane's state follows the run.
    if (ListArea->currentWidget() == InfoPage)
        if (CVolume* drive = SelectedDrive()) Info->ShowVolume(*drive);
}

void CVolumeExploreView::FilterChanged() {
    // The tree is rebuilt first, because the filter decides which folder nodes exist; then the
    // list re-reads the current folder.
    Drives.RebuildFolders();
    Items.Refresh(true);
}

void CVolumeExploreView::OnListActivated(const QModelIndex& index) {
    ItemSnapshot snap;
    // A row that cannot be read does nothing. A folder row moves the tree into that folder, and
    // any other row asks the main window to open the file.
    if (!Items.ReadRow(index.row(), snap)) return;
    if (snap.Is(FI_FOLDER)) SelectFolder(snap.Fields.SignedId());
    else emit CommandRequested(cmd::TryOpen);
}

// Looks only among the children of the tree's current node; a folder that is not listed there
// leaves the tree as it is.
void CVolumeExploreView::SelectFolder(std::int32_t folderId) {
    const QModelIndex current = Tree->currentIndex();
    const QModelIndex child = ChildFolder(current, folderId);
    if (!child.isValid()) return;
    Tree->expand(current);
    Tree->setCurrentIndex(child);
    Tree->scrollTo(child);
}

QModelIndex CVolumeExploreView::ChildFolder(const QModelIndex& parent, std::int32_t folderId) {
    // Children are listed now, so a node the user never expanded can still be searched; the search
    // is a linear scan of its rows.
    Drives.FetchNow(parent);
    for (int row = 0; row < Drives.rowCount(parent); ++row) {
        const QModelIndex child = Drives.index(row, 0, parent);
        const CDriveTreeModel::Node* n = Drives.NodeOf(child);
        if (n && n->Kind == CDriveTreeModel::NodeKind::Folder && n->FolderId == folderId) return child;
    }
    return {};
}

bool CVolumeExploreView::GoToItem(const CVolume* drive, const ItemHandle& item) {
    CVolume* shown = Drives.ResultsVolume();
    ItemSnapshot snap;
    // Only items of the drive whose results are shown, and readable from its found tree, can be
    // reached.
    if (!drive || drive != shown || !shown->FoundTree.Read(item, snap)) return false;
    // From the drive down: a level the tree does not show as a node of its own is passed over.
    QModelIndex at = Drives.IndexOfVolume(shown);
    const FolderChain chain = FoldersOf(shown->FoundTree, snap.Fields);
    // The chain is walked from its end toward its start, going down from the drive node. A folder
    // that is not a child node of the current level is skipped and `at` stays, so the next folder
    // is looked for under the same node.
    for (auto folder = chain.Folders.rbegin(); folder != chain.Folders.rend() && at.isValid(); ++folder) {
        const QModelIndex next = ChildFolder(at, (*folder)->SignedId());
        if (!next.isValid()) continue;
        Tree->expand(at);
        at = next;
    }
    const CDriveTreeModel::Node* n = Drives.NodeOf(at);
    // If the walk did not end on the item's parent folder, the parent is looked up among the nodes
    // listed so far; when that also fails, `at` may still be the drive node and the kind check
    // below returns false.
    if (!n || n->FolderId != snap.Fields.SignedParentId()) {
        // A folder cut off from the root ("Lost folders") is found among the nodes listed.
        const QModelIndex listed = Drives.IndexOfFolder(snap.Fields.SignedParentId());
        if (listed.isValid()) at = listed;
        n = Drives.NodeOf(at);
    }
    if (!n || n->Kind != CDriveTreeModel::NodeKind::Folder) return false;
    Tree->setCurrentIndex(at);  // lists the folder
    Tree->scrollTo(at);
    // Selecting the folder filled the list through OnTreeSelection; the item is then found by a
    // linear scan, and an item the list does not show gives false.
    for (int row = 0; row < Items.rowCount(); ++row) {
        if (Items.HandleAt(row) != item) continue;
        List->setCurrentIndex(Items.index(row, 0));
        List->selectRow(row);
        List->scrollTo(Items.index(row, 0));
        List->setFocus();
        return true;
    }
    return false;
}

void CVolumeExploreView::SelectParentFolder() {
    // Moves the tree up one level, which can go from a top folder node to its drive node; at the
    // top level nothing happens.
    const QModelIndex parent = Tree->currentIndex().parent();
    if (parent.isValid()) Tree->setCurrentIndex(parent);
}

bool CVolumeExploreView::eventFilter(QObject* watched, QEvent* event) {
    // Only focus on the tree or the list is recorded, so LastFocus always names one of the two or
    // stays null.
    if (event->type() == QEvent::FocusIn && (watched == List || watched == Tree)) LastFocus = static_cast<QWidget*>(watched);
    if (watched == List && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Backspace is consumed even when there is no parent to go to.
        if (key->key() == Qt::Key_Backspace) {
            SelectParentFolder();
            return true;
        }
        // Enter is taken over only when the list has a current row; otherwise the table gets the
        // key as usual.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && List->currentIndex().isValid()) {
            OnListActivated(List->currentIndex());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CVolumeExploreView::TreeContextMenu(const QPoint& at) {
    const QModelIndex index = Tree->indexAt(at);
    if (!index.isValid()) return;
    // The right-clicked node becomes current first, because the commands emitted from the menu act
    // on the current selection.
    Tree->setCurrentIndex(index);
    const CDriveTreeModel::Node* n = Drives.NodeOf(index);
    QMenu menu(this);
    auto add = [&](int id, const char* text) {
        QAction* a = menu.addAction(text);
        connect(a, &QAction::triggered, this, [this, id] { emit CommandRequested(id); });
        return a;
    };
    if (n && n->Kind == CDriveTreeModel::NodeKind::Folder) {
        add(cmd::Recover, "Recover...");
        add(cmd::TryOpen, "Try To Open...");
        add(cmd::Information, "&Information...");
    } else {
        const bool drive = n && n->Kind == CDriveTreeModel::NodeKind::Drive;
        // Running is read once when the menu is built; the entries do not change while the menu is
        // open.
        const bool running = Computer.Progress().Running.load() != 0;
        add(cmd::StartAnalyzing, "Start Analyzing")->setEnabled(drive && !running);
        add(cmd::StopAnalyzing, "Stop Analyzing")->setEnabled(running);
        menu.addSeparator();
        add(cmd::CreateImage, "Create Drive Image...")->setEnabled(drive);
        add(cmd::LoadImage, "Load Drive Image...");
        add(cmd::CreateVirtualDrive, "Create Virtual Drive...")->setEnabled(drive);
        menu.addSeparator();
        add(cmd::RescanDrives, "Rescan Drives\tF5")->setEnabled(!running);
        add(cmd::SearchLostDrives, "Search Lost Drives")->setEnabled(drive && !running);
        menu.addSeparator();
        add(cmd::Properties, "Properties")->setEnabled(drive);
    }
    menu.exec(Tree->viewport()->mapToGlobal(at));
}

void CVolumeExploreView::ListContextMenu(const QPoint& at) {
    if (!List->indexAt(at).isValid()) return;
    QMenu menu(this);
    const bool running = Computer.Progress().Running.load() != 0;
    // Entries with id 0 are separators. While a run is on, only Information stays enabled.
    for (auto [id, text] : {std::pair{cmd::Recover, "Recover...\tCtrl+R"}, {cmd::TryOpen, "Try To Open..."},
                            {0, ""}, {cmd::ResetSize, "R&eset Size"}, {cmd::SetNewSize, "Set &New Size..."},
                            {0, ""}, {cmd::Information, "&Information...\tCtrl+I"}}) {
        if (!id) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(text);
        a->setEnabled(id == cmd::Information || !running);
        // The init-capture copies this entry's id into the lambda, so each action emits its own
        // command.
        connect(a, &QAction::triggered, this, [this, id = id] { emit CommandRequested(id); });
    }
    menu.exec(List->viewport()->mapToGlobal(at));
}

}  // namespace vm::ui
