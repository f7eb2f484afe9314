// The Trash view over a Trash made in this test's own XDG_DATA_HOME (never the machine's): its
// columns and rows, Restore, a clash answered with another name or given up, Copy To..., the
// drive under analysis, a Trash that changes while shown, and the drive tree's Trash node.
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTreeView>

#include "UiTestSupport.h"
#include "ui/DriveView.h"
#include "ui/TrashView.h"
#include "ui/UiIds.h"
#include "volume/LocalComputer.h"

using namespace vm;
using namespace vm::ui;

namespace {

// All paths live under XDG_DATA_HOME; places/ holds the original locations that items are trashed
// from and restored to.
QString DataHome() { return qEnvironmentVariable("XDG_DATA_HOME"); }
QString TrashRoot() { return DataHome() + "/Trash"; }
QString Place(const QString& name) { return DataHome() + "/places/" + name; }

// Parent folders are made first; a failed open records the failure and leaves only Write, so the
// calling slot runs on.
void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An unreadable path reads as "<missing>", so a comparison with expected content fails instead of
// matching an empty array.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Puts an item into the Trash as the desktop does: its copy in files/, its info in info/.
void Trash(const QString& stored, const QString& original, const QByteArray& content = "content",
           const QString& date = "2024-03-05T14:15:16") {
    Write(TrashRoot() + "/files/" + stored, content);
    // Path is percent-encoded with "/" left as it is, so "Quarterly report.odt" is stored as
    // "Quarterly%20report.odt".
    Write(TrashRoot() + "/info/" + stored + ".trashinfo",
          ("[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/") + "\nDeletionDate=" + date + "\n").toUtf8());
}

// The places point only at this test's Trash; the owner comes from a lookup that answers null for
// every name it is asked.
TrashPlaces TestPlaces() {
    TrashPlaces places;
    places.HomeTrash = TrashRoot().toStdString();
    places.MountInfo.clear();  // the machine's mounts stay out of it
    places.Owner = InvokingUserOf([](const char*) -> const char* { return nullptr; });
    return places;
}

// Scans the Name column and returns the first matching row, or -1 when no row has that name.
int RowOf(CTrashView& view, const QString& name) {
    for (int row = 0; row < view.Model().rowCount(); ++row)
        if (view.Model().index(row, CTrashModel::NameColumn).data().toString() == name) return row;
    return -1;
}

// The old selection is cleared first so only the named row is selected; the index in column 0 with
// the Rows flag selects the whole row.
void SelectRow(CTrashView& view, const QString& name) {
    const int row = RowOf(view, name);
    QVERIFY2(row >= 0, qPrintable(name));
    view.List()->selectionModel()->clearSelection();
    view.List()->selectionModel()->select(view.Model().index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

}  // namespace

class TrashTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each slot, so every slot starts with an empty files/ and info/ and no places
    // folder.
    void init() {
        QDir(TrashRoot()).removeRecursively();
        QDir(DataHome() + "/places").removeRecursively();
        QDir().mkpath(TrashRoot() + "/files");
        QDir().mkpath(TrashRoot() + "/info");
    }

    void listsTheTrashAndRestores() {
        CLocalComputer computer;
        Trash("Quarterly report.odt", Place("Documents/Quarterly report.odt"), QByteArray(2500, 'r'));
        Trash("holiday.jpg", Place("Pictures/2023/holiday.jpg"), QByteArray(1234567, 'j'), "2023-08-14T09:30:00");
        // This folder item is written by hand, and its Path is already encoded as "Old%20letters";
        // passing it through Trash() would encode the % a second time.
        Write(TrashRoot() + "/files/Old letters/to Anna.txt", "dear Anna");
        Write(TrashRoot() + "/info/Old letters.trashinfo",
              ("[Trash Info]\nPath=" + Place("Old%20letters") + "\nDeletionDate=2024-01-02T03:04:05\n").toUtf8());
        // The date "not a date" cannot be read, so this row's Date Deleted column is empty.
        Trash("notes.txt", Place("notes.txt"), "notes", "not a date");
        test::CScriptedPrompter prompter;
        CTrashView view(computer, TestPlaces());
        view.Refill();
        QCOMPARE(view.Model().rowCount(), 4);
        QStringList headers;
        for (int c = 0; c < CTrashModel::ColumnCount; ++c) headers << view.Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(headers, QStringList({"Name", "Original Location", "Date Deleted", "Size", "Type"}));
        QCOMPARE(view.List()->property("controlId").toInt(), ctl::TrashList);
        const int photo = RowOf(view, "holiday.jpg");
        QCOMPARE(view.Model().index(photo, CTrashModel::LocationColumn).data().toString(), Place("Pictures/2023"));
        QVERIFY(!view.Model().index(photo, CTrashModel::DateColumn).data().toString().isEmpty());
        // 1234567 bytes is shown as "1 MB".
        QCOMPARE(view.Model().index(photo, CTrashModel::SizeColumn).data().toString(), QString("1 MB"));
        QVERIFY(!view.Model().index(photo, CTrashModel::TypeColumn).data().toString().isEmpty());
        QCOMPARE(view.Model().index(RowOf(view, "Old letters"), CTrashModel::TypeColumn).data().toString(), QString("Folder"));
        QCOMPARE(view.Model().index(RowOf(view, "notes.txt"), CTrashModel::DateColumn).data().toString(), QString());
        test::CheckScreenshot(&view, "trash", QSize(880, 300));

        SelectRow(view, "holiday.jpg");
        view.RestoreSelected();
        // The photo is back at its original path, with all 1234567 bytes.
        QCOMPARE(Read(Place("Pictures/2023/holiday.jpg")).size(), 1234567);
        QCOMPARE(view.Model().rowCount(), 3);  // filled again after the command
        // A restore with no clash and no drive in use asks nothing.
        QVERIFY(prompter.Asked.isEmpty());
    }

    // A file where the item would go is never replaced: the user names another place, or gives up.
    void aClashAsksForAnotherName() {
        CLocalComputer computer;
        Write(Place("plan.txt"), "the plan that stayed");
        Trash("plan.txt", Place("plan.txt"), "the plan from the Trash");
        test::CScriptedPrompter prompter;
        CTrashView view(computer, TestPlaces());
        view.Refill();
        SelectRow(view, "plan.txt");
        view.RestoreSelected();  // no name given: nothing happens
        // No path is scripted, so the single chooser (its text says "already exists") comes back
        // empty, the file in place keeps its content, and the item stays in the Trash.
        QCOMPARE(prompter.Choosers.size(), 1);
        QVERIFY(prompter.Choosers[0].contains("already exists"));
        QCOMPARE(Read(Place("plan.txt")), QByteArray("the plan that stayed"));
        QCOMPARE(view.Model().rowCount(), 1);

        prompter.Paths << Place("plan.txt") << Place("plan (restored).txt");  // the same name again, then a free one
        SelectRow(view, "plan.txt");
        view.RestoreSelected();
        // The chooser count grows from 1 to 3: the occupied name is refused and the user is asked
        // again, and the free name is accepted.
        QCOMPARE(prompter.Choosers.size(), 3);
        QCOMPARE(Read(Place("plan.txt")), QByteArray("the plan that stayed"));
        QCOMPARE(Read(Place("plan (restored).txt")), QByteArray("the plan from the Trash"));
        QCOMPARE(view.Model().rowCount(), 0);
        // With the last item restored, the list is empty and the summary label says so.
        QCOMPARE(view.findChild<QLabel*>("trashSummary")->text(), QString("The Trash is empty."));
    }

    void copyToLeavesTheItemInTheTrash() {
        CLocalComputer computer;
        Trash("song.ogg", Place("Music/song.ogg"), "la la");
        QDir().mkpath(Place("Copies"));
        test::CScriptedPrompter prompter;
        CTrashView view(computer, TestPlaces());
        view.Refill();
        SelectRow(view, "song.ogg");
        // The chosen folder receives the copy under the item's own name.
        prompter.Paths << Place("Copies");
        view.CopySelectedTo();
        QCOMPARE(Read(Place("Copies/song.ogg")), QByteArray("la la"));
        QCOMPARE(view.Model().rowCount(), 1);
        // A copy is not a restore, so nothing appears at the original location.
        QVERIFY(!QFile::exists(Place("Music/song.ogg")));
    }

    // The drive under analysis is not written to; the drive whose results are shown only after a Yes.
    void theDriveUnderAnalysis() {
        CLocalComputer computer;
        const QString image = Place("drive.img");
        // A 64 KiB zero-filled image becomes a drive, and its file is also the original location
        // of a trashed item.
        Write(image, QByteArray(64 * 1024, '\0'));
        std::shared_ptr<CVolume> drive = computer.AddImage(image.toStdString());
        QVERIFY(drive);
        Trash("drive.img", image, "an older image");  // restoring it would write onto the drive
        computer.AnalysingVolume = drive.get();
        // With Running set to 1 the drive counts as under analysis: the restore is refused with
        // one message and no chooser is shown.
        computer.Progress().Running = 1;
        test::CScriptedPrompter prompter;
        CTrashView view(computer, TestPlaces());
        view.Refill();
        SelectRow(view, "drive.img");
        view.RestoreSelected();
        QCOMPARE(prompter.Asked.size(), 1);
        QVERIFY2(prompter.Asked[0].contains("the drive under analysis"), qPrintable(prompter.Asked[0]));
        QVERIFY(prompter.Choosers.isEmpty());
        // Once the analysis has stopped, the drive is still the one whose results are shown, so
        // the restore asks "Write there anyway?"; answering No writes nothing, the item stays in
        // the Trash and the image stays all zeros.
        computer.Progress().Running = 0;
        prompter.Answers << Answer::No;
        SelectRow(view, "drive.img");
        view.RestoreSelected();
        QCOMPARE(prompter.Asked.size(), 2);
        QVERIFY(prompter.Asked[1].contains("Write there anyway?"));
        QVERIFY(prompter.Choosers.isEmpty());
        QCOMPARE(view.Model().rowCount(), 1);
        QCOMPARE(Read(image), QByteArray(64 * 1024, '\0'));
    }

    // Something trashed while the view is shown appears without a command.
    void aChangeInTheTrashIsShown() {
        CLocalComputer computer;
        CTrashView view(computer, TestPlaces());
        view.Refill();
        QCOMPARE(view.Model().rowCount(), 0);
        Trash("late.txt", Place("late.txt"));
        // No Refill is called here, so the new row must come from the view noticing the change
        // itself, within 20 s.
        QVERIFY(test::WaitUntil([&] { return view.Model().rowCount() == 1; }, 20000));
    }

    void theDriveTreeHasATrashNode() {
        CLocalComputer computer;
        CFilter filter;
        Trash("a.txt", Place("a.txt"));
        CVolumeExploreView explorer(computer, filter);
        explorer.SetTrashPlaces(TestPlaces());
        // The Trash node hangs under the Computer node of the drive tree.
        const QModelIndex node = explorer.TreeModel().IndexOfVolume(&computer.RecycleBinNode);
        QVERIFY(node.isValid());
        QCOMPARE(node.data().toString(), QString("Trash"));
        QCOMPARE(node.parent(), explorer.TreeModel().IndexOfVolume(&computer.ComputerNode));
        // Making the node current shows a Trash view with the one item, while DriveSelected stays
        // false.
        explorer.TreeView()->setCurrentIndex(node);
        QVERIFY(explorer.TrashView());
        QVERIFY(explorer.TrashView()->isVisibleTo(&explorer));
        QCOMPARE(explorer.TrashView()->Model().rowCount(), 1);
        QVERIFY(!explorer.DriveSelected());  // drive commands stay off
    }
};

VM_UI_TEST_MAIN(TrashTest)
#include "tst_trash.moc"
