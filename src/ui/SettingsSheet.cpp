/*
 * Builds the settings sheet's seven pages, fills every control from the settings block and writes
 * the controls back on Apply or OK. The page builders give each control an object name, and Load,
 * UpdateEnabling and Apply find it again with Find<> by that name, so those names must stay the
 * same in all four places. The constructor builds the pages, then Load fills them, then the
 * command's page is shown. Each page's texts are registered with the language manager only on the
 * page's first showing, which Translated records. Apply checks the temporary folder first and
 * writes nothing while it is refused; a language choice bypasses Apply and is taken at once.
 */
#include "ui/SettingsSheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "app/Languages.h"
#include "app/Log.h"
#include "app/LogSettings.h"
#include "app/SettingsBlock.h"
#include "app/TempFolderCheck.h"
#include "recovery/Destination.h"
#include "signatures/AppCatalogue.h"
#include "ui/FileTypeTree.h"
#include "ui/DialogHelp.h"
#include "ui/DialogSupport.h"
#include "ui/Prompter.h"
#include "ui/Texts.h"
#include "ui/Translation.h"
#include "ui/Icons.h"
#include "ui/UiIds.h"

namespace vm::ui {
namespace {

// Text id of the sheet's title. The same text is the caption of the sheet's warning messages.
constexpr int kSettingsTitle = 160;
// The character limit is half the block's field size less one; for example, a field size of 520
// would allow 259 characters. The same limit is given to the edit and to CheckTempFolderForDrive
// in ApplyTempFolder.
constexpr int kTempFolderChars = CSettingsBlock::kFolderFieldSize / 2 - 1;
// The log file name follows the same rule: half its field size less one, used as the edit's
// maximum length.
constexpr int kLogFileNameChars = CSettingsBlock::kLogFileNameSize / 2 - 1;

// Indexed by Page, so the order must follow the enum from Common to Languages. PageShown registers
// each page's texts under its section here.
const char* const kPageSections[] = {
    "ProgrammSettings.Common",      "ProgrammSettings.Confirms", "ProgrammSettings.SearchFileTypes",
    "ProgrammSettings.Temporary",   "ProgrammSettings.DriveAccess", "ProgrammSettings.Logging",
    "ProgrammSettings.Languages"};
// Tab titles, indexed by Page in MakePage. They follow the same order as kPageSections.
const char* const kPageTitles[] = {"Common Settings",  "Confirmations", "File Types", "Temporary Folder",
                                   "Drive Access",     "Logging",       "Interface Language"};

// The object name is what Load and Apply look the box up by. The id goes to Named with it.
QCheckBox* Check(const char* name, int id, const QString& text) { return Named(new QCheckBox(text), name, id); }

// The ranges given here are the same ones Load clamps stored values to, so a stored value outside
// them never reaches setValue unclamped.
QSpinBox* Spin(const char* name, int low, int high) {
    auto* spin = Named(new QSpinBox, name);
    spin->setRange(low, high);
    spin->setMinimumWidth(110);
    return spin;
}

// The drop-down list of languages as the language manager fills it.
class CComboLanguageList final : public ILanguageList {
public:
    // Borrowed, not owned. Load keeps it on the stack only while FillLanguageList runs.
    explicit CComboLanguageList(QComboBox* box) : Box(box) {}
    void Clear() override { Box->clear(); }
    void Add(const std::string& name) override { Box->addItem(QString::fromStdString(name)); }
    void SetCurrent(int index) override { Box->setCurrentIndex(index); }
    void SetEnabled(bool enabled) override { Box->setEnabled(enabled); }

private:
    QComboBox* Box;
};

// Lines also go to the standard error stream while "Write log in system debug window" is set.
void ApplyDebugOutput(const CSettingsBlock& s) {
    // Runs after every Apply, so clearing the box takes away an echo that an earlier Apply set.
    if (s.LogToDebugger())
        Log().SetEcho([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    else
        Log().SetEcho(nullptr);
}

}  // namespace

// The result is a Page, used directly as a tab index. This holds only because BuildPages adds the
// tabs in enum order.
int SettingsPageOf(int commandId) {
    switch (commandId) {
        case cmd::Confirmations: return CSettingsSheet::Confirms;
        case cmd::FileTypes: return CSettingsSheet::FileTypes;
        case cmd::TemporaryFolder: return CSettingsSheet::Temporary;
        case cmd::DriveAccess: return CSettingsSheet::DriveAccess;
        case cmd::Logging: return CSettingsSheet::Logging;
        case cmd::InterfaceLanguage: return CSettingsSheet::Languages;
        default: return CSettingsSheet::Common;  // Settings..., Common Settings... and the rest
    }
}

// Translated starts with one false entry per page, so no page is registered before it is shown.
CSettingsSheet::CSettingsSheet(CSettingsBlock& settings, QWidget* owner, int commandId)
    : QDialog(owner), Settings(settings), Translated(PageCount, false) {
    LoadResources();
    setWindowTitle(Text(kSettingsTitle));
    Tabs = new QTabWidget;
    Tabs->setUsesScrollButtons(false);  // every page title stays in sight
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                         QDialogButtonBox::Apply | QDialogButtonBox::Help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Tabs);
    layout->addWidget(buttons);
    BuildPages();
    // Must follow BuildPages, because Load finds its controls by name and they exist only once the
    // pages are built.
    Load();
    // accept ends in the overridden done(), which runs Apply and keeps the sheet open on a
    // refusal.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Apply stores the values without closing. A refused value is reported by Apply itself, so the
    // result is dropped here.
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { Apply(); });
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage("settings"); });
    connect(Tabs, &QTabWidget::currentChanged, this, &CSettingsSheet::PageShown);

    // The sheet's own texts. Translations holds this object and the page objects for as long as
    // the sheet lives.
    auto sheet = std::make_shared<CQtWindow>(this);
    Translations.push_back(sheet);
    AppLanguages().RegisterWindow("ProgramSettings", sheet);
    // When the command's page is Common, the index does not change and currentChanged is not
    // emitted. The direct call below covers that case, and Translated makes a second call for the
    // same page do nothing.
    Tabs->setCurrentIndex(SettingsPageOf(commandId));
    PageShown(Tabs->currentIndex());
}

CSettingsSheet::~CSettingsSheet() = default;

// addTab appends, so these calls must stay in Page order. PageShown, SettingsPageOf and
// ApplyTempFolder all treat a tab index as a Page.
void CSettingsSheet::BuildPages() {
    MakePage(Common, "common", CommonPage());
    MakePage(Confirms, "confirmations", ConfirmsPage());
    MakePage(FileTypes, "types", FileTypesPage());
    MakePage(Temporary, "temporary", TemporaryPage());
    MakePage(DriveAccess, "driveaccess", DriveAccessPage());
    MakePage(Logging, "logging", LoggingPage());
    MakePage(Languages, "language", LanguagesPage());
}

// A page: its 48 px icon at the top left, the controls beside it.
QWidget* CSettingsSheet::MakePage(Page page, const QString& icon, QWidget* body) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    auto* picture = new QLabel;
    // For icon "common" the resource path is ":/icons/page-common-48.png".
    picture->setPixmap(QPixmap(":/icons/page-" + icon + "-48.png"));
    picture->setAlignment(Qt::AlignTop);
    picture->setFixedWidth(56);
    layout->addWidget(picture);
    layout->addWidget(body, 1);
    Tabs->addTab(widget, kPageTitles[page]);
    return widget;
}

QWidget* CSettingsSheet::CommonPage() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    l->addWidget(Check("ShowSplash", ctl::ShowSplash, "Show Splash screen at startup"), 0, 0, 1, 2);
    // An unchecked box is stored as -1 days by Apply. Load shows any negative value as unchecked,
    // with 30 in the spin.
    auto* update = Check("AutoUpdate", ctl::AutoUpdate, "Autocheck for updates and new versions every:");
    auto* days = Spin("UpdateDays", 0, 3650);
    l->addWidget(update, 1, 0);
    l->addWidget(days, 1, 1);
    // The spin follows the box from here on. Load sets the first enabled state itself, since
    // toggled fires only on a change.
    connect(update, &QCheckBox::toggled, days, &QWidget::setEnabled);
    l->setRowStretch(2, 1);
    l->setColumnStretch(2, 1);
    return w;
}

QWidget* CSettingsSheet::ConfirmsPage() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->addWidget(Check("ConfirmExit", ctl::ConfirmExit, "Confirm application shutdown"));
    l->addWidget(Check("ConfirmScanAbort", ctl::ConfirmScanAbort, "Confirm scan abort"));
    l->addWidget(Check("ConfirmRecoveryAbort", ctl::ConfirmRecoveryAbort, "Confirm recovery abort"));
    l->addWidget(Check("ConfirmOverwrite", ctl::ConfirmOverwrite, "Confirm file overwrite"));
    l->addWidget(Check("NoTryOpenWarning", ctl::NoTryOpenWarning, "Do not show warning message in \"Try to open\" "));
    l->addSpacing(12);
    l->addWidget(WrappedLabel("Read more about the 'Try to open' feature in Help.", "", ctl::TryOpenNote));
    l->addStretch(1);
    return w;
}

QWidget* CSettingsSheet::FileTypesPage() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(WrappedLabel("The sector search looks for the file types checked here. A double click shows a type's "
                              "properties.",
                              "", ctl::FileTypesNote));
    // Kept in Types so that Apply can ask whether the checks changed and save them.
    Types = new CSearchFileTypeTreeView(AppCatalogue(), CTypeSelection::Mark::Search);
    Types->Fill();
    // The checks are read when the page is built, not in Load. Apply saves them only when they
    // differ.
    Types->LoadChecks();
    l->addWidget(Types, 1);
    return w;
}

QWidget* CSettingsSheet::TemporaryPage() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    auto* system = Named(new QRadioButton("System default temporary folder"), "SystemTempFolder", ctl::SystemTempFolder);
    auto* custom = Named(new QRadioButton("Custom temporary folder:"), "CustomTempFolder", ctl::CustomTempFolder);
    // Id 0 is the system folder and 1 the custom folder. The group is parented to the page, which
    // deletes it.
    auto* group = new QButtonGroup(w);
    group->addButton(system, 0);
    group->addButton(custom, 1);
    auto* folder = Named(new QLineEdit, "TempFolder");
    folder->setMaxLength(kTempFolderChars);
    auto* browse = Named(new QPushButton("Browse..."), "BrowseTempFolder", ctl::BrowseTempFolder);
    l->addWidget(system, 0, 0, 1, 2);
    l->addWidget(custom, 1, 0, 1, 2);
    l->addWidget(folder, 2, 0);
    l->addWidget(browse, 2, 1);
    l->setRowStretch(3, 1);
    // idClicked fires only on a user's click, so Load calls UpdateEnabling after setting the
    // buttons in code.
    connect(group, &QButtonGroup::idClicked, this, [this] { UpdateEnabling(); });
    connect(browse, &QPushButton::clicked, this, &CSettingsSheet::BrowseTempFolder);
    return w;
}

QWidget* CSettingsSheet::DriveAccessPage() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    auto* retriesLabel = IdLabel("Retry attempts:", ctl::RetriesLabel);
    l->addWidget(retriesLabel, 0, 0);
    // The upper bound of 1000000 matches the clamp in Load. Apply stores the value unchanged as
    // unsigned.
    l->addWidget(Spin("ReadRetries", 0, 1000000), 0, 1);
    l->addWidget(WrappedLabel("Increase if your medium is physically damaged.", "", ctl::RetriesHint), 1, 0, 1, 3);
    l->addWidget(IdLabel("Pause between retry attempts:", ctl::PauseLabel), 2, 0);
    l->addWidget(Spin("RetryPauseMs", 0, 1000000), 2, 1);
    l->addWidget(IdLabel("ms.", ctl::PauseUnit), 2, 2);
    l->addWidget(WrappedLabel("Use a pause between retries for old/unstable reading devices.", "", ctl::PauseHint), 3, 0,
                 1, 3);
    l->setRowStretch(4, 1);
    l->setColumnStretch(2, 1);
    return w;
}

QWidget* CSettingsSheet::LoggingPage() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    auto* save = Check("SaveLogToFile", ctl::SaveLogToFile, "Save log in file");
    auto* name = Named(new QLineEdit, "LogFileName");
    name->setMaxLength(kLogFileNameChars);
    // The size is from 1 to 102400 KB, which is 100 MB; Load clamps the stored value to this range
    // at both ends.
    auto* size = Spin("LogMaxSizeKB", 1, 102400);
    l->addWidget(save, 0, 0, 1, 3);
    // The labels and the unit are given object names only so that UpdateEnabling can grey them out
    // with the file settings.
    l->addWidget(Named(IdLabel("Log file name:", ctl::LogFileNameLabel), "LogFileNameLabel"), 1, 0);
    l->addWidget(name, 1, 1, 1, 2);
    l->addWidget(Named(IdLabel("Maximum log file size:", ctl::LogMaxSizeLabel), "LogMaxSizeLabel"), 2, 0);
    l->addWidget(size, 2, 1);
    l->addWidget(Named(IdLabel("KB", ctl::LogMaxSizeUnit), "LogMaxSizeUnit"), 2, 2);
    l->addWidget(Check("LogClearOnStart", ctl::LogClearOnStart, "Clear log file on startup"), 3, 0, 1, 3);
    l->addWidget(Check("LogToDebugger", ctl::LogToDebugger, "Write log in system debug window"), 4, 0, 1, 3);
    l->setRowStretch(5, 1);
    l->setColumnStretch(2, 1);
    connect(save, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    return w;
}

QWidget* CSettingsSheet::LanguagesPage() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    // Left empty here. Load fills it through the language manager and only then connects it.
    auto* box = Named(new QComboBox, "Language");
    l->addWidget(IdLabel("Language:", ctl::LanguageLabel), 0, 0);
    l->addWidget(box, 0, 1);
    l->addWidget(WrappedLabel("NOTE: After you change the interface language, the program must be restarted for the "
                              "change to take effect.",
                              "", ctl::LanguageNote),
                 1, 0, 1, 2);
    l->addWidget(WrappedLabel("Press F1 to get more information about localization of your copy of the program.", "",
                              ctl::LanguageHelpNote),
                 2, 0, 1, 2);
    l->setRowStretch(3, 1);
    l->setColumnStretch(1, 1);
    return w;
}

void CSettingsSheet::Load() {
    const CSettingsBlock& s = Settings;
    Find<QCheckBox>(this, "ShowSplash")->setChecked(s.ShowSplash());
    // A negative day count means the check is off. For example, -1 shows an unchecked box and a
    // disabled spin that holds 30.
    Find<QCheckBox>(this, "AutoUpdate")->setChecked(s.UpdateCheckDays() >= 0);
    Find<QSpinBox>(this, "UpdateDays")->setValue(s.UpdateCheckDays() >= 0 ? s.UpdateCheckDays() : 30);
    Find<QSpinBox>(this, "UpdateDays")->setEnabled(s.UpdateCheckDays() >= 0);
    Find<QCheckBox>(this, "ConfirmExit")->setChecked(s.ConfirmExit());
    Find<QCheckBox>(this, "ConfirmScanAbort")->setChecked(s.ConfirmScanAbort());
    Find<QCheckBox>(this, "ConfirmRecoveryAbort")->setChecked(s.ConfirmRecoveryAbort());
    Find<QCheckBox>(this, "ConfirmOverwrite")->setChecked(s.ConfirmOverwrite());
    Find<QCheckBox>(this, "NoTryOpenWarning")->setChecked(s.NoTryOpenWarning());

    // The custom choice stands when the stored folder is not the system's.
    const QString folder = QString::fromStdString(s.TempFolder());
    // Whether the page shows the custom choice is worked out by comparing folders with SameFolder.
    // A stored folder equal to the system's shows the system choice.
    const bool custom = !SameFolder(s.TempFolder(), CSettingsBlock::SystemTempFolder());
    // ShownCustom and ShownFolder record the starting state, which ApplyTempFolder compares
    // against to tell whether the choice changed.
    ShownCustom = custom;
    ShownFolder = s.TempFolder();
    Find<QRadioButton>(this, custom ? "CustomTempFolder" : "SystemTempFolder")->setChecked(true);
    Find<QLineEdit>(this, "TempFolder")->setText(folder);

    // Stored values out of range (a hostile or old block) are shown clamped by the spins.
    Find<QSpinBox>(this, "ReadRetries")->setValue(int(std::min<std::uint32_t>(s.ReadRetries(), 1000000)));
    Find<QSpinBox>(this, "RetryPauseMs")->setValue(int(std::min<std::uint32_t>(s.RetryPauseMs(), 1000000)));
    Find<QCheckBox>(this, "SaveLogToFile")->setChecked(s.SaveLogToFile());
    Find<QLineEdit>(this, "LogFileName")->setText(QString::fromStdString(s.LogFileName()));
    // Unlike the two spins above, this clamps at both ends, because zero is below the spin's
    // minimum of 1.
    Find<QSpinBox>(this, "LogMaxSizeKB")->setValue(int(std::clamp<std::uint32_t>(s.LogMaxSizeKB(), 1, 102400)));
    Find<QCheckBox>(this, "LogClearOnStart")->setChecked(s.LogClearOnStart());
    Find<QCheckBox>(this, "LogToDebugger")->setChecked(s.LogToDebugger());

    auto* box = Find<QComboBox>(this, "Language");
    CComboLanguageList list(box);
    // Fills the list and sets the current language through CComboLanguageList.
    AppLanguages().FillLanguageList(list);
    // Connected after filling, so the SetCurrent made while filling does not reach LanguageChosen
    // and select the language again.
    connect(box, &QComboBox::currentIndexChanged, this, &CSettingsSheet::LanguageChosen);
    // Needed once by hand: the radio and check values above were set in code, which emits no
    // idClicked, and toggled does not reach UpdateEnabling.
    UpdateEnabling();
}

void CSettingsSheet::UpdateEnabling() {
    const bool custom = Find<QRadioButton>(this, "CustomTempFolder")->isChecked();
    Find<QLineEdit>(this, "TempFolder")->setEnabled(custom);
    Find<QPushButton>(this, "BrowseTempFolder")->setEnabled(custom);
    const bool toFile = Find<QCheckBox>(this, "SaveLogToFile")->isChecked();
    // These names must match the Named calls in LoggingPage. A name missing there would leave Find
    // without a widget.
    for (const char* name : {"LogFileNameLabel", "LogFileName", "LogMaxSizeLabel", "LogMaxSizeKB", "LogMaxSizeUnit",
                             "LogClearOnStart"})
        Find<QWidget>(this, name)->setEnabled(toFile);
}

void CSettingsSheet::BrowseTempFolder() {
    auto* field = Find<QLineEdit>(this, "TempFolder");
    // The dialog starts at the folder now in the field. An empty answer means it was cancelled and
    // leaves the field as it was.
    const QString chosen = Prompter().ChooseFolder(this, "Select New Temporary Folder", field->text());
    if (!chosen.isEmpty()) field->setText(chosen);
}

// A language is taken at once, as soon as it is chosen.
void CSettingsSheet::LanguageChosen(int index) {
    // The combo reports -1 when it is emptied. Otherwise the index goes both into the block and to
    // the language manager; the block is saved only by Apply's SaveIfChanged.
    if (index < 0) return;
    Settings.SetLanguageIndex(std::uint32_t(index));
    AppLanguages().Select(std::size_t(index));
}

void CSettingsSheet::PageShown(int index) {
    // Each page is registered once, on its first showing. Out-of-range indexes are ignored.
    if (index < 0 || index >= PageCount || Translated[index]) return;
    Translated[index] = true;
    auto page = std::make_shared<CQtWindow>(Tabs->widget(index), false);
    Translations.push_back(page);
    AppLanguages().RegisterWindow(kPageSections[index], page);
}

// A custom folder must hold files; a folder newly chosen (the system's one included) must also
// not lie on the drive under analysis. An unchanged choice is not held against that drive, so
// that the other settings can still be changed while the system disk is analysed.
bool CSettingsSheet::ApplyTempFolder() {
    const bool custom = Find<QRadioButton>(this, "CustomTempFolder")->isChecked();
    const std::string folder = custom ? Find<QLineEdit>(this, "TempFolder")->text().toStdString()
                                      : CSettingsBlock::SystemTempFolder();
    // For example: system chosen both before and now, changed is false and custom is false, so
    // there is no check at all. Custom kept with the same folder gets checked without a drive
    // (nullptr). Any change gets checked against SourceDrive.
    const bool changed = custom != ShownCustom || !SameFolder(folder, ShownFolder);
    const TempFolderFault fault = custom || changed
                                      ? CheckTempFolderForDrive(folder, kTempFolderChars, changed ? SourceDrive.get() : nullptr)
                                      : TempFolderFault::None;
    if (fault != TempFolderFault::None) {
        // The Temporary page is brought forward so that the refused field is in sight under the
        // message.
        Tabs->setCurrentIndex(Temporary);
        Prompter().Tell(this, QString::fromStdString(TempFolderFaultText(fault, folder)), Text(kSettingsTitle),
                        PromptIcon::Warning);
        return false;
    }
    Settings.SetUseCustomTempFolder(custom);
    Settings.SetTempFolder(folder);
    // When the system folder is chosen, the greyed field shows that folder as stored.
    if (!custom) Find<QLineEdit>(this, "TempFolder")->setText(QString::fromStdString(folder));
    // Updating the starting state means a second Apply with nothing changed is no longer checked
    // against the drive.
    ShownCustom = custom;
    ShownFolder = folder;
    return true;
}

bool CSettingsSheet::Apply() {
    // A refused folder stops Apply before any other field is written, so the block is left as it
    // was.
    if (!ApplyTempFolder()) return false;
    // Saving the type checks can fail without stopping Apply. The other settings are still written
    // and the user is only warned.
    if (Types->ChecksChanged() && !Types->SaveChecks())
        Prompter().Tell(this, "The checked file types apply now, but could not be stored for the next start.",
                        Text(kSettingsTitle), PromptIcon::Warning);
    CSettingsBlock& s = Settings;
    s.SetShowSplash(Find<QCheckBox>(this, "ShowSplash")->isChecked());
    s.SetUpdateCheckDays(Find<QCheckBox>(this, "AutoUpdate")->isChecked() ? Find<QSpinBox>(this, "UpdateDays")->value() : -1);
    s.SetConfirmExit(Find<QCheckBox>(this, "ConfirmExit")->isChecked());
    s.SetConfirmScanAbort(Find<QCheckBox>(this, "ConfirmScanAbort")->isChecked());
    s.SetConfirmRecoveryAbort(Find<QCheckBox>(this, "ConfirmRecoveryAbort")->isChecked());
    s.SetConfirmOverwrite(Find<QCheckBox>(this, "ConfirmOverwrite")->isChecked());
    s.SetNoTryOpenWarning(Find<QCheckBox>(this, "NoTryOpenWarning")->isChecked());
    s.SetReadRetries(std::uint32_t(Find<QSpinBox>(this, "ReadRetries")->value()));
    s.SetRetryPauseMs(std::uint32_t(Find<QSpinBox>(this, "RetryPauseMs")->value()));
    s.SetSaveLogToFile(Find<QCheckBox>(this, "SaveLogToFile")->isChecked());
    s.SetLogFileName(Find<QLineEdit>(this, "LogFileName")->text().toStdString());
    s.SetLogMaxSizeKB(std::uint32_t(Find<QSpinBox>(this, "LogMaxSizeKB")->value()));
    s.SetLogClearOnStart(Find<QCheckBox>(this, "LogClearOnStart")->isChecked());
    s.SetLogToDebugger(Find<QCheckBox>(this, "LogToDebugger")->isChecked());
    // The log is reconfigured from the block just written, and the echo to standard error is then
    // set or removed to match.
    ApplyLogSettings(s, Log());
    ApplyDebugOutput(s);
    // The block is saved only if some value changed.
    s.SaveIfChanged();
    return true;
}

// OK keeps the sheet open when a value is refused.
void CSettingsSheet::done(int result) {
    // Only OK runs Apply. Cancel closes without it, though values from an earlier Apply press stay
    // stored.
    if (result == QDialog::Accepted && !Apply()) return;
    QDialog::done(result);
}

bool ShowSettings(QWidget* owner, int commandId, std::shared_ptr<CVolume> sourceDrive) {
    CSettingsSheet sheet(AppSettings(), owner, commandId);
    // Set after construction; this works because SourceDrive is read only in ApplyTempFolder,
    // during exec.
    sheet.SetSourceDrive(std::move(sourceDrive));
    return sheet.exec() == QDialog::Accepted;
}

}  // namespace vm::ui
