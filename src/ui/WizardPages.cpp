/*
 * Builds the wizard pages that choose and tell: the welcome, the drive, the file types with name
 * masks, the scan mode, the auto pilot with the recovery folder, and the closing summary. Each
 * page derives from CWizardStep, which titles it by string id and gives it the sheet, and through
 * the sheet the pages share the chosen drive, the run's name masks and the written counts. The
 * file-type and auto-pilot pages load their controls from stored settings in initializePage and
 * store the choices in validatePage, so a choice is only written when Next leaves the page.
 * CWizardPageTexts lets the language manager retitle a page and its controls.
 */
#include "ui/WizardPages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/SettingsBlock.h"
#include "recovery/Destination.h"
#include "signatures/AppCatalogue.h"
#include "ui/App.h"
#include "ui/DialogSupport.h"
#include "ui/DriveView.h"
#include "ui/FileTypeTree.h"
#include "ui/Prompter.h"
#include "ui/RecoverDialog.h"
#include "ui/Texts.h"
#include "ui/Translation.h"
#include "ui/UiIds.h"
#include "ui/WizardMode.h"
#include "volume/Volume.h"

namespace vm::ui {
namespace {

// Filter for the open-file dialog: two entries split by ";;", drive images by their extension
// first, then every file.
constexpr const char* kImageFilter = "Drive Image Files ( *.dsk ) (*.dsk);;All files (*)";

// Changes only the weight of the label's own font, so its family and size stay; returns the label
// so the call can wrap a construction.
QLabel* Bold(QLabel* label) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// The number as the summary shows it: digits grouped by threes with blanks.
QString Grouped(std::int64_t n) {
    // Negative counts show as 0. Blanks go in from the right, so an insertion never shifts a
    // position still to come: 1234567 gets a blank at 4 ("1234 567"), then at 1 ("1 234 567"), and
    // the next position, -2, ends the loop.
    QString digits = QString::number(n < 0 ? 0 : n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ' ');
    return digits;
}

}  // namespace

// The page is held through a QPointer, so SetCaption does nothing once the page is gone; the
// control-id calls are handed on to a CQtWindow over the page.
CWizardPageTexts::CWizardPageTexts(QWizardPage* page) : Page(page), Controls(std::make_unique<CQtWindow>(page)) {}
CWizardPageTexts::~CWizardPageTexts() = default;

void CWizardPageTexts::SetCaption(const std::string& text) {
    if (Page) Page->setTitle(QString::fromStdString(text));
}

std::vector<int> CWizardPageTexts::ControlIds() const { return Controls->ControlIds(); }

void CWizardPageTexts::SetControlText(int id, const std::string& text) { Controls->SetControlText(id, text); }

// Only the pointer to the section name is kept, so it must outlive the page; the callers pass
// string literals. The section is also the page's object name.
CWizardStep::CWizardStep(CWizardMode_Main& wizard, int titleId, const char* section)
    : Wizard(wizard), SectionName(section) {
    setTitle(Text(titleId));
    setSubTitle(" ");  // the header keeps its height with an empty subtitle
    setObjectName(section);
}

// ---- "Welcome!"

CWizardMode_Step0::CWizardMode_Step0(CWizardMode_Main& wizard) : CWizardStep(wizard, wizard::Welcome, "Wizard.Step0") {
    auto* text = WrappedLabel(
        "This wizard helps you get back files that were deleted, or that a formatted, damaged or failing drive no "
        "longer shows.\n\n"
        "Vellumark only reads the drive: nothing on it is changed. You choose the drive and the kinds of files you "
        "are looking for. The wizard then reads what the drive's file system still knows, and after that looks "
        "through every sector of the drive for files it can recognise by their contents. After each scan you "
        "choose the files to recover, into a folder on another drive.",
        "welcomeText", wctl::WelcomeText);
    auto* version = Named(new QLabel(QStringLiteral("Version %1").arg(VM_VERSION)), "version", wctl::Version);
    auto* next = Named(new QLabel("Click Next to continue..."), "clickNext", wctl::ClickNext);
    auto* l = new QVBoxLayout(this);
    l->addWidget(text);
    l->addSpacing(12);
    l->addWidget(version);
    // The stretch pushes "Click Next to continue..." to the bottom of the page.
    l->addStretch(1);
    l->addWidget(next);
}

// ---- "Select drive"

CWizardMode_Step1::CWizardMode_Step1(CWizardMode_Main& wizard)
    : CWizardStep(wizard, wizard::SelectDrive, "Wizard.Step1"), Drives(wizard.Application().Computer()) {
    auto* intro = WrappedLabel("Select the drive letter of your card reader, digital device or hard drive:", "driveIntro",
                               wctl::DriveIntro);
    // The tree shows this page's own drive model, built over the application's computer.
    View = Named(new QTreeView, "wizardDriveTree");
    View->setModel(&Drives);
    View->setHeaderHidden(true);
    View->setUniformRowHeights(true);
    auto* load = Named(new QPushButton("Load Drive Image..."), "loadImage", wctl::LoadImage);
    Hint = Named(WrappedLabel(""), "driveHint");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Hint, 1);
    buttons->addWidget(load, 0, Qt::AlignTop);
    auto* l = new QVBoxLayout(this);
    l->addWidget(intro);
    l->addWidget(View, 1);
    l->addLayout(buttons);
    // A change of the current row and a model reset, which drops the current index, both recompute
    // the choice, so the chosen drive follows the tree's current row.
    connect(View->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { OnSelection(); });
    connect(&Drives, &QAbstractItemModel::modelReset, this, [this] { OnSelection(); });
    connect(load, &QPushButton::clicked, this, &CWizardMode_Step1::LoadImage);
    // Listed once here so the page opens filled; DrivesChanged and RescanDrives list again later.
    ListDrives();
}

CWizardMode_Step1::~CWizardMode_Step1() { Drives.Reset(); }

void CWizardMode_Step1::ListDrives() {
    // After the rebuild the tree is expanded one level deep so the drives under each top node are
    // visible.
    Drives.Rebuild();
    View->expandToDepth(1);
    bool any = false;
    // True once any of the computer's volumes has a row in the tree; the || skips further lookups
    // after the first hit.
    for (const auto& v : Wizard.Application().Computer().Volumes.Snapshot())
        any = any || Drives.IndexOfVolume(v.get()).isValid();
    QString hint;
    // No drive: both sentences. Drives but no raw access: only the access sentence. Otherwise the
    // hint is empty, which clears an earlier one.
    if (!any) hint = "No drive was found. ";
    if (!any || !Wizard.Application().HasRawAccess())
        hint += "Reading a disk needs root, or membership of the group that owns it (usually \"disk\"). A drive "
                "image, a copy of a drive in a file, can be read without either: Load Drive Image...";
    Hint->setText(hint);
}

// Next stays disabled until a drive is chosen; Changed() after each choice makes the wizard ask
// again.
bool CWizardMode_Step1::isComplete() const { return Wizard.Drive() != nullptr; }

void CWizardMode_Step1::OnSelection() {
    const CDriveTreeModel::Node* n = Drives.NodeOf(View->currentIndex());
    CLocalComputer& computer = Wizard.Application().Computer();
    // Only a drive node chooses a drive; any other node, or no current row, clears the choice. A
    // node that holds its own shared pointer passes it on, otherwise the computer's volume list
    // shares one out, and the computer's selected volume follows too.
    if (n && n->Kind == CDriveTreeModel::NodeKind::Drive) {
        computer.SelectedVolume = n->Volume;
        Wizard.ChooseDrive(n->Hold ? n->Hold : computer.Volumes.Share(n->Volume));
    } else {
        Wizard.ChooseDrive(nullptr);
    }
    // Emits completeChanged so the Next button follows the new choice.
    Changed();
}

bool ShowInTree(QTreeView* view, const QModelIndex& at) {
    if (!at.isValid()) return false;
    // Every ancestor is expanded first, because a row under a collapsed parent cannot be shown;
    // the current-index change that follows fires currentChanged, so on the drive page this
    // chooses the drive as a click would.
    for (QModelIndex up = at.parent(); up.isValid(); up = up.parent()) view->expand(up);
    view->setCurrentIndex(at);
    view->scrollTo(at);
    return true;
}

bool CWizardMode_Step1::Select(const CVolume* volume) { return ShowInTree(View, Drives.IndexOfVolume(volume)); }

void CWizardMode_Step1::DrivesChanged() {
    // The shared pointer keeps the chosen drive alive across the rebuild so it can still be looked
    // up and selected again.
    const std::shared_ptr<CVolume> keep = Wizard.HeldDrive();
    ListDrives();
    // A drive that is gone from the list is no longer offered: the user chooses again.
    if (!keep || !Select(keep.get())) Wizard.ChooseDrive(nullptr);
    Changed();
}

void CWizardMode_Step1::RescanDrives() {
    CLocalComputer& computer = Wizard.Application().Computer();
    const std::shared_ptr<CVolume> keep = Wizard.HeldDrive();
    // The model is emptied before the computer rescans and forgets dropped volumes, and only then
    // is the tree listed again; keep holds the chosen drive alive through all of it.
    Drives.Reset();
    computer.Volumes.Rescan();
    computer.ForgetDropped();
    ListDrives();
    if (!keep || !Select(keep.get())) Wizard.ChooseDrive(nullptr);
    Changed();
}

QStringList CWizardMode_Step1::OpenImages(const QStringList& paths) {
    QStringList failed;
    // failed collects the paths that did not open; first is the first image that did, or null when
    // none did.
    const std::shared_ptr<CVolume> first = LoadDriveImages(Wizard.Application().Computer(), paths, this, failed);
    ListDrives();
    // Selecting it goes through currentChanged, which makes it the chosen drive.
    if (first) Select(first.get());
    return failed;
}

void CWizardMode_Step1::LoadImage() {
    const QString path = Prompter().ChooseOpenFile(this, "Load Drive Image", QDir::homePath(), kImageFilter);
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty()) OpenImages({path});
}

// ---- "Select File Types"

CWizardMode_Step2::CWizardMode_Step2(CWizardMode_Main& wizard) : CWizardStep(wizard, wizard::FileTypes, "Wizard.Step2") {
    auto* intro = WrappedLabel("File types that should be searched for and recovered:", "typesIntro", wctl::TypesIntro);
    // The type tree works on the search marks of the application's catalogue.
    Types = new CSearchFileTypeTreeView(AppCatalogue(), CTypeSelection::Mark::Search);
    UseMask = Named(new QCheckBox("File name (report*.doc;*.txt;*.wri ...):"), "nameMaskOn", wctl::NameMaskOn);
    Mask = Named(new QLineEdit, "nameMask");
    Mask->setPlaceholderText("report*.doc;*.txt;*.wri");
    // The mask field starts disabled and is then enabled and disabled with its check box by the
    // connection below.
    Mask->setEnabled(false);
    auto* hint = WrappedLabel("Additional search for any files by their names (you can also use wildcards):", "nameMaskHint",
                              wctl::NameMaskHint);
    auto* l = new QVBoxLayout(this);
    l->addWidget(intro);
    l->addWidget(Types, 1);
    l->addSpacing(6);
    l->addWidget(hint);
    l->addWidget(UseMask);
    l->addWidget(Mask);
    connect(UseMask, &QCheckBox::toggled, Mask, &QWidget::setEnabled);
}

// Runs on each entry, so coming back shows the stored checks again.
void CWizardMode_Step2::initializePage() {
    Types->Fill();
    Types->LoadChecks();
    Types->expandAll();
}

bool CWizardMode_Step2::validatePage() {
    // A result of 0 is taken as a failure to store: the user is warned, but the page is still
    // left, since the checks apply to this search anyway.
    if (Types->SaveChecks() == 0)
        Prompter().Tell(this, "The chosen file types apply to this search, but could not be stored for the next start.",
                        CApp::GetTitle(), PromptIcon::Warning);
    // An unchecked box passes an empty mask, which means every name; so does a checked box with an
    // empty field.
    Wizard.SetRunMask(UseMask->isChecked() ? Mask->text() : QString());
    return true;
}

// ---- "Choose sector-by-sector scanning mode"

CWizardMode_Step3::CWizardMode_Step3(CWizardMode_Main& wizard) : CWizardStep(wizard, wizard::ScanMode, "Wizard.Step3") {
    auto* intro = Named(new QLabel("Select what program should do:"), "modeIntro", wctl::ModeIntro);
    FreeOnly = Named(new QRadioButton("Scan free drive space only"), "freeSpaceOnly", wctl::FreeSpaceOnly);
    auto* freeNote = WrappedLabel(
        "Not offered: the sector search always reads the whole drive, so files that lie in free space are found "
        "together with everything else.",
        "freeSpaceNote", wctl::FreeSpaceNote);
    Entire = Named(new QRadioButton("Scan entire drive"), "entireDrive", wctl::EntireDrive);
    auto* entireNote = WrappedLabel(
        "Every sector of the drive is read and tested for the beginnings of the chosen file types. This finds files "
        "whose names and folders are lost, for example on a formatted memory card. It takes as long as reading the "
        "whole drive.",
        "entireDriveNote", wctl::EntireDriveNote);
    auto* group = new QButtonGroup(this);
    // The group ids 0 and 1 match the values validatePage stores for the two buttons.
    group->addButton(FreeOnly, 0);
    group->addButton(Entire, 1);
    // With "Scan free drive space only" disabled and "Scan entire drive" checked in an exclusive
    // group, this page in practice stores 1.
    FreeOnly->setEnabled(false);
    freeNote->setEnabled(false);
    Entire->setChecked(true);
    auto* l = new QVBoxLayout(this);
    l->addWidget(intro);
    l->addSpacing(6);
    l->addWidget(FreeOnly);
    l->addWidget(freeNote);
    l->addSpacing(6);
    l->addWidget(Entire);
    l->addWidget(entireNote);
    l->addStretch(1);
}

bool CWizardMode_Step3::validatePage() {
    AppSettings().SetSectorSearchOption(Entire->isChecked() ? 1 : 0);
    return true;
}

// ---- "Let the computer do all the work for you!"

CWizardMode_Step4::CWizardMode_Step4(CWizardMode_Main& wizard) : CWizardStep(wizard, wizard::AutoPilot, "Wizard.Step4") {
    Auto = Named(new QCheckBox("Auto pilot"), "autoPilot", wctl::AutoPilot);
    auto* note = WrappedLabel(
        "With the auto pilot each scan starts by itself, and when it has ended every file it found is recovered into "
        "the folder below before the wizard goes on. Without it you start the scans and choose the files yourself.",
        "autoPilotNote", wctl::AutoPilotNote);
    auto* folderLabel = Named(new QLabel("The target folder where the recovered files will be saved:"), "folderLabel",
                              wctl::FolderLabel);
    FolderEdit = Named(new QLineEdit, "recoveryFolder");
    auto* browse = Named(new QPushButton("Browse..."), "browse", wctl::Browse);
    Keep = Named(new QCheckBox("Keep the folder structure"), "keepStructure", wctl::KeepStructure);
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* warning = WrappedLabel("Warning: Never try to save recovered files to the same logical disk where they are "
                                 "located, or you may obtain unpredictable results and lose all your data!",
                                 "warning", wctl::Warning);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(FolderEdit, 1);
    folderRow->addWidget(browse);
    auto* warningRow = new QHBoxLayout;
    warningRow->addWidget(icon);
    warningRow->addWidget(warning, 1);
    auto* l = new QVBoxLayout(this);
    l->addWidget(Auto);
    l->addWidget(note);
    l->addSpacing(12);
    l->addWidget(folderLabel);
    l->addLayout(folderRow);
    l->addWidget(Keep);
    l->addSpacing(12);
    l->addLayout(warningRow);
    l->addStretch(1);
    connect(browse, &QPushButton::clicked, this, &CWizardMode_Step4::Browse);
}

void CWizardMode_Step4::initializePage() {
    // Loaded on each entry from the stored settings; a setting that is not 0 checks its box.
    Auto->setChecked(AppSettings().AutoPilot() != 0);
    FolderEdit->setText(StoredRecoveryFolder());
    Keep->setChecked(AppSettings().KeepFolderStructure() != 0);
}

void CWizardMode_Step4::Browse() {
    const QString chosen = Prompter().ChooseFolder(this, "Select the folder for the recovered files", FolderEdit->text());
    if (chosen.isEmpty()) return;
    // The chosen folder is cleaned and ends with a separator, the form validatePage also stores.
    FolderEdit->setText(QString::fromStdString(WithTrailingSeparator(QDir::cleanPath(chosen).toStdString())));
}

bool CWizardMode_Step4::validatePage() {
    const QString typed = FolderEdit->text().trimmed();
    // A blank field stays empty and is not stored (see below), so the stored folder is kept.
    const std::string folder = typed.isEmpty() ? std::string() : WithTrailingSeparator(typed.toStdString());
    // The folder is checked only with the auto pilot, which writes there without asking; the check
    // is given the chosen drive and fills message when it refuses. Returning false keeps the user
    // on the page with nothing stored.
    if (Auto->isChecked()) {
        std::string message;
        if (!CheckDestination(folder, false, Wizard.Drive(), &message)) {
            Prompter().Tell(this, QString::fromStdString(message), "Error", PromptIcon::Error);
            return false;
        }
    }
    // Stored only after the check has passed.
    AppSettings().SetAutoPilot(Auto->isChecked() ? 1 : 0);
    if (!folder.empty()) AppSettings().SetRecoveryFolder(folder);
    AppSettings().SetKeepFolderStructure(Keep->isChecked() ? 1 : 0);
    return true;
}

// ---- "Recovery completed"

CWizardMode_Finish::CWizardMode_Finish(CWizardMode_Main& wizard) : CWizardStep(wizard, wizard::Finish, "Wizard.Finish") {
    Found = Bold(Named(new QLabel, "filesFoundValue"));
    Recovered = Bold(Named(new QLabel, "filesRecoveredValue"));
    Note = Named(WrappedLabel(""), "finishNote");
    auto* explore = Named(new QPushButton("Explore Recovered Files"), "explore", wctl::Explore);
    auto* another = Named(new QPushButton("Process Another Drive"), "anotherDrive", wctl::AnotherDrive);
    auto* counts = new QGridLayout;
    counts->addWidget(Named(new QLabel("Files found:"), "filesFoundLabel", wctl::FinishFound), 0, 0);
    counts->addWidget(Found, 0, 1);
    counts->addWidget(Named(new QLabel("Files Recovered:"), "filesRecoveredLabel", wctl::FinishRecovered), 1, 0);
    counts->addWidget(Recovered, 1, 1);
    counts->setColumnStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(explore);
    buttons->addWidget(another);
    buttons->addStretch(1);
    auto* l = new QVBoxLayout(this);
    l->addLayout(counts);
    l->addSpacing(8);
    l->addWidget(Note);
    l->addSpacing(12);
    l->addLayout(buttons);
    l->addStretch(1);
    // Each button acts through the sheet or the application; the page itself keeps no state for
    // them.
    connect(explore, &QPushButton::clicked, this, [this] { Wizard.Application().ExploreRecoveryFolder(); });
    connect(another, &QPushButton::clicked, this, [this] { Wizard.ProcessAnotherDrive(); });
}

void CWizardMode_Finish::initializePage() {
    // Computed on each entry from the sheet's totals for both scans, so coming back after more
    // recoveries shows the new figures.
    const RecoverySummary& fs = Wizard.Written(WizardPhase::FileSystem);
    const RecoverySummary& sectors = Wizard.Written(WizardPhase::Sectors);
    Found->setText(Grouped(Wizard.FilesFound(WizardPhase::FileSystem) + Wizard.FilesFound(WizardPhase::Sectors)));
    // The cast makes the sum 64-bit before it is grouped: 3 files from the file-system scan and
    // 1200 from the sector scan show as "1 203".
    Recovered->setText(Grouped(std::int64_t(fs.Recovered) + sectors.Recovered));
    QStringList notes;
    const std::uint32_t partial = fs.Partial + sectors.Partial, failed = fs.Failed + sectors.Failed,
                        skipped = fs.Skipped + sectors.Skipped;
    // Each note appears only when its count is not 0; partly recovered files are not in "Files
    // Recovered".
    if (partial) notes << QString("%1 more file(s) could be recovered only in part.").arg(partial);
    if (skipped) notes << QString("%1 file(s) were skipped.").arg(skipped);
    if (failed) notes << QString("%1 file(s) could not be recovered.").arg(failed);
    // Partly recovered files count as written for the folder note: with 0 recovered and 2 partial,
    // the page tells "2 more file(s)..." and where the files are.
    if (fs.Recovered + sectors.Recovered + partial > 0)
        notes << "The recovered files are in " + StoredRecoveryFolder() + ".";
    else
        notes << "No file was recovered. Click Back to choose files in the lists of found files, or Process Another "
                 "Drive to start again.";
    // The pointer to the log is added only when some file fared less than fully well.
    if (partial || skipped || failed) notes << "The log tells what happened to each file.";
    Note->setText(notes.join(' '));
}

// These return the labels' text as initializePage last set it.
QString CWizardMode_Finish::FoundText() const { return Found->text(); }
QString CWizardMode_Finish::RecoveredText() const { return Recovered->text(); }
QString CWizardMode_Finish::NoteText() const { return Note->text(); }

}  // namespace vm::ui
