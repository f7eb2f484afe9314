/*
 * Carries out the recovery commands on whatever the selection getter returns: recovering to a
 * folder, copying to a temporary folder and opening, resetting or setting the sizes of lost files,
 * making and loading drive images, and making virtual drives. Each command that uses the recovery
 * jobs first returns if any job is running. It then works only on the selected items the drive's
 * tree still holds. Jobs run under a modal progress dialog, and afterwards the list is redrawn
 * through ListAgain. The image and virtual drive commands need View and do nothing when only a
 * getter was given.
 */
#include "ui/RecoveryCommands.h"

#include <algorithm>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "app/Log.h"
#include "app/SettingsBlock.h"
#include "app/TempFolderCheck.h"
#include "filesystem/FoundTree.h"
#include "filesystem/ItemPresentation.h"
#include "recovery/Destination.h"
#include "signatures/AppCatalogue.h"
#include "ui/App.h"
#include "ui/DriveView.h"
#include "ui/ImageCreateDialog.h"
#include "ui/MimeTypeNames.h"
#include "ui/ProbableSizeDialog.h"
#include "ui/Prompter.h"
#include "ui/RecoverDialog.h"
#include "ui/RecoveryJobs.h"
#include "ui/RecoveryProgressDialog.h"
#include "ui/Texts.h"
#include "ui/TryOpenWarning.h"
#include "ui/UiIds.h"
#include "ui/VirtualDriveDialog.h"
#include "volume/SameDrive.h"
#include "volume/Volume.h"

namespace vm::ui {
namespace {

constexpr const char* kImageFilter = "Drive Image Files ( *.dsk ) (*.dsk)";
// Half the settings' folder field, less one. CheckTempFolder takes it as the longest temporary
// folder it allows.
constexpr std::size_t kTempFolderChars = CSettingsBlock::kFolderFieldSize / 2 - 1;

// The items of a selection that the drive's tree still holds (an analysis since may have
// cleared it).
std::vector<FoundItem*> CurrentItems(const CFoundTree& tree, const std::vector<ItemHandle>& handles) {
    std::vector<FoundItem*> items;
    for (const ItemHandle& h : handles)
        if (tree.IsCurrent(h)) items.push_back(const_cast<FoundItem*>(h.Item));
    return items;
}

// The files a selection stands for (as a recovery would list them), without the folders.
std::vector<ItemHandle> SelectedFiles(const CRecoveryCommands::ItemSelection& s) {
    const CFoundTree& tree = s.Drive->FoundTree;
    std::vector<ItemHandle> files;
    // The lock is held while the list is collected and turned into handles. It is a recursive
    // mutex, so code called under it may lock it again on this thread.
    std::lock_guard<std::recursive_mutex> g(tree.Mutex());
    for (FoundItem* item : CollectRecoveryList(tree, CurrentItems(tree, s.Items), s.Source))
        if (!item->Is(FI_FOLDER)) files.push_back(tree.HandleOf(item));
    return files;
}

// "sdb1", "Image.dsk": the name a drive's device or image file goes by.
QString DeviceName(CVolume& volume) {
    const QString path = QString::fromStdString(volume.GetDevicePath());
    const QString name = QFileInfo(path).fileName();
    // Falls back to the display name when the device path has no file-name part.
    return name.isEmpty() ? QString::fromStdString(volume.GetDisplayName()) : name;
}

}  // namespace

// Delegates to the getter-based constructor and then sets View. Only objects built this way can
// run the image and virtual drive commands.
CRecoveryCommands::CRecoveryCommands(CApp& app, CVolumeExploreView& view, QWidget* window)
    : CRecoveryCommands(app, [v = &view] { return v->RecoverySelection(); }, [v = &view] { v->ListModel().Refresh(true); },
                        window) {
    View = &view;
}

CRecoveryCommands::CRecoveryCommands(CApp& app, SelectionGetter selection, std::function<void()> listAgain,
                                     QWidget* window)
    : QObject(window), App(app), Jobs(app.RecoveryJobs()), Selected(std::move(selection)), ListAgain(std::move(listAgain)),
      Window(window) {}

bool CRecoveryCommands::Recover() {
    if (Jobs.AnyRunning()) return false;
    const ItemSelection s = Selected();
    if (!s.Drive || s.Items.empty()) return false;
    COnRecoveryDlg dialog(*s.Drive, Window);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Returns false when a job is running, the selection is empty or the dialog is cancelled.
    // Otherwise the progress dialog stays open when the job ends.
    return RecoverSelection(s, ProgressMode::StayOpen);
}

bool CRecoveryCommands::RecoverSelection(const ItemSelection& s, ProgressMode mode) {
    if (Jobs.AnyRunning() || !s.Drive || s.Items.empty()) return false;
    CRecovery& job = Jobs.RecoverJob();
    // The dialog has just stored the folder and keep-structure choice, so they are copied into the
    // job's settings here, before it starts.
    Jobs.Settings().RecoveryFolder = AppSettings().RecoveryFolder();
    Jobs.Types().LoadFrom(AppCatalogue());
    job.KeepFolderStructure = AppSettings().KeepFolderStructure() != 0;
    // The job reads through the drive that holds the items, never the one under analysis.
    if (!job.BeginRecovery(s.Drive.get(), CurrentItems(s.Drive->FoundTree, s.Items), s.Source)) {
        Prompter().Tell(Window,
                        job.ItemCount() == 0 ? Text(text::RecoveryListEmpty)
                                             : "The recovery could not start: the drive is being analysed.",
                        "Recover", PromptIcon::Warning);
        return false;
    }
    CRecoveryProgressDlg progress(job, mode, Window);
    progress.exec();
    // The worker may have been given another folder when the chosen one lay on the source.
    AppSettings().SetRecoveryFolder(Jobs.Settings().RecoveryFolder);
    ListAgain();  // lost files may have been given a size
    return true;
}

void CRecoveryCommands::TryOpen() {
    if (Jobs.AnyRunning()) return;
    const ItemSelection s = Selected();
    if (!s.Drive || s.Items.empty()) return;
    CRecovery& job = Jobs.TryOpenJob();
    // A list with no files ends the command silently.
    if (job.BuildRecoveryList(s.Drive->FoundTree, CurrentItems(s.Drive->FoundTree, s.Items), s.Source) == 0) return;
    // The warning is shown unless the settings turn it off, and closing it without accepting ends
    // the command.
    if (!AppSettings().NoTryOpenWarning()) {
        CDlgTryOpen warning(Window);
        if (warning.exec() != QDialog::Accepted) return;
    }
    const bool custom = AppSettings().UseCustomTempFolder() != 0;
    // Without a custom folder, an empty temporary folder is given to the job. The custom one is
    // checked first and refused with its reason.
    const std::string temp = custom ? AppSettings().TempFolder() : std::string();
    if (custom) {
        const TempFolderFault fault = CheckTempFolder(temp, kTempFolderChars);
        if (fault != TempFolderFault::None) {
            Prompter().Tell(Window, QString::fromStdString(TempFolderFaultText(fault, temp)), "Try To Open",
                            PromptIcon::Warning);
            return;
        }
    }
    Jobs.Settings().TempFolder = temp;
    Jobs.Types().LoadFrom(AppCatalogue());
    if (!job.StartTryOpen(s.Drive.get())) {
        Prompter().Tell(Window, "The file could not be copied: the drive is being analysed.", "Try To Open",
                        PromptIcon::Warning);
        return;
    }
    CRecoveryProgressDlg progress(job, ProgressMode::AutoClose, Window);
    progress.exec();
    // Written back only when a custom folder is in use, since the job may have changed it.
    if (custom) AppSettings().SetTempFolder(Jobs.Settings().TempFolder);
    ListAgain();
    const RecoverySummary summary = job.Summary();
    // A copy that was not opened because opening it would run it takes priority over the summary
    // of failures.
    if (const std::string refused = job.RefusedToOpen(); !refused.empty())
        OfferRefusedFolder(refused);
    else if (!summary.AllRecovered())
        Prompter().Tell(Window, RecoverySummaryText(summary, QString::fromStdString(Log().FilePath())), "Try To Open",
                        PromptIcon::Warning);
}

void CRecoveryCommands::OfferRefusedFolder(const std::string& path) {
    const QFileInfo copy(QString::fromStdString(path));
    const QString text = QString("\"%1\" is a program, a script or a desktop launcher. Vellumark does not open such "
                                 "files: opening would run them.\n\nOpen the folder that holds the copy instead?")
                             .arg(copy.fileName());
    // Yes opens the folder that holds the copy, not the copy itself.
    if (Prompter().Ask(Window, text, "Try To Open", Buttons::YesNo, PromptIcon::Warning) == Answer::Yes)
        App.Open(QUrl::fromLocalFile(copy.absolutePath()));
}

void CRecoveryCommands::TellSkippedSizes(std::size_t skipped, std::size_t files) {
    if (skipped == 0) return;
    // When every selected file was skipped, the message says no size could be set. Otherwise it
    // gives the count, for example "3 of the 5".
    const QString text =
        skipped == files
            ? QString("Sizes can be set only for lost files, which the sector search found; the %1 selected file(s) "
                      "are described by the file system and keep their sizes.")
                  .arg(files)
            : QString("%1 of the %2 selected files are described by the file system and keep their sizes; only lost "
                      "files were changed.")
                  .arg(skipped)
                  .arg(files);
    Prompter().Tell(Window, text, "Vellumark", PromptIcon::Information);
}

void CRecoveryCommands::ResetSize() {
    if (Jobs.AnyRunning()) return;
    const ItemSelection s = Selected();
    if (!s.Drive || s.Items.empty()) return;
    const std::vector<ItemHandle> files = SelectedFiles(s);
    const SizeChange change = ResetLostSizes(s.Drive->FoundTree, files);
    // The list is redrawn before the message, so the changes already show behind it.
    ListAgain();
    TellSkippedSizes(change.Skipped, files.size());
}

void CRecoveryCommands::SetNewSize() {
    if (Jobs.AnyRunning()) return;
    const ItemSelection s = Selected();
    if (!s.Drive || s.Items.empty()) return;
    CFoundTree& tree = s.Drive->FoundTree;
    std::vector<ItemHandle> files = SelectedFiles(s);
    // The dialog asks about the first lost file; "This file only" means that one.
    auto first = std::find_if(files.begin(), files.end(), [&](const ItemHandle& h) {
        ItemSnapshot snap;
        return tree.Read(h, snap) && snap.Is(FI_LOST);
    });
    if (first == files.end()) {
        // With no lost file, every file counts as skipped, which gives the message that sizes can
        // be set only for lost files.
        TellSkippedSizes(files.size(), files.size());
        return;
    }
    // Moves the first lost file to the front and keeps the others in order: [A, B, C, D] with C
    // first becomes [C, A, B, D].
    std::rotate(files.begin(), first, first + 1);
    Jobs.Types().LoadFrom(AppCatalogue());
    ProbableSizeQuestion question;
    ItemSnapshot item;
    QString typeName;
    CMimeTypeNames names;
    // The question's figures and the type name are built inside WithItem. The snapshot is read
    // separately, and the command ends if the item is gone.
    tree.WithItem(files.front(), [&](FoundItem& i) {
        question = MakeProbableSizeQuestion(i, tree, Jobs.Types(), s.Drive->TotalBytes);
        typeName = QString::fromStdString(GetTypeName(i, &names));
    });
    if (!tree.Read(files.front(), item)) return;
    // Skip File is not offered here, so only Ok goes on.
    CProbableFileSizeDlg dialog(item, typeName, question, false, Window);
    if (dialog.exec() != CProbableFileSizeDlg::Ok) return;
    const SizeChange change =
        SetLostSizes(tree, files, dialog.Rule(), dialog.CustomBytes(), dialog.Scope(), Jobs.Types(), s.Drive->TotalBytes);
    ListAgain();
    TellSkippedSizes(change.Skipped, files.size());
}

void CRecoveryCommands::CreateImage() {
    if (!View) return;
    std::shared_ptr<CVolume> drive = App.Computer().Volumes.Share(View->SelectedDrive());
    if (!drive) return;
    const QString label = QString::fromStdString(drive->Label).trimmed();
    const QString suggested = label.isEmpty() ? QString("Image from drive %1").arg(DeviceName(*drive))
                                              : QString("Image from drive %1 (%2)").arg(DeviceName(*drive), label);
    QString path = Prompter().ChooseSaveFile(Window, "Create Drive Image", QDir::home().filePath(suggested + ".dsk"),
                                             kImageFilter);
    if (path.isEmpty()) return;
    // ".dsk" is added when the name has no suffix.
    if (QFileInfo(path).suffix().isEmpty()) path += ".dsk";
    // An image written onto the drive it copies is refused before anything else is asked.
    if (PathOnVolumeDrive(path.toStdString(), *drive)) {
        Prompter().Tell(Window,
                        "The image file would be written onto the drive it copies. Please choose a folder on another "
                        "drive.",
                        "Create Drive Image", PromptIcon::Error);
        return;
    }
    const bool exists = QFileInfo::exists(path);
    if (exists && Prompter().Ask(Window, QString("%1 already exists.\nDo you want to replace it?").arg(path),
                                 "Create Drive Image", Buttons::YesNo, PromptIcon::Warning) != Answer::Yes)
        return;
    CVolumeImage_CreateDlg dialog(*drive, path, exists, Window);
    dialog.exec();
    // The image is opened only when the dialog reports it complete.
    if (dialog.Complete()) View->OpenImages({path});
}

void CRecoveryCommands::LoadImage() {
    if (!View) return;
    const QString path = Prompter().ChooseOpenFile(Window, "Load Drive Image", QDir::homePath(),
                                                   QString(kImageFilter) + ";;All files (*)");
    if (!path.isEmpty()) View->OpenImages({path});
}

void CRecoveryCommands::CreateVirtualDrive() {
    if (!View) return;
    std::shared_ptr<CVolume> drive = App.Computer().Volumes.Share(View->SelectedDrive());
    if (!drive) return;
    // With neither bytes nor sectors known, no range of the drive can be offered.
    if (drive->TotalBytes == 0 && drive->TotalSectors == 0) {
        Prompter().Tell(Window, "The size of this drive is not known, so no part of it can be chosen.",
                        "Create Virtual Drive", PromptIcon::Warning);
        return;
    }
    CVolumeVirtualDlg dialog(*drive, Window);
    if (dialog.exec() != QDialog::Accepted) return;
    // The new drive covers the start and length in bytes that the dialog produced.
    std::shared_ptr<CVolume> added = App.Computer().AddVirtualDrive(*drive, dialog.StartBytes(), dialog.SizeBytes());
    if (!added) {
        Prompter().Tell(Window, "The virtual drive could not be made (see the log).", "Create Virtual Drive",
                        PromptIcon::Error);
        return;
    }
    View->ShowAddedDrive(added.get());
}

void CRecoveryCommands::OfferToDeleteTempFiles() {
    CRecovery& job = Jobs.TryOpenJob();
    // Nothing is asked while the Try To Open job runs or when it has no temporary files.
    if (job.IsRunning() || !job.HasTempFiles()) return;
    if (Prompter().Ask(Window, "Delete temporary files?", Text(text::Confirmation), Buttons::YesNo,
                       PromptIcon::Question) == Answer::Yes)
        job.DeleteTempFiles();
}

}  // namespace vm::ui
