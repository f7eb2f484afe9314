/*
 * Shows what one scan found on the chosen drive: a folder tree on the left, the files of the
 * chosen folder on the right, and buttons to recover, open, inspect and filter them. One class
 * serves both scans; its phase picks the title, section, empty note and which of the drive's top
 * folders show: the lost files after the sector scan, the others after the file-system scan.
 * Recoveries go through CRecoveryCommands with the page's Selection, and each run's summary is
 * added to the sheet's total for the phase and to the page's Written count, which decides whether
 * leaving asks first.
 */
#include "ui/WizardResultsPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/SettingsBlock.h"
#include "signatures/AppCatalogue.h"
#include "ui/App.h"
#include "ui/DialogSupport.h"
#include "ui/FileInformation.h"
#include "ui/FiltersDialog.h"
#include "ui/Prompter.h"
#include "ui/RecoveryJobs.h"
#include "ui/Texts.h"
#include "ui/UiIds.h"
#include "volume/Volume.h"

namespace vm::ui {
namespace {

// Widths of the list's columns in order; the constructor indexes this by column up to ColumnCount,
// so it needs one entry per column.
constexpr int kColumnWidths[] = {220, 90, 110, 130};

}  // namespace

// The proxy keeps a reference to the page's drive model, which it filters by node kind.
CResultFoldersProxy::CResultFoldersProxy(CDriveTreeModel& source, WizardPhase phase, QObject* parent)
    : QSortFilterProxyModel(parent), Source(source), Phase(phase) {
    setSourceModel(&source);
}

QVariant CResultFoldersProxy::data(const QModelIndex& index, int role) const {
    // The check state is dropped here and the checkable flag below, so the tree shows no check
    // boxes although the source model has them.
    return role == Qt::CheckStateRole ? QVariant() : QSortFilterProxyModel::data(index, role);
}

Qt::ItemFlags CResultFoldersProxy::flags(const QModelIndex& index) const {
    return QSortFilterProxyModel::flags(index) & ~Qt::ItemIsUserCheckable;
}

bool CResultFoldersProxy::filterAcceptsRow(int row, const QModelIndex& parent) const {
    const CDriveTreeModel::Node* n = Source.NodeOf(Source.index(row, 0, parent));
    if (!n) return false;
    // A folder under another folder, or with no parent, lies inside a scan's top folder and is
    // kept.
    if (n->Kind == CDriveTreeModel::NodeKind::Folder) {
        // Below the drive: the scan's own top folders; below those, everything.
        if (!n->Parent || n->Parent->Kind == CDriveTreeModel::NodeKind::Folder) return true;
        // A folder right under the drive is a scan's top folder: on the sector page only the lost
        // files pass (true == true), on the file-system page only the others (false == false).
        return (n->FolderId == ID_LOST_FILES) == (Phase == WizardPhase::Sectors);
    }
    // The drive whose results are shown and the nodes above it; no other drive.
    const CDriveTreeModel::Node* shown = Source.NodeOf(Source.IndexOfVolume(Source.ResultsVolume()));
    for (const CDriveTreeModel::Node* up = shown; up; up = up->Parent)
        if (up == n) return true;
    return false;
}

// Both the folder model and the file list use the sheet's filter, so the Filters dialog changes
// both views at once.
CWizardResultsPage::CWizardResultsPage(CWizardMode_Main& wizard, WizardPhase phase)
    : CWizardStep(wizard, phase == WizardPhase::FileSystem ? wizard::FileSystemResults : wizard::SectorResults,
                  phase == WizardPhase::FileSystem ? "Wizard.Step6" : "Wizard.Step8"),
      Which(phase), Drives(wizard.Application().Computer()), Proxy(Drives, phase), Items(wizard.Filter(), &TypeNames) {
    Drives.SetFilter(&wizard.Filter());
    Folders = Named(new QTreeView, "resultFolders");
    Folders->setModel(&Proxy);
    Folders->setHeaderHidden(true);
    Folders->setUniformRowHeights(true);
    Files = Named(new QTableView, "resultFiles");
    Files->setModel(&Items);
    Files->setSelectionBehavior(QAbstractItemView::SelectRows);
    Files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Files->setShowGrid(false);
    Files->setWordWrap(false);
    Files->verticalHeader()->hide();
    // Row height is the font's line height plus 6 pixels.
    Files->verticalHeader()->setDefaultSectionSize(QFontMetrics(Files->font()).height() + 6);
    Files->horizontalHeader()->setHighlightSections(false);
    Files->horizontalHeader()->setStretchLastSection(true);
    Files->horizontalHeader()->setSortIndicatorShown(true);
    // The indicator starts at the name column, ascending; the header handler below keeps it in
    // step with the model's order, descending when the order is reversed.
    Files->horizontalHeader()->setSortIndicator(CFoundItemsModel::NameColumn, Qt::AscendingOrder);
    for (int c = 0; c < CFoundItemsModel::ColumnCount; ++c) Files->setColumnWidth(c, kColumnWidths[c]);
    auto* split = new QSplitter;
    split->addWidget(Folders);
    split->addWidget(Files);
    split->setStretchFactor(1, 1);
    split->setSizes({180, 420});
    split->setChildrenCollapsible(false);
    auto* recover = Named(new QPushButton("&Recover..."), "recover", wctl::Recover);
    auto* tryOpen = Named(new QPushButton("&Try to Open..."), "tryOpen", wctl::TryOpen);
    auto* info = Named(new QPushButton("&Information..."), "information", wctl::Information);
    auto* filters = Named(new QPushButton(Text(text::FiltersTitle)), "filters", wctl::Filters);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {recover, tryOpen, info}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(filters);
    Empty = Named(new QLabel(phase == WizardPhase::FileSystem
                                 ? "The file-system scan found no files. The sector scan of the next steps may "
                                   "still find files by their contents."
                                 : "The sector scan found no lost files."),
                  "emptyNote");
    Empty->setWordWrap(true);
    // Hidden until ShowResults finds the scan's count to be 0 or less.
    Empty->hide();
    auto* l = new QVBoxLayout(this);
    l->addWidget(Named(new QLabel("Found files:"), "foundFilesLabel", wctl::FoundFiles));
    l->addWidget(Empty);
    l->addWidget(split, 1);
    l->addLayout(buttons);

    // The commands ask the page for its current selection when they run, and refresh the list
    // after a command that changes it.
    Commands = new CRecoveryCommands(
        wizard.Application(), [this] { return Selection(); }, [this] { Items.Refresh(true); }, this);
    connect(Folders->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { OnFolderChosen(); });
    connect(Files, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        ItemSnapshot snap;
        // A row that can no longer be read is ignored; a folder row opens that folder in the tree,
        // any other row is tried as a file.
        if (!Items.ReadRow(index.row(), snap)) return;
        if (snap.Is(FI_FOLDER)) SelectFolder(snap.Fields.SignedId());
        else TryOpen();
    });
    connect(Files->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        Items.ClickColumn(column);
        Files->horizontalHeader()->setSortIndicator(column, Items.Order().Reversed ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    connect(recover, &QPushButton::clicked, this, [this] { Recover(); });
    connect(tryOpen, &QPushButton::clicked, this, &CWizardResultsPage::TryOpen);
    connect(info, &QPushButton::clicked, this, &CWizardResultsPage::ShowInformation);
    connect(filters, &QPushButton::clicked, this, &CWizardResultsPage::ShowFilters);
}

CWizardResultsPage::~CWizardResultsPage() {
    // The models let go of their drives before the drive list does.
    Items.Clear();
    Drives.Reset();
}

void CWizardResultsPage::initializePage() {
    // Reset on each entry, so the question when leaving counts only the recoveries made since the
    // page was last entered.
    Written = 0;
    ShowResults();
}

void CWizardResultsPage::ShowResults() {
    // The list and the model let go of the old results before the rebuild, so nothing stale is
    // shown; with no drive the page stays empty except for the note.
    Items.Clear();
    Drives.ShowResultsOf(nullptr);
    Drives.Rebuild();
    CVolume* drive = Wizard.Drive();
    Empty->setVisible(Wizard.FilesFound(Which) <= 0);
    if (!drive) return;
    // The filter depends on the results drive, which the proxy cannot notice changing, so it is
    // invalidated by hand after ShowResultsOf.
    CDriveTreeModel::PrepareFolders(*drive);
    Drives.ShowResultsOf(drive);
    Proxy.invalidate();
    const QModelIndex root = Proxy.mapFromSource(Drives.IndexOfVolume(drive));
    // Rooting the tree at the drive hides the drive row itself; its top folders become the tree's
    // top rows.
    Folders->setRootIndex(root);
    // The file system's root folder after the file-system scan, the lost files after the
    // sector scan; else the first folder listed.
    const std::int32_t main = Which == WizardPhase::FileSystem ? drive->FoundTree.RootId : ID_LOST_FILES;
    // When the main folder is not listed, the first top folder is made current; the current row is
    // then expanded.
    if (!SelectFolder(main) && Proxy.rowCount(root) > 0) Folders->setCurrentIndex(Proxy.index(0, 0, root));
    Folders->expand(Folders->currentIndex());
}

bool CWizardResultsPage::SelectFolder(std::int32_t folderId) {
    // A folder of the list is a child of the folder shown: list that one's children first.
    if (Folders->currentIndex().isValid()) Drives.FetchNow(Proxy.mapToSource(Folders->currentIndex()));
    // Returns false when the folder is not in the model, for example when the filter hides it or
    // it lies deeper than has been fetched.
    const QModelIndex at = Drives.IndexOfFolder(folderId);
    return at.isValid() && ShowInTree(Folders, Proxy.mapFromSource(at));
}

void CWizardResultsPage::OnFolderChosen() {
    const CDriveTreeModel::Node* n = Drives.NodeOf(Proxy.mapToSource(Folders->currentIndex()));
    // The list follows the tree: a non-folder row or no row empties it.
    if (!n || n->Kind != CDriveTreeModel::NodeKind::Folder) {
        Items.Clear();
        return;
    }
    Items.ShowFolder(Wizard.HeldDrive(), n->FolderId);
}

CRecoveryCommands::ItemSelection CWizardResultsPage::Selection() const {
    CRecoveryCommands::ItemSelection s;
    s.Drive = Wizard.HeldDrive();
    if (!s.Drive) return s;
    QModelIndexList rows = Files->selectionModel()->selectedRows();
    // Selected rows come back in the order they were clicked; sorting by row gives the recovery
    // the list's order. Rows without a handle are skipped.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& row : rows)
        if (ItemHandle h = Items.HandleAt(row.row())) s.Items.push_back(h);
    if (!s.Items.empty()) return s;
    // No file chosen in the list: the folder chosen in the tree, with everything below it.
    const CDriveTreeModel::Node* n = Drives.NodeOf(Proxy.mapToSource(Folders->currentIndex()));
    if (n && n->Kind == CDriveTreeModel::NodeKind::Folder) {
        s.Source = SelectionSource::Tree;
        // The source is marked Tree only on this fallback; rows from the list keep the default
        // source.
        s.Items.push_back(n->Item);
    }
    return s;
}

CRecoveryCommands::ItemSelection CWizardResultsPage::WholeScan() const {
    CRecoveryCommands::ItemSelection s;
    s.Drive = Wizard.HeldDrive();
    if (!s.Drive) return s;
    s.Source = SelectionSource::Tree;
    // The file system's folders after the first scan, the lost files after the second.
    for (const ItemHandle& h : s.Drive->FoundTree.ChildHandles(s.Drive->RootItem.SignedId(), true)) {
        ItemSnapshot snap;
        if (!s.Drive->FoundTree.Read(h, snap)) continue;
        const bool lost = snap.Fields.SignedId() == ID_LOST_FILES;
        if (lost == (Which == WizardPhase::Sectors)) s.Items.push_back(h);
    }
    return s;
}

void CWizardResultsPage::CountRun() {
    // The summary read is that of the recovery job's last run.
    const RecoverySummary run = Wizard.Application().RecoveryJobs().RecoverJob().Summary();
    Wizard.AddWritten(Which, run);
    // Partly recovered files count as written here: a run with 5 recovered and 1 partial adds 6.
    Written += run.Recovered + run.Partial;
}

bool CWizardResultsPage::Recover() {
    // A run that did not happen adds nothing to the counts.
    if (!Commands->Recover()) return false;
    CountRun();
    return true;
}

bool CWizardResultsPage::RecoverAll() {
    const CRecoveryCommands::ItemSelection all = WholeScan();
    // Nothing found for this scan: false without a run.
    if (all.Items.empty()) return false;
    // Nobody is asked about the size of a lost file: it takes its type's usual size.
    CRecovery& job = Wizard.Application().RecoveryJobs().RecoverJob();
    // The job's size rule is set to each type's usual size for this run only and put back after
    // it, so the user's own choice stays for later recoveries.
    const std::uint32_t rule = job.SizeRuleAll;
    job.SizeRuleAll = SR_DEFAULT_SIZE;
    const bool ran = Commands->RecoverSelection(all, ProgressMode::AutoClose);
    job.SizeRuleAll = rule;
    if (ran) CountRun();
    return ran;
}

void CWizardResultsPage::TryOpen() { Commands->TryOpen(); }

void CWizardResultsPage::ShowInformation() {
    CVolume* drive = Wizard.Drive();
    const QModelIndex current = Files->currentIndex();
    // The current file row is shown first, else the folder chosen in the tree; with neither, or no
    // drive, nothing happens.
    ItemHandle item = current.isValid() ? Items.HandleAt(current.row()) : ItemHandle{};
    if (!item) {
        const CDriveTreeModel::Node* n = Drives.NodeOf(Proxy.mapToSource(Folders->currentIndex()));
        if (n && n->Kind == CDriveTreeModel::NodeKind::Folder) item = n->Item;
    }
    if (!drive || !item) return;
    // A false result is taken to mean the item is gone because the drive was scanned again.
    if (!ShowFileInformation(this, *drive, item, &AppCatalogue()))
        Prompter().Tell(this, "The item is no longer listed: the drive was scanned again.", CApp::GetTitle());
}

void CWizardResultsPage::ShowFilters() {
    // A cancelled dialog changes nothing. Otherwise the sheet is told the filter was stored, so
    // the stored masks come back at the end, and both views are rebuilt for the new filter.
    if (!vm::ui::ShowFilters(this, Wizard.Filter())) return;
    Wizard.FilterStored();
    Drives.RebuildFolders();
    Items.Refresh(true);
}

bool CWizardResultsPage::validatePage() {
    // Leaving asks only without the auto pilot, when the scan found files and nothing was written
    // since the page was entered; Yes leaves, No stays.
    if (Wizard.AutoPilot() || Wizard.FilesFound(Which) <= 0 || Written > 0) return true;
    const int question = Which == WizardPhase::FileSystem ? text::NothingRecoveredFs : text::NothingRecoveredSectors;
    return Prompter().Ask(this, Text(question), Text(text::Confirmation), Buttons::YesNo, PromptIcon::Question) ==
           Answer::Yes;
}

}  // namespace vm::ui
