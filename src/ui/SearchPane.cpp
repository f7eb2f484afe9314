/*
 * Implements the search pane: a criteria form above a table of matches. Search reads the form into
 * the find's criteria, starts a new list on the drive from DriveSource, and runs the find. The
 * find's thread posts batches and a final count to the window thread. Each post carries the run id
 * it was started with, and posts from an older run are dropped. CFindResultsModel keeps only item
 * handles and folder texts, reads each cell from the found tree when asked, and sorts under the
 * tree's lock. Every restart or clear first stops the find and joins its thread.
 */
#include "ui/SearchPane.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <chrono>
#include <climits>

#include "filesystem/FoundTree.h"
#include "platform/FileTime.h"
#include "ui/DialogSupport.h"
#include "ui/FoundItemsModel.h"
#include "ui/PickerTime.h"
#include "ui/Prompter.h"
#include "ui/Texts.h"
#include "ui/Translation.h"
#include "ui/UiIds.h"
#include "volume/Volume.h"

namespace vm::ui {
namespace {

constexpr int kPatternChars = 2048;
// One width per result column, in column order; the constructor's loop reads ColumnCount entries
// from it.
constexpr int kColumnWidths[] = {150, 100, 100, 120, 180};
const char* const kDateTexts[] = {"Don't remember", "In the past week", "In the past month", "In the past year",
                                  "Specify dates"};
const char* const kSizeTexts[] = {"Don't remember", "Small (less than 100 KB)", "Medium (less than 1 MB)",
                                  "Large (greater than 1 MB)", "Specify size (in KB)"};
// The comparison and unit boxes, in the order of their entries.
const char* const kCompareTexts[] = {" =", " >", " <"};
// In the order of kCompareTexts: " =" gives 0, " >" gives 1 and " <" gives -1.
constexpr int kCompareValues[] = {0, 1, -1};
const char* const kUnitTexts[] = {" B ", " KB", " MB", " GB"};
// Bytes per unit in the order of kUnitTexts: index 1 (" KB") is 1024, and index 2 (" MB") is 1024
// × 1024.
constexpr std::uint64_t kUnitBytes[] = {1, 1024, 1048576, 1073741824};
constexpr int kDefaultUnit = 1;  // " KB"

// Takes the system clock as nanoseconds since the Unix epoch and converts it with UnixToFileTime.
std::uint64_t NowFileTime() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return UnixToFileTime(ns.count());
}

// Adds `count` radio buttons with group ids 0 to count-1 and control ids from firstId onward. The
// first button is checked, so checkedId() starts at 0.
QButtonGroup* Choices(QObject* owner, const char* name, const char* const* texts, int count, int firstId,
                      QVBoxLayout* into) {
    auto* group = new QButtonGroup(owner);
    group->setObjectName(name);
    for (int i = 0; i < count; ++i) {
        auto* b = new QRadioButton(texts[i]);
        b->setProperty("controlId", firstId + i);
        group->addButton(b, i);
        into->addWidget(b);
    }
    group->button(0)->setChecked(true);
    return group;
}

// A combo box with the texts in order and entry `current` selected.
QComboBox* Box(const char* name, const char* const* texts, int count, int current) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    for (int i = 0; i < count; ++i) box->addItem(texts[i]);
    box->setCurrentIndex(current);
    return box;
}

}  // namespace

CFindResultsModel::CFindResultsModel(const IFileTypeNames* typeNames, QObject* parent)
    : QAbstractTableModel(parent), TypeNames(typeNames) {}

// Resets the rows and binds them to a drive. The shared pointer keeps the drive alive while its
// handles are listed.
void CFindResultsModel::Begin(std::shared_ptr<CVolume> drive) {
    beginResetModel();
    Drive = std::move(drive);
    Rows.clear();
    endResetModel();
}

// A batch is appended at the end, with backslashes in folder paths turned into forward slashes.
// Once the user has sorted, each batch re-sorts the whole list.
void CFindResultsModel::Append(const std::vector<FindResult>& batch) {
    if (batch.empty() || !Drive) return;
    const int first = int(Rows.size());
    // With 5 rows and a batch of 3, rows 5 to 7 are announced.
    beginInsertRows({}, first, first + int(batch.size()) - 1);
    for (const FindResult& r : batch) Rows.push_back({r.Handle, QString::fromStdString(r.Folder).replace('\\', '/')});
    endInsertRows();
    if (Sorted) SortRows();
}

// Columns out of range are ignored. Otherwise the column's sort key from kColumns goes to
// SortOrder.Click, and from then on the rows are kept sorted.
void CFindResultsModel::ClickColumn(int column) {
    static constexpr SortColumn kColumns[] = {SortColumn::Name, SortColumn::Size, SortColumn::Type, SortColumn::Date,
                                              SortColumn::InFolder};
    if (column < 0 || column >= ColumnCount) return;
    SortOrder.Click(kColumns[column]);
    Sorted = true;
    SortRows();
}

// Qt's own sort requests go through the same click handling; the order Qt asks for is ignored.
void CFindResultsModel::sort(int column, Qt::SortOrder) { ClickColumn(column); }

// Sorts the rows with the file list's order, under the tree's lock so that the analysis cannot
// change sizes or flags meanwhile; rows whose items are gone (a new analysis) go last.
void CFindResultsModel::SortRows() {
    if (!Drive || Rows.size() < 2) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::size_t> order(Rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    {
        CFoundTree& tree = Drive->FoundTree;
        std::lock_guard g(tree.Mutex());
        // A handle that is no longer current in the tree maps to null.
        auto item = [&](std::size_t i) { return tree.IsCurrent(Rows[i].Handle) ? Rows[i].Handle.Item : nullptr; };
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const FoundItem *x = item(a), *y = item(b);
            // Live items come before stale ones. Two stale rows compare equal, so stable_sort
            // keeps their order.
            if (!x || !y) return x && !y;
            return SortOrder(x, y);
        });
    }
    std::vector<Row> sorted;
    sorted.reserve(Rows.size());
    // newRow maps each old row to its new place: order {2,0,1} gives newRow {1,2,0}.
    std::vector<int> newRow(Rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        newRow[order[i]] = int(i);
        sorted.push_back(std::move(Rows[order[i]]));
    }
    Rows = std::move(sorted);
    // Persistent indexes, such as the view's selection and current cell, are moved to the new rows
    // so they follow their items.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex& i : before) after << index(newRow[std::size_t(i.row())], i.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CFindResultsModel::Clear() { Begin(nullptr); }

ItemHandle CFindResultsModel::HandleAt(int row) const {
    return row >= 0 && row < int(Rows.size()) ? Rows[std::size_t(row)].Handle : ItemHandle{};
}

// A flat table: only the invisible root has rows.
int CFindResultsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(Rows.size()); }
int CFindResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant CFindResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !Drive || index.row() >= int(Rows.size())) return {};
    const Row& row = Rows[std::size_t(index.row())];
    // The folder column comes from the stored text and needs no tree read.
    if (index.column() == FolderColumn) return role == Qt::DisplayRole ? QVariant(row.Folder) : QVariant();
    ItemSnapshot snap;
    if (!Drive->FoundTree.Read(row.Handle, snap)) return {};  // the drive was analysed again
    return ItemCellData(snap, index.column(), role, Drive->FoundTree.RootId, TypeNames);
}

QVariant CFindResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // Every column other than In Folder takes its header from ItemHeaderData.
    if (section != FolderColumn) return ItemHeaderData(section, role);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
    return role == Qt::DisplayRole ? QVariant(QStringLiteral("In Folder")) : QVariant();
}

CSearchBarView::CSearchBarView(const CFilter& filter, QWidget* parent)
    : QWidget(parent), Filter(filter), Model(&TypeNames) {
    setObjectName("searchPane");
    auto* scroll = new QScrollArea;
    QWidget* form = CriteriaForm();
    scroll->setWidget(form);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    List = new QTableView;
    List->setObjectName("searchResults");
    List->setModel(&Model);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setShowGrid(false);
    List->setWordWrap(false);
    List->verticalHeader()->hide();
    List->verticalHeader()->setDefaultSectionSize(QFontMetrics(List->font()).height() + 6);
    List->horizontalHeader()->setHighlightSections(false);
    List->horizontalHeader()->setStretchLastSection(true);
    List->horizontalHeader()->setSectionsClickable(true);
    List->horizontalHeader()->setSortIndicatorShown(true);
    List->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);  // in the find's order at first
    for (int c = 0; c < CFindResultsModel::ColumnCount; ++c) List->setColumnWidth(c, kColumnWidths[c]);
    // After the model sorts, the indicator is set from the model's Reversed flag, not from Qt's
    // own toggle.
    connect(List->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        Model.ClickColumn(column);
        List->horizontalHeader()->setSortIndicator(column, Model.Order().Reversed ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    // A double click, or Enter, on a match (activated covers both).
    connect(List, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        // A handle that tests false, such as for a row outside the list, emits nothing.
        if (const ItemHandle item = Model.HandleAt(index.row())) emit ItemChosen(Model.Volume().get(), item);
    });
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(scroll);
    split->addWidget(List);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    split->setSizes({form->sizeHint().height() + 4, 400});  // the criteria in full at first
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(split);
    UpdateEnabling();
    Texts = RegisterDialogTexts(this, "SearchBarView");
}

// The find is stopped and its thread joined before the model that its queued callbacks touch is
// destroyed.
CSearchBarView::~CSearchBarView() {
    Find.Stop();
    Find.Wait();
}

// The name on top, the date and the size side by side, then the two checks and the buttons.
QWidget* CSearchBarView::CriteriaForm() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    l->addWidget(IdLabel("All or part of the filename:", fctl::PatternLabel), 0, 0, 1, 2);
    Pattern = new QLineEdit;
    Pattern->setObjectName("Pattern");
    Pattern->setMaxLength(kPatternChars);
    l->addWidget(Pattern, 1, 0, 1, 2);

    auto* dates = Named(new QGroupBox("When was it created?"), "DateGroup", fctl::DateGroup);
    auto* dl = new QVBoxLayout(dates);
    // Group ids 0 to 4 are what checkedId() returns to ReadCriteria and UpdateEnabling.
    DateModes = Choices(this, "DateMode", kDateTexts, 5, fctl::FirstDateMode, dl);
    From = NewDatePicker("FindFrom");
    To = NewDatePicker("FindTo");
    // The date range starts as the past seven days up to now.
    From->setDateTime(QDateTime::currentDateTime().addDays(-7));
    To->setDateTime(QDateTime::currentDateTime());
    auto* range = new QGridLayout;
    range->addWidget(IdLabel("from", fctl::FromLabel), 0, 0);
    range->addWidget(From, 0, 1);
    range->addWidget(IdLabel("to", fctl::ToLabel), 1, 0);
    range->addWidget(To, 1, 1);
    dl->addLayout(range);
    dl->addStretch(1);
    l->addWidget(dates, 2, 0);

    auto* sizes = Named(new QGroupBox("What size is it?"), "SizeGroup", fctl::SizeGroup);
    auto* sl = new QVBoxLayout(sizes);
    SizeModes = Choices(this, "SizeMode", kSizeTexts, 5, fctl::FirstSizeMode, sl);
    Compare = Box("SizeCompare", kCompareTexts, 3, 0);
    Count = new QSpinBox;
    Count->setObjectName("CustomSize");
    // The count takes 0 to INT_MAX, in the unit chosen beside it.
    Count->setRange(0, INT_MAX);
    Count->setMinimumWidth(90);
    Unit = Box("SizeUnit", kUnitTexts, 4, kDefaultUnit);
    auto* custom = new QHBoxLayout;
    custom->addWidget(Compare);
    custom->addWidget(Count, 1);
    custom->addWidget(Unit);
    sl->addLayout(custom);
    sl->addStretch(1);
    l->addWidget(sizes, 2, 1);

    DeletedOnly = Named(new QCheckBox("Search for deleted files only"), "DeletedOnly", fctl::DeletedOnly);
    DeletedOnly->setChecked(true);
    IgnoreFolders = Named(new QCheckBox("Ignore folders (search for files only)"), "IgnoreFolders", fctl::IgnoreFolders);
    IgnoreFolders->setChecked(true);
    l->addWidget(DeletedOnly, 3, 0, 1, 2);
    l->addWidget(IgnoreFolders, 4, 0, 1, 2);

    SearchButton = Named(new QPushButton(Text(text::SearchCaption)), "Search", fctl::Search);
    SearchButton->setDefault(true);
    StopButton = Named(new QPushButton("Stop"), "StopSearch", fctl::Stop);
    Status = new QLabel;
    Status->setObjectName("searchStatus");
    Status->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SearchButton);
    buttons->addWidget(StopButton);
    buttons->addWidget(Status, 1);
    l->addLayout(buttons, 5, 0, 1, 2);
    l->setRowStretch(6, 1);

    connect(DateModes, &QButtonGroup::idClicked, this, &CSearchBarView::DateModeChosen);
    connect(SizeModes, &QButtonGroup::idClicked, this, &CSearchBarView::SizeModeChosen);
    connect(Pattern, &QLineEdit::returnPressed, this, &CSearchBarView::Search);
    connect(SearchButton, &QPushButton::clicked, this, &CSearchBarView::Search);
    connect(StopButton, &QPushButton::clicked, this, [this] { Find.Stop(); });
    return w;
}

void CSearchBarView::DateModeChosen(int) { UpdateEnabling(); }

void CSearchBarView::SizeModeChosen(int mode) {
    // The size classes are for files: folders are left out with them.
    if (mode == FIND_SMALL || mode == FIND_MEDIUM || mode == FIND_LARGE) {
        IgnoreFolders->setChecked(true);
        IgnoreFolders->setEnabled(false);
    } else if (mode == FIND_ANY_SIZE) {
        IgnoreFolders->setEnabled(true);
    }
    UpdateEnabling();
}

// Search needs the pane to be allowed and no find running; Stop needs a running find.
void CSearchBarView::UpdateEnabling() {
    const bool dates = DateModes->checkedId() == FIND_DATES;
    From->setEnabled(dates);
    To->setEnabled(dates);
    const bool custom = SizeModes->checkedId() == FIND_SIZE;
    for (QWidget* w : std::initializer_list<QWidget*>{Compare, Count, Unit}) w->setEnabled(custom);
    SearchButton->setEnabled(Allowed && !Running());
    StopButton->setEnabled(Running());
}

void CSearchBarView::SetSearchAllowed(bool allowed) {
    if (Allowed == allowed) return;
    Allowed = allowed;
    UpdateEnabling();
}

bool CSearchBarView::ReadCriteria() {
    FindCriteria& c = Find.Criteria;
    const int dateMode = DateModes->checkedId();
    // Dates are read and checked only in the date-range mode. A reversed range warns and returns
    // before any criterion is changed.
    if (dateMode == FIND_DATES) {
        const std::uint64_t from = FileTimeOfPicker(From->dateTime()), to = FileTimeOfPicker(To->dateTime());
        if (to < from) {
            Prompter().Tell(this, "The \"to\" date lies before the \"from\" date.", Text(text::SearchCaption),
                            PromptIcon::Warning);
            return false;
        }
        c.FindFrom = from;
        c.FindTo = to;
    }
    c.Pattern = Pattern->text().toStdString();
    c.DeletedOnly = DeletedOnly->isChecked();
    c.IgnoreFolders = IgnoreFolders->isChecked();
    // SetDateMode also gets the current file time.
    c.SetDateMode(dateMode, NowFileTime());
    const int sizeMode = SizeModes->checkedId();
    if (sizeMode == FIND_SIZE)
        c.SetCustomSize(Count->value(), kUnitBytes[Unit->currentIndex()], kCompareValues[Compare->currentIndex()]);
    else
        c.SetSizeMode(sizeMode);
    return true;
}

bool CSearchBarView::Search() {
    // Nothing starts when searching is not allowed or the dates are reversed.
    if (!Allowed || !ReadCriteria()) return false;
    std::shared_ptr<CVolume> drive = DriveSource ? DriveSource() : nullptr;
    if (!drive) {
        Status->setText("There are no found files to search yet: analyze a drive first.");
        return false;
    }
    // The find before works on the list's drive: it ends before the list lets the drive go.
    Find.Stop();
    Find.Wait();
    Model.Begin(std::move(drive));
    Start(true);
    return true;
}

void CSearchBarView::Start(bool tellNothingFound) {
    Find.Stop();
    Find.Wait();
    // Each start gets a new run id. The callbacks compare it with RunId on the window thread, so
    // results from a replaced or cleared run are ignored.
    const std::uint64_t run = ++RunId;
    Waiting = true;
    Searched = true;
    Status->setText("Searching...");
    UpdateEnabling();
    // Both run on the find's thread: they only queue work for the window thread.
    auto batch = [this, run](std::vector<FindResult> results) {
        // The batch is moved into the queued call, so the window thread gets its own vector.
        QMetaObject::invokeMethod(this, [this, run, results = std::move(results)] {
            if (run == RunId) Model.Append(results);
        }, Qt::QueuedConnection);
    };
    auto finished = [this, run, tellNothingFound](std::size_t found) {
        QMetaObject::invokeMethod(this, [this, run, found, tellNothingFound] {
            if (run == RunId) Ended(found, tellNothingFound);
        }, Qt::QueuedConnection);
    };
    // Model.Volume() is dereferenced here, so Start must follow a Begin that was given a drive.
    Find.Start(*Model.Volume(), Filter, finished, batch);
}

void CSearchBarView::Ended(std::size_t found, bool tellNothingFound) {
    Find.Wait();  // the thread has called its last callback; join it
    Waiting = false;
    Status->setText(found == 1 ? QString("1 file found.") : QString("%1 files found.").arg(found));
    UpdateEnabling();
    emit SearchEnded(int(found));
    // The "no files found" box is shown only for a search the user started, not for a rerun after
    // a filter change.
    if (found == 0 && tellNothingFound)
        Prompter().Tell(this, Text(text::NoFilesFound), Text(text::SearchCaption), PromptIcon::Information);
}

void CSearchBarView::StopAndClear() {
    Find.Stop();
    Find.Wait();
    ++RunId;  // what the stopped find still queued is dropped
    Waiting = false;
    Searched = false;
    Model.Clear();
    Status->clear();
    UpdateEnabling();
}

void CSearchBarView::FilterChanged() {
    // Only a pane that has searched, still has a drive and is allowed reruns. The rerun keeps the
    // same drive and stays silent when nothing is found.
    if (!Searched || !Model.Volume() || !Allowed) return;
    Find.Stop();
    Find.Wait();
    // Begin with the current drive empties the rows before the rerun fills them again.
    Model.Begin(Model.Volume());
    Start(false);
}

}  // namespace vm::ui
