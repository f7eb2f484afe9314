#pragma once
// The pages of wizard mode that choose and tell: the welcome, the drive, the file types with the
// name masks, the scanning mode, the auto pilot with the recovery folder, and the summary at the
// end. The scan pages and the results pages have files of their own. Each page is titled by its
// string id and translated under its section ("Wizard.Step0" ... "Wizard.Finish").
//
// Window thread only.
#include <QPointer>
#include <QWizardPage>
#include <memory>

#include "app/Languages.h"
#include "ui/DriveTreeModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTreeView;

namespace vm::ui {

class CQtWindow;
class CSearchFileTypeTreeView;
class CWizardMode_Main;

// Makes the row current in the tree, its ancestors expanded and itself scrolled to; false for an
// invalid index.
bool ShowInTree(QTreeView* view, const QModelIndex& at);

// A page's texts for the language manager: its caption is the page's title, its controls are
// retitled by their ids.
class CWizardPageTexts final : public ITranslatableWindow {
public:
    explicit CWizardPageTexts(QWizardPage* page);
    ~CWizardPageTexts() override;
    void SetCaption(const std::string& text) override;
    bool IsDialog() const override { return true; }
    std::vector<int> ControlIds() const override;
    void SetControlText(int id, const std::string& text) override;
    ITranslatableMenu* MenuBar() override { return nullptr; }
    void LanguageChanged() override {}

private:
    QPointer<QWizardPage> Page;
    std::unique_ptr<CQtWindow> Controls;
};

// What every page of the sheet has: its title by string id, its section, the sheet.
class CWizardStep : public QWizardPage {
    Q_OBJECT
public:
    CWizardStep(CWizardMode_Main& wizard, int titleId, const char* section);
    const char* Section() const { return SectionName; }
    // The page's Next state may have changed.
    void Changed() { emit completeChanged(); }

protected:
    CWizardMode_Main& Wizard;

private:
    const char* SectionName;
};

// "Welcome!": what the wizard does, the program's version, "Click Next to continue...".
class CWizardMode_Step0 final : public CWizardStep {
    Q_OBJECT
public:
    explicit CWizardMode_Step0(CWizardMode_Main& wizard);
};

// "Select drive": the drives of the computer and the loaded drive images; Next once a drive is
// chosen.
class CWizardMode_Step1 final : public CWizardStep {
    Q_OBJECT
public:
    explicit CWizardMode_Step1(CWizardMode_Main& wizard);
    ~CWizardMode_Step1() override;

    // Lists the drives anew (a device came or went); the chosen drive stays chosen.
    void DrivesChanged();
    void RescanDrives();
    // Loads drive images; the first that opens is chosen. → the paths that could not be opened.
    QStringList OpenImages(const QStringList& paths);
    void LoadImage();
    QTreeView* Tree() const { return View; }
    CDriveTreeModel& Model() { return Drives; }
    // Chooses that drive as a click would (false when it is not listed).
    bool Select(const CVolume* volume);

    bool isComplete() const override;

private:
    void OnSelection();
    // Lists the tree again, expanded, and says so when it holds no drive.
    void ListDrives();

    CDriveTreeModel Drives;
    QTreeView* View;
    QLabel* Hint;
};

// "Select File Types": the types the sector search looks for (stored when the page is left),
// and the name masks that the lists of this run show.
class CWizardMode_Step2 final : public CWizardStep {
    Q_OBJECT
public:
    explicit CWizardMode_Step2(CWizardMode_Main& wizard);
    CSearchFileTypeTreeView* TypeTree() const { return Types; }
    QCheckBox* MaskOn() const { return UseMask; }
    QLineEdit* MaskEdit() const { return Mask; }

    void initializePage() override;
    bool validatePage() override;

private:
    CSearchFileTypeTreeView* Types;
    QCheckBox* UseMask;
    QLineEdit* Mask;
};

// "Choose sector-by-sector scanning mode". The sector search always reads the whole drive, so
// "Scan free drive space only" is shown disabled with a note that says so.
class CWizardMode_Step3 final : public CWizardStep {
    Q_OBJECT
public:
    explicit CWizardMode_Step3(CWizardMode_Main& wizard);
    QRadioButton* FreeSpaceOnly() const { return FreeOnly; }
    QRadioButton* EntireDrive() const { return Entire; }
    bool validatePage() override;

private:
    QRadioButton* FreeOnly;
    QRadioButton* Entire;
};

// "Let the computer do all the work for you!": the auto pilot, the folder the files go to and
// whether their folders are made again there.
class CWizardMode_Step4 final : public CWizardStep {
    Q_OBJECT
public:
    explicit CWizardMode_Step4(CWizardMode_Main& wizard);
    QCheckBox* AutoPilot() const { return Auto; }
    QLineEdit* Folder() const { return FolderEdit; }
    QCheckBox* KeepStructure() const { return Keep; }
    void Browse();

    void initializePage() override;
    // Stores the choices; with the auto pilot the folder must be one the files may go to.
    bool validatePage() override;

private:
    QCheckBox* Auto;
    QLineEdit* FolderEdit;
    QCheckBox* Keep;
};

// "Recovery completed": the files found and the files written, the recovered files' folder and
// "Process Another Drive".
class CWizardMode_Finish final : public CWizardStep {
    Q_OBJECT
public:
    explicit CWizardMode_Finish(CWizardMode_Main& wizard);
    void initializePage() override;
    QString FoundText() const;
    QString RecoveredText() const;
    QString NoteText() const;

private:
    QLabel* Found;
    QLabel* Recovered;
    QLabel* Note;
};

}  // namespace vm::ui
