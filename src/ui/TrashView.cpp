/*
 * Lists the entries of the trash in a table and lets the user restore them or copy them elsewhere.
 * CTrashModel keeps the entries sorted by name and holds its own header titles, so the language
 * manager can retitle the columns through setHeaderData. CTrashView refills the model from
 * TrashPlaces after each action and, through a file-system watcher and a single-shot timer, once
 * after each burst of changes in the watched folders. Both actions pass through WriteOut, which
 * checks the target against the analysed drive, runs the write, and asks for another name on a
 * clash, up to a fixed number of tries.
 */
#include "ui/TrashView.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "filesystem/ItemPresentation.h"
#include "ui/DialogSupport.h"
#include "ui/Icons.h"
#include "ui/Prompter.h"
#include "ui/Texts.h"
#include "ui/Translation.h"
#include "ui/UiIds.h"
#include "volume/LocalComputer.h"

namespace vm::ui {
namespace {

// One width per column, read by column number in the constructor, so it must have at least
// ColumnCount entries.
constexpr int kColumnWidths[] = {200, 260, 130, 80, 140};
constexpr int kRefillDelayMs = 300;  // changes come in bursts: one refill after the last
// After this many clashes in a row for one entry, WriteOut stops without a message.
constexpr int kMaxNameTries = 10;
const char* const kCaption = "Trash";

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString TypeOf(const TrashEntry& e) {
    if (e.IsFolder) return Text(text::FolderType);
    // Only the name's extension is used, no file contents are read; an unknown extension gives the
    // default MIME type, shown as an empty cell instead of its generic description.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(Q(e.Name), QMimeDatabase::MatchExtension);
    return mime.isDefault() ? QString() : mime.comment();
}

}  // namespace

// ---- the model ----

void CTrashModel::SetEntries(std::vector<TrashEntry> entries) {
    // stable_sort keeps entries with equal names, such as one file deleted twice, in the order the
    // trash listed them.
    std::stable_sort(entries.begin(), entries.end(), [](const TrashEntry& a, const TrashEntry& b) {
        return CompareNames(a.Name.c_str(), b.Name.c_str()) < 0;
    });
    beginResetModel();
    Rows = std::move(entries);
    endResetModel();
}

int CTrashModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(Rows.size()); }
int CTrashModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant CTrashModel::data(const QModelIndex& index, int role) const {
    // Indexes past the end of the rows answer with nothing.
    if (!index.isValid() || index.row() >= int(Rows.size())) return {};
    const TrashEntry& e = Rows[std::size_t(index.row())];
    if (role == Qt::DecorationRole && index.column() == NameColumn) return ItemIcon(e.IsFolder ? ICON_FOLDER : ICON_FILE);
    if (role == Qt::TextAlignmentRole && index.column() == SizeColumn) return int(Qt::AlignRight | Qt::AlignVCenter);
    // The Location column shows only the short location; the full original path is in the tooltip.
    if (role == Qt::ToolTipRole && index.column() == LocationColumn) return Q(e.OriginalPath);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case NameColumn: return Q(e.Name);
        case LocationColumn: return Q(e.Location);
        case DateColumn: return Q(DateText(e.DeletedAt));
        // An unknown size leaves the cell blank instead of showing 0.
        case SizeColumn: return e.SizeKnown ? Q(SizeText(e.Size)) : QString();
        case TypeColumn: return TypeOf(e);
        default: return {};
    }
}

QVariant CTrashModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
    return Titles[section];
}

bool CTrashModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    // Both EditRole, the default of setHeaderData, and DisplayRole are accepted; headerDataChanged
    // makes the header repaint with the new title.
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0 ||
        section >= ColumnCount)
        return false;
    Titles[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

// ---- the view ----

CTrashView::CTrashView(CLocalComputer& computer, TrashPlaces places, QWidget* parent)
    : QWidget(parent), Computer(computer), Trash(std::move(places)) {
    setObjectName("trashView");
    ListView = new QTreeView(this);
    ListView->setObjectName("trashList");
    ListView->setProperty("controlId", ctl::TrashList);
    QVariantList columns;
    // Column ids run on from FirstTrashColumn, so id FirstTrashColumn + 2 retitles column 2.
    for (int c = 0; c < CTrashModel::ColumnCount; ++c) columns << ctl::FirstTrashColumn + c;
    ListView->setProperty("columnIds", columns);
    ListView->setModel(&Rows);
    ListView->setRootIsDecorated(false);
    ListView->setUniformRowHeights(true);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setAllColumnsShowFocus(true);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int c = 0; c < CTrashModel::ColumnCount; ++c) ListView->setColumnWidth(c, kColumnWidths[c]);
    Summary = new QLabel(this);
    Summary->setObjectName("trashSummary");
    Summary->setWordWrap(true);
    Summary->setMargin(4);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ListView, 1);
    layout->addWidget(Summary);
    // Each directoryChanged restarts the timer, so a burst of changes gives one Refill 300 ms
    // after the last of them.
    RefillSoon.setSingleShot(true);
    RefillSoon.setInterval(kRefillDelayMs);
    connect(&RefillSoon, &QTimer::timeout, this, &CTrashView::Refill);
    connect(&Watcher, &QFileSystemWatcher::directoryChanged, this, [this] { RefillSoon.start(); });
    connect(ListView, &QWidget::customContextMenuRequested, this, &CTrashView::ContextMenu);
    // The actions belong to the view and are reused by every context menu; their controlId lets
    // the language manager retitle them.
    RestoreAction = new QAction("Restore", this);
    RestoreAction->setProperty("controlId", ctl::TrashRestore);
    connect(RestoreAction, &QAction::triggered, this, &CTrashView::RestoreSelected);
    CopyToAction = new QAction("Copy To...", this);
    CopyToAction->setProperty("controlId", ctl::TrashCopyTo);
    connect(CopyToAction, &QAction::triggered, this, &CTrashView::CopySelectedTo);
    Texts = RegisterDialogTexts(this, "TrashView");
}

void CTrashView::Refill() {
    // Example: one entry gives "1 item in the Trash."; Watch runs after each listing, so the
    // watched set follows WatchedFolders as it is now.
    Rows.SetEntries(Trash.List());
    const int count = Rows.rowCount();
    Summary->setText(count == 0 ? QString("The Trash is empty.")
                                : QString("%1 %2 in the Trash. Right-click an item to put it back where it was deleted "
                                          "from, or to copy it elsewhere.")
                                      .arg(count)
                                      .arg(count == 1 ? "item" : "items"));
    Watch();
}

void CTrashView::Watch() {
    // All old paths are removed first, so folders no longer reported stop being watched.
    if (!Watcher.directories().isEmpty()) Watcher.removePaths(Watcher.directories());
    QStringList folders;
    for (const std::string& folder : Trash.WatchedFolders()) folders << Q(folder);
    if (!folders.isEmpty()) Watcher.addPaths(folders);
}

std::vector<TrashEntry> CTrashView::SelectedEntries() const {
    std::vector<TrashEntry> chosen;
    // Rows past the model's entries are skipped; the entries are copied, so a Refill during an
    // action leaves them valid.
    for (const QModelIndex& row : ListView->selectionModel()->selectedRows())
        if (row.row() < int(Rows.Entries().size())) chosen.push_back(Rows.Entries()[std::size_t(row.row())]);
    return chosen;
}

void CTrashView::ContextMenu(const QPoint& at) {
    // Only a right-click on a row opens the menu; the actions then apply to the whole selection,
    // not only the clicked row.
    if (!ListView->indexAt(at).isValid()) return;
    QMenu menu(this);
    menu.addAction(RestoreAction);
    menu.addAction(CopyToAction);
    menu.exec(ListView->viewport()->mapToGlobal(at));
}

bool CTrashView::MayWriteAt(const std::string& path) {
    std::string drive;
    // Refuse stops the write with a warning, Warn lets it go on only if the user answers Yes, and
    // None goes on at once.
    switch (RiskOfWritingAt(path, Computer, &drive)) {
        case WriteRisk::Refuse:
            Prompter().Tell(this,
                            QString("\"%1\" lies on \"%2\", the drive under analysis: writing there now could overwrite "
                                    "the deleted files being searched for.\n\nChoose another place with Copy To..., or "
                                    "wait until the analysis has ended.")
                                .arg(Q(path), Q(drive)),
                            kCaption, PromptIcon::Warning);
            return false;
        case WriteRisk::Warn:
            return Prompter().Ask(this,
                                  QString("\"%1\" lies on \"%2\", the drive whose deleted files are listed. Writing to "
                                          "it may overwrite files you still want to recover.\n\nWrite there anyway?")
                                      .arg(Q(path), Q(drive)),
                                  kCaption, Buttons::YesNo, PromptIcon::Warning) == Answer::Yes;
        case WriteRisk::None: break;
    }
    return true;
}

std::string CTrashView::OtherName(const TrashOutcome& clash) {
    // The file dialog opens at the write's suggested name, or at the clashing target when there is
    // none; a cancelled dialog gives an empty name, which ends WriteOut's loop.
    const QString start = Q(clash.Suggestion.empty() ? clash.Target : clash.Suggestion);
    return Prompter()
        .ChooseSaveFile(this, QString("\"%1\" already exists: choose another name").arg(Q(clash.Target)), start, {})
        .toStdString();
}

void CTrashView::WriteOut(std::string target, const std::function<TrashOutcome(const std::string&)>& write) {
    // Each attempt checks the drive again, since a new name may lie elsewhere. Example: the first
    // write clashes, the user picks another name, the second write ends Done; its message, if any,
    // is shown as a warning, while other results show theirs as errors.
    for (int attempt = 0; attempt < kMaxNameTries && !target.empty(); ++attempt) {
        if (!MayWriteAt(target)) return;
        const TrashOutcome outcome = write(target);
        if (outcome.Result == TrashResult::Clash) {
            target = OtherName(outcome);
            continue;
        }
        if (!outcome.Message.empty())
            Prompter().Tell(this, Q(outcome.Message), kCaption,
                            outcome.Result == TrashResult::Done ? PromptIcon::Warning : PromptIcon::Error);
        return;
    }
}

void CTrashView::RestoreSelected() {
    // Each selected entry goes back to its original path; Refill runs once after all of them.
    for (const TrashEntry& entry : SelectedEntries())
        WriteOut(entry.OriginalPath, [&](const std::string& target) { return Trash.Restore(entry, target); });
    Refill();
}

void CTrashView::CopySelectedTo() {
    const std::vector<TrashEntry> chosen = SelectedEntries();
    if (chosen.empty()) return;
    const QString folder = Prompter().ChooseFolder(this, "Copy To", Q(Trash.Places().Owner.Home));
    if (folder.isEmpty()) return;
    for (const TrashEntry& entry : chosen)
        WriteOut((folder + "/" + Q(entry.Name)).toStdString(),
                 [&](const std::string& target) { return Trash.CopyTo(entry, target); });
    Refill();
}

}  // namespace vm::ui
