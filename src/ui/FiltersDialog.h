#pragma once
// The "Filters" dialog: which found items the lists show (wildcard mask, deleted files only, a
// creation-date range, the file-type mode with its "Custom:" list of types). The date pickers
// show local time; the filter keeps UTC FILETIMEs. OK refuses an "and:" date before the
// "Between:" date, then stores the filter, and the list's marks with the file types.
// Window thread only.
#include <QDialog>

class QTabWidget;

namespace vm {
class CFilter;
class CRegistryStore;
}

namespace vm::ui {

class CSearchFileTypeTreeView;

class CFiltersDialog final : public QDialog {
    Q_OBJECT
public:
    CFiltersDialog(CFilter& filter, QWidget* owner);
    // Checks the pages and writes them into the filter: false (and a message) when refused.
    bool Apply();
    QTabWidget* Pages() const { return Tabs; }
    CSearchFileTypeTreeView* TypeTree() const { return Types; }
    // OK changed the marks of the "Custom:" list (they are stored with the file types).
    bool TypesChanged = false;

private:
    QWidget* GeneralPage();
    QWidget* TypesPage();
    void Load();
    void UpdateEnabling();
    void done(int result) override;

    CFilter& Filter;
    QTabWidget* Tabs = nullptr;
    CSearchFileTypeTreeView* Types = nullptr;
};

// Shows the dialog; true when OK changed the filter or its list of types (both are then stored,
// and the main window lists its items again).
bool ShowFilters(QWidget* owner, CFilter& filter);

}  // namespace vm::ui
