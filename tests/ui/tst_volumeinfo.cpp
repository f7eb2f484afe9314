// The drive pane and the "Volume Information" sheet as a user meets them: the pane of each kind of
// drive, the pane shown when a drive image is selected in the drive view, the sheet's pages for a
// real NTFS image and for a drive without a known file system, and the Properties command.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "UiTestSupport.h"
#include "app/SettingsBlock.h"
#include "ui/App.h"
#include "ui/DriveView.h"
#include "ui/MainWindow.h"
#include "ui/UiIds.h"
#include "ui/VolumeInfoView.h"
#include "ui/VolumeInformationDialog.h"
#include "volume/LocalComputer.h"

using namespace vm;
using namespace vm::ui;

namespace {

// Facts for a whole disk with geometry and no file system or label, so the pane has nothing to
// show for those fields. Its 16 008 609 792 bytes are about 14.9 GiB, which the pane is expected
// to show as "14 GB", so the size is cut down rather than rounded.
VolumeFacts DiskFacts() {
    VolumeFacts f;
    f.Kind = VK_PHYSICAL;
    f.DriveType = 2;
    f.State = VS_READY;
    f.DevicePath = "/dev/sdb";
    f.DeviceNumber = "8:16";
    f.TotalBytes = 16008609792ULL;
    f.BytesPerSector = 512;
    f.Geometry.MediaType = 11;
    f.Geometry.Cylinders = 1946;
    f.Geometry.TracksPerCylinder = 255;
    f.Geometry.SectorsPerTrack = 63;
    return f;
}

// Facts for a partition whose figures agree with each other: 52 428 800 clusters of 4096 bytes and
// 419 430 400 sectors of 512 bytes both come to 214 748 364 800 bytes. Its state is VS_NO_ACCESS,
// which the pane must show as "No Access".
VolumeFacts PartitionFacts() {
    VolumeFacts f;
    f.Kind = VK_LOGICAL;
    f.DriveType = 3;
    f.State = VS_NO_ACCESS;
    f.DevicePath = "/dev/sda2";
    f.TotalBytes = 214748364800ULL;
    f.FileSystem = "NTFS";
    f.Label = "Documents";
    f.BytesPerSector = 512;
    f.BytesPerCluster = 4096;
    f.TotalClusters = 52428800;
    f.TotalSectors = 419430400;
    f.Serial = "5A0000BEEF";
    return f;
}

// Starts from the partition facts and changes only kind, drive type, state, device, file system,
// label and serial. Size and cluster figures are kept, so the pane still has a cluster size to
// show.
VolumeFacts FoundFacts() {
    VolumeFacts f = PartitionFacts();
    f.Kind = VK_FOUND;
    f.DriveType = 16;
    f.State = VS_READY;
    f.DevicePath = "/dev/sdb";
    f.FileSystem = "FAT32";
    f.Label = "";
    f.Serial = "1C2D3E4F";
    return f;
}

}  // namespace

// Each slot builds its own widgets or CApp, so the tests share no state beyond the stored settings
// and the fixture images.
class VolumeInfoTest : public QObject {
    Q_OBJECT
private slots:
    // A single pane is reused for all three kinds, so ShowRows must replace the earlier rows
    // rather than add to them.
    void thePaneOfEachKindOfDrive() {
        CVolumeInfoView pane;
        pane.ShowRows(VolumeInfoRows(DiskFacts()));
        QCOMPARE(pane.ValueOf(" Device Number"), QString("8:16"));
        QCOMPARE(pane.ValueOf(" Media Type"), QString("Removable media other than floppy"));
        QCOMPARE(pane.ValueOf(" Total Space"), QString("14 GB (16 008 609 792 bytes)"));
        QCOMPARE(pane.ValueOf(" Drive Letter"), QString("<none>"));
        test::CheckScreenshot(&pane, "volume-info-disk", QSize(420, 420));

        pane.ShowRows(VolumeInfoRows(PartitionFacts()));
        QCOMPARE(pane.ValueOf(" Drive Letter"), QString("<none>"));
        QCOMPARE(pane.ValueOf(" Serial Number"), QString("5A0000BEEF"));
        QCOMPARE(pane.ValueOf(" State"), QString("No Access"));
        test::CheckScreenshot(&pane, "volume-info-partition", QSize(420, 420));

        pane.ShowRows(VolumeInfoRows(FoundFacts()));
        // Rows for the disk and partition kinds are named with a leading blank, while a found
        // volume's rows are not, so the lookup here has no space.
        QVERIFY(pane.Names().contains("Cluster size"));  // found volumes: no leading blank
        test::CheckScreenshot(&pane, "volume-info-found", QSize(420, 420));
    }

    // Selecting a drive image in the drive view shows its pane instead of a file list.
    void selectingADriveShowsItsPane() {
        const QString image = test::FixturePath("ntfs.img");
        // The image fixture is made outside the test; without it the test is skipped, not failed.
        if (!QFile::exists(image)) QSKIP("ntfs.img has not been made");
        CLocalComputer computer;
        CFilter filter;
        CVolumeExploreView view(computer, filter);
        // Opening the image is expected to give an empty result and to leave the new drive
        // selected, which is what brings up the pane.
        QVERIFY(view.OpenImages({image}).isEmpty());
        QVERIFY(view.DriveSelected());
        CVolumeInfoView* pane = view.VolumeInfo();
        QVERIFY(pane->isVisibleTo(&view));
        QCOMPARE(pane->ValueOf(" System Path"), image);
        QCOMPARE(pane->ValueOf(" Type"), QString("OS File"));
        QCOMPARE(pane->ValueOf(" Category"), QString("Volume Image"));
        QCOMPARE(pane->ValueOf(" File System"), QString("NTFS"));
        QCOMPARE(pane->ValueOf(" Label"), QString("NTFSTEST"));
        QCOMPARE(pane->ValueOf(" Serial Number"), QString("564D4E5446533031"));
        QCOMPARE(pane->ValueOf(" State"), QString("Ready"));
        test::CheckScreenshot(&view, "volume-info-image", QSize(820, 460));
        // The computer node has no pane of its own.
        view.TreeView()->setCurrentIndex(view.TreeModel().IndexOfVolume(&computer.ComputerNode));
        QVERIFY(!pane->isVisibleTo(&view));
    }

    void theSheetsPages() {
        const QString image = test::FixturePath("ntfs.img");
        if (!QFile::exists(image)) QSKIP("ntfs.img has not been made");
        CLocalComputer computer;
        std::shared_ptr<CVolume> drive = computer.AddImage(image.toStdString());
        QVERIFY(drive);
        // The sheet is built from facts taken from a real drive, unlike the hand-made facts used
        // for the pane.
        CVolumeInformationDlg sheet(nullptr, TakeVolumeFacts(*drive));
        QCOMPARE(sheet.windowTitle(), QString("Volume Information"));
        QTabWidget* pages = sheet.Pages();
        // A drive with a known file system gets a Capabilities page as its third page. Sectors per
        // Cluster 8 below comes from 4096 / 512.
        QCOMPARE(pages->count(), 3);
        QCOMPARE(sheet.ValueOf("FileSystem:"), QString("NTFS"));
        QCOMPARE(sheet.ValueOf("Label:"), QString("NTFSTEST"));
        QCOMPARE(sheet.ValueOf("OEM ID:"), QString("NTFS"));
        QCOMPARE(sheet.ValueOf("S/N:"), QString("564D4E5446533031"));
        // 20 971 520 bytes is exactly 20 × 1 048 576, so the binary megabyte comes out whole.
        QCOMPARE(sheet.ValueOf("Total Space:"), QString("20 MB (20 971 520 bytes)"));
        QCOMPARE(sheet.ValueOf("Free Space:"), QString("Unknown"));
        QCOMPARE(sheet.ValueOf("Sectors per Cluster:"), QString("8"));
        QCOMPARE(sheet.ValueOf("Bytes per Cluster:"), QString("4096"));
        QCOMPARE(sheet.ValueOf("Named streams:"), QString("Yes"));
        QCOMPARE(sheet.ValueOf("Read only:"), QString("No"));
        const char* const shots[] = {"volume-info-general", "volume-info-information", "volume-info-capabilities"};
        for (int page = 0; page < 3; ++page) {
            pages->setCurrentIndex(page);
            test::CheckScreenshot(&sheet, shots[page], QSize(440, 480));
        }

        // A disk without a file system: no Capabilities page, the defaults where nothing is known.
        VolumeFacts bare = DiskFacts();
        // With a size of zero, "Total Space:" shows a bare "0" with no unit or byte count.
        bare.TotalBytes = 0;
        CVolumeInformationDlg plain(nullptr, bare);
        QCOMPARE(plain.Pages()->count(), 2);
        QCOMPARE(plain.ValueOf("Named streams:"), QString("<none>"));
        QCOMPARE(plain.ValueOf("Total Space:"), QString("0"));
        QCOMPARE(plain.ValueOf("FileSystem:"), QString("Unknown"));
        QCOMPARE(plain.ValueOf("Sectors per Cluster:"), QString(""));  // no cluster size: nothing divided
    }

    // The drive tree's "Properties" opens the sheet for the selected drive.
    void propertiesCommandOpensTheSheet() {
        const QString image = test::FixturePath("fat16.img");
        if (!QFile::exists(image)) QSKIP("fat16.img has not been made");
        // The splash is switched off so the main frame is the top window straight after Run.
        AppSettings().SetShowSplash(0);
        CApp app;
        app.Run(mode::MainFirst, QStringList{image});
        auto* frame = qobject_cast<CMainFrame*>(app.TopWindow());
        QVERIFY(frame);
        // Properties needs a selected drive, so the test waits up to 20 s for the image to be
        // chosen.
        QVERIFY(test::WaitUntil([&] { return frame->DriveView().DriveSelected(); }, 20000));
        QString seen;
        // The timer is queued before RunCommand because the modal sheet blocks that call. The
        // zero-delay timer fires inside the sheet's own event loop, reads the value and accepts
        // the sheet, which lets RunCommand return. If no sheet is the active modal widget, seen
        // stays empty and the comparison fails.
        QTimer::singleShot(0, [&] {
            if (auto* sheet = qobject_cast<CVolumeInformationDlg*>(QApplication::activeModalWidget())) {
                seen = sheet->ValueOf("FileSystem:");
                sheet->accept();
            }
        });
        frame->RunCommand(cmd::Properties);
        QCOMPARE(seen, QString("FAT16"));
    }
};

VM_UI_TEST_MAIN(VolumeInfoTest)
#include "tst_volumeinfo.moc"
