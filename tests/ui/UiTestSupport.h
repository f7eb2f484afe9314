#pragma once
// What the interface tests share: a fresh settings folder per test program, a prompter that
// answers from a script, screenshots, and waiting for the engine's workers.
#include <QApplication>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/DeviceReader.h"
#include "ui/Prompter.h"

class QWidget;

namespace vm {
class CVolume;
}

namespace vm::ui {
class CApp;
class CMainFrame;
}

namespace vm::ui::test {

// Answers questions and choosers from queues filled by the test; records what was asked. A
// question with nothing queued is answered Cancel (No for a yes/no question) and recorded, so a
// test sees an unexpected question instead of hanging in a modal loop.
class CScriptedPrompter final : public IPrompter {
public:
    CScriptedPrompter();
    ~CScriptedPrompter() override;
    Answer Ask(QWidget* owner, const QString& text, const QString& caption, Buttons buttons, PromptIcon icon) override;
    QString ChooseFolder(QWidget* owner, const QString& title, const QString& start) override;
    QString ChooseOpenFile(QWidget* owner, const QString& title, const QString& start, const QString& filter) override;
    QStringList ChooseOpenFiles(QWidget* owner, const QString& title, const QString& start, const QString& filter) override;
    QString ChooseSaveFile(QWidget* owner, const QString& title, const QString& start, const QString& filter) override;

    QList<Answer> Answers;   // taken from the front
    QStringList Paths;       // answers of the choosers, taken from the front
    QStringList Asked;       // "caption: text" of every question, in order
    QStringList Choosers;    // titles of every chooser shown, in order
};

// A drive whose reads on workers wait at a gate until the test opens it, the way a dying disk
// hangs: a worker can be held in the middle of its work without any timing. Reads made on the
// window thread pass (the program's own quick looks), or, with RefuseWindowThread, are counted and
// fail at once (for a window that must never read the drive itself). Never waits longer than a
// minute. With Fail set, reads fail once they pass the gate.
class CGateReader final : public IDeviceReader {
public:
    explicit CGateReader(std::shared_ptr<IDeviceReader> inner, bool refuseWindowThread = false)
        : Inner(std::move(inner)), RefuseWindowThread(refuseWindowThread) {}
    ReadResult ReadAt(std::uint64_t pos, void* buffer, std::size_t len) override;
    std::uint64_t SizeBytes() const override { return Inner->SizeBytes(); }
    bool CanHang() const override { return false; }
    void Release();
    bool SomeoneWaits();
    std::atomic<bool> Fail{false};
    std::atomic<int> WindowThreadReads{0};

private:
    std::shared_ptr<IDeviceReader> Inner;
    const bool RefuseWindowThread;
    std::mutex M;
    std::condition_variable Changed;
    bool Open = false;
    int Waiting = 0;
};

// Grabs the widget at `size` (its own size when empty), saves it as NAME.png into
// $VELLUMARK_SCREENSHOT_DIR when that is set, and returns the image.
QImage Screenshot(QWidget* widget, const QString& name, QSize size = {});
// True when every pixel of the image has the same colour (an empty or unpainted window).
bool IsOneColour(const QImage& image);
// Checks that the screenshot exists, has the size and is not one colour.
void CheckScreenshot(QWidget* widget, const QString& name, QSize size);

// Processes events until `done` is true or `ms` have passed; the last value of `done`.
bool WaitUntil(const std::function<bool()>& done, int ms = 60000);

// The program's main window (null while another window is shown).
CMainFrame* Frame(CApp& app);
// Waits until no analysis runs and every drive's workers have ended.
bool WorkersDone(CApp& app, int ms = 120000);

// The control of that object name below `root`; ends the test program when there is none.
template <typename W>
W* Child(QObject* root, const char* name) {
    W* w = root->findChild<W*>(name);
    if (!w) qFatal("no control %s", name);
    return w;
}

// Runs `act` on the next modal dialog of type T once it is the active one. Each step of a
// modal flow is scripted this way before the command that opens the first dialog.
template <typename T>
void WhenShown(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

// Puts a gate in front of the drive's reads from the next open on.
std::shared_ptr<CGateReader> GateDrive(CVolume& drive);

// A fixture image's path (VM_FIXTURE_DIR); a warning when it has not been made.
QString FixturePath(const QString& name);

// Sets VELLUMARK_CONFIG_DIR, XDG_DATA_HOME and TMPDIR to fresh folders of this test program
// (before anything reads the settings) and creates the QApplication.
int RunUiTest(int argc, char** argv, QObject* test);

}  // namespace vm::ui::test

#define VM_UI_TEST_MAIN(TestClass)                                    \
    int main(int argc, char** argv) {                                 \
        TestClass test;                                               \
        return vm::ui::test::RunUiTest(argc, argv, &test);            \
    }
