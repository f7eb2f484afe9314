/*
 * Lists one folder of a drive's found tree as table rows. ShowFolder takes the drive and folder
 * and builds the rows, Refresh keeps them current while an analysis adds items, and data reads
 * each cell from a fresh snapshot of its row's handle. The rows are item handles, filtered and
 * sorted under the tree's lock. The tree generation noted at ShowFolder tells Refresh when the
 * tree was cleared, so the list empties. ItemCellData and ItemHeaderData give the text, icons and
 * alignment of the four columns.
 */
#include "ui/FoundItemsModel.h"

#include "ui/Icons.h"
#include "volume/Volume.h"

namespace vm::ui {

CFoundItemsModel::CFoundItemsModel(const CFilter& filter, const IFileTypeNames* typeNames, QObject* parent)
    : QAbstractTableModel(parent), Filter(filter), TypeNames(typeNames) {}

void CFoundItemsModel::ShowFolder(std::shared_ptr<CVolume> hold, std::int32_t folderId) {
    beginResetModel();
    Drive = std::move(hold);
    Folder = folderId;
    // Refresh compares against the generation noted here; with no drive it is zero and the rows
    // are empty.
    Generation = Drive ? Drive->FoundTree.Generation() : 0;
    // ListRows sets ChildCount to the unfiltered child count, which is what Refresh compares a new
    // count against.
    Rows = Drive ? ListRows(ChildCount) : std::vector<ItemHandle>{};
    endResetModel();
}

void CFoundItemsModel::Clear() {
    beginResetModel();
    Drive.reset();
    Rows.clear();
    // Folder and Generation keep their old values; with Drive null, HasFolder is false and Refresh
    // returns at once.
    ChildCount = 0;
    endResetModel();
}

// The folder's children through the filter, sorted, taken under the tree's lock so that the
// analysis cannot change sizes or flags halfway through the sort.
std::vector<ItemHandle> CFoundItemsModel::ListRows(std::size_t& count) const {
    CFoundTree& tree = Drive->FoundTree;
    std::lock_guard g(tree.Mutex());
    std::vector<FoundItem*> items;
    tree.GetChildren(Folder, items);
    count = items.size();
    // Drops the folder itself when it comes back among its own children, then each item the filter
    // rejects; count above still includes them.
    std::erase_if(items, [&](const FoundItem* item) {
        return item->SignedId() == Folder && item->Is(FI_FOLDER) ? true : Filter.Rejects(*item);
    });
    SortItems(items, SortOrder);
    std::vector<ItemHandle> rows;
    rows.reserve(items.size());
    for (const FoundItem* item : items) rows.push_back(tree.HandleOf(item));
    return rows;
}

void CFoundItemsModel::Refresh(bool force) {
    if (!Drive) return;
    // A changed generation means the tree was cleared, so the handles in Rows may name freed
    // items: the list is emptied rather than re-listed.
    if (Drive->FoundTree.Generation() != Generation) {
        Clear();
        return;
    }
    std::vector<FoundItem*> now;
    Drive->FoundTree.GetChildren(Folder, now);
    // Same child count and no force: the rows stay and only repaint, because sizes and flags of
    // listed items can still change. A filter change must pass force, since it leaves the count
    // alone.
    if (!force && now.size() == ChildCount) {
        if (!Rows.empty()) emit dataChanged(index(0, 0), index(int(Rows.size()) - 1, ColumnCount - 1));
        return;
    }
    // A child was added, or force was given: the whole folder is listed, filtered and sorted
    // again.
    beginResetModel();
    Rows = ListRows(ChildCount);
    endResetModel();
}

void CFoundItemsModel::ClickColumn(int column) {
    // Indexed by Column, so entry n must stay the sort key of column n.
    static constexpr SortColumn kColumns[] = {SortColumn::Name, SortColumn::Size, SortColumn::Type, SortColumn::Date};
    if (column < 0 || column >= ColumnCount) return;
    SortOrder.Click(kColumns[column]);
    Refresh(true);
}

// Qt's requested direction is ignored; SortOrder.Click flips the direction itself.
void CFoundItemsModel::sort(int column, Qt::SortOrder) { ClickColumn(column); }

ItemHandle CFoundItemsModel::HandleAt(int row) const {
    // Out of range gives a default handle, so ReadRow then depends on what the tree's Read does
    // with it.
    return row >= 0 && row < int(Rows.size()) ? Rows[std::size_t(row)] : ItemHandle{};
}

bool CFoundItemsModel::ReadRow(int row, ItemSnapshot& out) const {
    return Drive && Drive->FoundTree.Read(HandleAt(row), out);
}

int CFoundItemsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(Rows.size()); }
int CFoundItemsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ItemCellData(const ItemSnapshot& snap, int column, int role, std::int32_t rootId,
                      const IFileTypeNames* typeNames) {
    using Column = CFoundItemsModel::Column;
    const FoundItem& item = snap.Fields;
    // Only the Name column has an icon, chosen with the tree's root id.
    if (role == Qt::DecorationRole && column == Column::NameColumn) return ItemIcon(ItemIconOf(item, rootId));
    if (role == Qt::TextAlignmentRole && column == Column::SizeColumn) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (column) {
        case Column::NameColumn: return QString::fromStdString(snap.Name);
        case Column::SizeColumn: return QString::fromStdString(SizeText(item));
        case Column::TypeColumn: {
            // The snapshot's fields do not carry the name, so a copy is pointed at the snapshot's
            // string for GetTypeName; that pointer is valid only during this call.
            FoundItem named = item;
            named.Name = snap.Name.c_str();
            return QString::fromStdString(GetTypeName(named, typeNames));
        }
        case Column::DateColumn: return QString::fromStdString(DateText(item.WriteTime));
        default: return {};
    }
}

QVariant ItemHeaderData(int section, int role) {
    using Column = CFoundItemsModel::Column;
    if (role == Qt::TextAlignmentRole)
        return int((section == Column::SizeColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (section) {
        case Column::NameColumn: return QStringLiteral("Name");
        case Column::SizeColumn: return QStringLiteral("Size");
        case Column::TypeColumn: return QStringLiteral("Type");
        case Column::DateColumn: return QStringLiteral("Date Modified");
        default: return {};
    }
}

QVariant CFoundItemsModel::data(const QModelIndex& index, int role) const {
    ItemSnapshot snap;
    // Each cell takes a new snapshot through its row's handle; no drive, or a handle the tree no
    // longer reads, gives an empty cell.
    if (!index.isValid() || !ReadRow(index.row(), snap)) return {};
    return ItemCellData(snap, index.column(), role, Drive->FoundTree.RootId, TypeNames);
}

QVariant CFoundItemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Rows have no vertical header text.
    return orientation == Qt::Horizontal ? ItemHeaderData(section, role) : QVariant();
}

}  // namespace vm::ui
