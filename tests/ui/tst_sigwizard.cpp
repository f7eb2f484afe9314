// The "New Signature Wizard" as a user walks it: the two-file rule, the analysis with its log
// (unreadable samples said, and back to the files when too few remain), "Skip", the variants,
// the proposals of the type's fields, and Finish doing each of its steps once. A type made
// from PNG samples and saved as a .filesig finds PNG files after its import. "/cs" (AppMode
// 100) opens the wizard instead of the main window.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include "UiTestSupport.h"
#include "app/RegistryStore.h"
#include "app/SettingsBlock.h"
#include "signatures/FileTypeCatalogue.h"
#include "ui/App.h"
#include "ui/SignatureCreateWizard.h"
#include "ui/SignatureEditor.h"
#include "ui/TypeForms.h"
#include "ui/UiIds.h"

using namespace vm;
using namespace vm::ui;
using vm::ui::test::WaitUntil;

namespace {

void Builtin(FileTypeCatalogue& c) {
    c.BuildDefaultGroups();
    c.BuildDefaultTypes();
    c.BuildExtensionMap();
}

QString WriteSample(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(f.fileName()));
    f.write(bytes);
    return f.fileName();
}

// 600 bytes that start with `head` and go on with bytes of their own.
QByteArray Sample(const QByteArray& head, char seed) {
    QByteArray bytes = head;
    for (int i = bytes.size(); i < 600; ++i) bytes.append(char(seed * 31 + i * 7));
    return bytes;
}

// PNG pictures of different sizes and content, written by Qt's own PNG writer.
QStringList Pngs(const QTemporaryDir& dir) {
    QStringList paths;
    const QSize sizes[] = {{16, 16}, {40, 30}, {100, 7}};
    for (int i = 0; i < 3; ++i) {
        QImage image(sizes[i], QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 100, 200, 200));
        QPainter(&image).drawLine(0, 0, sizes[i].width() - 1, sizes[i].height() - 1);
        paths << dir.filePath(QString("picture%1.png").arg(i));
        if (!image.save(paths.back(), "PNG")) qFatal("no PNG writer");
    }
    return paths;
}

QPushButton* Button(QWidget* w, const char* name) {
    auto* b = w->findChild<QPushButton*>(name);
    if (!b) qFatal("no button %s", name);
    return b;
}

bool Shown(QWizard& wizard, QWizard::WizardButton which) {
    return wizard.button(which)->isVisible() && wizard.button(which)->isEnabled();
}

// From page 1 to page 3 through the analysis.
bool Analyse(CSignatureCreateWizard& wizard) {
    wizard.next();
    if (wizard.currentId() != CSignatureCreateWizard::ScanPage) return false;
    return WaitUntil([&] { return !wizard.AnalysisRunning() && wizard.currentPage()->isComplete(); }, 20000);
}

std::vector<std::uint8_t> Bytes(const std::uint8_t* p, std::size_t n) { return {p, p + n}; }

// A wizard shown over the built-in types, with a folder for its samples.
struct Walk {
    QTemporaryDir Dir;
    FileTypeCatalogue Types;
    CSignatureCreateWizard Wizard{(Builtin(Types), Types)};
    Walk() { Wizard.show(); }
};

int Cli(const QStringList& args, const QString& configDir, QString* out = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELLUMARK_CONFIG_DIR", configDir);
    p.setProcessEnvironment(env);
    p.start(VM_CLI_PATH, args);
    p.waitForFinished(120000);
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitCode();
}

}  // namespace

class SignatureWizardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        AppSettings().SetShowSplash(0);
        AppSettings().SetRescanAtStart(0);
    }

    void twoFilesAreTheMinimum() {
        Walk walk;
        auto& [dir, c, wizard] = walk;
        QCOMPARE(wizard.windowTitle(), QString("New Signature Wizard"));
        QCOMPARE(wizard.currentPage()->title(), QString("Add files for analysis"));
        QVERIFY(!Shown(wizard, QWizard::NextButton));
        QVERIFY(!wizard.button(QWizard::BackButton)->isVisible());
        wizard.AddSamples({WriteSample(dir, "a.abc", Sample("ABCD", 1))});
        QVERIFY(!Shown(wizard, QWizard::NextButton));
        wizard.AddSamples({WriteSample(dir, "b.abc", Sample("ABCD", 2))});
        QVERIFY(Shown(wizard, QWizard::NextButton));
        wizard.SampleView()->item(1)->setSelected(true);
        Button(&wizard, "RemoveFiles")->click();
        QCOMPARE(wizard.SampleList().size(), 1);
        QVERIFY(!Shown(wizard, QWizard::NextButton));
    }

    // "ABCD" shared: the first four bytes are the signature, compared in full; the log says
    // what was analysed; neither page 2 nor page 3 goes back.
    void twoSamplesGiveTheBytesTheyShare() {
        Walk walk;
        auto& [dir, c, wizard] = walk;
        const QString a = WriteSample(dir, "a.abc", Sample("ABCD", 1)), b = WriteSample(dir, "b.abc", Sample("ABCD", 2));
        wizard.AddSamples({a, b});
        QVERIFY(Analyse(wizard));
        QVERIFY(!wizard.button(QWizard::BackButton)->isVisible());
        QCOMPARE(wizard.AnalysisLog()->toPlainText(),
                 QString("Begin Analyse 2 files.\nAnalyse: %1\nAnalyse: %2\nEnd Analyse 2 files.").arg(a, b));
        wizard.next();
        QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::EditPage));
        QVERIFY(!wizard.button(QWizard::BackButton)->isVisible());
        CVariantEditor* e = wizard.SignatureForm()->Editor();
        QCOMPARE(Bytes(e->Pattern(), 4), (std::vector<std::uint8_t>{'A', 'B', 'C', 'D'}));
        QCOMPARE(Bytes(e->Mask(), 5), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0}));
        QCOMPARE(wizard.SignatureForm()->findChild<QSpinBox*>("CompareCount")->value(), 4);
        wizard.next();
        QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::InfoPage));
        QVERIFY(Shown(wizard, QWizard::BackButton));
    }

    // A byte counts only when all three samples agree on it; a short sample keeps the signature
    // inside its own bytes.
    void threeSamplesAndAShortOne() {
        Walk walk;
        auto& [dir, c, wizard] = walk;
        wizard.AddSamples({WriteSample(dir, "a.abc", Sample("ABCDEFGH", 1)), WriteSample(dir, "b.abc", Sample("ABCDEFGH", 2)),
                           WriteSample(dir, "c.abc", Sample("ABCxEFGH", 3))});
        QVERIFY(Analyse(wizard));
        QCOMPARE(wizard.LastAnalysis().Variant.CompareCount, 3u);
        QCOMPARE(wizard.LastAnalysis().Variant.Mask[3], std::uint8_t(0));
        QCOMPARE(wizard.LastAnalysis().Variant.Mask[4], std::uint8_t(0xFF));

        CSignatureCreateWizard shortOne(c);
        shortOne.show();
        shortOne.AddSamples({WriteSample(dir, "d.abc", QByteArray("ABCDEFGH") + QByteArray(600, 'z')),
                             WriteSample(dir, "e.abc", QByteArray("ABCDEF"))});
        QVERIFY(Analyse(shortOne));
        QCOMPARE(shortOne.LastAnalysis().Variant.CompareCount, 6u);
        QCOMPARE(shortOne.LastAnalysis().Variant.Mask[6], std::uint8_t(0));
    }

    // Files that cannot be read are said in the log; with fewer than two left the wizard goes
    // back to its files, without those.
    void unreadableSamplesAreSaidAndLeadBack() {
        test::CScriptedPrompter prompter;
        Walk walk;
        auto& [dir, c, wizard] = walk;
        const QString good = WriteSample(dir, "a.abc", Sample("ABCD", 1));
        const QString empty = WriteSample(dir, "empty.abc", {});
        wizard.AddSamples({good, empty, dir.filePath("missing.abc"), dir.path()});
        wizard.next();
        QVERIFY(WaitUntil([&] { return !wizard.AnalysisRunning() && wizard.currentId() == CSignatureCreateWizard::FilesPage; }, 20000));
        QCOMPARE(prompter.Asked.size(), 1);
        QVERIFY2(prompter.Asked[0].contains("Only 1 of the files could be read"), qPrintable(prompter.Asked[0]));
        QCOMPARE(wizard.SampleList(), QStringList{good});
        const QString log = wizard.AnalysisLog()->toPlainText();
        QVERIFY(log.contains("Sample '" + empty + "' can't be read (the file is empty); it is left out."));
        QVERIFY(log.contains("Sample '" + dir.filePath("missing.abc") + "' can't be read (No such file or directory)"));
        QVERIFY(log.contains("Sample '" + dir.path() + "' can't be read (Is a directory)"));
        QVERIFY(log.contains("Begin Analyse 1 files."));
        // Another readable sample, and on it goes.
        wizard.AddSamples({WriteSample(dir, "b.abc", Sample("ABCD", 2))});
        QVERIFY(Analyse(wizard));
        QCOMPARE(wizard.LastAnalysis().Samples.size(), 2u);
    }

    // Ten thousand samples: the list takes them, the analysis shows its progress and ends.
    void tenThousandSamples() {
        Walk walk;
        auto& [dir, c, wizard] = walk;
        const QString a = WriteSample(dir, "a.abc", Sample("ABCD", 1)), b = WriteSample(dir, "b.abc", Sample("ABCD", 2));
        QStringList many;
        for (int i = 0; i < 5000; ++i) many << a << b;
        wizard.AddSamples(many);
        {
            // Cancel while the files are read: the thread is stopped and joined.
            Walk cancelled;
            cancelled.Wizard.AddSamples(many);
            cancelled.Wizard.next();
            cancelled.Wizard.reject();
            QVERIFY(!cancelled.Wizard.AnalysisRunning());
        }
        QVERIFY(Analyse(wizard));
        QCOMPARE(wizard.LastAnalysis().Samples.size(), 10000u);
        QCOMPARE(wizard.LastAnalysis().Variant.CompareCount, 4u);
    }

    // "Skip" leads to the signature with a pattern of zeros and a mask of ones; nothing compared
    // is refused; four compared bytes match units that start with four zeros.
    void skipStartsFromZerosAndOnes() {
        test::CScriptedPrompter prompter;
        Walk walk;
        CSignatureCreateWizard& wizard = walk.Wizard;
        Button(&wizard, "SkipAnalysis")->click();
        QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::EditPage));
        CVariantEditor* e = wizard.SignatureForm()->Editor();
        QCOMPARE(Bytes(e->Pattern(), 512), std::vector<std::uint8_t>(512, 0));
        QCOMPARE(Bytes(e->Mask(), 512), std::vector<std::uint8_t>(512, 0xFF));
        wizard.next();
        QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::EditPage));
        QCOMPARE(prompter.Asked.size(), 1);
        wizard.SignatureForm()->findChild<QSpinBox*>("CompareCount")->setValue(4);
        wizard.next();
        QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::InfoPage));
        std::vector<std::uint8_t> unit(512, 0);
        QVERIFY(wizard.NewType().Signatures[0].Holds(unit));
        unit[2] = 1;
        QVERIFY(!wizard.NewType().Signatures[0].Holds(unit));
    }

    void minusOnVariantZeroDoesNothing() {
        Walk walk;
        CSignatureCreateWizard& wizard = walk.Wizard;
        Button(&wizard, "SkipAnalysis")->click();
        CSignatureEditor* form = wizard.SignatureForm();
        Button(form, "RemoveVariant")->click();
        QCOMPARE(wizard.NewType().SignatureCount(), 1);
        Button(form, "AddVariant")->click();
        QCOMPARE(wizard.NewType().SignatureCount(), 2);
        Button(form, "RemoveVariant")->click();
        QCOMPARE(wizard.NewType().SignatureCount(), 1);
        QCOMPARE(form->findChild<QLabel*>("VariantNumber")->text(), QString("Variant 1 of 1"));
    }

    // The identifier is the first free one from 1000 on; the extension the first sample's.
    void theFieldsAreProposed() {
        QTemporaryDir dir;
        FileTypeCatalogue c;
        Builtin(c);
        for (const int taken : {0, 1000}) {
            if (taken) {
                auto t = std::make_unique<FileTypeDescriptor>();
                t->TypeId = taken;
                t->GroupId = -144;
                c.Register(std::move(t));
            }
            CSignatureCreateWizard wizard(c);
            wizard.show();
            wizard.AddSamples({WriteSample(dir, "scan.tif", Sample("MM\0*", 1)), WriteSample(dir, "b.tif", Sample("MM\0*", 2))});
            QVERIFY(Analyse(wizard));
            wizard.next();
            wizard.next();
            QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::InfoPage));
            CTypeTechnicalForm* form = wizard.TechnicalForm();
            QCOMPARE(form->findChild<QSpinBox*>("TypeId")->value(), taken ? 1001 : 1000);
            QVERIFY(form->findChild<QSpinBox*>("TypeId")->isEnabled());
            QCOMPARE(form->findChild<QLineEdit*>("Extensions")->text(), QString("TIF"));
            QCOMPARE(form->findChild<QLineEdit*>("NamePrefix")->text(), QString("newprefix"));
        }
    }

    // Fields the engine refuses keep the wizard on their page, with a message.
    void badFieldsAreRefusedOnTheirPage() {
        test::CScriptedPrompter prompter;
        Walk walk;
        CSignatureCreateWizard& wizard = walk.Wizard;
        Button(&wizard, "SkipAnalysis")->click();
        wizard.SignatureForm()->findChild<QSpinBox*>("CompareCount")->setValue(4);
        wizard.next();
        CTypeTechnicalForm* form = wizard.TechnicalForm();
        form->findChild<QSpinBox*>("TypeId")->setValue(83);
        wizard.next();
        QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::InfoPage));
        form->findChild<QSpinBox*>("TypeId")->setValue(1000);
        form->findChild<QLineEdit*>("NamePrefix")->setText("../up");
        wizard.next();
        QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::InfoPage));
        form->findChild<QLineEdit*>("NamePrefix")->setText("fine");
        form->findChild<QSpinBox*>("DefaultSizeKB")->setValue(0);
        wizard.next();
        QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::InfoPage));
        form->findChild<QSpinBox*>("DefaultSizeKB")->setValue(64);
        wizard.next();
        QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::DescriptionPage));
        QCOMPARE(prompter.Asked.size(), 3);

        // Without groups there is nothing to put the type in: said, not crashed.
        FileTypeCatalogue bare;
        CSignatureCreateWizard none(bare);
        none.show();
        Button(&none, "SkipAnalysis")->click();
        none.SignatureForm()->findChild<QSpinBox*>("CompareCount")->setValue(4);
        none.next();
        none.next();
        QCOMPARE(none.currentId(), int(CSignatureCreateWizard::InfoPage));
        QVERIFY(prompter.Asked.last().contains("There is no group"));
    }

    // PNG samples to a type: Finish adds it to the catalogue and the store, saves it (asking
    // before replacing a file; an unwritable target is said and can be chosen again), and
    // sends it, each once. The saved file, imported into a fresh configuration, finds PNGs.
    void finishDoesEachStepOnceAndTheFileFindsPngs() {
        test::CScriptedPrompter prompter;
        QTemporaryDir dir;
        CRegistryStore store(dir.filePath("registry.db").toStdString());
        FileTypeCatalogue c;
        c.Load(store);
        const std::size_t typesBefore = c.Types().size();
        CSignatureCreateWizard wizard(c);
        wizard.SetStore(&store);
        QStringList mails;
        wizard.SetUrlOpener([&](const std::string& url) {
            mails << QString::fromStdString(url);
            return true;
        });
        wizard.show();
        const QStringList pngs = Pngs(dir);
        prompter.Paths = pngs;
        Button(&wizard, "SelectFiles")->click();
        QCOMPARE(wizard.SampleList(), pngs);
        QVERIFY(Analyse(wizard));
        QVERIFY(wizard.LastAnalysis().Variant.CompareCount >= 16);
        wizard.next();
        wizard.next();
        wizard.TechnicalForm()->findChild<QLineEdit*>("Extensions")->setText("WPNG");
        wizard.next();
        QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::DescriptionPage));
        wizard.DescriptionForm()->findChild<QLineEdit*>("Title")->setText("Wizard PNG");
        wizard.DescriptionForm()->findChild<QLineEdit*>("Description")->setText("Pictures taught by the wizard");
        wizard.next();
        QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::FinishPage));
        QVERIFY(Shown(wizard, QWizard::FinishButton));
        QVERIFY(Shown(wizard, QWizard::BackButton));
        wizard.findChild<QCheckBox*>("SendByMail")->setChecked(true);

        // First Finish: the target's folder does not exist.
        const QString existing = WriteSample(dir, "existing.filesig", "old");
        prompter.Paths = QStringList{dir.filePath("no/such/folder/x.filesig")};
        prompter.Asked.clear();
        QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
        QVERIFY(wizard.isVisible());
        QCOMPARE(prompter.Asked, QStringList{": Error write a file!"});
        QCOMPARE(wizard.Registrations(), 1);
        QCOMPARE(wizard.SavedFiles(), 0);
        QCOMPARE(mails.size(), 0);
        QVERIFY(!wizard.button(QWizard::BackButton)->isVisible());  // the type added is the one finished

        // Again: an existing file is not replaced when the user says No; another name is asked.
        prompter.Paths = QStringList{existing, dir.filePath("wizard")};
        prompter.Answers = {Answer::No};
        prompter.Asked.clear();
        QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
        QCOMPARE(prompter.Asked.size(), 1);
        QVERIFY(prompter.Asked[0].contains("already exists"));
        QCOMPARE(QFile(existing).size(), 3);
        QVERIFY(!wizard.isVisible());
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        QCOMPARE(wizard.Registrations(), 1);
        QCOMPARE(wizard.SavedFiles(), 1);
        QCOMPARE(wizard.SentMails(), 1);
        QCOMPARE(mails.size(), 1);
        QVERIFY(mails[0].startsWith("mailto:"));
        QCOMPARE(c.Types().size(), typesBefore + 1);
        const FileTypeDescriptor* added = c.FindDescriptor(1000);
        QVERIFY(added);
        QCOMPARE(added->Title, std::string("Wizard PNG"));
        QCOMPARE(c.DescriptorOfExtension("wpng"), added);
        FileTypeCatalogue next;
        next.Load(store);
        QVERIFY(next.FindDescriptor(1000));
        const QString sig = dir.filePath("wizard.filesig");
        QVERIFY(QFile::exists(sig));

        // A fresh configuration imports the file and the sector search finds the pictures.
        QByteArray drive(64 * 4096, '\x5a');
        const int offsets[] = {4096, 20 * 4096, 41 * 4096};
        for (int i = 0; i < 3; ++i) {
            QFile png(pngs[i]);
            QVERIFY(png.open(QIODevice::ReadOnly));
            drive.replace(offsets[i], int(png.size()), png.readAll());
        }
        const QString image = WriteSample(dir, "pictures.dsk", drive);
        QDir().mkpath(dir.filePath("fresh"));
        QString out;
        QCOMPARE(Cli({"sig", "import", sig}, dir.filePath("fresh"), &out), 0);
        QCOMPARE(Cli({"scan", "--sectors-only", "--types", "Wizard PNG", image}, dir.filePath("fresh"), &out), 0);
        QStringList found;
        for (const QString& line : out.split('\n'))
            if (line.startsWith("file\t") && line.contains("Pictures taught by the wizard")) found << line.section('\t', 1, 1);
        QCOMPARE(found, (QStringList{"4096", "81920", "167936"}));
    }

    // A signature too large for a mail: said, the wizard stays; without sending, Finish ends it,
    // and the type is added only once.
    void aMailTooLargeKeepsTheWizardOpen() {
        test::CScriptedPrompter prompter;
        QTemporaryDir dir;
        CRegistryStore store(dir.filePath("registry.db").toStdString());
        FileTypeCatalogue c;
        c.Load(store);
        CSignatureCreateWizard wizard(c);
        wizard.SetStore(&store);
        int opened = 0;
        wizard.SetUrlOpener([&](const std::string&) { return ++opened, true; });
        wizard.show();
        Button(&wizard, "SkipAnalysis")->click();
        wizard.SignatureForm()->findChild<QSpinBox*>("CompareCount")->setValue(4);
        for (int i = 0; i < 12; ++i) {
            Button(wizard.SignatureForm(), "AddVariant")->click();
            wizard.SignatureForm()->findChild<QSpinBox*>("CompareCount")->setValue(2);
        }
        for (int page = 0; page < 3; ++page) wizard.next();
        QCOMPARE(wizard.currentId(), int(CSignatureCreateWizard::FinishPage));
        wizard.findChild<QCheckBox*>("SaveToFile")->setChecked(false);
        wizard.findChild<QCheckBox*>("SendByMail")->setChecked(true);
        QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
        QVERIFY(wizard.isVisible());
        QCOMPARE(opened, 0);
        QCOMPARE(prompter.Asked.size(), 1);
        QVERIFY(prompter.Asked[0].contains("too large for a mail"));
        wizard.findChild<QCheckBox*>("SendByMail")->setChecked(false);
        QTest::mouseClick(wizard.button(QWizard::FinishButton), Qt::LeftButton);
        QVERIFY(!wizard.isVisible());
        QCOMPARE(wizard.Registrations(), 1);
        QCOMPARE(c.FindDescriptor(1000)->SignatureCount(), 13);
    }

    // "/cs" and a stored AppMode 100 open the wizard; it is not kept as the mode of later starts.
    void theSignatureModeOpensTheWizard() {
        AppSettings().SetAppMode(mode::MainFirst);
        AppSettings().SaveIfChanged();
        {
            CApp app;
            app.Run(mode::SignatureWizard);
            auto* wizard = qobject_cast<CSignatureCreateWizard*>(app.TopWindow());
            QVERIFY(wizard);
            QCOMPARE(wizard->windowTitle(), QString("New Signature Wizard"));
            QCOMPARE(int(AppSettings().AppMode()), mode::MainFirst);
            wizard->reject();
        }
        AppSettings().SetAppMode(mode::SignatureWizard);
        AppSettings().SaveIfChanged();
        CApp app;
        app.Run(0);
        QVERIFY(qobject_cast<CSignatureCreateWizard*>(app.TopWindow()));
        AppSettings().SetAppMode(mode::MainFirst);
    }

    void screenshotsOfEveryPage() {
        QTemporaryDir dir;
        FileTypeCatalogue c;
        Builtin(c);
        CSignatureCreateWizard wizard(c);
        wizard.SetUrlOpener([](const std::string&) { return true; });
        wizard.show();
        const QStringList pngs = Pngs(dir);
        wizard.AddSamples(pngs);
        const QSize size(720, 640);
        test::CheckScreenshot(&wizard, "sigwizard-1", size);
        QVERIFY(Analyse(wizard));
        test::CheckScreenshot(&wizard, "sigwizard-2", size);
        for (int page = 3; page <= 6; ++page) {
            wizard.next();
            QCOMPARE(wizard.currentId(), page);
            test::CheckScreenshot(&wizard, QString("sigwizard-%1").arg(page), size);
        }
    }
};

VM_UI_TEST_MAIN(SignatureWizardTest)
#include "tst_sigwizard.moc"
