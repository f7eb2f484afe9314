// The texts the windows take by id, a language file retitling the windows' controls by their
// ids, and the scripted prompter the other interface tests rely on.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include "UiTestSupport.h"
#include "app/Languages.h"
#include "filesystem/Filter.h"
#include "signatures/AppCatalogue.h"
#include "ui/FormatProperties.h"
#include "ui/SearchPane.h"
#include "ui/Texts.h"
#include "ui/UiIds.h"
#include "ui/VolumeInfoView.h"

using namespace vm;
using namespace vm::ui;

namespace {
QLabel* LabelWithId(QWidget* window, int id) {
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->property("controlId").toInt() == id) return label;
    return nullptr;
}
}  // namespace

class TextsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A language file in the user's language folder, before anything asks for a text.
        const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/vellumark/Languages";
        QDir().mkpath(folder);
        QFile lng(folder + "/Deutsch.lng");
        QVERIFY(lng.open(QIODevice::WriteOnly));
        lng.write(QString("[SearchBarView]\n%1=Nur gelöschte Dateien suchen\n"
                          "[ObjectInformationView]\n0=Dateiformat-Eigenschaften\n%2=Titel:\n"
                          "[VolumeInfoView]\n%3=Eigenschaft\n")
                      .arg(fctl::DeletedOnly)
                      .arg(tctl::TitleLabel)
                      .arg(ctl::FirstVolumeInfoColumn)
                      .toUtf8());
        lng.close();
        LoadAppCatalogue();
    }

    // The search pane, "File Format Properties" and the drive pane's list take a language file's
    // texts by their control ids as they open; controls the file does not name keep theirs.
    void aLanguageFileRetitlesTheWindowsByControlId() {
        QVERIFY(AppLanguages().SelectByName("Deutsch"));
        CFilter filter;
        CSearchBarView pane(filter);
        QCOMPARE(test::Child<QCheckBox>(&pane, "DeletedOnly")->text(), QString("Nur gelöschte Dateien suchen"));
        QCOMPARE(test::Child<QCheckBox>(&pane, "IgnoreFolders")->text(), QString("Ignore folders (search for files only)"));
        CObjectInformationView sheet(AppCatalogue(), *AppCatalogue().FindDescriptor(83), nullptr);
        QCOMPARE(sheet.windowTitle(), QString("Dateiformat-Eigenschaften"));
        QVERIFY(LabelWithId(&sheet, tctl::TitleLabel));
        QCOMPARE(LabelWithId(&sheet, tctl::TitleLabel)->text(), QString("Titel:"));
        QCOMPARE(LabelWithId(&sheet, tctl::UrlLabel)->text(), QString("Description url:"));
        CVolumeInfoView info;
        QCOMPARE(info.headerItem()->text(0), QString("Eigenschaft"));
        QCOMPARE(info.headerItem()->text(1), QString(" Value "));
    }

    void tipsSplitAtTheLineFeed_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tip");
        QTest::newRow("two parts") << cmd::StartAnalyzing << "Start drive analysis" << "Start analyzing";
        QTest::newRow("one part") << cmd::SearchLostDrives << "Find Lost Disks" << "Find Lost Disks";
        QTest::newRow("no text") << cmd::RecoveryGuide << "" << "";
    }
    void tipsSplitAtTheLineFeed() {
        QFETCH(int, id);
        QFETCH(QString, status);
        QFETCH(QString, tip);
        QCOMPARE(StatusTipOf(id), status);
        QCOMPARE(ToolTipOf(id), tip);
    }

    void scriptedPrompterAnswersInOrderAndRefusesWhatIsNotScripted() {
        test::CScriptedPrompter prompter;
        prompter.Answers << Answer::Yes;
        QCOMPARE(Prompter().Ask(nullptr, "first?", "Q", Buttons::YesNo, PromptIcon::Question), Answer::Yes);
        QCOMPARE(Prompter().Ask(nullptr, "second?", "Q", Buttons::YesNo, PromptIcon::Question), Answer::No);
        QCOMPARE(Prompter().Ask(nullptr, "third?", "Q", Buttons::OkCancel, PromptIcon::Question), Answer::Cancel);
        QCOMPARE(prompter.Asked, QStringList({"Q: first?", "Q: second?", "Q: third?"}));
    }
};

VM_UI_TEST_MAIN(TextsTest)
#include "tst_texts.moc"
