#pragma once
// The "Settings" sheet: one page per group of program settings, each control bound to its field
// of the settings block. OK and Apply check the page values (a temporary folder that cannot take
// files is refused with a message), write them into the block, apply the Logging values to the
// log and save the block. Window thread only.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QTabWidget;

namespace vm {
class CSettingsBlock;
class CVolume;
}

namespace vm::ui {

class CQtWindow;
class CSearchFileTypeTreeView;

// The page the sheet opens on for a command of the Options menu (0 for any other command).
int SettingsPageOf(int commandId);

class CSettingsSheet final : public QDialog {
    Q_OBJECT
public:
    enum Page { Common, Confirms, FileTypes, Temporary, DriveAccess, Logging, Languages, PageCount };

    CSettingsSheet(CSettingsBlock& settings, QWidget* owner, int commandId);
    ~CSettingsSheet() override;

    // The drive being analysed (or whose results are shown): the temporary folder may not lie
    // on it.
    void SetSourceDrive(std::shared_ptr<CVolume> drive) { SourceDrive = std::move(drive); }
    // Checks and stores the values of every page: false (and a message) when one is refused.
    bool Apply();
    QTabWidget* Pages() const { return Tabs; }
    CSearchFileTypeTreeView* TypeTree() const { return Types; }

private:
    void BuildPages();
    QWidget* MakePage(Page page, const QString& icon, QWidget* body);
    QWidget* CommonPage();
    QWidget* ConfirmsPage();
    QWidget* FileTypesPage();
    QWidget* TemporaryPage();
    QWidget* DriveAccessPage();
    QWidget* LoggingPage();
    QWidget* LanguagesPage();
    void Load();
    void UpdateEnabling();
    void BrowseTempFolder();
    void LanguageChosen(int index);
    void PageShown(int index);
    void done(int result) override;

    bool ApplyTempFolder();

    CSettingsBlock& Settings;
    std::shared_ptr<CVolume> SourceDrive;
    bool ShownCustom = false;   // the temporary folder as the page last took it
    std::string ShownFolder;
    QTabWidget* Tabs = nullptr;
    CSearchFileTypeTreeView* Types = nullptr;
    std::vector<bool> Translated;
    std::vector<std::shared_ptr<CQtWindow>> Translations;
};

// Shows the sheet modally on the command's page; true when the user left it with OK.
// `sourceDrive`: the drive being analysed or shown, if any.
bool ShowSettings(QWidget* owner, int commandId, std::shared_ptr<CVolume> sourceDrive = {});

}  // namespace vm::ui
