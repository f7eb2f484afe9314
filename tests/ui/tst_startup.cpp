// How the desktop program starts: its command line, "/addsig" without a window, the mode it opens,
// and the stops along the way that must not end it (a damaged settings store, an unknown mode).
#include <QDir>
#include <QFile>
#include <QTest>

#include "UiTestSupport.h"
#include "app/RegistryStore.h"
#include "app/SettingsBlock.h"
#include "ui/App.h"
#include "ui/DriveView.h"
#include "ui/MainWindow.h"
#include "ui/StartOptions.h"
#include "ui/UiIds.h"

using namespace vm;
using namespace vm::ui;

// Every slot builds its own CApp, but the settings behind AppSettings() carry over between slots;
// the stored mode written in anUnknownStoredModeOpensTheMainWindow is still there when later slots
// start.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any slot builds a CApp, so every Run in this class starts with the splash
    // and the start-time rescan both set to 0.
    void initTestCase() {
        AppSettings().SetShowSplash(0);
        AppSettings().SetRescanAtStart(0);
    }

    // The columns are the expected Mode (0 where nothing chose one), the joined /addsig path, how
    // many image arguments were kept, and whether Error came back non-empty.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("addsig");
        QTest::addColumn<int>("images");
        QTest::addColumn<bool>("error");
        QTest::newRow("nothing") << QStringList{} << 0 << "" << 0 << false;
        // "--mode main" takes the next word as its value and gives MainFirst; the two words left
        // over are counted as images, so images is 2.
        QTest::newRow("main with images") << QStringList{"--mode", "main", "a.dsk", "b.img"} << mode::MainFirst << "" << 2 << false;
        QTest::newRow("wizard") << QStringList{"--mode=wizard"} << mode::Wizard << "" << 0 << false;
        QTest::newRow("signature wizard") << QStringList{"/cs"} << mode::SignatureWizard << "" << 0 << false;
        // The words after /addsig are joined with one space, "my" and "sig.filesig" giving "my
        // sig.filesig", and Mode stays 0 even though /cs came first.
        QTest::newRow("addsig wins over cs") << QStringList{"/cs", "/addsig", "my", "sig.filesig"} << 0 << "my sig.filesig" << 0 << false;
        // The surrounding quote marks are removed from the path.
        QTest::newRow("addsig quoted") << QStringList{"/addsig", "\"x y.filesig\""} << 0 << "x y.filesig" << 0 << false;
        QTest::newRow("addsig without file") << QStringList{"/addsig"} << 0 << "" << 0 << true;
        QTest::newRow("unknown mode") << QStringList{"--mode", "fancy"} << 0 << "" << 0 << true;
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 0 << "" << 0 << true;
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, mode);
        QFETCH(QString, addsig);
        QFETCH(int, images);
        QFETCH(bool, error);
        const StartOptions o = ParseStartOptions(args);
        QCOMPARE(o.Mode, mode);
        // An absent AddSignature compares as an empty string, which is why rows without /addsig
        // expect "".
        QCOMPARE(o.AddSignature.value_or(QString()), addsig);
        QCOMPARE(o.Images.size(), images);
        QCOMPARE(!o.Error.isEmpty(), error);
    }

    // The three paths are one that does not exist, the folder itself and a zero-length file; each
    // must make AddSignature return 1 and show exactly one message.
    void addsigOfWhatIsNoSignatureFileSaysSoAndFails() {
        CApp app;  // its sink shows the import's own messages
        test::CScriptedPrompter prompter;
        QTemporaryDir dir;
        QFile empty(dir.filePath("empty.filesig"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        for (const QString& path : {dir.filePath("missing.filesig"), dir.path(), dir.filePath("empty.filesig")}) {
            // Cleared on each pass so the count of 1 belongs to this path alone.
            prompter.Asked.clear();
            QCOMPARE(AddSignature(path), 1);
            QCOMPARE(prompter.Asked.size(), 1);
            QVERIFY2(!prompter.Asked[0].contains("added"), qPrintable(prompter.Asked[0]));
        }
    }

    void anUnknownStoredModeOpensTheMainWindow() {
        AppSettings().SetAppMode(12345);
        // 12345 matches no mode, so Run(0), which names no mode of its own, must fall back to the
        // main window.
        AppSettings().Save();  // the new CApp loads the stored settings
        CApp app;
        app.Run(0);
        QVERIFY(qobject_cast<CMainFrame*>(app.TopWindow()));
        QCOMPARE(app.TopWindow()->windowTitle(), QString("Vellumark"));
    }

    void aDamagedSettingsStoreGivesTheDefaults() {
        // Every file in the folder named by VELLUMARK_CONFIG_DIR is overwritten with 4096 copies
        // of one byte, so no stored setting can be read back.
        const QString folder = qEnvironmentVariable("VELLUMARK_CONFIG_DIR");
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            QFile f(folder + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(4096, '\xA5'));
        }
        CApp app;
        app.Run(mode::MainFirst);
        auto* frame = qobject_cast<CMainFrame*>(app.TopWindow());
        QVERIFY(frame);
        // After the damaged load, the toolbar setting reads true and Load Image is enabled once
        // the commands are updated.
        QVERIFY(AppSettings().ShowToolBar());
        frame->UpdateCommands();
        QVERIFY(frame->Action(cmd::LoadImage)->isEnabled());
    }

    void aDeviceStormWhileShowingResultsKeepsTheWindowWhole() {
        CApp app;
        // The fixture image is opened, and the slot waits up to 20 s for a drive to be selected
        // before starting analysis.
        app.Run(mode::MainFirst, QStringList{test::FixturePath("fat12.img")});
        auto* frame = qobject_cast<CMainFrame*>(app.TopWindow());
        QVERIFY(test::WaitUntil([&] { return frame->DriveView().DriveSelected(); }, 20000));
        frame->RunCommand(cmd::StartAnalyzing);
        // Fifty DrivesChanged messages are posted while the analysis runs.
        for (int i = 0; i < 50; ++i) app.Sink().Post(msg::DrivesChanged, 0, 0);
        // The wait is up to 60 s for the analysis to finish; the 300 ms that follow give queued
        // messages time to be handled before the results are refreshed and checked.
        QVERIFY(test::WaitUntil([&] { return !app.Computer().Progress().Running.load(); }, 60000));
        QTest::qWait(300);
        frame->DriveView().RefreshResults();
        QVERIFY(frame->DriveView().TreeModel().ResultsVolume());
    }
};

VM_UI_TEST_MAIN(StartupTest)
#include "tst_startup.moc"
