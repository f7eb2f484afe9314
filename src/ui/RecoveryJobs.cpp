/*
 * Wires both recovery jobs to the same run flag, settings and type-size table, and answers the
 * questions their workers send to the window thread. Answer routes a question by its code: AskSize
 * shows the probable-size dialog and copies the choice back into the question, and ConfirmFolder
 * warns and lets the user pick another folder. StopAndWait asks both jobs to stop, then keeps
 * handling events while Refusing is set. During that time every question gets cancel or zero
 * without a dialog, so a worker blocked on a question can end.
 */
#include "ui/RecoveryJobs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QUrl>
#include <unistd.h>

#include "app/Notify.h"
#include "filesystem/ItemPresentation.h"
#include "recovery/Destination.h"
#include "ui/DesktopOpen.h"
#include "ui/ProbableSizeDialog.h"
#include "ui/Prompter.h"
#include "volume/ProgressBlock.h"

namespace vm::ui {
namespace {

// Questions go to the modal dialog on top, such as a progress dialog, when there is one; otherwise
// they go to the active window.
QWidget* QuestionOwner() {
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : QApplication::activeWindow();
}

// Opens a file that Try To Open copied with the desktop's program for it. As root, the program
// is started as the desktop user (never as root); otherwise through xdg-open, whose answer says
// whether a program was found.
int DesktopFileOpener(const std::string& path) {
    if (::geteuid() != 0) return DefaultFileOpener()(path);
    return OpenWithDesktop(QUrl::fromLocalFile(QString::fromStdString(path))) ? 33 : 31;
}

}  // namespace

// Both jobs get the addresses of the same running flag, settings and type-size table, so what one
// job's run sees is what the other's sees.
CRecoveryJobs::CRecoveryJobs(ProgressBlock& progress) : Progress(progress) {
    for (CRecovery* job : {&Recover, &TryOpen}) {
        job->SetRunFlag(&Progress.RecoveryRunning);
        job->SetSettings(&JobSettings);
        job->SetTypeSizes(&TypeSizes);
    }
    TryOpen.SetFileOpener(DesktopFileOpener);
}

// Destruction stops any running worker and waits up to 10000 ms while events are still handled.
CRecoveryJobs::~CRecoveryJobs() {
    StopAndWait(10000);
}

// A worker still runs although the shared RecoveryRunning flag already reads zero.
bool CRecoveryJobs::Stopping() const { return AnyRunning() && Progress.RecoveryRunning.load() == 0; }

bool CRecoveryJobs::StopAndWait(int ms) {
    if (!AnyRunning()) return true;
    Recover.StopRecovery();
    TryOpen.StopRecovery();
    // Refusing is set only for the wait. A size question that arrives meanwhile gets PSA_CANCEL,
    // and a folder question gets 0, both without a dialog.
    Refusing = true;
    QElapsedTimer timer;
    timer.start();
    while (AnyRunning() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Refusing = false;
    // Wait is called only once neither job reports running, so the window thread never blocks
    // beyond the timed loop.
    if (AnyRunning()) return false;
    Recover.Wait();
    TryOpen.Wait();
    return true;
}

std::intptr_t CRecoveryJobs::Answer(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam) {
    // A null wParam carries no question and is answered 0.
    if (!wParam) return 0;
    if (code == msg::AskProbableSize) return AskSize(*reinterpret_cast<ProbableSizeQuestion*>(wParam));
    if (code == msg::ConfirmDestinationFolder)
        return ConfirmFolder(*reinterpret_cast<std::string*>(wParam), reinterpret_cast<const char*>(lParam));
    return 0;
}

std::intptr_t CRecoveryJobs::AskSize(ProbableSizeQuestion& question) {
    if (Refusing || !question.Item) return PSA_CANCEL;
    // The worker waits for this answer: the item does not change meanwhile.
    ItemSnapshot item;
    item.Fields = *question.Item;
    // The copied fields drop their name pointer; the snapshot holds the name as its own string
    // instead.
    item.Fields.Name = nullptr;
    item.Name = question.Item->NameOrEmpty();
    const QString typeName = QString::fromStdString(GetTypeName(*question.Item, &TypeNames));
    CProbableFileSizeDlg dialog(item, typeName, question, true, QuestionOwner());
    switch (dialog.exec()) {
        case CProbableFileSizeDlg::Ok:
            question.Rule = dialog.Rule();
            question.Scope = dialog.Scope();
            question.CustomBytes = dialog.CustomBytes();
            return PSA_OK;
        case CProbableFileSizeDlg::SkipFile: return PSA_SKIP;
        default: return PSA_CANCEL;
    }
}

std::intptr_t CRecoveryJobs::ConfirmFolder(std::string& folder, const char* warning) {
    if (Refusing) return 0;
    QWidget* owner = QuestionOwner();
    // Declining the warning answers 0. After it is accepted, the answer is 1 whether or not a
    // folder was picked.
    if (Prompter().Ask(owner, QString::fromUtf8(warning ? warning : ""), "Warning!", Buttons::OkCancel,
                       PromptIcon::Error) != Answer::Ok)
        return 0;
    const QString chosen = Prompter().ChooseFolder(owner, "Select destination folder for recovered files",
                                                   QString::fromStdString(folder));
    // A cancelled browser leaves the folder as it was, and the worker asks again.
    if (!chosen.isEmpty()) folder = WithTrailingSeparator(QDir::cleanPath(chosen).toStdString());
    return 1;
}

}  // namespace vm::ui
