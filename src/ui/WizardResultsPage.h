#pragma once
// The two results pages of wizard mode ("Step 6 of 9: View and recover after file system scan",
// `CWizardMode_Step6`, and "Step 8 of 9: View and recover after sectors scan", `CWizardMode_Step8`):
// "Found files:" as the folder tree of the chosen drive's found items beside the files of the
// chosen folder, with "&Recover...", "&Try to Open...", "&Information..." and "Filters". Next
// asks before going on when the scan found files and none was written from this page.
//
// Window thread only. The models hold item handles: a new scan that clears the drive's items
// empties them at the next look instead of leaving rows that point into freed items.
#include <QSortFilterProxyModel>
#include <memory>

#include "ui/DriveTreeModel.h"
#include "ui/FoundItemsModel.h"
#include "ui/MimeTypeNames.h"
#include "ui/RecoveryCommands.h"
#include "ui/WizardMode.h"
#include "ui/WizardPages.h"

class QLabel;
class QPushButton;
class QTableView;
class QTreeView;

namespace vm::ui {

// The drive tree cut down to the folders of one scan's results: after the file-system scan the
// file system's folders, after the sector scan "Lost files". The folder tree's check marks are
// not shown here: recovery takes what is selected, and a box would suggest otherwise.
class CResultFoldersProxy final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    CResultFoldersProxy(CDriveTreeModel& source, WizardPhase phase, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    CDriveTreeModel& Source;
    WizardPhase Phase;
};

class CWizardResultsPage final : public CWizardStep {
    Q_OBJECT
public:
    CWizardResultsPage(CWizardMode_Main& wizard, WizardPhase phase);
    ~CWizardResultsPage() override;
    WizardPhase Phase() const { return Which; }

    // The buttons' commands. Recover → true when a run was made.
    bool Recover();
    void TryOpen();
    void ShowInformation();
    void ShowFilters();
    // Every file the scan found, recovered into the stored recovery folder (the auto pilot).
    bool RecoverAll();
    // "Delete temporary files?" when Try To Open has left copies (the program is being left).
    void OfferToDeleteTempFiles() { Commands->OfferToDeleteTempFiles(); }
    // Files written from this page since it was entered.
    std::uint32_t WrittenHere() const { return Written; }

    // Lists the drive's folders and files anew and shows the scan's main folder.
    void ShowResults();
    // Shows that folder of the results (false when it is not listed).
    bool SelectFolder(std::int32_t folderId);
    QTreeView* Tree() const { return Folders; }
    QTableView* List() const { return Files; }
    CFoundItemsModel& ListModel() { return Items; }

    void initializePage() override;
    bool validatePage() override;

private:
    CRecoveryCommands::ItemSelection Selection() const;
    CRecoveryCommands::ItemSelection WholeScan() const;
    void OnFolderChosen();
    void CountRun();

    WizardPhase Which;
    CMimeTypeNames TypeNames;
    CDriveTreeModel Drives;
    CResultFoldersProxy Proxy;
    CFoundItemsModel Items;
    QTreeView* Folders;
    QTableView* Files;
    QLabel* Empty;
    CRecoveryCommands* Commands;
    std::uint32_t Written = 0;
};

}  // namespace vm::ui
