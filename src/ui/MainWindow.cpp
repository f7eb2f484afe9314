/*
 * Builds and runs the main window: the constructor creates the filter, the drive view and the
 * recovery commands, then the menus, tool bar, status bar and panes, and only then translates and
 * applies the command rules, which read those widgets. Every command, whether it comes from a menu
 * action, a tool button or the drive view, goes through RunCommand, which tests it against the
 * rules for the current Context and ends by refreshing every action's state. Worker threads reach
 * the frame only through the application's notification sink, handled in OnNotification. A 250 ms
 * timer re-applies the rules, the progress and the log; a 2 s timer refreshes the results during a
 * run.
 */
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QTableView>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Languages.h"
#include "app/Log.h"
#include "app/SettingsBlock.h"
#include "signatures/AppCatalogue.h"
#include "ui/App.h"
#include "ui/DataRunListView.h"
#include "ui/DriveView.h"
#include "ui/FileInformation.h"
#include "ui/HexView.h"
#include "ui/FiltersDialog.h"
#include "ui/FormatProperties.h"
#include "ui/SearchPane.h"
#include "ui/SettingsSheet.h"
#include "ui/FoundItemsModel.h"
#include "ui/Icons.h"
#include "ui/LogBox.h"
#include "ui/Prompter.h"
#include "ui/RecoveryCommands.h"
#include "ui/RecoveryJobs.h"
#include "ui/Texts.h"
#include "ui/Translation.h"
#include "ui/UiIds.h"
#include "ui/VolumeInformationDialog.h"
#include "volume/Volume.h"

namespace vm::ui {
namespace {

// These are fixed widths for the status text and progress panes; the log box takes the rest of the
// status bar.
constexpr int kStatusPaneWidth = 250;
constexpr int kProgressPaneWidth = 200;

// Reads the legend page from the application's resources and returns an empty string when the page
// cannot be opened, which leaves the pane blank.
QString LegendHtml() {
    QFile file(":/media/legend.html");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

// Order matters here. BuildSearchPane creates Finder and the panes that Context and UpdateCommands
// read, and BuildMenus and BuildToolBar create the adapters that Translate registers. Arrange
// comes after resize so that its shares are taken from the 1280-pixel width.
CMainFrame::CMainFrame(CApp& app, int arrangement, QWidget* parent) : QMainWindow(parent), App(app) {
    setWindowTitle(CApp::GetTitle());
    setWindowIcon(AppIcon());
    setObjectName("mainFrame");
    setWindowRole("main-window");
    // Closing the frame does not delete it; closeEvent decides whether the close happens at all.
    setAttribute(Qt::WA_DeleteOnClose, false);
    AppSettings().SetSectorScanAfterFs(true);
    ItemFilter.SetTypeLookup(&AppCatalogue());
    ItemFilter.LoadOrCreate();
    View = new CVolumeExploreView(App.Computer(), ItemFilter, this);
    setCentralWidget(View);
    Recovery = new CRecoveryCommands(App, *View, this);
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    BuildPanes();
    BuildSearchPane();
    ApplyTips();
    connect(View, &CVolumeExploreView::CommandRequested, this, &CMainFrame::RunCommand);
    connect(View, &CVolumeExploreView::StatusText, this, &CMainFrame::ShowStatusText);
    // The data viewer follows both the current row and a reset of the list model, since a reset
    // changes what a row stands for.
    connect(View->ListView()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { UpdateDataViewer(); });
    connect(&View->ListModel(), &QAbstractItemModel::modelReset, this, [this] { UpdateDataViewer(); });
    connect(&App.Sink(), &CQtNotifySink::Notified, this, &CMainFrame::OnNotification);
    connect(&Timer250, &QTimer::timeout, this, &CMainFrame::OnTimer250);
    connect(&Timer2000, &QTimer::timeout, this, &CMainFrame::OnTimer2000);
    Timer250.start(250);
    Timer2000.start(2000);
    resize(1280, 760);
    Arrange(arrangement);
    vm::Log().Write("Program running.", LOG_NOTICE);
    Translate();
    UpdateCommands();
    // The rescan-at-start setting is cleared before the rescan, so the rescan happens once.
    // singleShot(0) defers the command to the event loop, after the constructor has returned.
    if (AppSettings().RescanAtStart()) {
        AppSettings().SetRescanAtStart(0);
        QTimer::singleShot(0, this, [this] { RunCommand(cmd::RescanDrives); });
    }
}

// The catalogue-busy predicate set in BuildSearchPane captures this. Replacing it with an empty
// one stops it from reaching the frame once the frame is destroyed.
CMainFrame::~CMainFrame() { SetCatalogueBusy({}); }

// Makes one action for a command id and keeps the id in the action's data. Actions is a multimap
// because the menu and the tool bar each make their own action for the same id. Triggering either
// one goes through RunCommand, so the enable rules apply to both.
QAction* CMainFrame::NewAction(int id, const QString& text, const QString& shortcut) {
    auto* action = new QAction(CommandIcon(id), text, this);
    action->setData(id);
    if (!shortcut.isEmpty()) action->setShortcut(QKeySequence(shortcut));
    Actions.emplace(id, action);
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    return action;
}

void CMainFrame::BuildMenus() {
    for (const MenuDefinition& def : MainMenuDefinition()) {
        QMenu* menu = menuBar()->addMenu(def.Title);
        for (const MenuEntry& entry : def.Entries) {
            // An entry with id 0 is a separator.
            if (!entry.Id) {
                menu->addSeparator();
                continue;
            }
            QAction* action = NewAction(entry.Id, entry.Text, entry.Shortcut);
            // Asking the check rule with an empty context tells whether the command has a checked
            // state at all; only those actions become checkable.
            if (CommandChecked(entry.Id, {}).has_value()) action->setCheckable(true);
            menu->addAction(action);
        }
    }
    // The adapter wraps the menu bar so that Translate can register it with the language list.
    MenuAdapter = std::make_shared<CQtMenu>(menuBar());
}

void CMainFrame::BuildToolBar() {
    Tools = addToolBar("MainToolBar");
    Tools->setObjectName("MainToolBar");
    Tools->setIconSize(QSize(24, 24));
    Tools->setMovable(false);
    Tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (const ToolButton& button : MainToolBarDefinition()) {
        if (!button.Id) {
            Tools->addSeparator();
            continue;
        }
        // Buttons have actions of their own: their texts differ from the menu's.
        QAction* action = NewAction(button.Id, button.Text);
        if (CommandChecked(button.Id, {}).has_value()) action->setCheckable(true);
        // An empty text gives an icon-only button. The style is set on the button widget, which
        // exists only after addAction, so that step comes after the action is added.
        if (!*button.Text) {
            action->setProperty("textless", true);
            action->setIconText({});
        }
        Tools->addAction(action);
        if (!*button.Text)
            if (auto* b = qobject_cast<QToolButton*>(Tools->widgetForAction(action))) b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    ToolBarAdapter = std::make_shared<CQtToolBar>(Tools);
    Tools->setVisible(AppSettings().ShowToolBar());
}

void CMainFrame::BuildStatusBar() {
    Status = new QLabel(Text(text::Ready));
    Status->setObjectName("statusText");
    Status->setFixedWidth(kStatusPaneWidth);
    Status->setProperty("paneId", pane::Status);
    Progress = new QProgressBar;
    Progress->setObjectName("analysisProgress");
    Progress->setRange(0, 100);
    Progress->setFixedWidth(kProgressPaneWidth);
    Progress->setProperty("paneId", pane::Progress);
    // The bar stays hidden until UpdateProgress sees a run going.
    Progress->hide();
    Log = new CLogBox;
    // The save button is made as wide as the combo box is high, which gives a square button.
    Log->SaveButton()->setFixedWidth(Log->Box()->sizeHint().height());
    statusBar()->addWidget(Status);
    statusBar()->addWidget(Progress);
    // With stretch 1 the log box takes the width that the two fixed panes leave.
    statusBar()->addWidget(Log, 1);
    statusBar()->setSizeGripEnabled(true);
    statusBar()->setVisible(AppSettings().ShowStatusBar());
}

void CMainFrame::BuildPanes() {
    Legend = new QDockWidget(Text(text::LegendTitle), this);
    Legend->setObjectName("legendPane");
    auto* legendView = new QTextBrowser;
    // The page names the program's own icons as "item:N" and "drive:N".
    for (int icon = ICON_FILE; icon <= ICON_FILE_DELETED_MATCHED; ++icon)
        legendView->document()->addResource(QTextDocument::ImageResource, QUrl(QString("item:%1").arg(icon)),
                                            ItemIcon(icon).pixmap(16, 16));
    for (int image = 12; image <= 20; ++image)
        legendView->document()->addResource(QTextDocument::ImageResource, QUrl(QString("drive:%1").arg(image)),
                                            DriveIcon(image).pixmap(16, 16));
    // The page's item and drive images come from the resources added above.
    legendView->setHtml(LegendHtml());
    legendView->setOpenLinks(false);
    Legend->setWidget(legendView);
    addDockWidget(Qt::RightDockWidgetArea, Legend);
    Legend->setVisible(AppSettings().ShowLegend());
    connect(Legend, &QDockWidget::visibilityChanged, this, [this](bool) {
        // Minimizing or hiding the main window also hides its docks. The guard keeps such changes
        // from being saved as the user's choice.
        if (!isMinimized() && isVisible()) AppSettings().SetShowLegend(!Legend->isHidden());
    });
    DataViewer = new QDockWidget(Text(text::DataViewerTitle), this);
    DataViewer->setObjectName("dataViewerPane");
    // The pane shows a hint until a row is chosen, then the item's information above its bytes.
    DataText = new QLabel("Select a file or folder in the list to see where it lies on the drive and its bytes.");
    DataText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    DataText->setWordWrap(true);
    DataText->setMargin(8);
    DataInfo = new CDataInfoView;
    Hex = new CHexView;
    auto* itemTabs = new QTabWidget;
    itemTabs->addTab(DataInfo, "Information");
    itemTabs->addTab(new CDataRunListView, "Data run list");
    auto* itemPage = new QSplitter(Qt::Vertical);
    itemPage->addWidget(itemTabs);
    itemPage->addWidget(Hex);
    // The hex view gets the splitter's extra height.
    itemPage->setStretchFactor(1, 1);
    DataPages = new QStackedWidget;
    DataPages->addWidget(DataText);
    // Page 0 is the hint and page 1 is the item page; UpdateDataViewer switches between them.
    DataPages->addWidget(itemPage);
    DataViewer->setWidget(DataPages);
    addDockWidget(Qt::RightDockWidgetArea, DataViewer);
    UpdateDataViewer();
}

// The search pane, docked at the left and hidden until View, Search. The sector search reads
// the file types while it runs: they are only shown, not changed, meanwhile.
void CMainFrame::BuildSearchPane() {
    // The catalogue counts as busy while the computer's progress block says a run is going.
    SetCatalogueBusy([this] { return App.Computer().Progress().Running.load() != 0; });
    SearchPane = new QDockWidget(Text(text::SearchCaption), this);
    SearchPane->setObjectName("searchDock");
    SearchPane->setProperty("paneId", cmd::Search);
    SearchPane->setProperty("closeId", cmd::ClosePane);
    Finder = new CSearchBarView(ItemFilter);
    // The finder asks for the drive each time it needs one, so it gets whichever drive the results
    // show at that moment.
    Finder->SetDriveSource([this] { return ShownDrive(); });
    connect(Finder, &CSearchBarView::ItemChosen, this, [this](CVolume* drive, ItemHandle item) {
        if (!View->GoToItem(drive, item))
            Prompter().Tell(this,
                            "The file cannot be shown in its folder: the drive was analysed again, or the filter "
                            "hides the folder.",
                            CApp::GetTitle());
    });
    SearchPane->setWidget(Finder);
    addDockWidget(Qt::LeftDockWidgetArea, SearchPane);
    SearchPane->hide();
}

std::shared_ptr<CVolume> CMainFrame::ShownDrive() const {
    CVolume* shown = View->TreeModel().ResultsVolume();
    // Share turns the shown drive into an owning pointer from the computer's volume list; the
    // result is null when no drive is shown.
    return shown ? App.Computer().Volumes.Share(shown) : nullptr;
}

void CMainFrame::ApplyTips() {
    for (auto& [id, action] : Actions) {
        action->setStatusTip(StatusTipOf(id));
        // An action without a tool tip of its own gets its text with the & markers removed, so
        // "&Recover" gives "Recover".
        action->setToolTip(ToolTipOf(id).isEmpty() ? action->text().remove('&') : ToolTipOf(id));
    }
}

void CMainFrame::Arrange(int arrangement) {
    const int width = this->width();
    // For a 1280-pixel window, arrangement 0 gives the drive view 853 pixels and each dock 427;
    // arrangement 1 gives the drive view 426 and each dock 854.
    const int drive = arrangement == 0 ? width * 2 / 3 : width / 3;
    resizeDocks({Legend, DataViewer}, {width - drive, width - drive}, Qt::Horizontal);
}

void CMainFrame::Translate() {
    CLanguages& languages = AppLanguages();
    languages.RegisterMainMenu(MenuAdapter);
    languages.RegisterToolBar("MainToolBar", ToolBarAdapter);
    const std::uint32_t index = AppSettings().LanguageIndex();
    // A stored index past the end of the language list is ignored, and the current language stays.
    if (index < languages.Names().size()) languages.Select(index);
    // Tips are applied again because a language change alters the action texts they fall back on.
    ApplyTips();
}

QAction* CMainFrame::Action(int commandId) const {
    auto it = Actions.find(commandId);
    return it == Actions.end() ? nullptr : it->second;
}

CommandContext CMainFrame::Context() const {
    CommandContext c;
    CLocalComputer& computer = App.Computer();
    // A snapshot of the state the command rules test, read from the atomics and the widgets at the
    // moment of the call.
    c.Running = computer.Progress().Running.load() != 0;
    c.DriveSelected = View->DriveSelected();
    c.HasCurrentItem = View->HasCurrentItem();
    // The selected drive counts as the analysed one only when it is the drive the computer is
    // analysing right now.
    c.SelectedIsAnalysed = c.DriveSelected && View->SelectedDrive() == computer.AnalysingVolume.load();
    c.Recovering = App.RecoveryJobs().AnyRunning();
    c.LegendShown = !Legend->isHidden();
    c.SearchShown = !SearchPane->isHidden();
    c.ToolBarShown = !Tools->isHidden();
    c.StatusBarShown = !statusBar()->isHidden();
    return c;
}

void CMainFrame::UpdateCommands() {
    const CommandContext c = Context();
    for (auto& [id, action] : Actions) {
        action->setEnabled(CommandEnabled(id, c));
        // Only commands whose rule gives a checked state have it set; all other actions keep
        // theirs.
        if (const auto checked = CommandChecked(id, c)) action->setChecked(*checked);
    }
    // The search pane follows the same rule as the Search command.
    Finder->SetSearchAllowed(CommandEnabled(cmd::Search, c));
    UpdateProgress();
}

void CMainFrame::UpdateProgress() {
    const ProgressBlock& block = App.Computer().Progress();
    if (!block.Running.load()) {
        if (ProgressShown) {
            Progress->hide();
            ProgressShown = false;
        }
        // A stopped worker may still be finishing its last unit: say so until it has ended.
        CVolume* analysed = App.Computer().AnalysingVolume.load();
        std::shared_ptr<CVolume> keep = App.Computer().Volumes.Share(analysed);
        // Share keeps the analysed drive alive while its workers are polled, and the zero wait
        // only asks whether they have ended. Recovery jobs that are stopping also count.
        const bool stopping = (keep && !keep->WorkersEnded(std::chrono::milliseconds(0))) || App.RecoveryJobs().Stopping();
        ShowStatusText(stopping ? "Stopping..." : Text(text::Ready));
        return;
    }
    if (!ProgressShown) {
        Progress->show();
        ProgressShown = true;
    }
    const std::int64_t current = block.Current.load(), total = block.Total.load();
    // The per cent is the current value divided by a hundredth of the total, capped at 100. For
    // example, a total of 250 and a current of 100 give 100 / 2 = 50. A total under 100 or a
    // current of 0 leaves the bar unchanged, which also keeps total / 100 from being zero.
    if (current != 0 && total >= 100) Progress->setValue(int(std::min<std::int64_t>(100, current / (total / 100))));
}

void CMainFrame::ShowStatusText(const QString& text) {
    // The same text is not set twice, since UpdateProgress passes a status text on every 250 ms
    // tick.
    if (text == LastStatus) return;
    LastStatus = text;
    Status->setText(text);
}

QString CMainFrame::StatusTextShown() const { return Status->text(); }

void CMainFrame::UpdateDataViewer() {
    ItemSnapshot snap;
    const QModelIndex current = View->ListView()->currentIndex();
    CVolume* drive = View->ListModel().Volume();
    const ItemHandle handle = View->ListModel().HandleAt(current.row());
    // The hint page is shown when no drive is listed, no row is current, the row cannot be read or
    // the information view rejects the item.
    if (!drive || !current.isValid() || !View->ListModel().ReadRow(current.row(), snap) ||
        !DataInfo->ShowItem(*drive, handle, &AppCatalogue())) {
        DataPages->setCurrentIndex(0);
        return;
    }
    // Folders have no bytes to show, so the hex view is emptied. For files, the hex view gets an
    // owning pointer to the drive from the volume list together with the row's snapshot.
    if (snap.Is(FI_FOLDER)) Hex->SetMemory(nullptr, 0);
    else Hex->ShowItem(App.Computer().Volumes.Share(drive), snap);
    DataPages->setCurrentIndex(1);
}

void CMainFrame::ShowInformation() {
    CVolume* drive = View->TreeModel().ResultsVolume();
    if (drive && !ShowFileInformation(this, *drive, View->CurrentItem(), &AppCatalogue()))
        Prompter().Tell(this, "The item is no longer listed: the drive was analysed again.", CApp::GetTitle());
}

void CMainFrame::OnNotification(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (code) {
        // For a status text, wParam carries the text id.
        case msg::StatusText: ShowStatusText(Text(int(wParam))); break;
        case msg::LogLine: Log->Update(); break;
        case msg::AnalysisEnded:
        case msg::SectorPhaseEnded:
            // The drive view may start the next queued drive, which clears what a find walks.
            if (AppSettings().AnalysisQueueOption() && !App.Computer().AnalysisQueue().empty()) Finder->StopAndClear();
            View->OnNotification(code, wParam, lParam);
            // The end of a run changes which commands are enabled, so the rules are applied at
            // once rather than on the next tick.
            UpdateCommands();
            break;
        case msg::DrivesChanged:
        case msg::FoundVolumeAdded: View->OnNotification(code, wParam, lParam); break;
        default: break;
    }
}

void CMainFrame::OnTimer250() {
    // An exception from any step of a tick is caught here, so it does not leave the timer slot;
    // the next tick runs the steps again.
    try {
        UpdateCommands();
        Log->Update();
        App.OnIdle();
    } catch (...) {
        // The bar stays as it was.
    }
}

void CMainFrame::OnTimer2000() {
    // During a run the results are refreshed every two seconds; when no run is going nothing
    // happens.
    if (App.Computer().Progress().Running.load()) View->RefreshResults();
}

void CMainFrame::RunCommand(int id) {
    // The enable rule is tested only for ids that have an action; an id without one runs
    // unchecked.
    if (QAction* action = Action(id); action && !CommandEnabled(id, Context())) return;
    // A new run clears the found items a running find walks: the find ends first.
    if (id == cmd::StartAnalyzing || id == cmd::RescanDrives || id == cmd::SearchLostDrives) Finder->StopAndClear();
    switch (id) {
        case cmd::StartAnalyzing: View->StartAnalysis(); break;
        case cmd::StopAnalyzing: View->StopAnalysis(); break;
        case cmd::RescanDrives: View->RescanDrives(); break;
        case cmd::SearchLostDrives: View->SearchLostDrives(); break;
        case cmd::Search:
            // Search toggles the pane.
            SearchPane->setVisible(SearchPane->isHidden());
            // Room for the pane: the drive view keeps its share, the side panes give way.
            if (!SearchPane->isHidden())
                resizeDocks({SearchPane, Legend, DataViewer},
                            {std::max(Finder->sizeHint().width(), width() * 3 / 8), width() / 4, width() / 4}, Qt::Horizontal);
            break;
        case cmd::ClosePane: SearchPane->hide(); break;
        case cmd::Exit: close(); break;
        // Toggling the legend, the tool bar or the status bar also stores the new state in the
        // settings.
        case cmd::Legend: Legend->setVisible(Legend->isHidden()); AppSettings().SetShowLegend(!Legend->isHidden()); break;
        case cmd::ToolBar: Tools->setVisible(Tools->isHidden()); AppSettings().SetShowToolBar(!Tools->isHidden()); break;
        case cmd::StatusBar:
            statusBar()->setVisible(statusBar()->isHidden());
            AppSettings().SetShowStatusBar(!statusBar()->isHidden());
            break;
        case cmd::HelpContents:
        case cmd::RecoveryGuide:
        case cmd::SearchHelp:
        case cmd::WebSite:
        case cmd::SendMail: App.OnHelpCommand(id); break;
        case cmd::About: ShowAbout(); break;
        case cmd::SaveLog: vm::Log().SaveAndShow(); break;
        case cmd::Settings:
        case cmd::CommonSettings:
        case cmd::Confirmations:
        case cmd::FileTypes:
        case cmd::TemporaryFolder:
        case cmd::DriveAccess:
        case cmd::Logging:
        case cmd::InterfaceLanguage:
            // The settings pages receive the drive shown in the results, or null.
            ShowSettings(this, id, ShownDrive());
            ApplyTips();  // a new language retitles the tips too
            break;
        case cmd::Filters:
            // The view and the finder refilter only when the filters dialog reports a change.
            if (ShowFilters(this, ItemFilter)) {
                View->FilterChanged();
                Finder->FilterChanged();
            }
            break;
        case cmd::Information: ShowInformation(); break;
        case cmd::Properties:
            if (CVolume* drive = View->SelectedDrive()) ShowVolumeInformation(this, *drive);
            break;
        case cmd::Recover: Recovery->Recover(); break;
        case cmd::TryOpen: Recovery->TryOpen(); break;
        case cmd::ResetSize: Recovery->ResetSize(); break;
        case cmd::SetNewSize: Recovery->SetNewSize(); break;
        case cmd::CreateImage: Recovery->CreateImage(); break;
        case cmd::LoadImage: Recovery->LoadImage(); break;
        case cmd::CreateVirtualDrive: Recovery->CreateVirtualDrive(); break;
        case cmd::WizardMode:
            // Wizard mode starts its own scans: one under way here is stopped first, after the question.
            if (App.Computer().Progress().Running.load() && !View->StopAnalysis()) break;
            [[fallthrough]];
        case cmd::ArrangeFirst:
        case cmd::ArrangeSecond:
        // Switching modes closes this window, and closeEvent accepts that while the application is
        // switching. So the switch is queued on the application object and captures that object,
        // not this, and it runs after RunCommand and its UpdateCommands have returned.
        case cmd::ArrangeSecondAlt: QTimer::singleShot(0, &App, [app = &App, id] { app->SwitchMode(id); }); break;
        // An id with no case here tells the user that the command is not available.
        default: NotAvailableYet(id); break;
    }
    // The command may have changed the running state or a pane's visibility, so the rules are
    // applied again now.
    UpdateCommands();
}

void CMainFrame::NotAvailableYet(int commandId) {
    QString name;
    // The name is the action's text without & markers and without anything after a tab, so "&Save
    // log\tCtrl+S" gives "Save log". With no action the message says "This command".
    if (QAction* action = Action(commandId)) name = action->text().remove('&').section('\t', 0, 0);
    Prompter().Tell(this, (name.isEmpty() ? QString("This command") : "\"" + name + "\"") + " is not available yet in this version.",
                    CApp::GetTitle());
}

void CMainFrame::ShowAbout() {
    Prompter().Tell(this,
                    QStringLiteral("Vellumark %1\n\nRecovers deleted and lost files from FAT and NTFS drives, memory cards "
                                   "and drive images. Drives are only ever read, never written.")
                        .arg(VM_VERSION),
                    "About Vellumark");
}

void CMainFrame::OpenImages(const QStringList& paths) {
    // An empty list is ignored.
    if (!paths.isEmpty()) View->OpenImages(paths);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Closed to show another mode's window: the program goes on.
    if (App.IsSwitching()) {
        event->accept();
        return;
    }
    // Ask first: answering No must leave a running analysis alone.
    Recovery->OfferToDeleteTempFiles();
    // When Exit returns false the event is ignored and the window stays open.
    if (!App.Exit()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace vm::ui
