#pragma once
// The Trash view: the desktop's Trash, shown in place of the file list while the drive tree's
// Trash node is selected. It lists what the engine's CTrash reads ("Name", "Original Location",
// "Date Deleted", "Size", "Type") and offers "Restore" and "Copy To..." on a right click. It
// fills itself again after each command and when a Trash folder changes. The rules (what is
// listed, where an item may go, clashes) are the engine's; the view asks the user through the
// prompter. Window thread only.
#include <QAbstractTableModel>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "recovery/Trash.h"

class QAction;
class QLabel;
class QTreeView;

namespace vm {
class CLocalComputer;
}

namespace vm::ui {

class CQtWindow;

class CTrashModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, LocationColumn, DateColumn, SizeColumn, TypeColumn, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;
    void SetEntries(std::vector<TrashEntry> entries);
    const std::vector<TrashEntry>& Entries() const { return Rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // A language file retitles the column headers.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

private:
    std::vector<TrashEntry> Rows;
    QStringList Titles{"Name", "Original Location", "Date Deleted", "Size", "Type"};
};

class CTrashView final : public QWidget {
    Q_OBJECT
public:
    CTrashView(CLocalComputer& computer, TrashPlaces places, QWidget* parent = nullptr);
    // Reads the Trash again and watches its folders.
    void Refill();
    // The commands of the context menu, on the selected rows.
    void RestoreSelected();
    void CopySelectedTo();
    QTreeView* List() const { return ListView; }
    CTrashModel& Model() { return Rows; }

private:
    std::vector<TrashEntry> SelectedEntries() const;
    // Writes an item out at `target` through `write` (a restore or a copy): the analysed drive's
    // rule first, another name after each clash, the outcome said when it is not plain success.
    void WriteOut(std::string target, const std::function<TrashOutcome(const std::string&)>& write);
    // Asks for another name after a clash; empty when the user gives up.
    std::string OtherName(const TrashOutcome& clash);
    // The analysed drive's rule: false when the user may not, or will not, write there.
    bool MayWriteAt(const std::string& path);
    void ContextMenu(const QPoint& at);
    void Watch();

    CLocalComputer& Computer;
    CTrash Trash;
    CTrashModel Rows;
    QTreeView* ListView;
    QLabel* Summary;
    QAction* RestoreAction;
    QAction* CopyToAction;
    std::shared_ptr<CQtWindow> Texts;  // registered with the language manager
    QFileSystemWatcher Watcher;
    QTimer RefillSoon;
};

}  // namespace vm::ui
