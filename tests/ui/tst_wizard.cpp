// Wizard mode as a user walks it: from the drive to the summary on the FAT fixture (a deleted
// file recovered equals the command line's copy), the auto pilot on the office fixture (every
// lost document recovered, equal to the documents planted), the questions before going on, Busy
// and Idle while a worker is held at a gate, the progress bar without a total, the drive's
// unreadable sectors, no drives and a drive that fails mid-scan, closing (the question first),
// switching to the main window and back, the stored placement and the settings put back, and a
// translation that is never written over. Screenshots of every page.
#include <QAbstractButton>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <thread>

#include "UiTestSupport.h"
#include "app/Languages.h"
#include "app/Notify.h"
#include "app/RegistryStore.h"
#include "app/SettingsBlock.h"
#include "app/WindowPlacement.h"
#include "platform/FaultyReader.h"
#include "ui/App.h"
#include "ui/DialogHelp.h"
#include "ui/MainWindow.h"
#include "ui/RecoverDialog.h"
#include "ui/RecoveryProgressDialog.h"
#include "ui/Texts.h"
#include "ui/UiIds.h"
#include "ui/WizardMode.h"
#include "ui/WizardPages.h"
#include "ui/WizardResultsPage.h"
#include "ui/WizardScanPage.h"
#include "volume/Volume.h"
#include "volume/VolumesList.h"

using namespace vm;
using namespace vm::ui;
using vm::ui::test::CScriptedPrompter;
using vm::ui::test::WaitUntil;
using vm::ui::test::WhenShown;
using State = vm::ui::CWizardScanPage::State;

namespace {

const QSize kShot(900, 640);
const QString kDeleted = "Deleted file with a long name.txt";

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Cli(const QStringList& args) {
    QProcess p;
    p.start(VM_CLI_PATH, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
    return p.readAllStandardOutput();
}

QString FindFile(const QString& folder, const QString& name) {
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).fileName() == name) return f;
    }
    return {};
}

CWizardMode_Main* Wizard(CApp& app) { return qobject_cast<CWizardMode_Main*>(app.TopWindow()); }

// Starts the program in wizard mode on the image; its drive is chosen once the tree lists it.
CWizardMode_Main* OpenWizard(CApp& app, const QString& image) {
    app.Run(mode::Wizard, image.isEmpty() ? QStringList() : QStringList{image});
    CWizardMode_Main* w = Wizard(app);
    if (!w || (!image.isEmpty() && !WaitUntil([&] { return w->Drive() != nullptr; }, 20000))) return nullptr;
    return w;
}

bool ButtonEnabled(QWizard* w, QWizard::WizardButton which) {
    QAbstractButton* b = w->button(which);
    return b && b->isVisible() && b->isEnabled();
}

// Next as the user presses it (a disabled button does nothing).
void PressNext(QWizard* w) {
    w->button(QWizard::NextButton)->click();
    QCoreApplication::processEvents();
}

bool RunScan(CWizardMode_Main* w, WizardPhase phase) {
    CWizardScanPage* page = w->ScanPage(phase);
    if (w->currentPage() != page) return false;
    page->StartButton()->click();
    return WaitUntil([&] { return page->Scanned() && page->CurrentState() == State::Idle; }, 120000);
}

// Forward to `target`: each scan page is scanned on the way, questions are answered by the script.
bool ForwardTo(CWizardMode_Main* w, int target) {
    for (int steps = 0; steps < 12 && w->currentId() != target; ++steps) {
        if (auto* scan = qobject_cast<CWizardScanPage*>(w->currentPage()); scan && !scan->Scanned())
            if (!RunScan(w, scan->Phase())) return false;
        PressNext(w);
    }
    return w->currentId() == target;
}

const FoundItem* ItemNamed(CVolume& drive, const QString& name) {
    std::vector<FoundItem*> all;
    drive.FoundTree.Snapshot(all);
    for (FoundItem* item : all)
        if (QString::fromStdString(item->NameOrEmpty()) == name) return item;
    return nullptr;
}

bool SelectRow(CWizardResultsPage* page, const QString& name) {
    for (int row = 0; row < page->ListModel().rowCount(); ++row) {
        ItemSnapshot snap;
        if (page->ListModel().ReadRow(row, snap) && QString::fromStdString(snap.Name) == name) {
            page->List()->selectRow(row);
            return true;
        }
    }
    return false;
}

// The Recover dialog takes the folder; the progress dialog is closed once its run has ended.
void ScriptRecovery(const QString& folder) {
    WhenShown<COnRecoveryDlg>([folder](COnRecoveryDlg* d) {
        d->FolderEdit()->setText(folder);
        d->accept();
    });
    WhenShown<CRecoveryProgressDlg>([](CRecoveryProgressDlg* d) {
        WaitUntil([&] { return d->Finished(); });
        d->findChild<QPushButton*>("ok")->click();
    });
}

QString Confirmation(int id) { return Text(text::Confirmation) + ": " + Text(id); }

}  // namespace

class WizardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        AppSettings().SetShowSplash(0);
        AppSettings().SetConfirmExit(0);
        AppSettings().SetAutoPilot(0);
        AppSettings().SetLanguageIndex(0xFFFFFFFF);
        AppSettings().Save();
        SetHelpOpener([](const QString&) {});
        // A translation in the user's language folder, listed before anything asks for a text.
        const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/vellumark/Languages";
        QDir().mkpath(folder);
        QFile german(folder + "/German.lng");
        QVERIFY(german.open(QIODevice::WriteOnly));
        german.write("[StringsTable]\n144=Schritt 1 von 9: Laufwerk wählen\n[Wizard.Step1]\n1212=Abbild laden...\n");
        german.close();
        QCOMPARE(AppLanguages().Names(), std::vector<std::string>{"German"});
    }

    void init() {
        AppSettings().SetAutoPilot(0);
        AppSettings().SetConfirmExit(0);
        AppSettings().SetConfirmScanAbort(1);
        AppSettings().SetAppMode(mode::Wizard);
        AppSettings().Save();  // a new CApp loads the stored settings
    }

    // The whole way on the FAT fixture: the drive, a file-system scan, one deleted file
    // recovered, a sector scan and the summary, which counts the file written; the file equals
    // what the command line writes.
    void walkThroughTheFatFixture() {
        CScriptedPrompter prompter;
        QTemporaryDir out;
        CApp app;
        CWizardMode_Main* w = OpenWizard(app, test::FixturePath("fat16.img"));
        QVERIFY(w);
        QCOMPARE(w->currentId(), wizard::Welcome);
        QVERIFY(!ButtonEnabled(w, QWizard::BackButton));
        test::CheckScreenshot(w, "wizard-step0", kShot);
        PressNext(w);
        QCOMPARE(w->currentId(), wizard::SelectDrive);
        QVERIFY(ButtonEnabled(w, QWizard::NextButton));  // the image given at start is chosen
        test::CheckScreenshot(w, "wizard-step1", kShot);
        PressNext(w);
        QCOMPARE(w->currentId(), wizard::FileTypes);
        test::CheckScreenshot(w, "wizard-step2", kShot);
        PressNext(w);
        auto* mode = static_cast<CWizardMode_Step3*>(w->currentPage());
        QVERIFY(!mode->FreeSpaceOnly()->isEnabled());
        QVERIFY(mode->EntireDrive()->isChecked());
        test::CheckScreenshot(w, "wizard-step3", kShot);
        PressNext(w);
        auto* pilot = static_cast<CWizardMode_Step4*>(w->currentPage());
        QVERIFY(!pilot->AutoPilot()->isChecked());
        pilot->Folder()->setText(out.path());
        test::CheckScreenshot(w, "wizard-step4", kShot);
        PressNext(w);

        QCOMPARE(w->currentId(), wizard::FileSystemScan);
        CWizardScanPage* fsScan = w->ScanPage(WizardPhase::FileSystem);
        QCOMPARE(fsScan->Value("Status:"), Text(text::Idle));
        QCOMPARE(fsScan->Value("Selected drive:"), QString::fromStdString(w->Drive()->GetDisplayName()));
        QVERIFY(RunScan(w, WizardPhase::FileSystem));
        CVolume* drive = w->Drive();
        QVERIFY(drive->FsFiles.load() > 0);
        QCOMPARE(fsScan->Value("Files found:"), QString::number(drive->FsFiles.load()));
        QCOMPARE(fsScan->Value("Read errors:"), QString("0"));
        QCOMPARE(fsScan->Value("Status:"), Text(text::Idle));
        const QString log = fsScan->LogBox()->toPlainText();
        QVERIFY2(log.contains("Beginning file system analysis.") && log.contains("Analysis completed. Found"), qPrintable(log));
        QVERIFY2(!log.contains("NOTE") && !log.startsWith("20"), "the log box shows bare lines");
        QCOMPARE(fsScan->Progress()->value(), 100);
        test::CheckScreenshot(w, "wizard-step5", kShot);
        PressNext(w);

        QCOMPARE(w->currentId(), wizard::FileSystemResults);
        CWizardResultsPage* fsResults = w->ResultsPage(WizardPhase::FileSystem);
        const FoundItem* live = ItemNamed(*drive, "Live");
        QVERIFY(live);
        QVERIFY(fsResults->SelectFolder(live->SignedId()));
        QVERIFY(SelectRow(fsResults, kDeleted));
        test::CheckScreenshot(w, "wizard-step6", kShot);
        ScriptRecovery(out.path());
        fsResults->findChild<QPushButton*>("recover")->click();
        QCOMPARE(fsResults->WrittenHere(), 1u);
        QCOMPARE(w->Written(WizardPhase::FileSystem).Recovered, 1u);
        PressNext(w);
        QCOMPARE(w->currentId(), wizard::SectorScan);
        QCOMPARE(prompter.Asked, QStringList());  // a file was written: nothing to ask

        QVERIFY(RunScan(w, WizardPhase::Sectors));
        CWizardScanPage* sectors = w->ScanPage(WizardPhase::Sectors);
        QCOMPARE(sectors->Value("Total clusters:"), QString::number(drive->TotalClusters));
        QCOMPARE(sectors->Progress()->value(), 0);  // back to 0 once idle
        test::CheckScreenshot(w, "wizard-step7", kShot);
        PressNext(w);
        QCOMPARE(w->currentId(), wizard::SectorResults);
        if (drive->SectorFiles.load() == 0) QVERIFY(w->currentPage()->findChild<QLabel*>("emptyNote")->isVisible());
        test::CheckScreenshot(w, "wizard-step8-nothing", kShot);
        if (drive->SectorFiles.load() > 0) prompter.Answers << Answer::Yes;
        PressNext(w);
        QCOMPARE(w->currentId(), wizard::Finish);
        auto* finish = static_cast<CWizardMode_Finish*>(w->currentPage());
        QCOMPARE(finish->RecoveredText(), QString("1"));
        QCOMPARE(finish->FoundText().remove(' ').toLongLong(), std::int64_t(drive->FsFiles.load() + drive->SectorFiles.load()));
        QVERIFY2(finish->NoteText().contains(out.path()), qPrintable(finish->NoteText()));
        test::CheckScreenshot(w, "wizard-finish", kShot);

        const QString written = FindFile(out.path(), kDeleted);
        QVERIFY(!written.isEmpty());
        const QByteArray cat = Cli({"cat", test::FixturePath("fat16.img"), "/Live/" + kDeleted});
        QVERIFY(!cat.isEmpty());
        QCOMPARE(ReadAll(written), cat);

        QStringList opened;
        app.SetUrlOpener([&](const QUrl& url) {
            opened << url.toLocalFile();
            return true;
        });
        finish->findChild<QPushButton*>("explore")->click();
        QCOMPARE(QDir(opened.value(0)).canonicalPath(), QDir(out.path()).canonicalPath());
        finish->findChild<QPushButton*>("anotherDrive")->click();
        QCOMPARE(w->currentId(), wizard::SelectDrive);
        QCOMPARE(w->Written(WizardPhase::FileSystem).Recovered, 0u);
        QVERIFY(test::WorkersDone(app));
    }

    // "Let the computer do all the work": on a drive without a file system whose documents only
    // the sector search finds, both scans start by themselves, everything found is recovered and
    // the summary counts the files written, which equal the documents planted.
    void autoPilotRecoversEverythingItFinds() {
        CScriptedPrompter prompter;
        QTemporaryDir out;
        AppSettings().SetAutoPilot(1);
        AppSettings().SetRecoveryFolder((out.path() + "/").toStdString());
        AppSettings().Save();
        CApp app;
        CWizardMode_Main* w = OpenWizard(app, test::FixturePath("office.img"));
        QVERIFY(w);
        QVERIFY(ForwardTo(w, wizard::AutoPilot));
        auto* pilot = static_cast<CWizardMode_Step4*>(w->currentPage());
        QVERIFY(pilot->AutoPilot()->isChecked());
        PressNext(w);
        QVERIFY(WaitUntil([&] { return w->currentId() == wizard::Finish; }, 240000));
        auto* finish = static_cast<CWizardMode_Finish*>(w->currentPage());
        QCOMPARE(finish->RecoveredText(), QString("4"));
        QCOMPARE(w->Written(WizardPhase::Sectors).Recovered, 4u);
        QCOMPARE(prompter.Asked, QStringList());
        const QString expect = test::FixturePath("office.expect");
        const std::pair<const char*, const char*> planted[] = {{"document_34304.DOC", "report.doc"},
                                                               {"document_59904.XLS", "budget.xls"},
                                                               {"document_81408.DOC", "long.doc"},
                                                               {"document_431616.PPT", "slides.ppt"}};
        for (const auto& [name, original] : planted) {
            const QString file = FindFile(out.path(), name);
            QVERIFY2(!file.isEmpty(), name);
            QCOMPARE(ReadAll(file), ReadAll(expect + "/" + original));
        }
        QVERIFY(test::WorkersDone(app));
    }

    // Next after a scan that found files from which nothing was written asks 221 or 222; Back on
    // the file-system scan page asks 223. No stays; Yes goes on (or back to the file types).
    void questionsBeforeGoingOn_data() {
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("back");
        QTest::addColumn<int>("question");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("then");
        QTest::newRow("221 no") << "fat16.img" << wizard::FileSystemResults << false << text::NothingRecoveredFs << false
                                << wizard::FileSystemResults;
        QTest::newRow("221 yes") << "fat16.img" << wizard::FileSystemResults << false << text::NothingRecoveredFs << true
                                 << wizard::SectorScan;
        QTest::newRow("222 no") << "office.img" << wizard::SectorResults << false << text::NothingRecoveredSectors << false
                                << wizard::SectorResults;
        QTest::newRow("222 yes") << "office.img" << wizard::SectorResults << false << text::NothingRecoveredSectors << true
                                 << wizard::Finish;
        QTest::newRow("223 no") << "fat16.img" << wizard::FileSystemScan << true << text::RestartRecovery << false
                                << wizard::FileSystemScan;
        QTest::newRow("223 yes") << "fat16.img" << wizard::FileSystemScan << true << text::RestartRecovery << true
                                 << wizard::FileTypes;
    }
    void questionsBeforeGoingOn() {
        QFETCH(QString, image);
        QFETCH(int, page);
        QFETCH(bool, back);
        QFETCH(int, question);
        QFETCH(bool, yes);
        QFETCH(int, then);
        CScriptedPrompter prompter;
        prompter.Answers << Answer::Yes;  // 221 on the way to the sector results
        CApp app;
        CWizardMode_Main* w = OpenWizard(app, test::FixturePath(image));
        QVERIFY(w);
        QVERIFY(ForwardTo(w, page));
        if (back) QVERIFY(RunScan(w, WizardPhase::FileSystem));
        prompter.Asked.clear();
        prompter.Answers = {yes ? Answer::Yes : Answer::No};
        if (back) w->button(QWizard::BackButton)->click();
        else PressNext(w);
        QCOMPARE(prompter.Asked, QStringList(Confirmation(question)));
        QCOMPARE(w->currentId(), then);
        if (question == text::NothingRecoveredSectors && !yes) {
            // The lost documents, under "Lost files" only.
            CWizardResultsPage* results = w->ResultsPage(WizardPhase::Sectors);
            QCOMPARE(results->Tree()->model()->rowCount(results->Tree()->rootIndex()), 1);
            QVERIFY(results->ListModel().rowCount() > 0);
            test::CheckScreenshot(w, "wizard-step8", kShot);
        }
        if (back && yes) {
            // Begun again: the scan page comes back empty, to be started anew.
            QVERIFY(ForwardTo(w, wizard::FileSystemScan));
            CWizardScanPage* scan = w->ScanPage(WizardPhase::FileSystem);
            QVERIFY(!scan->Scanned());
            QCOMPARE(scan->LogBox()->toPlainText(), QString());
        }
        QVERIFY(test::WorkersDone(app));
    }

    // While the worker is held the page is Busy: Start, Next and Back are off, Stop is on; the
    // bar runs without a measure until a total and a first unit are known. Stop asks, logs the
    // abort and the page is Idle once the worker has ended.
    void busyIdleAndTheBarWithoutATotal() {
        CScriptedPrompter prompter;
        CApp app;
        CWizardMode_Main* w = OpenWizard(app, test::FixturePath("fat16.img"));
        QVERIFY(w);
        QVERIFY(ForwardTo(w, wizard::FileSystemScan));
        CWizardScanPage* page = w->ScanPage(WizardPhase::FileSystem);
        QCOMPARE(page->Value("Status:"), Text(text::Idle));
        QVERIFY(page->StartButton()->isEnabled() && !page->StopButton()->isEnabled());
        AppSettings().SetAnalysisQueueOption(1);
        auto gate = test::GateDrive(*w->Drive());
        page->StartButton()->click();
        QVERIFY(WaitUntil([&] { return gate->SomeoneWaits(); }));
        page->Refresh();
        QCOMPARE(page->Value("Status:"), Text(text::Busy));
        QVERIFY(!page->StartButton()->isEnabled() && page->StopButton()->isEnabled());
        QVERIFY(!ButtonEnabled(w, QWizard::NextButton));
        QVERIFY(!w->button(QWizard::BackButton)->isEnabled());
        QCOMPARE(int(AppSettings().AnalysisQueueOption()), 0);
        test::CheckScreenshot(w, "wizard-step5-busy", kShot);

        ProgressBlock& block = app.Computer().Progress();
        struct Case {
            std::int64_t total, current;
            int maximum, value;  // maximum 0: the bar runs without a measure
        } cases[] = {{0, 50, 0, -1}, {99, 50, 0, -1}, {10000, 0, 0, -1}, {10000, 5000, 100, 50}, {10000, 20000, 100, 100}};
        for (const Case& c : cases) {
            block.Total = c.total;
            block.Current = c.current;
            page->Refresh();
            QCOMPARE(page->Progress()->maximum(), c.maximum);
            if (c.maximum) QCOMPARE(page->Progress()->value(), c.value);
            QCOMPARE(page->Value("Total records:"), QString::number(c.total));
        }

        prompter.Answers = {Answer::No};
        QVERIFY(!page->Stop());
        QCOMPARE(block.Running.load(), 1);
        prompter.Answers = {Answer::Yes};
        QVERIFY(page->Stop());
        QCOMPARE(prompter.Asked.last(), Confirmation(text::ConfirmStop));
        page->Refresh();
        QCOMPARE(page->Value("Status:"), QString("Stopping..."));
        QVERIFY(!page->StartButton()->isEnabled());
        gate->Release();
        QVERIFY(WaitUntil([&] { return page->CurrentState() == State::Idle; }));
        QCOMPARE(page->Value("Status:"), Text(text::Idle));
        QVERIFY(page->StartButton()->isEnabled() && !page->StopButton()->isEnabled());
        QVERIFY(ButtonEnabled(w, QWizard::NextButton));
        QVERIFY(!page->Scanned());
        QVERIFY(page->LogBox()->toPlainText().contains("Operation aborted. Incomplete drive analysis!"));
        QVERIFY(test::WorkersDone(app));
        // The stored queue option comes back when the wizard ends.
        delete w;
        QCOMPARE(int(AppSettings().AnalysisQueueOption()), 1);
    }

    // "Read errors:" is the drive's count of unreadable sectors: three bad sectors of the office
    // fixture, read block-wise and then one by one by the sector scan, count three.
    void readErrorsCountUnreadableSectors() {
        CScriptedPrompter prompter;
        CApp app;
        CWizardMode_Main* w = OpenWizard(app, test::FixturePath("office.img"));
        QVERIFY(w);
        CVolume* drive = w->Drive();
        drive->Close();
        const std::string path = drive->DevicePath;
        drive->SetDeviceOpener([path](const std::string&, int* error) -> std::shared_ptr<IDeviceReader> {
            auto faulty = std::make_shared<CFaultyReader>(CDeviceFile::Open(path, error));
            faulty->AddBadRange(200 * 512, 3 * 512);
            return faulty;
        });
        QVERIFY(ForwardTo(w, wizard::SectorScan));
        QVERIFY(RunScan(w, WizardPhase::Sectors));
        QCOMPARE(w->ScanPage(WizardPhase::Sectors)->Value("Read errors:"), QString("3"));
        QVERIFY(test::WorkersDone(app));
    }

    // No drive at all: the drive page lists none and Next stays off. A drive that fails in the
    // middle of a scan (its reads fail, the device list changes): the scan ends, the page is
    // Idle with the read errors counted, and the wizard goes on.
    void noDrivesAndADriveThatFailsMidScan() {
        CScriptedPrompter prompter;
        {
            CApp app;
            app.Computer().Volumes.SetDiskLister([] { return std::vector<SysDisk>{}; });
            CWizardMode_Main* w = OpenWizard(app, {});
            QVERIFY(w);
            PressNext(w);
            w->DrivePage()->RescanDrives();
            QCOMPARE(w->currentId(), wizard::SelectDrive);
            QVERIFY(!w->Drive());
            QVERIFY(!ButtonEnabled(w, QWizard::NextButton));
            QVERIFY(w->currentPage()->findChild<QLabel*>("driveHint")->text().startsWith("No drive was found."));
            test::CheckScreenshot(w, "wizard-step1-nodrives", kShot);
        }
        CApp app;
        CWizardMode_Main* w = OpenWizard(app, test::FixturePath("fat16.img"));
        QVERIFY(w);
        QVERIFY(ForwardTo(w, wizard::FileSystemScan));
        auto gate = test::GateDrive(*w->Drive());
        CWizardScanPage* page = w->ScanPage(WizardPhase::FileSystem);
        page->StartButton()->click();
        QVERIFY(WaitUntil([&] { return gate->SomeoneWaits(); }));
        gate->Fail = true;
        app.Sink().Post(msg::DrivesChanged, DBT_DEVICEREMOVECOMPLETE, 0);
        gate->Release();
        QVERIFY(WaitUntil([&] { return page->Scanned() && page->CurrentState() == State::Idle; }));
        QVERIFY(page->Value("Read errors:").toLongLong() > 0);
        PressNext(w);
        QCOMPARE(w->currentId(), wizard::FileSystemResults);
        QVERIFY(test::WorkersDone(app));

        // The drive list lets the drive go while it is scanned: the run still ends and the page
        // turns Idle, with nothing to start until a drive is chosen again.
        w->button(QWizard::BackButton)->click();
        QCOMPARE(w->currentId(), wizard::FileSystemScan);
        auto again = test::GateDrive(*w->Drive());
        page->StartButton()->click();
        QVERIFY(WaitUntil([&] { return again->SomeoneWaits(); }));
        again->Fail = true;
        w->ChooseDrive(nullptr);
        again->Release();
        QVERIFY(WaitUntil([&] { return page->CurrentState() == State::Idle; }));
        QCOMPARE(app.Computer().Progress().Running.load(), 0);
        QVERIFY(!page->Scanned());
        QVERIFY(!page->StartButton()->isEnabled());
        QVERIFY(test::WorkersDone(app));
    }

    // Closing asks first: No leaves the running scan alone; Yes stops it and leaves, with the
    // stored queue option put back before the settings are saved.
    void closingAsksFirstThenStops() {
        CScriptedPrompter prompter;
        AppSettings().SetConfirmExit(1);
        AppSettings().SetAnalysisQueueOption(1);
        AppSettings().Save();
        CApp app;
        CWizardMode_Main* w = OpenWizard(app, test::FixturePath("fat16.img"));
        QVERIFY(w);
        QVERIFY(ForwardTo(w, wizard::FileSystemScan));
        auto gate = test::GateDrive(*w->Drive());
        w->ScanPage(WizardPhase::FileSystem)->StartButton()->click();
        QVERIFY(WaitUntil([&] { return gate->SomeoneWaits(); }));
        prompter.Answers = {Answer::No};
        w->close();
        QCOMPARE(prompter.Asked, QStringList(Confirmation(text::ConfirmExit)));
        QVERIFY(w->isVisible());
        QCOMPARE(app.Computer().Progress().Running.load(), 1);
        QCOMPARE(int(AppSettings().AnalysisQueueOption()), 0);
        // Yes: the run is stopped (while the worker is still held), then the worker is let go.
        std::thread release([&] {
            for (int i = 0; i < 3000 && app.Computer().Progress().Running.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            gate->Release();
        });
        prompter.Answers = {Answer::Yes};
        w->close();
        release.join();
        QVERIFY(!w->isVisible());
        QCOMPARE(app.Computer().Progress().Running.load(), 0);
        QCOMPARE(int(AppSettings().AnalysisQueueOption()), 1);
        AppSettings().SetConfirmExit(0);
    }

    // "Switch to the main window" switches without asking to leave, and the main window's
    // "Wizard Mode" comes back; each is stored as the mode of the next start.
    void switchingToTheMainWindowAndBack() {
        CScriptedPrompter prompter;
        AppSettings().SetConfirmExit(1);
        AppSettings().Save();
        CApp app;
        CWizardMode_Main* w = OpenWizard(app, test::FixturePath("fat16.img"));
        QVERIFY(w);
        prompter.Answers << Answer::Yes;  // nothing recovered: on all the same
        QVERIFY(ForwardTo(w, wizard::FileSystemResults));  // a scan ran: the queue option was off
        QCOMPARE(int(AppSettings().AnalysisQueueOption()), 0);
        w->OpenLink("main");
        QVERIFY(WaitUntil([&] { return test::Frame(app) != nullptr; }, 10000));
        QCOMPARE(int(AppSettings().AppMode()), mode::MainFirst);
        QCOMPARE(int(AppSettings().AnalysisQueueOption()), 1);
        CMainFrame* frame = test::Frame(app);
        QVERIFY(frame->isVisible());
        QVERIFY(frame->Action(cmd::WizardMode));
        frame->RunCommand(cmd::WizardMode);
        QVERIFY(WaitUntil([&] { return Wizard(app) != nullptr; }, 10000));
        QCOMPARE(int(AppSettings().AppMode()), mode::Wizard);
        QVERIFY(Wizard(app)->isVisible());
        QCOMPARE(prompter.Asked, QStringList());
        // The other links: help opens the wizard's page, support the support site.
        QStringList opened;
        app.SetUrlOpener([&](const QUrl& url) {
            opened << url.toString();
            return true;
        });
        Wizard(app)->OpenLink("help");
        QCOMPARE(LastHelpPage(), QString("wizard"));
        Wizard(app)->OpenLink("support");
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened[0].endsWith("/support/"));
        AppSettings().SetConfirmExit(0);
    }

    // A first start (nothing stored) opens wizard mode; the side bar marks the step shown.
    void aFirstStartOpensWizardMode() {
        AppSettings().SetAppMode(0);
        AppSettings().Save();
        CApp app;
        app.Run(0);
        CWizardMode_Main* w = Wizard(app);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QString("Vellumark"));
        QCOMPARE(int(AppSettings().AppMode()), mode::Wizard);
        QVERIFY(w->SideBar()->toHtml().contains("Welcome"));
    }

    // A stored placement that lies off every screen is brought onto one; the wizard's own
    // placement is stored when it ends.
    void placementLandsOnAScreen() {
        WindowPlacement far;
        far.Normal = {5000, 4000, 5900, 4640};
        AppSettings().SetWizardState(EncodePlacement(far));
        AppSettings().Save();
        QRect placed;
        {
            CApp app;
            CWizardMode_Main* w = OpenWizard(app, {});
            QVERIFY(w);
            placed = w->geometry();
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            QVERIFY2(screen.contains(placed), qPrintable(QString("%1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())));
        }
        const auto stored = DecodePlacement(AppSettings().WizardState());
        QVERIFY(stored);
        QCOMPARE(QRect(stored->Normal.Left, stored->Normal.Top, int(stored->Normal.Width()), int(stored->Normal.Height())), placed);
    }

    // The name masks of the file-type step show only matching files, letters without case, for
    // this run only: the stored filter keeps its own mask even after the Filters dialog stored one.
    void nameMasksApplyToThisRunOnly() {
        CScriptedPrompter prompter;
        CFilter before;
        before.LoadOrCreate();
        CApp app;
        CWizardMode_Main* w = OpenWizard(app, test::FixturePath("fat16.img"));
        QVERIFY(w);
        QVERIFY(ForwardTo(w, wizard::FileTypes));
        auto* types = static_cast<CWizardMode_Step2*>(w->currentPage());
        types->MaskOn()->setChecked(true);
        types->MaskEdit()->setText("*.TXT; one*");
        test::CheckScreenshot(w, "wizard-step2-masks", kShot);
        prompter.Answers << Answer::Yes;
        QVERIFY(ForwardTo(w, wizard::FileSystemResults));
        CWizardResultsPage* results = w->ResultsPage(WizardPhase::FileSystem);
        const FoundItem* live = ItemNamed(*w->Drive(), "Live");
        QVERIFY(live && results->SelectFolder(live->SignedId()));
        QStringList names;
        for (int row = 0; row < results->ListModel().rowCount(); ++row) {
            ItemSnapshot snap;
            if (results->ListModel().ReadRow(row, snap)) names << QString::fromStdString(snap.Name);
        }
        QVERIFY2(names.contains(kDeleted) && names.contains("Kept file.txt") && !names.contains("KEEP2.BIN"),
                 qPrintable(names.join(", ")));
        // As if the Filters dialog had stored the filter with the run's mask.
        w->Filter().Save(CRegistryStore::Default());
        w->FilterStored();
        delete w;
        CFilter after;
        after.LoadOrCreate();
        QCOMPARE(after.Mask, before.Mask);
        QCOMPARE(after.MaskOn, before.MaskOn);
    }

    // With a translation chosen the pages take its texts, and creating the wizard writes no
    // language file: the translation is left as it was and no other file appears.
    void aTranslationIsNeverWrittenOver() {
        const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/vellumark/Languages";
        const QByteArray german = ReadAll(folder + "/German.lng");
        AppSettings().SetLanguageIndex(0);
        AppSettings().Save();
        {
            CApp app;
            CWizardMode_Main* w = OpenWizard(app, {});
            QVERIFY(w);
            QCOMPARE(w->page(wizard::SelectDrive)->title(), QString("Schritt 1 von 9: Laufwerk wählen"));
            QCOMPARE(w->page(wizard::SelectDrive)->findChild<QPushButton*>("loadImage")->text(), QString("Abbild laden..."));
        }
        QCOMPARE(ReadAll(folder + "/German.lng"), german);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList("German.lng"));
        AppSettings().SetLanguageIndex(0xFFFFFFFF);
        QFile::remove(folder + "/German.lng");
    }
};

VM_UI_TEST_MAIN(WizardTest)
#include "tst_wizard.moc"
