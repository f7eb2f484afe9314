/*
 * Presents the drive list as a Qt tree model. Rebuild turns the computer's drive tree into
 * Computer, Trash and drive nodes. ShowResultsOf hangs the found folders of one volume under that
 * volume's node; only the volume held in Results carries folder nodes. Folders are listed lazily:
 * the first level when the results are shown, deeper levels by fetchMore. RefreshFolders appends
 * folders filed later, or rebuilds them all when the found tree's generation has changed. Each
 * index carries its Node pointer, and a node's row is found by searching its parent's children.
 */
#include "ui/DriveTreeModel.h"

#include <QFont>
#include <QSysInfo>
#include <algorithm>
#include <map>
#include <unordered_set>

#include "filesystem/CheckMarks.h"
#include "filesystem/ItemPresentation.h"
#include "ui/Icons.h"

namespace vm::ui {

CDriveTreeModel::CDriveTreeModel(CLocalComputer& computer, QObject* parent)
    : QAbstractItemModel(parent), Computer(computer), Root(std::make_unique<Node>()) {}

void CDriveTreeModel::Reset() {
    beginResetModel();
    Root = std::make_unique<Node>();
    // The results and the bold drive are dropped along with the nodes they pointed into.
    Results.reset();
    Bold = nullptr;
    endResetModel();
}

void CDriveTreeModel::Rebuild() {
    beginResetModel();
    Root = std::make_unique<Node>();
    std::map<std::int32_t, Node*> byId;
    for (const DriveTreeNode& entry : Computer.BuildDriveTree(RecycleBinPlacement::TopLevel)) {
        auto node = std::make_unique<Node>();
        node->Hold = entry.Hold;
        node->Volume = entry.Volume;
        node->Image = entry.Image;
        node->Kind = entry.Volume == &Computer.ComputerNode     ? NodeKind::Computer
                     : entry.Volume == &Computer.RecycleBinNode ? NodeKind::RecycleBin
                                                                : NodeKind::Drive;
        auto parent = byId.find(entry.ParentId);
        // Entries must list a parent before its children. An entry whose parent id was not seen
        // yet, or that is its own parent, goes to the top level. Example: id 1 (parent 1) goes
        // under the root, id 2 (parent 1) under 1, id 3 (parent 9 unseen) under the root.
        Node* owner = (parent == byId.end() || entry.Id == entry.ParentId) ? Root.get() : parent->second;
        node->Parent = owner;
        byId[entry.Id] = node.get();
        owner->Children.push_back(std::move(node));
    }
    // The shown results survive a rebuild only when their volume still has a drive node.
    if (Results) {
        if (Node* drive = DriveNode(Results.get())) AddFolderRoots(*drive);
        else Results.reset();
    }
    endResetModel();
}

void CDriveTreeModel::ShowResultsOf(CVolume* volume) {
    // Showing the same volume again changes nothing.
    if (Results.get() == volume) return;
    if (Results)
        if (Node* old = DriveNode(Results.get())) RemoveFolderNodes(*old);
    // A null volume, or one the volume list cannot share, leaves no results shown.
    Results = volume ? Computer.Volumes.Share(volume) : nullptr;
    if (!Results) return;
    Node* drive = DriveNode(Results.get());
    if (!drive) return;
    const QModelIndex at = IndexOf(drive);
    const int first = int(drive->Children.size());
    std::vector<std::unique_ptr<Node>> staged;
    // AddFolderRoots appends without telling the views. Example: a drive with 2 children that
    // gains 3 roots is cut back to 2, then announced as rows 2 to 4.
    AddFolderRoots(*drive);
    const int added = int(drive->Children.size()) - first;
    if (added <= 0) return;
    // The rows are already in place: announce them as one insertion.
    for (int i = 0; i < added; ++i) staged.push_back(std::move(drive->Children[std::size_t(first + i)]));
    drive->Children.resize(std::size_t(first));
    beginInsertRows(at, first, first + added - 1);
    for (auto& n : staged) drive->Children.push_back(std::move(n));
    endInsertRows();
}

void CDriveTreeModel::PrepareFolders(CVolume& volume) {
    volume.FoundTree.MarkDeletedFolders();
    std::intptr_t cursor = -1;
    // GetLostFilesItem is called only when FindByParent finds some item under ID_LOST_FILES.
    if (volume.FoundTree.FindByParent(ID_LOST_FILES, cursor)) volume.FoundTree.GetLostFilesItem();
}

void CDriveTreeModel::AddFolderRoots(Node& drive) {
    // The recorded generation lets RefreshFolders tell new filings apart from a rebuilt found
    // tree.
    ResultsGeneration = drive.Volume->FoundTree.Generation();
    drive.Fetched = true;
    for (const ItemHandle& h : drive.Volume->FoundTree.ChildHandles(drive.Volume->RootItem.SignedId(), true)) {
        ItemSnapshot snap;
        // Handles that can no longer be read are skipped, as are items the filter rejects.
        if (!drive.Volume->FoundTree.Read(h, snap)) continue;
        // "Lost folders" is shown only while some folder waits in it for its parent.
        if (snap.Fields.SignedId() == ID_LOST_FOLDERS && !drive.Volume->FoundTree.HasChildFolders(ID_LOST_FOLDERS)) continue;
        if (Filter && Filter->Rejects(snap.Fields)) continue;
        auto node = std::make_unique<Node>();
        node->Parent = &drive;
        node->Kind = NodeKind::Folder;
        node->Volume = drive.Volume;
        node->Item = h;
        node->FolderId = snap.Fields.SignedId();
        drive.Children.push_back(std::move(node));
    }
}

void CDriveTreeModel::RemoveFolderNodes(Node& drive) {
    // Folder nodes are always appended after a drive's other children, so everything from the
    // first folder to the end is removed as one range.
    auto firstFolder = std::find_if(drive.Children.begin(), drive.Children.end(),
                                    [](const auto& n) { return n->Kind == NodeKind::Folder; });
    if (firstFolder == drive.Children.end()) return;
    const int first = int(firstFolder - drive.Children.begin());
    beginRemoveRows(IndexOf(&drive), first, int(drive.Children.size()) - 1);
    drive.Children.erase(firstFolder, drive.Children.end());
    endRemoveRows();
}

void CDriveTreeModel::RebuildFolders() {
    if (!Results) return;
    if (Node* drive = DriveNode(Results.get())) RemoveFolderNodes(*drive);
    CVolume* shown = Results.get();
    // Clearing Results first keeps ShowResultsOf from returning early for the same volume.
    Results.reset();
    ShowResultsOf(shown);
}

void CDriveTreeModel::RefreshFolders() {
    if (!Results) return;
    Node* drive = DriveNode(Results.get());
    if (!drive) return;
    // After a generation change the held handles may be stale, so every folder node is rebuilt
    // instead of appended to.
    if (Results->FoundTree.Generation() != ResultsGeneration) {
        RebuildFolders();
        return;
    }
    Refresh(*drive);
}

// Appends the folders filed since the node was listed (items are never removed but by a clear),
// then looks at the listed children the same way.
void CDriveTreeModel::Refresh(Node& node) {
    if (!node.Fetched) {
        if (node.Kind == NodeKind::Folder) {
            const QModelIndex at = IndexOf(&node);
            emit dataChanged(at, at);  // it may have gained an expand button
        }
        return;
    }
    if (node.Kind == NodeKind::Folder) ListFolders(node, false);
    else if (node.Volume == Results.get()) {
        // The drive's own folder roots: "Lost files" appears with the first lost file.
        std::unordered_set<const FoundItem*> known;
        for (const auto& c : node.Children)
            if (c->Kind == NodeKind::Folder) known.insert(c->Item.Item);
        // The probe gathers the current roots without touching the node; roots already listed are
        // recognised by their FoundItem pointer, and each new one is inserted at the end with its
        // own notification.
        Node probe;
        probe.Volume = node.Volume;
        AddFolderRoots(probe);
        for (auto& c : probe.Children) {
            if (known.count(c->Item.Item)) continue;
            const int row = int(node.Children.size());
            beginInsertRows(IndexOf(&node), row, row);
            c->Parent = &node;
            node.Children.push_back(std::move(c));
            endInsertRows();
        }
    }
    // Every folder child is visited, fetched or not; unfetched ones only get their row repainted.
    for (auto& c : node.Children)
        if (c->Kind == NodeKind::Folder) Refresh(*c);
}

void CDriveTreeModel::ListFolders(Node& node, bool initial) {
    CFoundTree& tree = node.Volume->FoundTree;
    std::unordered_set<const FoundItem*> known;
    // Children already listed are skipped, so repeated calls add only folders filed since.
    for (const auto& c : node.Children) known.insert(c->Item.Item);
    std::vector<std::pair<std::string, ItemHandle>> fresh;
    for (const ItemHandle& h : tree.ChildHandles(node.FolderId, true)) {
        // The folder itself is skipped when the found tree lists it as its own child.
        if (h.Item == node.Item.Item || known.count(h.Item)) continue;
        ItemSnapshot snap;
        if (tree.Read(h, snap) && !(Filter && Filter->Rejects(snap.Fields))) fresh.emplace_back(snap.Name, h);
    }
    // With nothing new there is no insertion to announce: an empty range cannot be passed to
    // beginInsertRows.
    if (fresh.empty()) return;
    // Only the new folders are sorted by name and appended after the old ones, so after a refresh
    // the children are not sorted across both groups.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const auto& a, const auto& b) { return CompareNames(a.first.c_str(), b.first.c_str()) < 0; });
    const int first = int(node.Children.size());
    // With initial true, the rows are added without any notification.
    if (!initial) beginInsertRows(IndexOf(&node), first, first + int(fresh.size()) - 1);
    for (const auto& [name, h] : fresh) {
        auto child = std::make_unique<Node>();
        child->Parent = &node;
        child->Kind = NodeKind::Folder;
        child->Volume = node.Volume;
        child->Item = h;
        child->FolderId = h.Item->SignedId();  // ids never change while the handle is current
        node.Children.push_back(std::move(child));
    }
    if (!initial) endInsertRows();
}

void CDriveTreeModel::SetBoldVolume(CVolume* volume) {
    Node* old = Bold ? DriveNode(Bold) : nullptr;
    Bold = volume;
    // Both the old and the new bold drive are repainted so their fonts update.
    for (Node* n : {old, volume ? DriveNode(volume) : nullptr})
        if (n) emit dataChanged(IndexOf(n), IndexOf(n), {Qt::FontRole});
}

CDriveTreeModel::Node* CDriveTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

CDriveTreeModel::Node* CDriveTreeModel::DriveNode(const CVolume* volume) const {
    // Depth-first over non-folder nodes only, never entering found folders; null when the volume
    // has no node.
    std::vector<Node*> stack{Root.get()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->Kind != NodeKind::Folder && n != Root.get() && n->Volume == volume) return n;
        for (auto& c : n->Children)
            if (c->Kind != NodeKind::Folder) stack.push_back(c.get());
    }
    return nullptr;
}

QModelIndex CDriveTreeModel::IndexOf(const Node* node) const {
    // The root, a null node and a node without a parent give the invalid index.
    if (!node || node == Root.get() || !node->Parent) return {};
    const auto& siblings = node->Parent->Children;
    // The row is found by a linear search of the siblings.
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == node) return createIndex(int(i), 0, const_cast<Node*>(node));
    return {};
}

QModelIndex CDriveTreeModel::IndexOfVolume(const CVolume* volume) const { return IndexOf(DriveNode(volume)); }

QModelIndex CDriveTreeModel::IndexOfFolder(std::int32_t folderId) const {
    // Only folders already listed under the shown drive are found; those below an unfetched folder
    // are not.
    if (!Results) return {};
    std::vector<Node*> stack;
    if (Node* drive = DriveNode(Results.get())) stack.push_back(drive);
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->Kind == NodeKind::Folder && n->FolderId == folderId) return IndexOf(n);
        for (auto& c : n->Children)
            if (c->Kind == NodeKind::Folder) stack.push_back(c.get());
    }
    return {};
}

void CDriveTreeModel::FetchNow(const QModelIndex& index) {
    // Lets a caller list a folder's children without waiting for the view to ask.
    if (canFetchMore(index)) fetchMore(index);
}

void CDriveTreeModel::SetExpanded(const QModelIndex& index, bool expanded) {
    if (Node* n = NodeOf(index)) {
        n->Expanded = expanded;
        // Folder icons depend on the expanded state, so only the decoration is refreshed.
        emit dataChanged(index, index, {Qt::DecorationRole});
    }
}

QModelIndex CDriveTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* owner = parent.isValid() ? NodeOf(parent) : Root.get();
    // The model has one column; any other column, or a row out of range, gives the invalid index.
    if (!owner || column != 0 || row < 0 || row >= int(owner->Children.size())) return {};
    return createIndex(row, 0, owner->Children[std::size_t(row)].get());
}

QModelIndex CDriveTreeModel::parent(const QModelIndex& child) const {
    const Node* n = NodeOf(child);
    return n ? IndexOf(n->Parent) : QModelIndex();
}

int CDriveTreeModel::rowCount(const QModelIndex& parent) const {
    const Node* owner = parent.isValid() ? NodeOf(parent) : Root.get();
    return owner ? int(owner->Children.size()) : 0;
}

int CDriveTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool CDriveTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* n = parent.isValid() ? NodeOf(parent) : Root.get();
    if (!n) return false;
    if (!n->Children.empty()) return true;
    // An unfetched folder asks the found tree, so the view shows an expand button before anything
    // is listed.
    return n->Kind == NodeKind::Folder && !n->Fetched && n->Volume->FoundTree.HasChildFolders(n->FolderId);
}

bool CDriveTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* n = NodeOf(parent);
    // Drives never fetch: ShowResultsOf adds their folder roots.
    return n && n->Kind == NodeKind::Folder && !n->Fetched;
}

void CDriveTreeModel::fetchMore(const QModelIndex& parent) {
    Node* n = NodeOf(parent);
    if (!n || n->Fetched) return;
    n->Fetched = true;
    ListFolders(*n, false);
}

Qt::ItemFlags CDriveTreeModel::flags(const QModelIndex& index) const {
    const Node* n = NodeOf(index);
    if (!n) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only folders can be checked.
    if (n->Kind == NodeKind::Folder) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant CDriveTreeModel::data(const QModelIndex& index, int role) const {
    const Node* n = NodeOf(index);
    if (!n) return {};
    if (n->Kind == NodeKind::Folder) return FolderData(*n, role);
    switch (role) {
        case Qt::DisplayRole:
            if (n->Kind == NodeKind::Computer) return QStringLiteral("Computer (%1)").arg(QSysInfo::machineHostName());
            if (n->Kind == NodeKind::RecycleBin) return QStringLiteral("Trash");
            return QString::fromStdString(n->Volume->GetDisplayName());
        case Qt::DecorationRole: return DriveIcon(n->Image);
        case Qt::FontRole:
            // With Bold null, no drive is shown bold.
            if (n->Volume == Bold && Bold) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        default: return {};
    }
}

QVariant CDriveTreeModel::FolderData(const Node& n, int role) const {
    ItemSnapshot snap;
    // A handle that can no longer be read gives an empty value for every role.
    if (!n.Volume->FoundTree.Read(n.Item, snap)) return {};
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(snap.Name);
        case Qt::DecorationRole: {
            // Group folders under "Lost files" and the root keep their icon when expanded.
            const bool group = snap.Fields.SignedParentId() == ID_LOST_FILES;
            return ItemIcon(ItemIconOf(snap.Fields, n.Volume->FoundTree.RootId, n.Expanded && !group));
        }
        case Qt::CheckStateRole:
            // Any state other than checked or partly checked shows as unchecked.
            switch (CheckStateOf(snap.Fields)) {
                case CS_CHECKED: return Qt::Checked;
                case CS_PARTLY: return Qt::PartiallyChecked;
                default: return Qt::Unchecked;
            }
        default: return {};
    }
}

bool CDriveTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
    Node* n = NodeOf(index);
    if (!n || n->Kind != NodeKind::Folder || role != Qt::CheckStateRole) return false;
    // The value is ignored: every check-state edit toggles the folder's mark, and nothing is
    // signalled when the toggle fails.
    if (!ToggleFolderCheck(n->Volume->FoundTree, n->Item)) return false;
    // The marks of the node, its listed children and its ancestors may all have changed.
    for (const Node* a = n; a && a != Root.get(); a = a->Parent) emit dataChanged(IndexOf(a), IndexOf(a), {Qt::CheckStateRole});
    if (!n->Children.empty())
        emit dataChanged(index.model()->index(0, 0, index), index.model()->index(int(n->Children.size()) - 1, 0, index),
                         {Qt::CheckStateRole});
    return true;
}

}  // namespace vm::ui
