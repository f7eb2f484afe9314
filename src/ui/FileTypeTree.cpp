/*
 * Presents the type selection's groups and types as a two-level Qt item model, with a tree view
 * built around it. The model keeps no rows of its own: every count, text and check state is read
 * from CTypeSelection on each call, and the internal id of an index records its level (0 for a
 * group, group index + 1 for a type). Rebuild wraps the refill of the selection in a model reset.
 * Check changes go through setData into the selection and then notify the related group or
 * children, so partial states redraw. The view owns the selection and the model, connects a double
 * click and the context-menu actions to them, and after "Properties..." rebuilds the rows and
 * selects the edited type again by its id.
 */
#include "ui/FileTypeTree.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include "app/RegistryStore.h"
#include "filesystem/ItemPresentation.h"
#include "signatures/FileTypeCatalogue.h"
#include "ui/FormatProperties.h"
#include "ui/Icons.h"
#include "ui/UiIds.h"

namespace vm::ui {
namespace {

// Group rows carry internal id 0; a type row carries its group's index + 1.
constexpr quintptr kGroupRow = 0;

}  // namespace

// Only a reference is kept, so the selection must outlive the model; the view passes its own Types
// member.
CFileTypeTreeModel::CFileTypeTreeModel(CTypeSelection& selection, bool checkBoxes, QObject* parent)
    : QAbstractItemModel(parent), Selection(selection), CheckBoxes(checkBoxes) {}

// The reset brackets the refill because indexes refer to groups and types by position, and after a
// refill those positions may point elsewhere.
void CFileTypeTreeModel::Rebuild(FileTypeCatalogue& catalogue, bool keepMarks) {
    beginResetModel();
    if (keepMarks) Selection.Refill(catalogue);
    else Selection.Fill(catalogue);
    endResetModel();
}

// Sends two ranges per group, the group row and all of its children, so that every box is redrawn.
// Three non-empty groups give six signals; empty groups send only their own row.
void CFileTypeTreeModel::MarksChanged() {
    for (int g = 0; g < rowCount(); ++g) {
        const QModelIndex group = index(g, 0);
        emit dataChanged(group, group, {Qt::CheckStateRole});
        if (const int n = rowCount(group))
            emit dataChanged(index(0, 0, group), index(n - 1, 0, group), {Qt::CheckStateRole});
    }
}

// internalId() - 1 is the group's position and row() is the type's position within that group.
FileTypeDescriptor* CFileTypeTreeModel::TypeAt(const QModelIndex& i) const {
    if (!i.isValid() || i.internalId() == kGroupRow) return nullptr;
    return Selection.Groups()[i.internalId() - 1].Types[std::size_t(i.row())].Descriptor;
}

// Linear search across every group; the first descriptor with that id wins, and an invalid index
// means the type is not listed.
QModelIndex CFileTypeTreeModel::IndexOfType(std::int32_t typeId) const {
    const auto& groups = Selection.Groups();
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (std::size_t t = 0; t < groups[g].Types.size(); ++t)
            if (groups[g].Types[t].Descriptor->TypeId == typeId) return createIndex(int(t), 0, quintptr(g + 1));
    return {};
}

// Only column 0 exists. Top-level rows get id 0 and child rows get their parent's row + 1, so row
// 2 under group 4 gets id 5.
QModelIndex CFileTypeTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || row >= rowCount(parent)) return {};
    return createIndex(row, 0, parent.isValid() ? quintptr(parent.row() + 1) : kGroupRow);
}

// Group rows have no parent. A type row's parent is rebuilt from its id: id 5 gives group row 4.
QModelIndex CFileTypeTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kGroupRow) return {};
    return createIndex(int(child.internalId() - 1), 0, kGroupRow);
}

int CFileTypeTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(Selection.Groups().size());
    // Type rows never have children, which keeps the tree two levels deep.
    if (parent.internalId() != kGroupRow) return 0;
    return int(Selection.Groups()[std::size_t(parent.row())].Types.size());
}

int CFileTypeTreeModel::columnCount(const QModelIndex&) const { return 1; }

// A type row shows its own flag. A group row maps the selection's All/Some/None state, so a group
// with only some types checked appears partially checked.
QVariant CFileTypeTreeModel::CheckState(const QModelIndex& i) const {
    if (i.internalId() != kGroupRow)
        return Selection.Groups()[i.internalId() - 1].Types[std::size_t(i.row())].Checked ? Qt::Checked : Qt::Unchecked;
    switch (Selection.StateOf(std::size_t(i.row()))) {
        case CTypeSelection::GroupState::All: return Qt::Checked;
        case CTypeSelection::GroupState::Some: return Qt::PartiallyChecked;
        case CTypeSelection::GroupState::None: break;
    }
    return Qt::Unchecked;
}

QVariant CFileTypeTreeModel::data(const QModelIndex& i, int role) const {
    if (!i.isValid()) return {};
    const bool group = i.internalId() == kGroupRow;
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(group ? Selection.Groups()[std::size_t(i.row())].Text
                                                : Selection.Groups()[i.internalId() - 1].Types[std::size_t(i.row())].Text);
        case Qt::DecorationRole: return ItemIcon(group ? ICON_FOLDER : ICON_FILE);
        case Qt::CheckStateRole: return CheckBoxes ? CheckState(i) : QVariant();
        case Qt::ToolTipRole:
            // Only type rows get a tooltip, in the form "description (extensions)".
            if (const FileTypeDescriptor* t = TypeAt(i))
                return QString::fromStdString(t->Description + " (" + t->Extensions + ")");
            return {};
        default: return {};
    }
}

// Any value other than Unchecked counts as checked, so clicking a partially checked group checks
// the whole group. Changing a group notifies its children; changing a type notifies its group,
// whose combined state may have changed; the row itself is notified last.
bool CFileTypeTreeModel::setData(const QModelIndex& i, const QVariant& value, int role) {
    if (!i.isValid() || role != Qt::CheckStateRole || !CheckBoxes) return false;
    const bool checked = value.toInt() != Qt::Unchecked;
    if (i.internalId() == kGroupRow) {
        Selection.SetGroupChecked(std::size_t(i.row()), checked);
        if (const int n = rowCount(i)) emit dataChanged(index(0, 0, i), index(n - 1, 0, i), {Qt::CheckStateRole});
    } else {
        Selection.SetTypeChecked(i.internalId() - 1, std::size_t(i.row()), checked);
        const QModelIndex group = parent(i);
        emit dataChanged(group, group, {Qt::CheckStateRole});
    }
    emit dataChanged(i, i, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags CFileTypeTreeModel::flags(const QModelIndex& i) const {
    if (!i.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without check boxes no row is user-checkable, so setData is never asked to change a mark.
    if (CheckBoxes) f |= Qt::ItemIsUserCheckable;
    return f;
}

// Types is built from `mark` in the initializer list, before the body creates the model that
// refers to it.
CSearchFileTypeTreeView::CSearchFileTypeTreeView(FileTypeCatalogue& catalogue, CTypeSelection::Mark mark, bool checkBoxes,
                                                 QWidget* parent)
    : QTreeView(parent), Catalogue(catalogue), Types(mark), CheckBoxes(checkBoxes) {
    setObjectName("fileTypeTree");
    TreeModel = new CFileTypeTreeModel(Types, checkBoxes, this);
    setModel(TreeModel);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setDragEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setRootIsDecorated(true);
    // A double click on a group row opens nothing, because TypeAt returns null for it.
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
        if (TreeModel->TypeAt(i)) ShowProperties();
    });
    // Each action is parented to the view, so it outlives every context menu, and it carries its
    // command id both as data and as the "controlId" property.
    const auto action = [this](const QString& text, int id, auto run) {
        auto* a = new QAction(text, this);
        a->setData(id);
        a->setProperty("controlId", id);
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    CheckAllAction = action("Check All", cmd::CheckAll, [this] { CheckAll(true); });
    UncheckAllAction = action("Uncheck All", cmd::UncheckAll, [this] { CheckAll(false); });
    PropertiesAction = action("Properties...", cmd::TypeProperties, [this] { ShowProperties(); });
}

// Fill starts with every box clear; LoadChecks must follow for the stored marks to appear.
void CSearchFileTypeTreeView::Fill() {
    TreeModel->Rebuild(Catalogue, false);
    expandAll();
}

// The selection is changed directly, without model signals, so MarksChanged has to redraw every
// box afterwards.
void CSearchFileTypeTreeView::LoadChecks() {
    Types.LoadChecks();
    TreeModel->MarksChanged();
}

int CSearchFileTypeTreeView::SaveChecks(CRegistryStore& store) { return Types.SaveChecks(store); }
int CSearchFileTypeTreeView::SaveChecks() { return SaveChecks(CRegistryStore::Default()); }

// Like LoadChecks, this bypasses setData, so MarksChanged must follow.
void CSearchFileTypeTreeView::CheckAll(bool checked) {
    Types.CheckAll(checked);
    TreeModel->MarksChanged();
}

bool CSearchFileTypeTreeView::ChecksChanged() const { return Types.Changed(); }

// Does nothing unless the current row is a type and the properties sheet was accepted.
void CSearchFileTypeTreeView::ShowProperties() {
    FileTypeDescriptor* type = TreeModel->TypeAt(currentIndex());
    if (!type || !ShowFormatProperties(this, Catalogue, *type)) return;
    // The id is copied before Rebuild replaces every row index; if the type is no longer listed
    // afterwards, IndexOfType yields an invalid index and the current row is cleared.
    const std::int32_t id = type->TypeId;
    TreeModel->Rebuild(Catalogue, true);  // its title or group may have changed
    expandAll();
    setCurrentIndex(TreeModel->IndexOfType(id));
}

// The caller owns the returned menu. Whether "Properties..." is enabled is decided each time the
// menu is built, from the current row.
QMenu* CSearchFileTypeTreeView::NewContextMenu() {
    auto* menu = new QMenu(this);
    if (CheckBoxes) {
        menu->addAction(CheckAllAction);
        menu->addAction(UncheckAllAction);
        menu->addSeparator();
    }
    menu->addAction(PropertiesAction);
    PropertiesAction->setEnabled(TreeModel->TypeAt(currentIndex()) != nullptr);
    return menu;
}

void CSearchFileTypeTreeView::contextMenuEvent(QContextMenuEvent* event) {
    // A right click on a row makes that row current first, so "Properties..." acts on it; a click
    // on empty space keeps the previous current row.
    if (const QModelIndex at = indexAt(event->pos()); at.isValid()) setCurrentIndex(at);
    QMenu* menu = NewContextMenu();
    menu->exec(event->globalPos());
    // Deleted later rather than immediately, after exec has returned.
    menu->deleteLater();
}

}  // namespace vm::ui
