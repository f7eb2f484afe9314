/*
 * Holds the one application object, which Instance returns. The constructor wires the notification
 * sink, loads settings and logging, and creates the drive list and the recovery jobs. Run checks
 * raw disk access, shows the splash, loads the catalogue and opens the window of a mode through
 * SwitchMode; SwitchMode replaces the current top-level window and stores the mode. Exit and the
 * destructor both stop the workers before the program ends. The Leaving and Switching flags let a
 * closing window tell whether its close ends the program or only switches modes.
 */
#include "ui/App.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSplashScreen>
#include <QTimer>
#include <unistd.h>

#include "app/Languages.h"
#include "app/Log.h"
#include "app/LogSettings.h"
#include "app/SettingsBlock.h"
#include "platform/RawAccess.h"
#include "signatures/AppCatalogue.h"
#include "ui/DesktopOpen.h"
#include "ui/HelpWindow.h"
#include "ui/Icons.h"
#include "ui/MainWindow.h"
#include "ui/Prompter.h"
#include "ui/SignatureCreateWizard.h"
#include "ui/RecoveryJobs.h"
#include "ui/Splash.h"
#include "ui/Texts.h"
#include "ui/UiIds.h"
#include "ui/WizardMode.h"

namespace vm::ui {
namespace {

// Set by the constructor and cleared by the destructor; Instance dereferences it without a check,
// so it may only be called while a CApp exists.
CApp* TheApp = nullptr;

constexpr const char* kProductPage = "https://vellumark.org/";
constexpr const char* kSupportPage = "https://vellumark.org/support/";

}  // namespace

CApp::CApp() {
    // Set before anything else, so code called from here on that uses Instance finds this object.
    TheApp = this;
    LoadResources();
    NotifySink = std::make_unique<CQtNotifySink>();
    // Probable-size and destination-folder questions go to the recovery jobs once Jobs exists (it
    // is created only at the end of the constructor). A message box is shown over the active
    // window, and every other code is answered with 0.
    NotifySink->SetAnswerer([this](std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam) -> std::intptr_t {
        if ((code == msg::AskProbableSize || code == msg::ConfirmDestinationFolder) && Jobs)
            return Jobs->Answer(code, wParam, lParam);
        // wParam carries a pointer to a MessageBoxText; a zero wParam shows nothing.
        if (code == msg::ShowMessageBox && wParam) {
            const auto* box = reinterpret_cast<const MessageBoxText*>(wParam);
            Prompter().Tell(QApplication::activeWindow(), QString::fromStdString(box->Text),
                            QString::fromStdString(box->Caption));
        }
        return 0;
    });
    SetNotifier(NotifySink.get());
    AppSettings().Load();
    ApplyLogSettings(AppSettings(), Log());
    // Paired with AttachLogView(false) and SetOpener({}) in the destructor.
    Log().AttachLogView(true);
    Log().SetOpener([](const std::string& path) { OpenWithDesktop(QUrl::fromLocalFile(QString::fromStdString(path))); });
    Drives = std::make_unique<CLocalComputer>();
    // The jobs are given the drive list's progress, so Drives is created first and released after
    // Jobs in the destructor.
    Jobs = std::make_unique<CRecoveryJobs>(Drives->Progress());
    OpenUrl = [](const QUrl& url) { return OpenWithDesktop(url); };
}

// The window goes first so nothing shown still uses the drive list; then the workers are joined,
// the jobs are released before the drives whose progress they were given, and the log hooks and
// the notifier are detached.
CApp::~CApp() {
    if (Window) delete Window.data();
    StopWorkers();
    Jobs.reset();
    Drives.reset();
    Log().AttachLogView(false);
    Log().SetOpener({});
    SetNotifier(nullptr);
    TheApp = nullptr;
}

CApp& CApp::Instance() { return *TheApp; }

void CApp::Run(int mode, const QStringList& images) {
    Images = images;
    // Checked before the window exists, but reported only after SwitchMode, so the notice can
    // reach the new window's status bar.
    RawAccess = CanReadRawDevices();
    if (AppSettings().ShowSplash()) ShowSplash();
    LoadAppCatalogue();
    // A negative result means no window could be made; the quit is queued so it runs once the
    // event loop starts.
    if (SwitchMode(mode) < 0) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    if (!RawAccess) ShowAccessNotice();
}

void CApp::ShowAccessNotice() {
    // The program goes on with drive images and whatever disks it can open: the notice is logged
    // and shown in the status bar instead of ending the program.
    Log().Notice(GetString(text::AdminError) + ": " + GetString(text::AdminErrorText));
    // Only the main frame has a status bar; in the wizard modes the notice goes to the log alone.
    if (auto* frame = qobject_cast<CMainFrame*>(Window.data())) frame->ShowStatusText(Text(text::AdminError));
}

void CApp::ShowSplash() {
    auto* splash = new CSplash();
    splash->show();
    // The splash closes itself 1500 ms later, whatever the program is doing by then.
    QTimer::singleShot(1500, splash, &QWidget::close);
}

QWidget* CApp::CreateWindow(int mode) {
    if (mode == mode::SignatureWizard) {
        // Finishing or cancelling the wizard ends the program.
        auto* wizard = new CSignatureCreateWizard(AppCatalogue());
        connect(wizard, &QDialog::finished, this, [this] {
            Leaving = true;
            AppSettings().SaveIfChanged();
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        });
        return wizard;
    }
    if (mode == mode::Wizard) {
        auto* wizard = new CWizardMode_Main(*this);
        // The start images are handed to the first window only; clearing them keeps a later mode
        // switch from opening them again.
        wizard->OpenImages(Images);
        Images.clear();
        return wizard;
    }
    // MainSecond and ArrangeSecondAlt give layout 1; every other mode gives 0.
    auto* frame = new CMainFrame(*this, mode == mode::MainSecond || mode == cmd::ArrangeSecondAlt ? 1 : 0);
    frame->OpenImages(Images);
    Images.clear();
    return frame;
}

int CApp::SwitchMode(int mode) {
    // Example: mode -1 with stored mode 3 returns 3 and leaves the window as it is; mode 0 with
    // nothing stored becomes Wizard.
    if (mode == -1) return int(AppSettings().AppMode());
    if (mode == 0) mode = int(AppSettings().AppMode());
    // A first start, with nothing stored yet, opens wizard mode.
    if (mode == 0) mode = mode::Wizard;
    if (Window) {
        // Closing the old window is part of the switch: it must not ask to leave the program.
        Switching = true;
        // Close lets the window run its close handling; the delete then frees it even if close
        // only hid it.
        Window->close();
        delete Window.data();
        Switching = false;
    }
    // The signature wizard is for this start only: the next start opens the usual window.
    if (mode != mode::SignatureWizard) AppSettings().SetAppMode(std::uint32_t(mode));
    QWidget* window = CreateWindow(mode);
    if (!window) return -1;
    Window = window;
    if (window->windowTitle().isEmpty()) window->setWindowTitle(GetTitle());
    window->show();
    window->raise();
    window->activateWindow();
    return mode;
}

bool CApp::Exit() {
    // Once leaving has begun, a repeated call returns true at once without asking again.
    if (Leaving) return true;
    if (AppSettings().ConfirmExit() &&
        Prompter().Ask(QApplication::activeWindow(), Text(text::ConfirmExit), Text(text::Confirmation), Buttons::YesNo,
                       PromptIcon::Question) != Answer::Yes)
        return false;
    Leaving = true;
    AppSettings().SaveIfChanged();
    // Workers are stopped and joined before the program ends, so none is cut off mid-write.
    StopWorkers();
    // Queued so the quit runs after the current handler has returned.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return true;
}

bool CApp::StopWorkers() {
    // The jobs get up to 10,000 ms. Each volume then gets up to 10 s of its own, so the whole wait
    // can be longer than either bound.
    bool jobsEnded = !Jobs || Jobs->StopAndWait(10000);
    CVolume* analysed = Drives->AnalysingVolume.load();
    // The analysis is stopped only while its progress says it runs.
    if (Drives->Progress().Running.load()) Drives->StopAnalysis(analysed, 1);
    bool ended = jobsEnded;
    for (const auto& volume : Drives->Volumes.Snapshot())
        if (!volume->WorkersEnded(std::chrono::seconds(10))) ended = false;
    if (!ended) Log().Error("CApp::StopWorkers: a worker did not end in time");
    return ended;
}

void CApp::OnIdle() { AppSettings().SaveIfChanged(); }

void CApp::OnHelpCommand(int commandId) {
    // The wait cursor is restored after every case, unknown ids included.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    switch (commandId) {
        case cmd::HelpContents: CHelpWindow::ShowPage(HelpPage::Contents); break;
        case cmd::RecoveryGuide: CHelpWindow::ShowPage(HelpPage::RecoveryGuide); break;
        case cmd::SearchHelp: CHelpWindow::ShowSearch(); break;
        // The web-site and mail commands both open web pages through Open, so a failure shows the
        // same warning.
        case cmd::WebSite: Open(QUrl(kProductPage)); break;
        case cmd::SendMail: Open(QUrl(kSupportPage)); break;
        default: break;
    }
    QApplication::restoreOverrideCursor();
}

void CApp::ExploreRecoveryFolder() {
    std::string folder = AppSettings().RecoveryFolder();
    // With no folder stored, "Recovered Files" under the home folder is opened.
    if (folder.empty()) folder = (QDir::homePath() + "/Recovered Files").toStdString();
    Open(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

bool CApp::Open(const QUrl& url) {
    // A missing opener counts as a failure: the warning is shown and false returned.
    if (OpenUrl && OpenUrl(url)) return true;
    Prompter().Tell(QApplication::activeWindow(), "Could not open " + url.toDisplayString() + ".", GetTitle(),
                    PromptIcon::Warning);
    return false;
}

}  // namespace vm::ui
