// The search pane: its controls become the find's criteria (dates, sizes, the forced "Ignore
// folders"), the matches reach the list with their folders, "No files found" is said, and in
// the main window a search runs over an analysed fixture and follows a change of the filter.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <algorithm>
#include <set>

#include "UiTestSupport.h"
#include "app/SettingsBlock.h"
#include "platform/FileTime.h"
#include "ui/App.h"
#include "ui/DriveView.h"
#include "ui/FiltersDialog.h"
#include "ui/MainWindow.h"
#include "ui/SearchPane.h"
#include "ui/UiIds.h"
#include "volume/Volume.h"

using namespace vm;
using namespace vm::ui;
using vm::ui::test::Child;
using vm::ui::test::WaitUntil;

namespace {

// One day counted in ticks of 100 ns (10,000,000 per second), the unit in which SmallDrive
// subtracts ages from Now().
constexpr std::uint64_t kDay = 24ULL * 3600 * 10000000;

// Gives the current wall-clock time as nanoseconds since the Unix epoch, converted by
// UnixToFileTime. Ages in kTree are therefore measured from the moment the test runs, so the week
// and month windows keep selecting the same items whenever it runs.
std::uint64_t Now() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return UnixToFileTime(ns.count());
}

// One row of kTree: id and parent link the rows into a tree, flags are FI_ bits, and daysAgo is
// the age of both the creation and the write time.
struct Entry {
    std::int32_t id, parent;
    const char* name;
    std::uint16_t flags;
    int daysAgo;  // -1: no creation time
    std::uint64_t size;
};

// \                root (5)
//   Docs\          live folder, created 10 days ago
//     old.doc      deleted, 400 days ago, 5119 bytes
//     Report.DOC   live, 10 days ago, 5120 bytes
//   recent.txt     deleted, 2 days ago, 700 KB
//   a.doc          live, 1 day ago, 2 MB
//   Gone\          deleted folder, 3 days ago
//     lost.doc     deleted, 3 days ago, 3 MB
const Entry kTree[] = {
    {5, 5, ".", FI_FOLDER, -1, SIZE_UNKNOWN},
    {10, 5, "Docs", FI_FOLDER, 10, SIZE_UNKNOWN},
    {20, 10, "old.doc", FI_DELETED, 400, 5119},
    {21, 10, "Report.DOC", 0, 10, 5120},
    {22, 5, "recent.txt", FI_DELETED, 2, 700 * 1024},
    {23, 5, "a.doc", 0, 1, 2 << 20},
    {11, 5, "Gone", FI_FOLDER | FI_DELETED, 3, SIZE_UNKNOWN},
    {24, 11, "lost.doc", FI_DELETED, 3, 3 << 20},
};

// Builds an image-kind volume holding every row of kTree. The root id is 5, the "." row whose
// parent is itself. Each item gets FI_NAMED added to its flags and the same creation and write
// time.
std::shared_ptr<CVolume> SmallDrive() {
    auto drive = std::make_shared<CVolume>(VK_IMAGE);
    drive->FoundTree.RootId = 5;
    const std::uint64_t now = Now();
    for (const Entry& e : kTree) {
        FoundItem r;
        r.Id = std::uint32_t(e.id);
        r.ParentId = std::uint32_t(e.parent);
        r.Name = e.name;
        r.Flags = std::uint16_t(e.flags | FI_NAMED);
        // For example, daysAgo 10 gives now - 10 * 864,000,000,000 ticks, while -1 (the root)
        // gives time 0.
        r.CreateTime = e.daysAgo < 0 ? 0 : now - std::uint64_t(e.daysAgo) * kDay;
        r.WriteTime = r.CreateTime;
        r.Size = e.size;
        drive->FoundTree.AddFound(r, false);
    }
    return drive;
}

// Runs a search through the pane's button and waits for its end: the names listed, with their
// folder for those in a folder.
std::set<QString> SearchNames(CSearchBarView& pane) {
    // Starts the search through a click, as a user would, rather than by calling Search().
    QTest::mouseClick(Child<QPushButton>(&pane, "Search"), Qt::LeftButton);
    // Waits at most 20 s; a search that has not ended yields a one-name set, so the comparison
    // fails with a readable value instead of checking a half-filled list.
    if (!WaitUntil([&] { return !pane.Running(); }, 20000)) return {"<still running>"};
    std::set<QString> names;
    CFindResultsModel& m = pane.Results();
    for (int r = 0; r < m.rowCount(); ++r) {
        const QString folder = m.index(r, CFindResultsModel::FolderColumn).data().toString();
        // A root-level match has folder "/" and is listed by its name alone ("recent.txt"). Other
        // names are glued straight onto the folder text, so the expected "/Docs/old.doc" implies a
        // folder text of "/Docs/".
        names.insert((folder == "/" ? QString() : folder) + m.index(r, 0).data().toString());
    }
    return names;
}

// Null when the top window is not a CMainFrame.
CMainFrame* Frame(CApp& app) { return qobject_cast<CMainFrame*>(app.TopWindow()); }

}  // namespace

class SearchTest : public QObject {
    Q_OBJECT
private slots:
    // Turns off the splash and the exit confirmation, so no window or question gets in the way of
    // the tests.
    void initTestCase() {
        AppSettings().SetShowSplash(0);
        AppSettings().SetConfirmExit(0);
    }

    // Each row is worked out from kTree. Past week keeps the items aged 1 to 3 days; Docs and
    // Report.DOC at 10 days fall out. The month row matches "*.doc" against "Report.DOC", so
    // matching ignores case, and old.doc at 400 days falls out. Rows with deletedOnly false also
    // list live files.
    void theControlsChooseWhatIsFound_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("dateMode");
        QTest::addColumn<int>("sizeMode");
        QTest::addColumn<bool>("deletedOnly");
        QTest::addColumn<bool>("ignoreFolders");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("empty pattern, deleted files")
            << "" << int(FIND_ANY_DATE) << int(FIND_ANY_SIZE) << true << true
            << QStringList{"/Docs/old.doc", "recent.txt", "/Gone/lost.doc"};
        // With "Ignore folders" cleared, the deleted folder Gone is listed beside the deleted
        // files, while the live folder Docs is not.
        QTest::newRow("empty pattern, folders too")
            << "" << int(FIND_ANY_DATE) << int(FIND_ANY_SIZE) << true << false
            << QStringList{"/Docs/old.doc", "recent.txt", "Gone", "/Gone/lost.doc"};
        QTest::newRow("past week") << "*" << int(FIND_PAST_WEEK) << int(FIND_ANY_SIZE) << false << true
                                   << QStringList{"recent.txt", "a.doc", "/Gone/lost.doc"};
        QTest::newRow("past month, letters without case")
            << "*.doc" << int(FIND_PAST_MONTH) << int(FIND_ANY_SIZE) << false << true
            << QStringList{"/Docs/Report.DOC", "a.doc", "/Gone/lost.doc"};
        // Medium leaves folders out even though "Ignore folders" was cleared before.
        QTest::newRow("medium with folders asked for")
            << "" << int(FIND_ANY_DATE) << int(FIND_MEDIUM) << false << false
            << QStringList{"/Docs/old.doc", "/Docs/Report.DOC", "recent.txt"};
        // By the expected lists, 5119 bytes to 700 KB count as medium and 2 MB and 3 MB as large.
        QTest::newRow("large") << "" << int(FIND_ANY_DATE) << int(FIND_LARGE) << false << true
                               << QStringList{"a.doc", "/Gone/lost.doc"};
    }
    // A new filter, pane and drive for each row, so no criteria carry over between rows. The check
    // boxes are set before the mode buttons, so the forced check from choosing medium is not
    // overwritten afterwards.
    void theControlsChooseWhatIsFound() {
        QFETCH(QString, pattern);
        QFETCH(int, dateMode);
        QFETCH(int, sizeMode);
        QFETCH(bool, deletedOnly);
        QFETCH(bool, ignoreFolders);
        QFETCH(QStringList, found);
        CFilter filter;
        CSearchBarView pane(filter);
        const std::shared_ptr<CVolume> drive = SmallDrive();
        pane.SetDriveSource([&] { return drive; });
        Child<QLineEdit>(&pane, "Pattern")->setText(pattern);
        Child<QCheckBox>(&pane, "DeletedOnly")->setChecked(deletedOnly);
        Child<QCheckBox>(&pane, "IgnoreFolders")->setChecked(ignoreFolders);
        // The buttons are looked up by id, so the group's ids equal the FIND_ values.
        Child<QButtonGroup>(&pane, "DateMode")->button(dateMode)->click();
        Child<QButtonGroup>(&pane, "SizeMode")->button(sizeMode)->click();
        // Choosing medium must tick "Ignore folders" and lock it, whatever was set just before.
        if (sizeMode == FIND_MEDIUM) {
            QVERIFY(Child<QCheckBox>(&pane, "IgnoreFolders")->isChecked());
            QVERIFY(!Child<QCheckBox>(&pane, "IgnoreFolders")->isEnabled());
        }
        const std::set<QString> want(found.begin(), found.end());
        QCOMPARE(SearchNames(pane), want);
    }

    // "Specify size" 5, " <", " KB": below 5120 bytes. The boxes follow the choice.
    void aGivenSizeComparesInTheUnitChosen() {
        CFilter filter;
        CSearchBarView pane(filter);
        const std::shared_ptr<CVolume> drive = SmallDrive();
        pane.SetDriveSource([&] { return drive; });
        Child<QCheckBox>(&pane, "DeletedOnly")->setChecked(false);
        // The size box stays disabled until "Specify size" is chosen.
        QVERIFY(!Child<QSpinBox>(&pane, "CustomSize")->isEnabled());
        Child<QButtonGroup>(&pane, "SizeMode")->button(FIND_SIZE)->click();
        QVERIFY(Child<QSpinBox>(&pane, "CustomSize")->isEnabled());
        QCOMPARE(Child<QComboBox>(&pane, "SizeCompare")->currentText(), QString(" ="));
        QCOMPARE(Child<QComboBox>(&pane, "SizeUnit")->currentText(), QString(" KB"));
        Child<QSpinBox>(&pane, "CustomSize")->setValue(5);
        Child<QComboBox>(&pane, "SizeCompare")->setCurrentIndex(2);  // " <"
        // 5 KB is 5120 bytes. With deleted-only cleared, only old.doc (5119 bytes) lies below it;
        // Report.DOC at exactly 5120 does not.
        QCOMPARE(SearchNames(pane), (std::set<QString>{"/Docs/old.doc"}));
        // The criteria hold the size in bytes: 5 × 1024.
        QCOMPARE(pane.Criteria().SizeValue, 5120u);
        Child<QComboBox>(&pane, "SizeCompare")->setCurrentIndex(0);
        // The first comparison entry keeps only the exact 5120-byte Report.DOC.
        QCOMPARE(SearchNames(pane), (std::set<QString>{"/Docs/Report.DOC"}));
        // A number past what the field holds is clamped, not wrapped.
        Child<QSpinBox>(&pane, "CustomSize")->setValue(0);
        // Typed after a 0, eleven nines exceed what the box holds; the value must stay
        // non-negative rather than wrap round.
        QTest::keyClicks(Child<QSpinBox>(&pane, "CustomSize"), "99999999999");
        QVERIFY(Child<QSpinBox>(&pane, "CustomSize")->value() >= 0);
    }

    void specifiedDatesAreLocalAndMustBeInOrder() {
        // The scripted prompter records each message instead of showing a dialog, which lets the
        // text be compared.
        test::CScriptedPrompter prompter;
        CFilter filter;
        CSearchBarView pane(filter);
        const std::shared_ptr<CVolume> drive = SmallDrive();
        pane.SetDriveSource([&] { return drive; });
        Child<QCheckBox>(&pane, "DeletedOnly")->setChecked(false);
        QVERIFY(!Child<QDateTimeEdit>(&pane, "FindFrom")->isEnabled());
        Child<QButtonGroup>(&pane, "DateMode")->button(FIND_DATES)->click();
        QVERIFY(Child<QDateTimeEdit>(&pane, "FindFrom")->isEnabled());
        const QDateTime now = QDateTime::currentDateTime();
        Child<QDateTimeEdit>(&pane, "FindFrom")->setDateTime(now.addDays(-5));
        Child<QDateTimeEdit>(&pane, "FindTo")->setDateTime(now.addDays(-6));
        // From 5 days ago to 6 days ago is reversed, so Search refuses and says why.
        QVERIFY(!pane.Search());
        QCOMPARE(prompter.Asked, QStringList{"Search: The \"to\" date lies before the \"from\" date."});
        Child<QDateTimeEdit>(&pane, "FindTo")->setDateTime(now);
        // From 5 days ago to now, with folders ignored by default, leaves the 1- to 3-day-old
        // files. Docs and Report.DOC, at 10 days, stay out.
        QCOMPARE(SearchNames(pane), (std::set<QString>{"recent.txt", "a.doc", "/Gone/lost.doc"}));
    }

    void nothingFoundIsSaid() {
        test::CScriptedPrompter prompter;
        CFilter filter;
        CSearchBarView pane(filter);
        // A source that yields no volume must make Search fail and point to analysing a drive,
        // without a search being started.
        pane.SetDriveSource([] { return std::shared_ptr<CVolume>(); });
        QVERIFY(!pane.Search());
        QVERIFY(Child<QLabel>(&pane, "searchStatus")->text().contains("analyze a drive first"));
        const std::shared_ptr<CVolume> drive = SmallDrive();
        pane.SetDriveSource([&] { return drive; });
        Child<QLineEdit>(&pane, "Pattern")->setText("nothing*");
        QCOMPARE(SearchNames(pane), std::set<QString>{});
        // An empty result is announced exactly once.
        QCOMPARE(prompter.Asked, QStringList{"Search: No files found"});
        // A pattern of the longest length the field takes is searched without harm.
        Child<QLineEdit>(&pane, "Pattern")->setText(QString(5000, '*'));
        // The field keeps 2048 of the 5000 characters.
        QCOMPARE(Child<QLineEdit>(&pane, "Pattern")->text().size(), 2048);
        // A pattern of only '*' matches every name; under the default criteria (deleted files
        // only, folders ignored) that is the three deleted files.
        QCOMPARE(SearchNames(pane), (std::set<QString>{"/Docs/old.doc", "recent.txt", "/Gone/lost.doc"}));
    }

    // In the main window: View, Search shows the pane; it finds among the analysed fixture's
    // items; a new filter lists the folder tree, the file list and the matches anew.
    void theMainWindowSearchesTheAnalysedDrive() {
        test::CScriptedPrompter prompter;
        CApp app;
        // Opens the main window first on the FAT16 image fixture.
        app.Run(mode::MainFirst, QStringList{test::FixturePath("fat16.img")});
        CMainFrame* frame = Frame(app);
        QVERIFY(WaitUntil([&] { return frame->DriveView().DriveSelected(); }, 20000));
        // The volume must be analysed before the search has anything to find; WorkersDone waits
        // for the analysis to finish.
        frame->RunCommand(cmd::StartAnalyzing);
        QVERIFY(test::WorkersDone(app));
        // Lets pending events run, so the refresh and the command update below see the finished
        // analysis.
        QTest::qWait(100);
        frame->DriveView().RefreshResults();
        frame->UpdateCommands();
        QVERIFY(frame->SearchDock().isHidden());
        // The Search command both shows the dock and checks its action.
        frame->RunCommand(cmd::Search);
        QVERIFY(!frame->SearchDock().isHidden());
        QVERIFY(frame->Action(cmd::Search)->isChecked());
        CSearchBarView& pane = frame->Search();
        // The default criteria find deleted files; the fixture is only known to hold at least
        // three.
        const std::set<QString> deleted = SearchNames(pane);
        QVERIFY2(deleted.size() >= 3, qPrintable(QString::number(deleted.size())));
        const int rows = pane.Results().rowCount();
        QTableView* list = pane.ResultList();
        QCOMPARE(list->model()->headerData(4, Qt::Horizontal).toString(), QString("In Folder"));
        QCOMPARE(list->columnWidth(0), 150);
        QCOMPARE(list->columnWidth(4), 180);
        // Every match must have text in column 3.
        for (int r = 0; r < rows; ++r) QVERIFY(!pane.Results().index(r, 3).data().toString().isEmpty());
        list->selectRow(0);
        test::CheckScreenshot(frame, "main-search", QSize(1280, 760));
        test::CheckScreenshot(&pane, "search", QSize(680, 720));

        // A header click sorts the matches as the file list sorts: "Size" once gives the sizes
        // ascending (folders first), again descending.
        CVolume* shown = frame->DriveView().TreeModel().ResultsVolume();
        // Reads the size of each match in row order. A row whose handle cannot be read is skipped,
        // so the count check below also proves that every handle is readable.
        auto sizes = [&] {
            std::vector<std::uint64_t> v;
            for (int r = 0; r < rows; ++r) {
                ItemSnapshot snap;
                if (shown->FoundTree.Read(pane.Results().HandleAt(r), snap)) v.push_back(snap.Fields.Size);
            }
            return v;
        };
        // Clicks 20 px into the header section of column 1, at 5 px from the top.
        QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(list->horizontalHeader()->sectionViewportPosition(1) + 20, 5));
        std::vector<std::uint64_t> ascending = sizes();
        QCOMPARE(int(ascending.size()), rows);
        QVERIFY(std::is_sorted(ascending.begin(), ascending.end()));
        // Unequal ends show that the matches differ in size, so the ordering checks test
        // something.
        QVERIFY(ascending.front() != ascending.back());
        QCOMPARE(list->horizontalHeader()->sortIndicatorSection(), 1);
        // A second click on the same column reverses the order.
        pane.Results().ClickColumn(1);
        std::vector<std::uint64_t> descending = sizes();
        QVERIFY(std::is_sorted(descending.rbegin(), descending.rend()));

        // A double click on a match in a folder, and Enter on another, go to it in the main
        // window: its folder is selected in the tree and it in the file list.
        auto goesTo = [&](int row, bool byEnter) {
            const QModelIndex cell = pane.Results().index(row, 0);
            list->scrollTo(cell);
            if (byEnter) {
                list->setCurrentIndex(cell);
                list->setFocus();
                QTest::keyClick(list, Qt::Key_Return);
            } else {
                const QPoint at = list->visualRect(cell).center();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            }
            const ItemHandle want = pane.Results().HandleAt(row);
            CVolumeExploreView& view = frame->DriveView();
            QCOMPARE(view.CurrentItem(), want);
            ItemSnapshot item, folder;
            QVERIFY(shown->FoundTree.Read(want, item));
            const CDriveTreeModel::Node* node = view.TreeModel().NodeOf(view.TreeView()->currentIndex());
            QVERIFY(node && node->Kind == CDriveTreeModel::NodeKind::Folder);
            QCOMPARE(node->FolderId, item.Fields.SignedParentId());
            QVERIFY(view.ListView()->selectionModel()->isRowSelected(view.ListView()->currentIndex().row(), {}));
        };
        // A folder text with more than one '/' (such as "/Docs/", which has two, against "/") lies
        // below the root. The last row of each kind is the one kept.
        int inFolder = -1, atRoot = -1;
        for (int r = 0; r < rows; ++r)
            (pane.Results().index(r, CFindResultsModel::FolderColumn).data().toString().count('/') > 1 ? inFolder : atRoot) = r;
        QVERIFY2(inFolder >= 0, "no match lies in a folder below the root");
        goesTo(inFolder, false);
        test::CheckScreenshot(frame, "main-search-goto", QSize(1280, 760));
        // The fixture may have no match at the root, so Enter is tried only when one exists.
        if (atRoot >= 0) goesTo(atRoot, true);
        // Going to a match must not raise any message.
        QVERIFY(prompter.Asked.isEmpty());

        // A mask no name fits: the matches, and the files of the list, go.
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<CFiltersDialog*>(QApplication::activeModalWidget());
            d->findChild<QCheckBox*>("MaskOn")->setChecked(true);
            d->findChild<QLineEdit*>("Mask")->setText("*.NOSUCHNAME");
            d->accept();
        });
        frame->RunCommand(cmd::Filters);
        QVERIFY(WaitUntil([&] { return !pane.Running(); }, 20000));
        // The filter change reruns the search on its own, and the search finds nothing.
        QCOMPARE(pane.Results().rowCount(), 0);
        QVERIFY(prompter.Asked.filter("No files found").isEmpty());  // a search made again is quiet
        // With every file masked out, only folders may remain in the file list.
        for (int r = 0; r < frame->DriveView().ListModel().rowCount(); ++r) {
            ItemSnapshot snap;
            QVERIFY(frame->DriveView().ListModel().ReadRow(r, snap));
            QVERIFY2(snap.Is(FI_FOLDER), snap.Name.c_str());
        }
        // "Show deleted files only": the folder tree keeps only folders with deleted items.
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<CFiltersDialog*>(QApplication::activeModalWidget());
            d->findChild<QCheckBox*>("MaskOn")->setChecked(false);
            d->findChild<QCheckBox*>("DeletedOnly")->setChecked(true);
            d->accept();
        });
        frame->RunCommand(cmd::Filters);
        QVERIFY(WaitUntil([&] { return !pane.Running(); }, 20000));
        // This brings back as many matches as the first search, which also looked for deleted
        // files only.
        QCOMPARE(pane.Results().rowCount(), rows);
        CDriveTreeModel& tree = frame->DriveView().TreeModel();
        const QModelIndex drive = tree.IndexOfVolume(tree.ResultsVolume());
        // Walks the whole tree depth-first. FetchNow loads a node's children before they are
        // counted. Folder nodes whose item has a negative id are not checked.
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& node) {
            tree.FetchNow(node);
            for (int r = 0; r < tree.rowCount(node); ++r) {
                const QModelIndex child = tree.index(r, 0, node);
                const CDriveTreeModel::Node* n = tree.NodeOf(child);
                ItemSnapshot snap;
                if (n->Kind == CDriveTreeModel::NodeKind::Folder && tree.ResultsVolume()->FoundTree.Read(n->Item, snap) &&
                    snap.Fields.SignedId() >= 0)
                    QVERIFY2(snap.Is(FI_DELETED) || snap.Is(FI_HAS_DELETED), snap.Name.c_str());
                walk(child);
            }
        };
        walk(drive);
        // The filter must still leave at least one folder under the drive.
        QVERIFY(tree.rowCount(drive) > 0);

        // A new analysis stops the find and empties the matches first.
        frame->DriveView().TreeView()->setCurrentIndex(drive);  // the match shown left a folder selected
        // Refreshes the command states after the selection change, before analysis is started
        // again.
        frame->UpdateCommands();
        frame->RunCommand(cmd::StartAnalyzing);
        // Checked straight after the command and before the workers finish, so the matches must be
        // emptied at the start of a new analysis.
        QCOMPARE(pane.Results().rowCount(), 0);
        QVERIFY(test::WorkersDone(app));
    }
};

VM_UI_TEST_MAIN(SearchTest)
#include "tst_search.moc"
