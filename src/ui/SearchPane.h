#pragma once
// The search pane: find among the files found on the drive whose results are shown, by a part
// of the name, a date range, a size and the deleted state, with the matches (through the
// filter) in a list of their own that also shows each file's folder.
//
// The find runs on a thread of its own (CFindInFound). It touches no widget: its results reach
// the list in queued batches on the window thread, and its end likewise. A new search stops and
// joins the one before it; the owner stops and joins a running find before the drive's found
// items are cleared (a new analysis, a rescan). A header click sorts the matches in the order of
// the main file list; a double click or Enter on a match asks the owner to show it in its folder.
#include <QAbstractTableModel>
#include <QWidget>
#include <functional>
#include <memory>

#include "filesystem/FindInFound.h"
#include "filesystem/ItemPresentation.h"
#include "ui/MimeTypeNames.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace vm {
class CVolume;
}

namespace vm::ui {

class CQtWindow;

// The matches: "Name", "Size", "Type", "Date Modified" (the write time) and "In Folder".
class CFindResultsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, TypeColumn, DateColumn, FolderColumn, ColumnCount };

    explicit CFindResultsModel(const IFileTypeNames* typeNames, QObject* parent = nullptr);
    // Empties the list for the results of a find over `drive`.
    void Begin(std::shared_ptr<CVolume> drive);
    void Append(const std::vector<FindResult>& batch);
    void Clear();
    // A click on a column header: sort by it and flip the direction, as the file list does;
    // matches that arrive later are put in that order too.
    void ClickColumn(int column);
    const CItemOrder& Order() const { return SortOrder; }
    ItemHandle HandleAt(int row) const;
    const std::shared_ptr<CVolume>& Volume() const { return Drive; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    struct Row {
        ItemHandle Handle;
        QString Folder;
    };
    void SortRows();

    const IFileTypeNames* TypeNames;
    std::shared_ptr<CVolume> Drive;
    std::vector<Row> Rows;
    CItemOrder SortOrder;
    bool Sorted = false;  // in the find's order until a header is clicked
};

class CSearchBarView final : public QWidget {
    Q_OBJECT
public:
    // `filter`: the program's filter, which the matches pass through.
    CSearchBarView(const CFilter& filter, QWidget* parent = nullptr);
    ~CSearchBarView() override;

    // Where the items to search come from: the drive whose results are shown (null: none).
    void SetDriveSource(std::function<std::shared_ptr<CVolume>()> source) { DriveSource = std::move(source); }
    // "Search": stores the controls in the criteria and starts the find. False (with a message)
    // when there is nothing to search or the dates are the wrong way round.
    bool Search();
    // Stops a running find and waits for it; the list is emptied (its drive is about to change).
    void StopAndClear();
    // The filter changed: a search already made is made again, so its list passes the new filter.
    void FilterChanged();
    // Whether "Search" may start now (not while an analysis files items).
    void SetSearchAllowed(bool allowed);
    bool Running() const { return Find.Running() || Waiting; }

    const FindCriteria& Criteria() const { return Find.Criteria; }
    CFindResultsModel& Results() { return Model; }
    QTableView* ResultList() const { return List; }

signals:
    // A search ended with this many matches.
    void SearchEnded(int found);
    // A match was double-clicked or Enter pressed on it: show it in its folder.
    void ItemChosen(vm::CVolume* drive, vm::ItemHandle item);

private:
    QWidget* CriteriaForm();
    bool ReadCriteria();
    void Start(bool tellNothingFound);
    void Ended(std::size_t found, bool tellNothingFound);
    void UpdateEnabling();
    void DateModeChosen(int mode);
    void SizeModeChosen(int mode);

    CFindInFound Find;
    const CFilter& Filter;
    CMimeTypeNames TypeNames;
    CFindResultsModel Model;
    std::function<std::shared_ptr<CVolume>()> DriveSource;
    std::uint64_t RunId = 0;   // results of an earlier run that are still queued are dropped
    bool Waiting = false;      // a find was started and its end has not arrived yet
    bool Allowed = true;
    bool Searched = false;     // a search was made since the list was last emptied

    QLineEdit* Pattern;
    QButtonGroup* DateModes;
    QDateTimeEdit* From;
    QDateTimeEdit* To;
    QButtonGroup* SizeModes;
    QComboBox* Compare;
    QSpinBox* Count;
    QComboBox* Unit;
    QCheckBox* DeletedOnly;
    QCheckBox* IgnoreFolders;
    QPushButton* SearchButton;
    QPushButton* StopButton;
    QLabel* Status;
    QTableView* List;
    std::shared_ptr<CQtWindow> Texts;  // registered with the language manager
};

}  // namespace vm::ui
