#pragma once
// The file-type tree: the catalogue's visible groups with their types, each with a check box
// (a group's box is set, partly set or clear as its types are), a context menu with "Check
// All", "Uncheck All" and "Properties...", and the format properties on a double click. The
// settings page "File Types" shows it over the sector search's marks, the "Filters" dialog
// over the filter's own list; wizard mode's file-type step takes the same widget. Marks reach
// the catalogue only with SaveChecks.
//
// Window thread only.
#include <QAbstractItemModel>
#include <QTreeView>

#include "signatures/TypeSelection.h"

namespace vm {
class CRegistryStore;
class FileTypeCatalogue;
}

class QMenu;

namespace vm::ui {

class CFileTypeTreeModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    CFileTypeTreeModel(CTypeSelection& selection, bool checkBoxes, QObject* parent = nullptr);

    // The rows from the catalogue: with `keepMarks` (after a type's title or group was edited)
    // the marks shown so far stay, else every box starts clear.
    void Rebuild(FileTypeCatalogue& catalogue, bool keepMarks);
    // The type of a row, or null for a group row.
    FileTypeDescriptor* TypeAt(const QModelIndex& index) const;
    // The row of a type (invalid when it is not listed).
    QModelIndex IndexOfType(std::int32_t typeId) const;
    // Every row's state changed (after CheckAll or LoadChecks).
    void MarksChanged();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QVariant CheckState(const QModelIndex& index) const;

    CTypeSelection& Selection;
    bool CheckBoxes;
};

class CSearchFileTypeTreeView final : public QTreeView {
    Q_OBJECT
public:
    // `mark`: the descriptors' marks the boxes stand for. Without check boxes the context menu
    // holds only "Properties...".
    CSearchFileTypeTreeView(FileTypeCatalogue& catalogue, CTypeSelection::Mark mark, bool checkBoxes = true,
                            QWidget* parent = nullptr);

    void Fill();
    void LoadChecks();
    // Writes the marks into the catalogue and stores it. → the catalogue's Save result.
    int SaveChecks(CRegistryStore& store);
    int SaveChecks();
    void CheckAll(bool checked);
    // "Properties..." (and a double click): the format properties of the current type.
    void ShowProperties();
    // Whether any box differs from the catalogue's marks.
    bool ChecksChanged() const;
    // The context menu for the current row. Its actions are the tree's own, kept for as long as
    // the tree lives: they carry their command ids as data and as control id, so a language file
    // retitles them with the window that holds the tree.
    QMenu* NewContextMenu();

    CTypeSelection& Selection() { return Types; }
    CFileTypeTreeModel& Model() { return *TreeModel; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    FileTypeCatalogue& Catalogue;
    CTypeSelection Types;
    CFileTypeTreeModel* TreeModel;
    bool CheckBoxes;
    QAction* CheckAllAction;
    QAction* UncheckAllAction;
    QAction* PropertiesAction;
};

}  // namespace vm::ui
