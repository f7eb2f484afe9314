// Getting files and drives out through the window, as a user does it: Recover with its dialogs
// (the destination, the progress, the size of a lost file, the summary), Abort, Try To Open, the
// size commands, drive images and virtual drives. The drive is a small FAT image made here with
// mkfs.fat and mtools: two deleted files, a program script, and a PDF planted in free space
// where only the sector search finds it.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cmath>
#include <random>
#include <unistd.h>

#include "UiTestSupport.h"
#include "app/Log.h"
#include "app/Notify.h"
#include "app/SettingsBlock.h"
#include "platform/DeviceReader.h"
#include "platform/FaultyReader.h"
#include "recovery/SizeRules.h"
#include "ui/App.h"
#include "ui/DialogHelp.h"
#include "ui/DriveView.h"
#include "ui/HelpWindow.h"
#include "ui/HexView.h"
#include "ui/ImageCreateDialog.h"
#include "ui/MainWindow.h"
#include "ui/ProbableSizeDialog.h"
#include "ui/RangeControl.h"
#include "ui/RecoverDialog.h"
#include "ui/RecoveryJobs.h"
#include "ui/RecoveryProgressDialog.h"
#include "ui/TryOpenWarning.h"
#include "ui/UiIds.h"
#include "ui/VirtualDriveDialog.h"
#include "volume/Volume.h"

using namespace vm;
using namespace vm::ui;
using vm::ui::test::WorkersDone;
using vm::ui::test::Frame;
using vm::ui::test::CGateReader;
using vm::ui::test::WaitUntil;
using vm::ui::test::WhenShown;
using vm::ui::test::CGateReader;
using vm::ui::test::GateDrive;

namespace {

constexpr qint64 kPlantedAt = 768 * 1024;
constexpr int kPlantedBytes = 6144;

QByteArray Sha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray Pattern(int size, unsigned seed) {
    std::mt19937 gen(seed);
    QByteArray b(size, '\0');
    for (char& c : b) c = char(gen() >> 24);
    return b;
}

bool Run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MTOOLS_SKIP_CHECK", "1");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(120000)) return false;
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A 1 MiB FAT12 image: KEEP.TXT, NOTES.TXT and RUN.SH live, GONE.TXT and GONE2.BIN deleted with
// their clusters intact, and a PDF written into free space without any directory entry.
struct FatImage {
    QTemporaryDir Dir;
    QString Path;
    QByteArray Planted;

    bool Make() {
        Path = Dir.filePath("recover.img");
        const QString stage = Dir.filePath("stage");
        QDir().mkpath(stage);
        const std::pair<const char*, QByteArray> files[] = {
            {"KEEP.TXT", QByteArray("kept\n").repeated(100)},
            {"NOTES.TXT", QByteArray("a note to open\n").repeated(20)},
            {"RUN.SH", "#!/bin/sh\necho this would run\n"},
            {"GONE.TXT", QByteArray("deleted but intact, line after line\n").repeated(60)},
            {"GONE2.BIN", Pattern(5000, 7)},
        };
        if (!Run("mkfs.fat", {"-C", "-n", "RECOVERTEST", Path, "1024"})) return false;
        for (const auto& [name, bytes] : files) {
            const QString file = stage + "/" + name;
            if (!WriteAll(file, bytes) || !Run("mcopy", {"-i", Path, file, QString("::") + name})) return false;
        }
        if (!Run("mdel", {"-i", Path, "::GONE.TXT", "::GONE2.BIN"})) return false;
        Planted = "%PDF-1.4\n" + Pattern(kPlantedBytes - 15, 11) + "%%EOF\n";
        QFile img(Path);
        return img.open(QIODevice::ReadWrite) && img.seek(kPlantedAt) && img.write(Planted) == Planted.size();
    }
};

// Starts the program on the image, which it selects.
CMainFrame* StartOn(CApp& app, const QString& image) {
    app.Run(mode::MainFirst, QStringList{image});
    CMainFrame* frame = Frame(app);
    return frame && WaitUntil([&] { return frame->DriveView().DriveSelected(); }, 20000) ? frame : nullptr;
}

// Starts the program on the image and analyses it.
CMainFrame* OpenAndAnalyse(CApp& app, const QString& image) {
    CMainFrame* frame = StartOn(app, image);
    if (!frame) return nullptr;
    frame->RunCommand(cmd::StartAnalyzing);
    if (!WorkersDone(app)) return nullptr;
    QTest::qWait(50);  // the end notification
    frame->DriveView().RefreshResults();
    return frame;
}

// Selects, in the folder tree of the shown drive, the folder whose list holds a row named
// `name` (depth first), and selects that row. False when no folder holds it.
bool SelectRow(CVolumeExploreView& view, const QModelIndex& node, const QString& name) {
    CDriveTreeModel& tree = view.TreeModel();
    view.TreeView()->setCurrentIndex(node);
    for (int row = 0; row < view.ListModel().rowCount(); ++row) {
        ItemSnapshot snap;
        if (view.ListModel().ReadRow(row, snap) && QString::fromStdString(snap.Name) == name) {
            view.ListView()->clearSelection();
            view.ListView()->selectionModel()->select(view.ListModel().index(row, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
            view.ListView()->setCurrentIndex(view.ListModel().index(row, 0));
            view.ListView()->setFocus();  // as a click in the list gives it
            QApplication::processEvents();
            return true;
        }
    }
    tree.FetchNow(node);
    for (int row = 0; row < tree.rowCount(node); ++row)
        if (SelectRow(view, tree.index(row, 0, node), name)) return true;
    return false;
}

bool SelectRow(CMainFrame* frame, const QString& name) {
    CVolumeExploreView& view = frame->DriveView();
    const QModelIndex drive = view.TreeModel().IndexOfVolume(view.TreeModel().ResultsVolume());
    return drive.isValid() && SelectRow(view, drive, name);
}

// Adds the rows named to the list's selection (in the folder shown).
void AlsoSelect(CMainFrame* frame, const QString& name) {
    CVolumeExploreView& view = frame->DriveView();
    for (int row = 0; row < view.ListModel().rowCount(); ++row) {
        ItemSnapshot snap;
        if (view.ListModel().ReadRow(row, snap) && QString::fromStdString(snap.Name) == name)
            view.ListView()->selectionModel()->select(view.ListModel().index(row, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// The first lost PDF the window lists (its name comes from the sector search).
QString LostPdfName(CMainFrame* frame) {
    CVolume* drive = frame->DriveView().TreeModel().ResultsVolume();
    std::vector<FoundItem*> all;
    drive->FoundTree.Snapshot(all);
    for (FoundItem* item : all)
        if (item->Is(FI_LOST) && item->DataOffset == std::uint64_t(kPlantedAt)) return QString::fromStdString(item->NameOrEmpty());
    return {};
}

const FoundItem* ItemNamed(CMainFrame* frame, const QString& name) {
    CVolume* drive = frame->DriveView().TreeModel().ResultsVolume();
    std::vector<FoundItem*> all;
    drive->FoundTree.Snapshot(all);
    for (FoundItem* item : all)
        if (QString::fromStdString(item->NameOrEmpty()) == name) return item;
    return nullptr;
}

// A screenshot of a dialog at its own size, at least `width` wide.
void Shoot(QWidget* dialog, const QString& name, int width = 520) {
    test::CheckScreenshot(dialog, name, dialog->sizeHint().expandedTo(QSize(width, 0)).expandedTo(dialog->size()));
}

QString LabelText(QWidget* dialog, const char* name) {
    auto* label = dialog->findChild<QLabel*>(name);
    return label ? label->text() : QString("<no %1>").arg(name);
}

// Waits for the image copy to end and returns what the dialog then says.
QString EndOfImage(CVolumeImage_CreateDlg* d) {
    if (!WaitUntil([&] { return d->Job().Finished(); })) return "<the copy did not end>";
    d->UpdateProgress();
    return LabelText(d, "state");
}

QString FindFile(const QString& folder, const QString& suffix) {
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f.endsWith(suffix, Qt::CaseInsensitive)) return f;
    }
    return {};
}

// Fills the Recover dialog with the folder and presses OK.
void RecoverInto(const QString& folder, const QString& screenshot = {}) {
    WhenShown<COnRecoveryDlg>([folder, screenshot](COnRecoveryDlg* d) {
        d->FolderEdit()->setText(folder);
        if (!screenshot.isEmpty()) Shoot(d, screenshot, 560);
        d->accept();
    });
}

}  // namespace

class RecoverTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        AppSettings().SetShowSplash(0);
        AppSettings().SetLanguageIndex(0xFFFFFFFF);
        AppSettings().SetConfirmExit(0);
        AppSettings().Save();
        SetHelpOpener([](const QString&) {});
        QVERIFY2(Image.Make(), "mkfs.fat and mtools make the test drive");
        ImageSum = Sha256(Image.Path);
    }

    void cleanupTestCase() {
        // Nothing the program did wrote to the drive it read.
        QCOMPARE(Sha256(Image.Path), ImageSum);
    }

    // Two deleted files in one run, then a lost file whose size the user gives in the size
    // dialog that the worker asks for: the files equal the command line's, and the drive is
    // unchanged.
    void recoverDeletedAndLostFilesThroughTheDialogs() {
        test::CScriptedPrompter prompter;
        CApp app;
        CMainFrame* frame = OpenAndAnalyse(app, Image.Path);
        QVERIFY(frame);
        const QString out = Image.Dir.filePath("out");
        // Another drive becomes the one "under analysis" (a search for lost drives would do
        // that): the files still come from the drive that holds them.
        const QString other = Image.Dir.filePath("other.dsk");
        QVERIFY(WriteAll(other, Pattern(64 * 1024, 9)));
        std::shared_ptr<CVolume> otherDrive = app.Computer().AddImage(other.toStdString());
        QVERIFY(otherDrive);
        app.Computer().AnalysingVolume = otherDrive.get();
        QVERIFY(SelectRow(frame, "_ONE.TXT"));
        AlsoSelect(frame, "_ONE2.BIN");
        frame->UpdateCommands();
        QVERIFY(frame->Action(cmd::Recover)->isEnabled());

        AppSettings().SetKeepFolderStructure(1);
        RecoverInto(out, "recover");
        QString totalText, summary;
        WhenShown<CRecoveryProgressDlg>([&](CRecoveryProgressDlg* d) {
            QVERIFY(WaitUntil([&] { return d->Finished(); }));
            totalText = LabelText(d, "totalText");
            summary = LabelText(d, "state");
            QVERIFY(d->findChild<QPushButton*>("ok")->isVisible());
            QVERIFY(!d->findChild<QPushButton*>("abort")->isVisible());
            Shoot(d, "recover-summary");
            d->findChild<QPushButton*>("ok")->click();
        });
        frame->RunCommand(cmd::Recover);
        QCOMPARE(totalText, QString("2 of 2"));
        QVERIFY2(summary.startsWith("Recovery completed: 2 files recovered (7 160 bytes)."), qPrintable(summary));
        QVERIFY2(summary.contains("in the log"), qPrintable(summary));
        QCOMPARE(QString::fromStdString(AppSettings().RecoveryFolder()), out + "/");
        for (const QString name : {"_ONE.TXT", "_ONE2.BIN"}) {
            QByteArray cat;
            QVERIFY(Run(VM_CLI_PATH, {"cat", Image.Path, "/" + name}, &cat));
            QVERIFY(!cat.isEmpty());
            QCOMPARE(ReadAll(out + "/" + name), cat);
        }

        // The lost file: the worker asks for its size; 0 is refused, 6 KB taken.
        const QString pdf = LostPdfName(frame);
        QVERIFY(!pdf.isEmpty());
        QVERIFY(SelectRow(frame, pdf));
        RecoverInto(out);
        QStringList shown;
        WhenShown<CProbableFileSizeDlg>([&](CProbableFileSizeDlg* d) {
            shown << LabelText(d, "ruleNextAnyValue") << LabelText(d, "ruleNextSameValue") << LabelText(d, "offset")
                  << LabelText(d, "condition");
            QVERIFY(d->findChild<QPushButton*>("skipFile")->isVisible());
            QVERIFY(!d->Number()->isEnabled());
            d->Rules()->button(SR_CUSTOM)->setChecked(true);
            QVERIFY(d->Number()->isEnabled());
            d->Number()->setText("0");
            d->Unit()->setCurrentIndex(SU_KB);
            Shoot(d, "size");
            d->accept();  // refused: the dialog stays
            QVERIFY(d->isVisible());
            d->Number()->setText("6");
            // The progress dialog behind it, while the worker waits for the answer.
            auto* progress = qobject_cast<CRecoveryProgressDlg*>(d->parentWidget());
            if (progress) shown << LabelText(progress, "totalText") << LabelText(progress, "fileText");
            d->accept();
            WhenShown<CRecoveryProgressDlg>([&](CRecoveryProgressDlg* p) {
                QVERIFY(WaitUntil([&] { return p->Finished(); }));
                summary = LabelText(p, "state");
                p->findChild<QPushButton*>("ok")->click();
            });
        });
        frame->RunCommand(cmd::Recover);
        QCOMPARE(shown.mid(0, 4), QStringList({"0 KBytes", "0 KBytes", QString::number(kPlantedAt), "Deleted"}));
        QCOMPARE(shown.value(4), QString("0 of 1"));
        QCOMPARE(shown.value(5), pdf + " [size: unknown]");
        QCOMPARE(prompter.Asked, QStringList("Enter probable file size: The custom size must be at least one byte."));
        QVERIFY2(summary.startsWith("Recovery completed: 1 file recovered (6 144 bytes)."), qPrintable(summary));
        const QString recovered = FindFile(out, pdf);
        QVERIFY(!recovered.isEmpty());
        QCOMPARE(ReadAll(recovered), Image.Planted);
        QCOMPARE(ItemNamed(frame, pdf)->Size, std::uint64_t(kPlantedBytes));
        // The command line, asked for the same lost file with the same size, writes the same bytes.
        const QString cliOut = Image.Dir.filePath("cli-out");
        Run(VM_CLI_PATH, {"recover", Image.Path, "--to", cliOut, "--sectors", "--lost", "--size-rule", "6"});
        QCOMPARE(ReadAll(FindFile(cliOut, ".PDF")), Image.Planted);
    }

    // Abort asks first when the setting says so, then says "Stopping..." and keeps the recovery
    // commands disabled until the worker has ended; the end tells what was not processed.
    void abortWaitsForTheWorker() {
        test::CScriptedPrompter prompter;
        CApp app;
        CMainFrame* frame = OpenAndAnalyse(app, Image.Path);
        QVERIFY(frame);
        for (const bool confirm : {true, false}) {
            AppSettings().SetConfirmRecoveryAbort(confirm ? 1 : 0);
            QVERIFY(SelectRow(frame, "_ONE.TXT"));
            AlsoSelect(frame, "_ONE2.BIN");
            std::shared_ptr<CGateReader> gate = GateDrive(*frame->DriveView().TreeModel().ResultsVolume());
            prompter.Asked.clear();
            if (confirm) prompter.Answers << Answer::No << Answer::Yes;
            RecoverInto(Image.Dir.filePath(confirm ? "aborted1" : "aborted2"));
            QString stopping, status, summary, total;
            bool recoverDisabled = false, stillRunningAfterNo = false;
            WhenShown<CRecoveryProgressDlg>([&](CRecoveryProgressDlg* d) {
                QVERIFY(WaitUntil([&] { return gate->SomeoneWaits(); }));
                if (confirm) {
                    Shoot(d, "recovering");
                    d->Abort();  // answered No: nothing changes
                    stillRunningAfterNo = !d->Stopping() && !d->Finished();
                }
                d->Abort();
                stopping = LabelText(d, "state");
                frame->UpdateCommands();
                recoverDisabled = !frame->Action(cmd::Recover)->isEnabled() && !frame->Action(cmd::TryOpen)->isEnabled();
                status = frame->StatusTextShown();
                d->reject();  // closing the window does not leave before the worker
                QVERIFY(d->isVisible());
                gate->Release();
                QVERIFY(WaitUntil([&] { return d->Finished(); }));
                summary = LabelText(d, "state");
                total = LabelText(d, "totalText");
                d->findChild<QPushButton*>("ok")->click();
            });
            frame->RunCommand(cmd::Recover);
            if (confirm) {
                QCOMPARE(prompter.Asked, QStringList({"Confirmation: Are you sure you want to stop recovery?",
                                                      "Confirmation: Are you sure you want to stop recovery?"}));
                QVERIFY(stillRunningAfterNo);
            } else {
                QVERIFY(prompter.Asked.isEmpty());
            }
            QCOMPARE(stopping, QString("Stopping..."));
            QCOMPARE(status, QString("Stopping..."));
            QVERIFY(recoverDisabled);
            QVERIFY2(summary.startsWith("The recovery was stopped before its end."), qPrintable(summary));
            QVERIFY2(summary.contains("Not processed: 1 of the 2 listed items"), qPrintable(summary));
            QCOMPARE(total, QString("1 of 2"));
            frame->UpdateCommands();
            QVERIFY(frame->Action(cmd::Recover)->isEnabled());
            QCOMPARE(app.Computer().Progress().RecoveryRunning.load(), 0);
        }
        AppSettings().SetConfirmRecoveryAbort(1);
    }

    // The data pane reads a chosen file's bytes off the window thread: while the drive hangs the
    // window goes on (timers run, commands update) and the bytes say "reading..." until they come.
    void theDataPaneNeverWaitsForTheDrive() {
        test::CScriptedPrompter prompter;
        CApp app;
        CMainFrame* frame = OpenAndAnalyse(app, Image.Path);
        QVERIFY(frame);
        std::shared_ptr<CGateReader> gate = GateDrive(*frame->DriveView().TreeModel().ResultsVolume());
        QVERIFY(SelectRow(frame, "_ONE.TXT"));
        auto* hex = frame->findChild<CHexView*>();
        QVERIFY(hex);
        QVERIFY(WaitUntil([&] { return gate->SomeoneWaits(); }));
        bool ticked = false;
        QTimer::singleShot(0, frame, [&] { ticked = true; });
        QVERIFY(WaitUntil([&] { return ticked; }, 5000));
        frame->UpdateCommands();
        QVERIFY2(hex->RowText(0).contains("reading..."), qPrintable(hex->RowText(0)));
        gate->Release();
        QVERIFY(WaitUntil([&] { return !hex->RowText(0).contains("reading") && !hex->ReadsPending(); }));
        QVERIFY2(!hex->RowText(0).contains("??"), qPrintable(hex->RowText(0)));
    }

    // A run in which nothing could be read ends with the failures counted, never with
    // "completed", and points to the log.
    void failedRunSaysSo() {
        test::CScriptedPrompter prompter;
        CApp app;
        CMainFrame* frame = OpenAndAnalyse(app, Image.Path);
        QVERIFY(frame);
        QVERIFY(SelectRow(frame, "_ONE.TXT"));
        AlsoSelect(frame, "_ONE2.BIN");
        std::shared_ptr<CGateReader> gate = GateDrive(*frame->DriveView().TreeModel().ResultsVolume());
        gate->Fail = true;
        gate->Release();
        RecoverInto(Image.Dir.filePath("failed"));
        QString summary;
        WhenShown<CRecoveryProgressDlg>([&](CRecoveryProgressDlg* d) {
            QVERIFY(WaitUntil([&] { return d->Finished(); }));
            summary = LabelText(d, "state");
            d->findChild<QPushButton*>("ok")->click();
        });
        frame->RunCommand(cmd::Recover);
        QVERIFY2(summary.startsWith("The recovery has ended, but not every file could be recovered whole."),
                 qPrintable(summary));
        QVERIFY2(summary.contains("Recovered: 0 files (0 bytes)\nSkipped: 0 files\nFailed: 2 files"), qPrintable(summary));
        QVERIFY2(summary.contains("details are in the log"), qPrintable(summary));
        QVERIFY(!summary.contains("completed"));
    }

    // The Recover dialog refuses what cannot take the files, says why and stays open; Browse
    // changes the field only when a folder is chosen.
    void recoverDialogChecksTheDestination_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("message");
        QTest::newRow("parent missing") << Image.Dir.filePath("no/such/folder") << false << "Error: \nCan't create folder:";
        QTest::newRow("a file") << Image.Dir.filePath("stage/KEEP.TXT") << false << "Error: \nCan't create folder:";
        QTest::newRow("5000 characters") << "/tmp/" + QString(4995, 'x') << false
                                         << "Error: The destination folder's path is too long";
        QTest::newRow("empty") << "" << false << "Error: Please choose the folder";
        QTest::newRow("new folder") << Image.Dir.filePath("fresh") << true << "";
        // The root folder of a drive is a folder like any other: taken where files can be written.
        if (::geteuid() == 0) QTest::newRow("root") << "/" << true << "";
        else QTest::newRow("root") << "/" << false << "Error: The folder \"/\" cannot be written: no file can be made in it.";
    }
    void recoverDialogChecksTheDestination() {
        QFETCH(QString, folder);
        QFETCH(bool, taken);
        QFETCH(QString, message);
        test::CScriptedPrompter prompter;
        CApp app;
        std::shared_ptr<CVolume> source = app.Computer().AddImage(Image.Path.toStdString());
        QVERIFY(source);
        AppSettings().SetRecoveryFolder("/kept/before/");
        COnRecoveryDlg dialog(*source, nullptr);
        dialog.show();
        dialog.FolderEdit()->setText(folder);
        dialog.accept();
        QCOMPARE(dialog.isVisible(), !taken);
        if (taken) {
            QVERIFY(prompter.Asked.isEmpty());
            QCOMPARE(QString::fromStdString(AppSettings().RecoveryFolder()), folder == "/" ? folder : folder + "/");
        } else {
            QCOMPARE(prompter.Asked.size(), 1);
            QVERIFY2(prompter.Asked[0].startsWith(message), qPrintable(prompter.Asked[0]));
            QCOMPARE(AppSettings().RecoveryFolder(), std::string("/kept/before/"));
        }
    }

    void browseKeepsTheFieldWhenCancelledAndTheRootAsItIs() {
        test::CScriptedPrompter prompter;
        CApp app;
        std::shared_ptr<CVolume> source = app.Computer().AddImage(Image.Path.toStdString());
        COnRecoveryDlg dialog(*source, nullptr);
        dialog.FolderEdit()->setText("/somewhere/");
        dialog.Browse();  // cancelled
        QCOMPARE(dialog.FolderEdit()->text(), QString("/somewhere/"));
        prompter.Paths << "/";
        dialog.Browse();
        QCOMPARE(dialog.FolderEdit()->text(), QString("/"));
        prompter.Paths << "/media/usb";
        dialog.Browse();
        QCOMPARE(dialog.FolderEdit()->text(), QString("/media/usb/"));
        QCOMPARE(prompter.Choosers.size(), 3);
    }

    // The questions a worker sends are answered by the user: another folder when the destination
    // lies on the source drive (a cancelled browser asks again, Cancel gives up), and the size
    // dialog's Skip File and Cancel.
    void workerQuestionsAreAnsweredByTheUser() {
        test::CScriptedPrompter prompter;
        CApp app;
        CRecoveryJobs& jobs = app.RecoveryJobs();
        std::string folder = "/on/the/source/";
        const char* warning = "The destination folder is on the same drive with the source.";
        prompter.Answers << Answer::Ok;
        prompter.Paths << "/elsewhere";
        QCOMPARE(jobs.Answer(msg::ConfirmDestinationFolder, reinterpret_cast<std::uintptr_t>(&folder),
                             reinterpret_cast<std::intptr_t>(warning)),
                 1);
        QCOMPARE(folder, std::string("/elsewhere/"));
        QCOMPARE(prompter.Choosers, QStringList("Select destination folder for recovered files"));
        prompter.Answers << Answer::Ok;  // the browser is cancelled: the folder stays, asked again
        QCOMPARE(jobs.Answer(msg::ConfirmDestinationFolder, reinterpret_cast<std::uintptr_t>(&folder),
                             reinterpret_cast<std::intptr_t>(warning)),
                 1);
        QCOMPARE(folder, std::string("/elsewhere/"));
        prompter.Answers << Answer::Cancel;
        QCOMPARE(jobs.Answer(msg::ConfirmDestinationFolder, reinterpret_cast<std::uintptr_t>(&folder),
                             reinterpret_cast<std::intptr_t>(warning)),
                 0);
        QCOMPARE(prompter.Asked.value(0), QString("Warning!: ") + warning);

        FoundItem lost;
        lost.Flags = FI_LOST | FI_DELETED | FI_NAMED;
        lost.Name = "lost_file_4096";
        lost.DataOffset = 4096;
        ProbableSizeQuestion q;
        q.Item = &lost;
        q.DriveBytes = 1 << 20;
        for (const auto& [button, answer] : {std::pair{"skipFile", PSA_SKIP}, {"cancel", PSA_CANCEL}}) {
            WhenShown<CProbableFileSizeDlg>([button = QString(button)](CProbableFileSizeDlg* d) {
                QCOMPARE(LabelText(d, "name"), QString("lost_file_4096"));
                if (button == "cancel") d->reject();
                else d->findChild<QPushButton*>(button)->click();
            });
            QCOMPARE(jobs.Answer(msg::AskProbableSize, reinterpret_cast<std::uintptr_t>(&q), 0), std::intptr_t(answer));
        }
    }

    // A try-open worker may end before its progress dialog is shown: the dialog still closes
    // by itself once it runs, instead of waiting for ever.
    void autoCloseAfterAWorkerThatHasEnded() {
        CApp app;
        std::shared_ptr<CVolume> drive = app.Computer().AddImage(Image.Path.toStdString());
        CRecovery job(RecoveryMode::TryOpen);
        QVERIFY(job.StartTryOpen(drive.get()));  // nothing listed: it ends at once
        job.Wait();
        CRecoveryProgressDlg dialog(job, ProgressMode::AutoClose, nullptr);
        QTimer::singleShot(30000, &dialog, [&] { dialog.done(99); });  // a guard, so that a fault fails
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }

    // Every Help button of these dialogs opens a page the help window has.
    void helpButtonsOpenBundledPages() {
        CApp app;
        std::shared_ptr<CVolume> drive = app.Computer().AddImage(Image.Path.toStdString());
        QVERIFY(drive);
        ItemSnapshot item;
        COnRecoveryDlg recover(*drive, nullptr);
        CDlgTryOpen warning(nullptr);
        CProbableFileSizeDlg size(item, "PDF document", ProbableSizeQuestion(), true, nullptr);
        CVolumeVirtualDlg virtualDrive(*drive, nullptr);
        const QStringList pages = CHelpWindow::PageNames();
        for (QDialog* dialog : std::initializer_list<QDialog*>{&recover, &warning, &size, &virtualDrive}) {
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help)->click();
            QVERIFY2(pages.contains(LastHelpPage()), qPrintable(dialog->windowTitle() + ": " + LastHelpPage()));
        }
        const QString source = Image.Dir.filePath("help-source.dsk");
        QVERIFY(WriteAll(source, Pattern(4096, 1)));
        std::shared_ptr<CVolume> small = app.Computer().AddImage(source.toStdString());
        CVolumeImage_CreateDlg image(*small, Image.Dir.filePath("help-copy.dsk"), false, nullptr);
        image.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help)->click();
        QVERIFY2(pages.contains(LastHelpPage()), qPrintable(LastHelpPage()));
        QVERIFY(WaitUntil([&] { return image.Job().Finished(); }));
    }

    // The size dialog's answer for each rule, scope and unit, and what it refuses.
    void sizeDialogAnswers_data() {
        QTest::addColumn<int>("rule");
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("unit");
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("default, this file") << int(SR_DEFAULT_SIZE) << int(PSS_THIS_FILE) << "" << 0 << 0ull << "";
        QTest::newRow("next any, its type") << int(SR_NEXT_ANY_TYPE) << int(PSS_ALL_OF_TYPE) << "" << 0 << 0ull << "";
        QTest::newRow("next same, all") << int(SR_NEXT_SAME_TYPE) << int(PSS_ALL_TYPES) << "" << 0 << 0ull << "";
        QTest::newRow("3 MB") << int(SR_CUSTOM) << int(PSS_THIS_FILE) << "3" << int(SU_MB) << 3145728ull << "";
        QTest::newRow("700 B, all") << int(SR_CUSTOM) << int(PSS_ALL_TYPES) << "700" << int(SU_BYTES) << 700ull << "";
        QTest::newRow("2 GB past the end") << int(SR_CUSTOM) << int(PSS_THIS_FILE) << "2" << int(SU_GB) << 0ull
                                           << "The file would run past the end of the drive: it can hold at most "
                                              "7340032 bytes.";
        QTest::newRow("letters") << int(SR_CUSTOM) << int(PSS_THIS_FILE) << "12abc" << int(SU_KB) << 0ull
                                 << "Please enter the custom size as a whole number.";
        QTest::newRow("nothing") << int(SR_CUSTOM) << int(PSS_THIS_FILE) << "" << int(SU_KB) << 0ull
                                 << "Please enter the custom size as a whole number.";
    }
    void sizeDialogAnswers() {
        QFETCH(int, rule);
        QFETCH(int, scope);
        QFETCH(QString, number);
        QFETCH(int, unit);
        QFETCH(qulonglong, bytes);
        QFETCH(QString, refusal);
        test::CScriptedPrompter prompter;
        ItemSnapshot item;
        item.Fields.Flags = FI_LOST | FI_DELETED;
        item.Fields.DataOffset = 1 << 20;
        item.Fields.Size = 5000;
        item.Name = "adobe_1048576.PDF";
        ProbableSizeQuestion q;
        q.DefaultBytes = 10240 * 1024;
        q.NextAnyDistance = 123456789;
        q.DriveBytes = 8 << 20;
        CProbableFileSizeDlg dialog(item, "PDF document", q, true, nullptr);
        dialog.show();
        QCOMPARE(LabelText(&dialog, "ruleDefaultValue"), QString("10 240 KBytes"));
        QCOMPARE(LabelText(&dialog, "ruleNextAnyValue"), QString("120 563 KBytes"));
        QCOMPARE(LabelText(&dialog, "ruleNextSameValue"), QString("0 KBytes"));
        // The custom field starts from the current size: 5000 bytes show as 4 KB.
        QCOMPARE(dialog.Number()->text(), QString("4"));
        QCOMPARE(dialog.Unit()->currentIndex(), int(SU_KB));
        QVERIFY(dialog.Rules()->button(SR_DEFAULT_SIZE)->isChecked());
        QVERIFY(dialog.Scopes()->button(PSS_THIS_FILE)->isChecked());
        dialog.Rules()->button(rule)->setChecked(true);
        dialog.Scopes()->button(scope)->setChecked(true);
        dialog.Number()->setText(number);
        dialog.Unit()->setCurrentIndex(unit);
        dialog.accept();
        if (!refusal.isEmpty()) {
            QVERIFY(dialog.isVisible());
            QCOMPARE(prompter.Asked, QStringList("Enter probable file size: " + refusal));
            return;
        }
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(CProbableFileSizeDlg::Ok));
        QCOMPARE(int(dialog.Rule()), rule);
        QCOMPARE(int(dialog.Scope()), scope);
        if (rule == SR_CUSTOM) QCOMPARE(qulonglong(dialog.CustomBytes()), bytes);
    }

    // Reset Size and Set New Size change lost files only, and say when the selection held
    // other files.
    void sizeCommandsChangeLostFilesOnly() {
        test::CScriptedPrompter prompter;
        CApp app;
        CMainFrame* frame = OpenAndAnalyse(app, Image.Path);
        QVERIFY(frame);
        QVERIFY(SelectRow(frame, "_ONE.TXT"));
        frame->RunCommand(cmd::ResetSize);
        QCOMPARE(ItemNamed(frame, "_ONE.TXT")->Size, std::uint64_t(2160));
        QCOMPARE(prompter.Asked.size(), 1);
        QVERIFY2(prompter.Asked[0].contains("Sizes can be set only for lost files"), qPrintable(prompter.Asked[0]));

        const QString pdf = LostPdfName(frame);
        QVERIFY(SelectRow(frame, pdf));
        WhenShown<CProbableFileSizeDlg>([](CProbableFileSizeDlg* d) {
            QVERIFY(!d->findChild<QPushButton*>("skipFile")->isVisible());
            d->Rules()->button(SR_CUSTOM)->setChecked(true);
            d->Number()->setText("3");
            d->Unit()->setCurrentIndex(SU_KB);
            d->accept();
        });
        frame->RunCommand(cmd::SetNewSize);
        QCOMPARE(ItemNamed(frame, pdf)->Size, std::uint64_t(3072));
        QVERIFY(SelectRow(frame, pdf));
        frame->RunCommand(cmd::ResetSize);
        QVERIFY(!ItemNamed(frame, pdf)->SizeKnown());
        QCOMPARE(prompter.Asked.size(), 1);
    }

    // Try To Open warns first, opens an ordinary file with the desktop, never a script (its
    // folder is offered instead), and the copies are offered for deletion when the program ends.
    void tryOpenRefusesScriptsAndCleansUp() {
        test::CScriptedPrompter prompter;
        CApp app;
        CMainFrame* frame = OpenAndAnalyse(app, Image.Path);
        QVERIFY(frame);
        QStringList opened, urls;
        app.RecoveryJobs().TryOpenJob().SetFileOpener([&](const std::string& path) {
            opened << QString::fromStdString(path);
            return 33;
        });
        app.SetUrlOpener([&](const QUrl& url) {
            urls << url.toLocalFile();
            return true;
        });
        AppSettings().SetNoTryOpenWarning(0);
        QVERIFY(SelectRow(frame, "NOTES.TXT"));
        bool helped = false;
        WhenShown<CDlgTryOpen>([&](CDlgTryOpen* d) {
            Shoot(d, "tryopen-warning", 480);
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help)->click();
            helped = LastHelpPage() == "try-open";
            d->DontShowAgain()->setChecked(true);
            d->accept();
        });
        frame->RunCommand(cmd::TryOpen);
        QVERIFY(helped);
        QCOMPARE(AppSettings().NoTryOpenWarning(), 1u);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(ReadAll(opened[0]), QByteArray("a note to open\n").repeated(20));
        QVERIFY(prompter.Asked.isEmpty());

        QVERIFY(SelectRow(frame, "RUN.SH"));
        prompter.Answers << Answer::Yes;
        frame->RunCommand(cmd::TryOpen);  // no warning now
        QCOMPARE(opened.size(), 1);
        QCOMPARE(prompter.Asked.size(), 1);
        QVERIFY2(prompter.Asked[0].startsWith("Try To Open: \"RUN.SH\" is a program, a script or a desktop launcher."),
                 qPrintable(prompter.Asked[0]));
        QCOMPARE(urls.size(), 1);
        const QString copy = urls[0] + "/RUN.SH";
        QVERIFY(QFile::exists(copy));
        QCOMPARE(QFile::permissions(copy) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther), QFile::Permissions());

        prompter.Answers << Answer::Yes;
        QVERIFY(frame->close());
        QCOMPARE(prompter.Asked.value(1), QString("Confirmation: Delete temporary files?"));
        QVERIFY(!QFile::exists(copy));
        QVERIFY(!QFile::exists(opened[0]));
        AppSettings().SetNoTryOpenWarning(0);
    }

    // Create Drive Image copies a drive of 10 000 sectors (blocks of 4096, 4096 and 1808) into
    // 5 120 000 bytes, ends at 100 % with "OK" and loads the image; an existing file is replaced
    // only when the user says so, and the drive's own file is refused.
    void imageOfTenThousandSectors() {
        test::CScriptedPrompter prompter;
        const QString source = Image.Dir.filePath("ten-thousand.dsk");
        const QByteArray bytes = Pattern(10000 * 512, 3);
        QVERIFY(WriteAll(source, bytes));
        CApp app;
        CMainFrame* frame = StartOn(app, source);
        QVERIFY(frame);
        frame->UpdateCommands();
        QVERIFY(frame->Action(cmd::CreateImage)->isEnabled());

        // Onto the drive itself: refused before anything is written.
        prompter.Paths << source;
        frame->RunCommand(cmd::CreateImage);
        QCOMPARE(prompter.Choosers, QStringList("Create Drive Image"));
        QVERIFY2(prompter.Asked.value(0).contains("would be written onto the drive it copies"), qPrintable(prompter.Asked.value(0)));
        QCOMPARE(Sha256(source), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

        const QString target = Image.Dir.filePath("copy");  // ".dsk" is added
        QVERIFY(WriteAll(target + ".dsk", "older"));
        prompter.Asked.clear();
        prompter.Paths << target;
        prompter.Answers << Answer::No;
        frame->RunCommand(cmd::CreateImage);
        QCOMPARE(prompter.Asked.size(), 1);
        QVERIFY(prompter.Asked[0].endsWith("copy.dsk already exists.\nDo you want to replace it?"));
        QCOMPARE(ReadAll(target + ".dsk"), QByteArray("older"));

        prompter.Paths << target;
        prompter.Answers << Answer::Yes;
        int percent = -1;
        QString button, state, fileName;
        WhenShown<CVolumeImage_CreateDlg>([&](CVolumeImage_CreateDlg* d) {
            state = EndOfImage(d);
            percent = d->findChild<QProgressBar*>("progress")->value();
            button = d->findChild<QPushButton*>("cancel")->text();
            fileName = LabelText(d, "fileName");
            Shoot(d, "image-create");
            d->findChild<QPushButton*>("cancel")->click();
        });
        frame->RunCommand(cmd::CreateImage);
        QCOMPARE(percent, 100);
        QCOMPARE(button, QString("OK"));
        QCOMPARE(fileName, target + ".dsk");
        QVERIFY2(state.startsWith("The image is complete: 5 120 000 bytes."), qPrintable(state));
        QCOMPARE(ReadAll(target + ".dsk"), bytes);
        CVolume* loaded = frame->DriveView().SelectedDrive();
        QVERIFY(loaded);
        QCOMPARE(loaded->DevicePath, (target + ".dsk").toStdString());
        QCOMPARE(loaded->TotalSectors, std::uint64_t(10000));

        // Cancel stops the copy after the block being written, says "Stopping..." until then, and
        // the partial file is not loaded.
        CVolume* sourceDrive = nullptr;
        for (const auto& v : app.Computer().Volumes.Snapshot())
            if (v->DevicePath == source.toStdString()) sourceDrive = v.get();
        QVERIFY(sourceDrive);
        frame->DriveView().ShowAddedDrive(sourceDrive);
        std::shared_ptr<CGateReader> gate = GateDrive(*sourceDrive);
        prompter.Paths << Image.Dir.filePath("cancelled.dsk");
        QString stopping, stopped;
        bool cancelDisabled = false, loadedAfterCancel = true;
        WhenShown<CVolumeImage_CreateDlg>([&](CVolumeImage_CreateDlg* d) {
            QVERIFY(WaitUntil([&] { return gate->SomeoneWaits(); }));
            d->reject();
            stopping = LabelText(d, "state");
            cancelDisabled = !d->findChild<QPushButton*>("cancel")->isEnabled();
            QVERIFY(d->isVisible());
            gate->Release();
            stopped = EndOfImage(d);
            loadedAfterCancel = d->Complete();
            d->findChild<QPushButton*>("cancel")->click();
        });
        const std::size_t logFrom = vm::Log().LineCount();
        frame->RunCommand(cmd::CreateImage);
        QCOMPARE(stopping, QString("Stopping..."));
        QVERIFY(cancelDisabled);
        QCOMPARE(stopped, QString("Stopped at sector 4096. The file is incomplete and is not loaded."));
        QVERIFY(!loadedAfterCancel);
        QCOMPARE(QFileInfo(Image.Dir.filePath("cancelled.dsk")).size(), qint64(4096 * 512));
        bool logged = false;
        for (std::size_t i = logFrom; i < vm::Log().LineCount(); ++i)
            logged = logged || vm::Log().Line(i).find("cancelled.dsk' is incomplete") != std::string::npos;
        QVERIFY(logged);
        QCOMPARE(frame->DriveView().SelectedDrive(), sourceDrive);

        // A destination that fills up: the image is said to be incomplete and is not loaded.
        if (::geteuid() == 0) {
            const QString small = Image.Dir.filePath("small");
            QDir().mkpath(small);
            QVERIFY(Run("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", small}));
            prompter.Paths << small + "/full.dsk";
            QString full;
            WhenShown<CVolumeImage_CreateDlg>([&](CVolumeImage_CreateDlg* d) {
                full = EndOfImage(d);
                d->findChild<QPushButton*>("cancel")->click();
            });
            frame->RunCommand(cmd::CreateImage);
            Run("umount", {small});
            QVERIFY2(full.startsWith("The image could not be written at sector 0 (is the destination full?)"),
                     qPrintable(full));
            QCOMPARE(frame->DriveView().SelectedDrive(), sourceDrive);
        }

        // Loading: the chosen image is selected; a file that is gone is said.
        prompter.Asked.clear();
        prompter.Paths << Image.Dir.filePath("vanished.dsk");
        frame->RunCommand(cmd::LoadImage);
        QCOMPARE(prompter.Asked.size(), 1);
        QVERIFY(prompter.Asked[0].contains("could not be opened"));
        prompter.Paths << source;
        frame->RunCommand(cmd::LoadImage);
        QVERIFY(frame->DriveView().SelectedDrive());
    }

    // A sector that cannot be read ends the image there, says where, loads nothing, and goes on
    // past it when asked, with zeros in its place; a drive that does not open says why.
    void imageStopsAtABadSectorUntilAskedToGoOn() {
        test::CScriptedPrompter prompter;
        const QString source = Image.Dir.filePath("bad-sector.dsk");
        const QByteArray bytes = Pattern(10000 * 512, 4);
        QVERIFY(WriteAll(source, bytes));
        CApp app;
        CMainFrame* frame = StartOn(app, source);
        QVERIFY(frame);
        CVolume* drive = frame->DriveView().SelectedDrive();
        drive->Close();
        drive->SetDeviceOpener([](const std::string& path, int* error) -> std::shared_ptr<IDeviceReader> {
            auto file = CDeviceFile::Open(path, error);
            if (!file) return nullptr;
            auto faulty = std::make_shared<CFaultyReader>(file);
            faulty->AddBadRange(8192ull * 512, 512);
            return faulty;
        });
        const QString target = Image.Dir.filePath("bad-copy.dsk");
        prompter.Paths << target;
        QString incomplete, complete;
        bool loadedEarly = true, continueShown = false;
        WhenShown<CVolumeImage_CreateDlg>([&](CVolumeImage_CreateDlg* d) {
            incomplete = EndOfImage(d);
            loadedEarly = d->Complete();
            auto* goOn = d->findChild<QPushButton*>("continuePastErrors");
            continueShown = goOn->isVisible();
            Shoot(d, "image-incomplete");
            goOn->click();
            complete = EndOfImage(d);
            d->findChild<QPushButton*>("cancel")->click();
        });
        frame->RunCommand(cmd::CreateImage);
        QVERIFY(!loadedEarly);
        QVERIFY(continueShown);
        QVERIFY2(incomplete.startsWith("The image is incomplete at sector 8192"), qPrintable(incomplete));
        QVERIFY2(complete.startsWith("The image is complete. 1 range(s) of sectors could not be read"), qPrintable(complete));
        QByteArray expected = bytes;
        expected.replace(8192 * 512, 512, QByteArray(512, '\0'));
        QCOMPARE(ReadAll(target), expected);
        QCOMPARE(frame->DriveView().SelectedDrive()->DevicePath, target.toStdString());

        // The source drive has gone: the dialog says so instead of staying at 0 %.
        CVolume* gone = nullptr;
        for (const auto& v : app.Computer().Volumes.Snapshot())
            if (v->DevicePath == source.toStdString()) gone = v.get();
        QVERIFY(gone);
        gone->Close();
        gone->SetDeviceOpener([](const std::string&, int* error) -> std::shared_ptr<IDeviceReader> {
            *error = ENOENT;
            return nullptr;
        });
        QVERIFY(QFile::remove(source));
        frame->DriveView().ShowAddedDrive(gone);
        prompter.Paths << Image.Dir.filePath("never.dsk");
        QString openError;
        WhenShown<CVolumeImage_CreateDlg>([&](CVolumeImage_CreateDlg* d) {
            openError = EndOfImage(d);
            d->findChild<QPushButton*>("cancel")->click();
        });
        frame->RunCommand(cmd::CreateImage);
        QVERIFY2(openError.startsWith("The drive could not be opened: No such file or directory."), qPrintable(openError));
        QVERIFY(!QFile::exists(Image.Dir.filePath("never.dsk")));
    }

    // The virtual-drive dialog works in bytes: thumbs at 10 % and 60 % of 250 GB give a start of
    // 25 GB and a size of 125 GB; typed numbers move the thumbs; no size, or a range past the end,
    // is refused; OK adds the drive below its drive.
    void virtualDriveInBytes() {
        test::CScriptedPrompter prompter;
        CVolume big(VK_IMAGE);
        big.DevicePath = "/nowhere/big.dsk";
        big.TotalBytes = 250000000000ull;
        big.TotalSectors = big.TotalBytes / 512;
        CVolumeVirtualDlg dialog(big, nullptr);
        dialog.resize(dialog.sizeHint().expandedTo(QSize(520, 0)));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(LabelText(&dialog, "driveSize"), QString("250.0 GB"));
        QCOMPARE(dialog.StartEdit()->text(), QString("0"));
        QCOMPARE(dialog.SizeEdit()->text(), QString("250"));
        CRangeCtrl* range = dialog.Range();
        const double ppp = (range->width() - 2 * CRangeCtrl::kThumbWidth) / 100.0;
        auto drag = [&](int fromX, int toX) {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(fromX, 10), range->mapToGlobal(QPointF(fromX, 10)),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(range, &press);
            QMouseEvent move(QEvent::MouseMove, QPointF(toX, 10), range->mapToGlobal(QPointF(toX, 10)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(range, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(toX, 10), range->mapToGlobal(QPointF(toX, 10)),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(range, &release);
        };
        const int k = CRangeCtrl::kThumbWidth;
        drag(k / 2, k / 2 + int(std::lround(10 * ppp)));                                   // left thumb to 10 %
        drag(range->width() - k / 2, range->width() - k / 2 - int(std::lround(40 * ppp)));  // right thumb to 60 %
        QCOMPARE(range->Left(), 10);
        QCOMPARE(range->Right(), 60);
        QCOMPARE(dialog.StartEdit()->text(), QString("25"));
        QCOMPARE(dialog.SizeEdit()->text(), QString("125"));
        test::CheckScreenshot(&dialog, "virtual-drive", dialog.size());
        // A unit changes what the field shows, not the range.
        dialog.SizeUnit()->setCurrentIndex(1);
        QCOMPARE(dialog.SizeEdit()->text(), QString("125000"));
        dialog.SizeUnit()->setCurrentIndex(0);
        // Typing moves the thumbs.
        dialog.StartEdit()->setText("12.5");
        emit dialog.StartEdit()->textEdited("12.5");
        QCOMPARE(range->Left(), 5);
        QCOMPARE(range->Right(), 55);
        struct Bad {
            const char* start;
            const char* size;
            const char* message;
        };
        for (const Bad& b : {Bad{"10", "0", "The virtual drive needs a size of at least one sector (512 bytes)."},
                             Bad{"200", "60", "The range runs past the end of the drive, which holds 250000000000 bytes."},
                             Bad{"ten", "5", "Please enter the start and the size as numbers, such as 25 or 12.5."}}) {
            prompter.Asked.clear();
            dialog.StartEdit()->setText(b.start);
            dialog.SizeEdit()->setText(b.size);
            dialog.accept();
            QVERIFY(dialog.isVisible());
            QCOMPARE(prompter.Asked, QStringList(QString("Create Virtual Drive: ") + b.message));
        }
        dialog.StartEdit()->setText("25");
        dialog.SizeEdit()->setText("125");
        dialog.accept();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.StartBytes(), std::uint64_t(25000000000ull));
        QCOMPARE(dialog.SizeBytes(), std::uint64_t(125000000000ull));

        // Through the command on a real drive: the new drive is listed under it and selected.
        CApp app;
        CMainFrame* frame = StartOn(app, Image.Path);
        QVERIFY(frame);
        CVolume* parent = frame->DriveView().SelectedDrive();
        WhenShown<CVolumeVirtualDlg>([](CVolumeVirtualDlg* d) {
            d->SizeUnit()->setCurrentIndex(2);  // Kb
            d->StartEdit()->setText("0");
            d->SizeEdit()->setText("524.288");
            d->accept();
        });
        frame->RunCommand(cmd::CreateVirtualDrive);
        CVolume* added = frame->DriveView().SelectedDrive();
        QVERIFY(added && added != parent);
        QCOMPARE(added->VolumeKind, VK_VIRTUAL);
        QCOMPARE(added->TotalBytes, std::uint64_t(524288));
        QCOMPARE(added->GetParent(), parent);
    }

private:
    FatImage Image;
    QByteArray ImageSum;
};

VM_UI_TEST_MAIN(RecoverTest)
#include "tst_recover.moc"
