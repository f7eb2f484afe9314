/*
 * Helpers for the interface tests. One reader holds worker-thread reads at a gate until the test
 * releases them, and a prompter answers from queues the test fills. Others take and check
 * screenshots, wait while processing events, and set up a fresh settings home before the
 * QApplication exists. A typical test gates a drive with GateDrive, starts work, uses WaitUntil to
 * wait for SomeoneWaits, calls Release, and finally waits for WorkersDone.
 */
#include "UiTestSupport.h"

#include "ui/App.h"
#include "ui/Icons.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <cerrno>
#include <cstdlib>

#include "volume/Volume.h"

namespace vm::ui::test {

ReadResult CGateReader::ReadAt(std::uint64_t pos, void* buffer, std::size_t len) {
    // Reads on the window thread never wait at the gate. They either pass through, or, with
    // RefuseWindowThread set, are counted and fail at once with EIO.
    if (QThread::currentThread() == qApp->thread()) {
        if (RefuseWindowThread) {
            ++WindowThreadReads;
            return {0, EIO, false, false};
        }
    } else {
        std::unique_lock<std::mutex> lock(M);
        ++Waiting;
        // Waiting lets SomeoneWaits see a held worker. If Release never comes, the predicate form
        // of wait_for returns after 60 seconds and the read goes ahead anyway.
        Changed.wait_for(lock, std::chrono::seconds(60), [this] { return Open; });
        --Waiting;
    }
    // Fail is checked after the gate, so a worker released while Fail is set gets EIO instead of
    // data.
    if (Fail) return {0, EIO, false, false};
    return Inner->ReadAt(pos, buffer, len);
}

void CGateReader::Release() {
    std::lock_guard<std::mutex> g(M);
    // Open never goes back to false, so every later read passes straight through. notify_all wakes
    // all held workers, not just one.
    Open = true;
    Changed.notify_all();
}

bool CGateReader::SomeoneWaits() {
    std::lock_guard<std::mutex> g(M);
    return Waiting > 0;
}


// The constructor installs this object as the program's prompter and the destructor removes it, so
// the object must outlive every dialog it answers.
CScriptedPrompter::CScriptedPrompter() { SetPrompter(this); }
CScriptedPrompter::~CScriptedPrompter() { SetPrompter(nullptr); }

Answer CScriptedPrompter::Ask(QWidget*, const QString& text, const QString& caption, Buttons buttons, PromptIcon) {
    Asked << caption + ": " + text;
    // A queued answer comes first. With the queue empty, an Ok-only question gets Ok, a yes/no
    // question gets No, and anything else gets Cancel.
    if (!Answers.isEmpty()) return Answers.takeFirst();
    switch (buttons) {
        case Buttons::Ok: return Answer::Ok;
        case Buttons::YesNo: return Answer::No;
        default: return Answer::Cancel;
    }
}

QString CScriptedPrompter::ChooseFolder(QWidget*, const QString& title, const QString&) {
    Choosers << title;
    return Paths.isEmpty() ? QString() : Paths.takeFirst();
}

QString CScriptedPrompter::ChooseOpenFile(QWidget*, const QString& title, const QString&, const QString&) {
    Choosers << title;
    return Paths.isEmpty() ? QString() : Paths.takeFirst();
}

QStringList CScriptedPrompter::ChooseOpenFiles(QWidget*, const QString& title, const QString&, const QString&) {
    Choosers << title;
    // Unlike the single-path choosers, this one takes the whole Paths queue at once and leaves it
    // empty.
    QStringList all = Paths;
    Paths.clear();
    return all;
}

QString CScriptedPrompter::ChooseSaveFile(QWidget*, const QString& title, const QString&, const QString&) {
    Choosers << title;
    return Paths.isEmpty() ? QString() : Paths.takeFirst();
}

QImage Screenshot(QWidget* widget, const QString& name, QSize size) {
    if (size.isValid()) widget->resize(size);
    widget->show();
    // Processing events lets the resize and show take effect before grab paints the widget.
    QApplication::processEvents();
    const QImage image = widget->grab().toImage();
    const QByteArray dir = qgetenv("VELLUMARK_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        image.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }
    return image;
}

bool IsOneColour(const QImage& image) {
    // A null image counts as one colour, so CheckScreenshot fails on it as well.
    if (image.isNull()) return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) return false;
    return true;
}

void CheckScreenshot(QWidget* widget, const QString& name, QSize size) {
    const QImage image = Screenshot(widget, name, size);
    QVERIFY2(!image.isNull(), qPrintable(name));
    // grab works in device pixels, so the expected size is scaled; for example, 420x460 at a ratio
    // of 2 must give 840x920.
    QCOMPARE(image.size(), size * widget->devicePixelRatioF());
    QVERIFY2(!IsOneColour(image), qPrintable(name + " is one colour"));
    const QByteArray dir = qgetenv("VELLUMARK_SCREENSHOT_DIR");
    if (!dir.isEmpty()) QVERIFY(QFileInfo::exists(QString::fromLocal8Bit(dir) + "/" + name + ".png"));
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Past the deadline, done gets one last call, so a condition met during the final wait
        // still counts.
        if (timer.elapsed() > ms) return done();
        // qWait keeps processing events while it sleeps, so queued signals and timers of the
        // program still run.
        QTest::qWait(20);
    }
    return true;
}

CMainFrame* Frame(CApp& app) { return qobject_cast<CMainFrame*>(app.TopWindow()); }

bool WorkersDone(CApp& app, int ms) {
    return WaitUntil([&] {
        if (app.Computer().Progress().Running.load()) return false;
        for (const auto& v : app.Computer().Volumes.Snapshot())
            if (!v->WorkersEnded(std::chrono::milliseconds(0))) return false;
        return true;
    }, ms);
}

std::shared_ptr<CGateReader> GateDrive(CVolume& drive) {
    // The holder is shared with the opener. The first open creates the gate, later opens return
    // that same gate, and this function can read it after OpenDrive.
    auto gate = std::make_shared<std::shared_ptr<CGateReader>>();
    // Closing first makes the next open go through the new opener.
    drive.Close();
    const std::string path = drive.DevicePath;
    drive.SetDeviceOpener([gate, path](const std::string&, int* error) -> std::shared_ptr<IDeviceReader> {
        // The real reader is opened from the device path captured before the close, and its error
        // is passed back to the caller.
        if (!*gate) *gate = std::make_shared<CGateReader>(CDeviceFile::Open(path, error));
        return *gate;
    });
    // Opened at once so the test holds the gate.
    drive.OpenDrive();
    // This is null if OpenDrive did not reach the opener.
    return *gate;
}

QString FixturePath(const QString& name) {
    const QString path = QStringLiteral(VM_FIXTURE_DIR) + "/" + name;
    // A missing fixture only raises a warning; the path is returned anyway.
    if (!QFileInfo::exists(path)) qWarning("fixture %s missing", qPrintable(path));
    return path;
}

int RunUiTest(int argc, char** argv, QObject* test) {
    // Being static, the folder outlives the QApplication and every test, and is removed only when
    // the program exits.
    static QTemporaryDir home;  // lives until the program ends
    for (const char* sub : {"config", "data", "tmp"}) QDir(home.path()).mkpath(sub);
    // These variables are set before the QApplication is created, so nothing reads the user's own
    // settings or data.
    qputenv("VELLUMARK_CONFIG_DIR", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("TMPDIR", (home.path() + "/tmp").toLocal8Bit());
    // The offscreen platform is used unless the caller chose another one, so the tests run without
    // a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LoadResources();
    // A fixed font keeps the sizes and screenshots the same from machine to machine.
    QApplication::setFont(QFont("DejaVu Sans", 9));
    return QTest::qExec(test, argc, argv);
}

}  // namespace vm::ui::test
