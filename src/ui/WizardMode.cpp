/*
 * Runs the recovery wizard as a QWizard whose pages lead from a welcome through drive choice, file
 * types, scan mode and auto-pilot to a file-system scan and its results, a sector scan and its
 * results, and a finish page. CWizardMode_Main holds what the pages share: the chosen drive, the
 * run's name-mask filter, recovery totals for each phase, and settings it changes for the run and
 * later puts back. App notifications drive it: log lines go to the current scan page, a phase's
 * end can move auto-pilot onward, and drive changes refresh the drive page. A side bar highlights
 * the current step in bundled HTML, and leaving restores the stored settings and saves the
 * window's placement.
 */
#include "ui/WizardMode.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Languages.h"
#include "app/Log.h"
#include "app/RegistryStore.h"
#include "app/SettingsBlock.h"
#include "app/WindowPlacement.h"
#include "signatures/AppCatalogue.h"
#include "ui/App.h"
#include "ui/DialogHelp.h"
#include "ui/FormatProperties.h"
#include "ui/Icons.h"
#include "ui/Prompter.h"
#include "ui/Texts.h"
#include "ui/Translation.h"
#include "ui/UiIds.h"
#include "ui/WizardPages.h"
#include "ui/WizardResultsPage.h"
#include "ui/WizardScanPage.h"
#include "volume/Volume.h"

namespace vm::ui {
namespace {

constexpr int kDefaultWidth = 900, kDefaultHeight = 640;
constexpr int kSideBarWidth = 210;
constexpr int kIdleMs = 250;
constexpr std::size_t kMostLogLines = 5000;  // a box shows at most the newest of a burst
// Inline style added to the current step's element in the side-bar HTML.
const QString kCurrentStepStyle = QStringLiteral("font-weight:bold; color:#1c4f8c; background-color:#dde7f3;");

// The step number of the side bar (0 the welcome, 9 the summary) of a page.
int StepOf(int pageId) { return pageId == wizard::Welcome ? 0 : pageId - wizard::SelectDrive + 1; }

// Reads a bundled resource as UTF-8; a file that cannot be opened gives an empty string, which
// leaves the side bar blank.
QString BundledText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

CWizardMode_Main::CWizardMode_Main(CApp& app, QWidget* parent) : QWizard(parent), App(app) {
    setWindowTitle(CApp::GetTitle());
    setWindowIcon(AppIcon());
    setObjectName("wizardMode");
    setWindowRole("wizard-mode");  // tells a real start which window it sees
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::NoBackButtonOnStartPage);
    setButtonText(QWizard::CancelButton, "E&xit");
    setPixmap(QWizard::LogoPixmap, AppIcon().pixmap(48, 48));
    // Closing does not delete the object, so the destructor runs when its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The log box of the scan pages shows bare lines; the runs are single phases.
    Log().SetTimeStamps(false);
    AppSettings().SetSectorScanAfterFs(0);
    ItemFilter.SetTypeLookup(&AppCatalogue());
    // The filter's stored mask and on-flag are kept aside: SetRunMask falls back to the mask, and
    // RestoreStoredSettings writes both back.
    ItemFilter.LoadOrCreate();
    StoredMask = ItemFilter.Mask;
    StoredMaskOn = ItemFilter.MaskOn;
    // The catalogue counts as busy while any progress is running; the destructor clears this test
    // again.
    SetCatalogueBusy([this] { return App.Computer().Progress().Running.load() != 0; });
    // The language first: the pages take their titles by string id as they are made.
    if (const std::uint32_t index = AppSettings().LanguageIndex(); index < AppLanguages().Names().size())
        AppLanguages().Select(index);
    AddPages();
    setSideWidget(NewSideBar());
    // Back on the file-system scan page asks first.
    if (QAbstractButton* back = button(QWizard::BackButton)) {
        // Drops every connection from Back to the wizard, so QWizard's own back step no longer
        // runs and GoBack decides instead.
        QObject::disconnect(back, nullptr, this, nullptr);
        connect(back, &QAbstractButton::clicked, this, &CWizardMode_Main::GoBack);
    }
    connect(this, &QWizard::currentIdChanged, this, &CWizardMode_Main::PageShown);
    connect(&App.Sink(), &CQtNotifySink::Notified, this, &CWizardMode_Main::OnNotification);
    auto* idle = new QTimer(this);
    connect(idle, &QTimer::timeout, this, [this] { App.OnIdle(); });
    idle->start(kIdleMs);
    // Log lines already written before the wizard opened are never shown; only later ones reach
    // the scan pages.
    LogSeen = Log().LineCount();
    RestorePlacement();
    // Runs after AddPages because it registers texts for each page that exists.
    Translate();
    setStartId(wizard::Welcome);
    ShowStepInSideBar(wizard::Welcome);
    if (AppSettings().RescanAtStart()) {
        // The request is cleared first, then the rescan runs on a later event-loop turn, once the
        // constructor has returned.
        AppSettings().SetRescanAtStart(0);
        QTimer::singleShot(0, this, [this] { DrivePage()->RescanDrives(); });
    }
}

CWizardMode_Main::~CWizardMode_Main() {
    // The stored settings come back even when the window is destroyed without being closed.
    RestoreStoredSettings();
    // The pages go first, while what they call back into is still there.
    disconnect(this, &QWizard::currentIdChanged, this, nullptr);
    for (int id : pageIds()) {
        QWizardPage* gone = page(id);
        removePage(id);
        // Each page is taken out of the wizard before it is deleted.
        delete gone;
    }
    Log().SetTimeStamps(true);
    // An empty function clears the busy test set in the constructor.
    SetCatalogueBusy({});
}

void CWizardMode_Main::AddPages() {
    setPage(wizard::Welcome, new CWizardMode_Step0(*this));
    setPage(wizard::SelectDrive, new CWizardMode_Step1(*this));
    setPage(wizard::FileTypes, new CWizardMode_Step2(*this));
    setPage(wizard::ScanMode, new CWizardMode_Step3(*this));
    setPage(wizard::AutoPilot, new CWizardMode_Step4(*this));
    setPage(wizard::FileSystemScan, new CWizardScanPage(*this, WizardPhase::FileSystem));
    setPage(wizard::FileSystemResults, new CWizardResultsPage(*this, WizardPhase::FileSystem));
    setPage(wizard::SectorScan, new CWizardScanPage(*this, WizardPhase::Sectors));
    setPage(wizard::SectorResults, new CWizardResultsPage(*this, WizardPhase::Sectors));
    setPage(wizard::Finish, new CWizardMode_Finish(*this));
}

QWidget* CWizardMode_Main::NewSideBar() {
    auto* side = new QWidget;
    side->setObjectName("wizardSideBar");
    side->setFixedWidth(kSideBarWidth);
    Bar = new QTextBrowser;
    Bar->setObjectName("wizardBar");
    Bar->setOpenLinks(false);
    Bar->setFrameShape(QFrame::NoFrame);
    BarHtml = BundledText(":/media/WizardBar.html");
    Links = new QLabel(
        "<a href=\"help\">Help</a> &nbsp;·&nbsp; <a href=\"support\">Support</a><br>"
        "<a href=\"main\">Switch to the main window</a>");
    Links->setObjectName("wizardLinks");
    Links->setTextFormat(Qt::RichText);
    Links->setWordWrap(true);
    Links->setMargin(6);
    connect(Links, &QLabel::linkActivated, this, &CWizardMode_Main::OpenLink);
    auto* l = new QVBoxLayout(side);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(Bar, 1);
    l->addWidget(Links);
    return side;
}

void CWizardMode_Main::ShowStepInSideBar(int id) {
    // Finds the step by its class attribute and adds the style beside it; e.g. a page whose id is
    // SelectDrive + 1 is step 2, so class="s2" gets the style. The HTML is rebuilt from BarHtml
    // each time, so the previous highlight goes away.
    const QString step = QString("class=\"s%1\"").arg(StepOf(id));
    QString html = BarHtml;
    html.replace(step, step + " style=\"" + kCurrentStepStyle + "\"");
    Bar->setHtml(html);
}

void CWizardMode_Main::Translate() {
    CLanguages& languages = AppLanguages();
    // One text set is registered under two section names, so either name in a language file
    // reaches it.
    SheetTexts = std::make_shared<CQtWindow>(this, false);
    languages.RegisterWindow("Wizard.Main", SheetTexts);
    languages.RegisterWindow("WizardMain", SheetTexts);
    for (int id : pageIds()) {
        // The static_cast takes every page added in AddPages to be a CWizardStep.
        auto* step = static_cast<CWizardStep*>(page(id));
        auto texts = std::make_shared<CWizardPageTexts>(step);
        PageTexts.push_back(texts);
        languages.RegisterWindow(step->Section(), texts);
    }
    // Nothing is exported into the language files here: a file holding a translation is never
    // written over, and the built-in texts are exported on request (vellumark-cli lang export).
}

void CWizardMode_Main::OpenImages(const QStringList& paths) {
    // An empty list does nothing.
    if (!paths.isEmpty()) DrivePage()->OpenImages(paths);
}

void CWizardMode_Main::ChooseDrive(std::shared_ptr<CVolume> drive) { Chosen = std::move(drive); }

void CWizardMode_Main::SetRunMask(const QString& masks) {
    const QString list = masks.trimmed();
    // A non-empty list turns the mask on as a caseless list; an empty one turns it off and brings
    // back the stored mask with exact case.
    ItemFilter.MaskOn = list.isEmpty() ? 0 : 1;
    ItemFilter.Mask = list.isEmpty() ? StoredMask : list.toStdString();
    ItemFilter.MaskIsList = !list.isEmpty();
    ItemFilter.MaskCase = list.isEmpty() ? WildcardCase::Exact : WildcardCase::Caseless;
}

const RecoverySummary& CWizardMode_Main::Written(WizardPhase phase) const {
    return phase == WizardPhase::FileSystem ? WrittenFs : WrittenSectors;
}

void CWizardMode_Main::AddWritten(WizardPhase phase, const RecoverySummary& run) {
    // Totals add up over runs of the same phase until ClearWritten; Stopped stays set once any run
    // was stopped.
    RecoverySummary& sum = phase == WizardPhase::FileSystem ? WrittenFs : WrittenSectors;
    sum.Listed += run.Listed;
    sum.Recovered += run.Recovered;
    sum.Partial += run.Partial;
    sum.Skipped += run.Skipped;
    sum.Failed += run.Failed;
    sum.NotReached += run.NotReached;
    sum.Bytes += run.Bytes;
    sum.Stopped = sum.Stopped || run.Stopped;
}

void CWizardMode_Main::ClearWritten(WizardPhase phase) {
    (phase == WizardPhase::FileSystem ? WrittenFs : WrittenSectors) = RecoverySummary{};
}

std::int64_t CWizardMode_Main::FilesFound(WizardPhase phase) const {
    // With no drive chosen yet, no files are counted as found.
    if (!Chosen) return 0;
    return phase == WizardPhase::FileSystem ? Chosen->FsFiles.load() : Chosen->SectorFiles.load();
}

void CWizardMode_Main::SuspendAnalysisQueue() {
    // The option is saved only on the first suspend, so a second call cannot store the already
    // zeroed value in place of the real one.
    if (!QueueSuspended) {
        StoredQueueOption = AppSettings().AnalysisQueueOption();
        QueueSuspended = true;
    }
    AppSettings().SetAnalysisQueueOption(0);
}

void CWizardMode_Main::RestoreStoredSettings() {
    if (QueueSuspended) {
        AppSettings().SetAnalysisQueueOption(StoredQueueOption);
        QueueSuspended = false;
    }
    if (FilterWasStored) {
        // The Filters dialog stored this run's masks with the filter: the stored ones come back.
        CFilter stored;
        stored.LoadOrCreate();
        // Written back only when it differs; a failed save is logged, not shown to the user.
        if (stored.Mask != StoredMask || stored.MaskOn != StoredMaskOn) {
            stored.Mask = StoredMask;
            stored.MaskOn = StoredMaskOn;
            if (!stored.Save(CRegistryStore::Default())) Log().Error("The filter's name masks could not be stored again");
        }
        FilterWasStored = false;
    }
    SavePlacement();
}

// The setting turns auto-pilot on; once stopped, it stays off until the auto-pilot page is shown
// again or another drive is processed.
bool CWizardMode_Main::AutoPilot() const { return AppSettings().AutoPilot() != 0 && !AutoPilotStopped; }

CWizardScanPage* CWizardMode_Main::ScanPage(WizardPhase phase) const {
    return static_cast<CWizardScanPage*>(page(phase == WizardPhase::FileSystem ? wizard::FileSystemScan : wizard::SectorScan));
}

CWizardResultsPage* CWizardMode_Main::ResultsPage(WizardPhase phase) const {
    return static_cast<CWizardResultsPage*>(
        page(phase == WizardPhase::FileSystem ? wizard::FileSystemResults : wizard::SectorResults));
}

CWizardMode_Step1* CWizardMode_Main::DrivePage() const { return static_cast<CWizardMode_Step1*>(page(wizard::SelectDrive)); }

void CWizardMode_Main::PageShown(int id) {
    ShowStepInSideBar(id);
    if (id == wizard::AutoPilot) AutoPilotStopped = false;
    for (WizardPhase phase : {WizardPhase::FileSystem, WizardPhase::Sectors}) {
        CWizardScanPage* scan = ScanPage(phase);
        // Only the current scan page is active. With auto-pilot on, a scan not yet run starts on
        // the next event-loop turn, checked again then in case the page or auto-pilot changed in
        // between.
        scan->SetActive(currentPage() == scan);
        if (currentPage() == scan && AutoPilot() && !scan->Scanned())
            QTimer::singleShot(0, scan, [this, scan] {
                if (currentPage() == scan && AutoPilot()) scan->Start();
            });
    }
    // The sheet sets its buttons after this: the scan page's Back follows once it has.
    if (auto* scan = qobject_cast<CWizardScanPage*>(currentPage()))
        QTimer::singleShot(0, scan, [scan] { scan->ApplyBackButton(); });
}

void CWizardMode_Main::ShowNewLogLines() {
    const std::size_t count = Log().LineCount();
    if (count == LogSeen) return;
    auto* scan = qobject_cast<CWizardScanPage*>(currentPage());
    if (scan)
        for (std::size_t i = std::max(LogSeen, count > kMostLogLines ? count - kMostLogLines : 0); i < count; ++i)
            scan->AppendLog(QString::fromStdString(Log().Line(i)));
    LogSeen = count;
}

void CWizardMode_Main::OnNotification(std::uint32_t code, std::uintptr_t, std::intptr_t) {
    switch (code) {
        case msg::StatusText: break;  // the wizard has no status bar
        case msg::LogLine: ShowNewLogLines(); break;
        case msg::FileSystemPhaseEnded: PhaseEnded(WizardPhase::FileSystem); break;
        case msg::SectorPhaseEnded: PhaseEnded(WizardPhase::Sectors); break;
        case msg::DrivesChanged:
        // Both events refresh the drive list on the drive page.
        case msg::FoundVolumeAdded: DrivePage()->DrivesChanged(); break;
        default: break;
    }
}

void CWizardMode_Main::PhaseEnded(WizardPhase phase) {
    CWizardScanPage* scan = ScanPage(phase);
    scan->PhaseEnded();
    // Only a page that counts itself scanned after the phase has ended leads on to ScanEnded.
    if (scan->Scanned()) ScanEnded(phase);
}

void CWizardMode_Main::ScanEnded(WizardPhase phase) {
    if (!AutoPilot()) return;
    CWizardScanPage* scan = ScanPage(phase);
    // After the run's own end has been handled: on to the results, recover them, go on.
    QTimer::singleShot(0, this, [this, phase, scan] {
        // Checked again when the deferred call runs, as the page, auto-pilot or the page's
        // completeness may have changed since.
        if (currentPage() != scan || !AutoPilot() || !scan->isComplete()) return;
        next();
        // The first next goes to the results page; the second happens only if AutoRecover says to
        // go on.
        if (AutoRecover(phase)) next();
    });
}

bool CWizardMode_Main::AutoRecover(WizardPhase phase) {
    // With no files found there is nothing to recover, so the wizard goes on.
    if (FilesFound(phase) <= 0) return true;
    // After a successful recovery, going on still depends on auto-pilot as it stands then.
    if (ResultsPage(phase)->RecoverAll()) return AutoPilot();
    // Nothing could be recovered by itself: the user goes on from the list.
    StopAutoPilot();
    return false;
}

void CWizardMode_Main::OpenLink(const QString& link) {
    if (link == "help") {
        OpenHelpPage("wizard");
    } else if (link == "support") {
        App.OnHelpCommand(cmd::SendMail);
    } else if (link == "main") {
        // A scan under way is stopped first, after the question.
        CWizardScanPage* scan = qobject_cast<CWizardScanPage*>(currentPage());
        // A refused Stop keeps the wizard open; when something runs but the current page is no
        // scan page, the switch goes ahead.
        if (App.Computer().Progress().Running.load() && scan && !scan->Stop()) return;
        // The mode switch is deferred to a later event-loop turn, outside this link handler.
        QTimer::singleShot(0, &App, [app = &App] { app->SwitchMode(mode::MainFirst); });
    }
}

void CWizardMode_Main::GoBack() {
    // Only the file-system scan page asks before going back.
    if (currentId() != wizard::FileSystemScan) {
        back();
        return;
    }
    if (Prompter().Ask(this, Text(text::RestartRecovery), Text(text::Confirmation), Buttons::YesNo,
                       PromptIcon::Question) != Answer::Yes)
        return;
    ScanPage(WizardPhase::FileSystem)->MarkRestarted();
    ScanPage(WizardPhase::Sectors)->MarkRestarted();
    while (currentId() != wizard::FileTypes && currentId() != startId()) back();
}

void CWizardMode_Main::ProcessAnotherDrive() {
    ClearWritten(WizardPhase::FileSystem);
    ClearWritten(WizardPhase::Sectors);
    AutoPilotStopped = false;
    ScanPage(WizardPhase::FileSystem)->MarkRestarted();
    ScanPage(WizardPhase::Sectors)->MarkRestarted();
    // restart returns to the start page, and next moves past it, with the totals cleared and
    // auto-pilot allowed again.
    restart();
    next();
}

void CWizardMode_Main::RestorePlacement() {
    resize(kDefaultWidth, kDefaultHeight);
    // The default size stands when no placement is stored or it cannot be decoded.
    const std::optional<WindowPlacement> stored = DecodePlacement(AppSettings().WizardState());
    if (!stored) return;
    std::vector<WindowRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect a = screen->availableGeometry();
        screens.push_back({a.left(), a.top(), a.left() + a.width(), a.top() + a.height()});
    }
    // The stored normal rectangle goes to PlaceOnScreens with every screen's available area, and
    // the rectangle it returns becomes the geometry.
    const WindowRect r = PlaceOnScreens(stored->Normal, screens);
    setGeometry(r.Left, r.Top, int(r.Width()), int(r.Height()));
}

void CWizardMode_Main::SavePlacement() {
    // A maximized window saves its normal geometry. ShowCmd is 3 when maximized and 1 otherwise,
    // while RestorePlacement reads only Normal.
    const QRect g = isMaximized() ? normalGeometry() : geometry();
    WindowPlacement p;
    p.ShowCmd = isMaximized() ? 3 : 1;
    p.Normal = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    AppSettings().SetWizardState(EncodePlacement(p));
}

// Finish and Exit both close the window, so every way out goes through closeEvent.
void CWizardMode_Main::accept() { close(); }

void CWizardMode_Main::reject() { close(); }

void CWizardMode_Main::closeEvent(QCloseEvent* event) {
    // Once ended, or while the app switches mode, no questions are asked and the settings are
    // simply restored.
    if (Ended || App.IsSwitching()) {
        RestoreStoredSettings();
        event->accept();
        return;
    }
    // Offers to delete the file-system results' temporary files before anything else is asked.
    ResultsPage(WizardPhase::FileSystem)->OfferToDeleteTempFiles();
    // The stored settings come back before the program saves them; a No keeps the run's own.
    const bool suspended = QueueSuspended;
    RestoreStoredSettings();
    // Ask first: answering No must leave a running scan alone. Leaving stops it.
    if (!App.Exit()) {
        // On No the wizard stays open, so the run's queue suspension is put back.
        if (suspended) SuspendAnalysisQueue();
        event->ignore();
        return;
    }
    // Ended makes a later close skip the questions.
    Ended = true;
    event->accept();
}

}  // namespace vm::ui
