// The hex view: rows, groups, typing, Delete, copying with the large-copy question, the end of
// the buffer, read-only files, a drive that hangs or fails under the view, and its look on a real
// drive image.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "UiTestSupport.h"
#include "filesystem/FoundItem.h"
#include "platform/DeviceReader.h"
#include "platform/FaultyReader.h"
#include "ui/HexView.h"
#include "ui/UiIds.h"
#include "volume/Volume.h"

using namespace vm;
using namespace vm::ui;

namespace {
// Byte i holds i cut to eight bits, so within the first 256 bytes each byte's value equals its
// offset, e.g. byte 0x20 is 0x20, and tests can read offsets straight off the shown or copied
// digits.
std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(i);
    return v;
}

// The byte at a position of the drive image the hanging-drive test makes.
std::uint8_t DriveByte(std::uint64_t pos) { return std::uint8_t(pos % 251); }

// Builds the expected hex text for count bytes of the drive image from position from, each as two
// upper-case digits and a space, so the result ends with a space; callers trim it to match
// simplified row text or add a line break to match a copied row.
QString HexOf(std::uint64_t from, int count) {
    QString s;
    for (int i = 0; i < count; ++i) s += QString::asprintf("%02X ", DriveByte(from + std::uint64_t(i)));
    return s;
}
}  // namespace

class HexViewTest : public QObject {
    Q_OBJECT
private slots:
    // 512 bytes make 32 rows of 16, so row 31 is the last, starting at offset 0x1F0, and
    // RowText(32) is empty; 0x41 shows as "A" in the character column and the control byte 0x07 as
    // ".".
    void rowsShowOffsetsDigitsAndCharacters() {
        std::vector<std::uint8_t> data(512, 0);
        data[0x1F0] = 0x41;
        data[0x1F1] = 0x07;
        CHexView view;
        view.SetMemory(data.data(), data.size());
        QCOMPARE(view.SourceName(), QString("Memory"));
        const QString last = view.RowText(31);
        QVERIFY2(last.startsWith("000001F0    41 07 00"), qPrintable(last));
        QVERIFY2(last.endsWith("  A..............."), qPrintable(last));
        QVERIFY(view.RowText(32).isEmpty());
        QVERIFY(view.RowText(0).contains("00 00 00 00 00 00 00 00  00"));  // the blank after the eighth byte
        QVERIFY(view.HeaderText().startsWith("Offset      0  1  2  3  4  5  6  7   8  9  A  B  C  D  E  F"));
    }

    // mid(10) drops the eight-digit offset and two characters after it, and simplified() collapses
    // the spacing, leaving only the groups: with groups of two, each pair of bytes prints as four
    // digits with no space inside.
    void groupsOfTwoShowEightGroupsOfFourDigits() {
        auto data = Counting(16);
        CHexView view;
        view.SetMemory(data.data(), data.size());
        view.SetGroupBytes(2);
        view.SetShowChars(false);
        const QString row = view.RowText(0);
        QCOMPARE(row.mid(10).simplified(), QString("0001 0203 0405 0607 0809 0A0B 0C0D 0E0F"));
    }

    // The view edits the caller's vector in place. "4" then "1" write the high and low nibble of
    // byte 0, and the caret reaches byte 1 only after the second nibble; each nibble adds an undo
    // entry of offset and the byte's value before the edit, so the front entry is (0, 0).
    void typingEditsNibblesAndKeepsUndo() {
        std::vector<std::uint8_t> data(32, 0);
        data[1] = 0x55;
        CHexView view;
        view.SetMemory(data.data(), data.size());
        view.setFocus();
        QTest::keyClicks(&view, "41");
        QCOMPARE(data[0], 0x41);
        QCOMPARE(view.Caret(), 1);
        QCOMPARE(view.UndoList().size(), std::size_t(2));  // one entry per nibble, both of byte 0
        QCOMPARE(view.UndoList().front(), std::make_pair(std::uint64_t(0), std::uint8_t(0)));
        QTest::keyClick(&view, Qt::Key_Delete);  // at byte 1: two zero digits
        QCOMPARE(data[1], 0x00);
        // Delete moves the caret past the byte it zeroed.
        QCOMPARE(view.Caret(), 2);
        // Undo returns false once nothing is left; draining it restores both bytes, including the
        // 0x55 that Delete overwrote.
        while (view.Undo()) {
        }
        QCOMPARE(data[0], 0x00);
        QCOMPARE(data[1], 0x55);
        // Groups of four: Delete zeroes the whole group.
        view.SetGroupBytes(4);
        std::fill(data.begin(), data.end(), 0xEE);
        // Select(4, 4) is an empty selection that puts the caret at 4. With groups of four, Delete
        // zeroes bytes 4 to 7, leaves the 0xEE at 3 and 8 alone, and moves the caret to the next
        // group at 8.
        view.Select(4, 4);
        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(std::vector<std::uint8_t>(data.begin() + 3, data.begin() + 9),
                 (std::vector<std::uint8_t>{0xEE, 0, 0, 0, 0, 0xEE}));
        QCOMPARE(view.Caret(), 8);
    }

    // Each row types at a caret in a six-byte buffer that sits inside an eight-byte vector; bytes
    // 6 and 7 hold 0x11 and must survive every row.
    void editsStopAtTheEndOfTheBuffer_data() {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("expected");  // all 8 bytes: the 6 of the buffer and 2 beyond it
        // A caret at 6 equals the buffer size, so none of the typed digits lands anywhere.
        QTest::newRow("end caret") << 1 << 6 << "FFFF" << QByteArray("\x00\x00\x00\x00\x00\x00\x11\x11", 8);
        // A group of four at offset 4 has only bytes 4 and 5 inside the buffer: the first four
        // digits fill them and everything typed after that is dropped.
        QTest::newRow("group of 4 past the end") << 4 << 4 << "FFFFFFFFAB" << QByteArray("\x00\x00\x00\x00\xFF\xFF\x11\x11", 8);
        // A group of two at 4 takes "ABCD"; "EF" would start a group at 6, outside the buffer.
        QTest::newRow("group of 2 at the end") << 2 << 4 << "ABCDEF" << QByteArray("\x00\x00\x00\x00\xAB\xCD\x11\x11", 8);
    }
    void editsStopAtTheEndOfTheBuffer() {
        QFETCH(int, group);
        QFETCH(int, caret);
        QFETCH(QString, typed);
        QFETCH(QByteArray, expected);
        std::vector<std::uint8_t> data{0, 0, 0, 0, 0, 0, 0x11, 0x11};
        CHexView view;
        // Only 6 of the 8 bytes are given to the view.
        view.SetMemory(data.data(), 6);
        view.SetGroupBytes(group);
        view.Select(caret, caret);
        QTest::keyClicks(&view, typed);
        // Right and Delete at the end must neither move past nor write beyond the buffer; every
        // row ends with the caret at 6, the buffer size.
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(data.data()), 8), expected);
        QCOMPARE(view.Caret(), 6);
    }

    // Copying in the hex pane gives "XX " per byte and a line break after each full row of 16, so
    // 16 bytes make exactly one line.
    void copyingSixteenBytesGivesOneLine() {
        auto data = Counting(64);
        test::CScriptedPrompter prompter;
        CHexView view;
        view.SetMemory(data.data(), data.size());
        view.Select(0, 16);
        view.Copy();
        QCOMPARE(QApplication::clipboard()->text(), QString("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"));
        // NextPane switches to the character pane, where Copy gives the raw bytes as text.
        view.NextPane();
        // 0x40 - 32 is 0x20 and 0x40 - 26 is 0x26: six bytes, 0x20 to 0x25, copied as "V" followed
        // by the characters of 0x21 to 0x25.
        view.Select(0x40 - 32, 0x40 - 26);
        // Written after SetMemory: the copy reads the memory as it is at copy time.
        data[0x20] = 'V';
        view.Copy();
        QCOMPARE(QApplication::clipboard()->text(), QString("V!\"#$%"));
        // Small copies ask nothing.
        QVERIFY(prompter.Asked.isEmpty());
    }

    // 70 000 bytes is over 64 KiB, so Copy asks first. No leaves the clipboard as it was; Yes
    // copies everything: 3 characters per byte plus one line break per full row, 70 000 × 3 + 4
    // 375 = 214 375 characters.
    void copyingMoreThan64KiBAsksFirst() {
        std::vector<std::uint8_t> data(70000, 0xAB);
        test::CScriptedPrompter prompter;
        CHexView view;
        view.SetMemory(data.data(), data.size());
        QApplication::clipboard()->setText("before");
        view.SelectAll();
        prompter.Answers << Answer::No;
        view.Copy();
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
        prompter.Answers << Answer::Yes;
        view.Copy();
        QCOMPARE(prompter.Asked.size(), 2);
        QVERIFY(prompter.Asked[0].startsWith("Error: You are copying a large amount of data"));
        const QString copied = QApplication::clipboard()->text();
        QCOMPARE(copied.size(), 70000 * 3 + 70000 / 16);
        QVERIFY(copied.startsWith("AB AB "));
        // 65 536 bytes exactly: no question.
        view.Select(0, 65536);
        view.Copy();
        QCOMPARE(prompter.Asked.size(), 2);
        // More than 16 MB is refused before anything is read or asked.
        std::vector<std::uint8_t> huge((16 << 20) + 1, 0xCD);
        view.SetMemory(huge.data(), huge.size());
        QApplication::clipboard()->setText("before");
        view.SelectAll();
        view.Copy();
        QCOMPARE(prompter.Asked.size(), 3);
        QVERIFY2(prompter.Asked[2].contains("too large"), qPrintable(prompter.Asked[2]));
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    }

    // Traced on 100 bytes: Down from 0 gives 16, Right 17, End the row's last byte 31; Shift+Home
    // then selects 16 to 31 with the old caret as the end. Ctrl+End reaches the last byte 99, Down
    // on the last row keeps it there, and F6 switches to the character pane.
    void keysMoveTheCaretAndShiftSelects() {
        auto data = Counting(100);
        CHexView view;
        view.SetMemory(data.data(), data.size());
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(view.Caret(), 17);
        QTest::keyClick(&view, Qt::Key_End);
        QCOMPARE(view.Caret(), 31);
        QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(std::make_pair(view.SelStart(), view.SelEnd()), std::make_pair(std::int64_t(16), std::int64_t(31)));
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(view.Caret(), 99);
        QTest::keyClick(&view, Qt::Key_Down);  // no row below: stays
        QCOMPARE(view.Caret(), 99);
        QTest::keyClick(&view, Qt::Key_F6);
        QVERIFY(!view.HexPaneActive());
    }

    // The three commands by their ids (as the context menu carries them), paging, and the wheel.
    void commandsByIdPagingAndTheWheel() {
        auto data = Counting(4096);
        test::CScriptedPrompter prompter;
        CHexView view;
        view.SetMemory(data.data(), data.size());
        // Shown at a fixed size so the scroll bar's page step reflects the rows that fit.
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // RunCommand returns true for commands the view handles and false for Information, which
        // it does not.
        QVERIFY(view.RunCommand(cmd::SelectAll));
        // SelEnd is exclusive here: selecting all 4096 bytes ends at 4096.
        QCOMPARE(std::make_pair(view.SelStart(), view.SelEnd()), std::make_pair(std::int64_t(0), std::int64_t(4096)));
        view.Select(0x20, 0x22);
        QVERIFY(view.RunCommand(cmd::Copy));
        // Two bytes, fewer than a row, so no line break follows them.
        QCOMPARE(QApplication::clipboard()->text(), QString("20 21 "));
        QVERIFY(view.RunCommand(cmd::NextPane));
        QVERIFY(!view.HexPaneActive());
        QVERIFY(!view.RunCommand(cmd::Information));

        view.Select(0, 0);
        // The page step is the number of visible rows, so PageDown from 0 moves the caret rows ×
        // 16 bytes.
        const int rows = view.verticalScrollBar()->pageStep();
        QTest::keyClick(&view, Qt::Key_PageDown);
        QCOMPARE(view.Caret(), std::int64_t(rows) * 16);
        const std::uint64_t paged = view.TopLine();
        QTest::keyClick(&view, Qt::Key_PageDown, Qt::ControlModifier);  // scrolls, the caret stays
        QCOMPARE(view.Caret(), std::int64_t(rows) * 16);
        // TopLine moves by rows × 16, the same byte count the caret moved with a plain PageDown.
        QCOMPARE(view.TopLine(), paged + std::uint64_t(rows) * 16);
        const std::uint64_t before = view.TopLine();
        // A y delta of -120 is one wheel notch toward the user, which scrolls the view down; the
        // event goes to the viewport, where the view receives its input.
        QWheelEvent wheel(QPointF(100, 100), view.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        QVERIFY(view.TopLine() > before);
    }

    // Groups of two at a fixed size; the click must select the whole group under the pointer and
    // make the hex pane active.
    void clickSelectsTheGroupUnderThePointer() {
        auto data = Counting(64);
        CHexView view;
        view.SetMemory(data.data(), data.size());
        view.SetGroupBytes(2);
        view.resize(700, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QFontMetrics fm(view.font());
        const int cw = fm.horizontalAdvance('0');
        // Row 1, the third group of two bytes (bytes 20 and 21): its first digit.
        const QPoint at(3 + 10 * cw + (1 + 2 * 5 + 1) * cw + cw / 2, 2 + fm.height() + 3 + fm.height() + fm.height() / 2);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(std::make_pair(view.SelStart(), view.SelEnd()), std::make_pair(std::int64_t(20), std::int64_t(22)));
        QVERIFY(view.HexPaneActive());
    }

    // A file opened from disk is read-only: typing and Delete change nothing and leave no undo
    // entry, and the file keeps its 40 "x" bytes.
    void filesAreShownReadOnly() {
        QTemporaryDir dir;
        const QString path = dir.filePath("data.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(40, 'x'));
        file.close();
        CHexView view;
        QVERIFY(view.OpenFile(path));
        QCOMPARE(view.SourceName(), path);
        QCOMPARE(view.DataSize(), std::uint64_t(40));
        QTest::keyClicks(&view, "0000");
        QTest::keyClick(&view, Qt::Key_Delete);
        QVERIFY(view.UndoList().empty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(40, 'x'));
        file.close();
        // The file shrinks while shown: bytes past its end cannot be read, nothing faults.
        QVERIFY(file.resize(10));
        // Rows are read in the background, so the test waits until row 2 no longer says "reading"
        // and no read is pending; row 2 covers bytes 32 to 47, past the new 10-byte end.
        QVERIFY(test::WaitUntil([&] { return !view.RowText(2).contains("reading") && !view.ReadsPending(); }, 20000));
        QVERIFY2(view.RowText(2).contains("?? ??"), qPrintable(view.RowText(2)));
        view.resize(600, 200);
        // grab() paints the view off screen, running the paint path over the unreadable rows.
        view.grab();
        // A failed OpenFile leaves the view empty, with DataSize 0.
        QVERIFY(!view.OpenFile(dir.filePath("missing.bin")));
        QCOMPARE(view.DataSize(), std::uint64_t(0));
    }

    // A found item on a drive whose reads hang: the window goes on answering (events run, keys
    // move the caret) and the rows say "reading..." until the bytes arrive; then they repaint
    // with the bytes. A sector that cannot be read shows as "??", never as zeros, and a copy
    // across it is refused with a message instead of putting zeros on the clipboard.
    void aHangingOrFailingDriveNeverHoldsTheWindow() {
        QTemporaryDir dir;
        const QString path = dir.filePath("drive.img");
        QByteArray image(64 * 1024, 0);
        // Every offset i holds DriveByte(i), so any shown or copied range can be checked with
        // HexOf.
        for (int i = 0; i < image.size(); ++i) image[i] = char(DriveByte(std::uint64_t(i)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(image);
        file.close();
        // The item starts at 8192 and the 512 unreadable bytes start at 12 288, which is item
        // offset 4096.
        constexpr std::uint64_t kItemAt = 8192, kBadAt = kItemAt + 4096;  // the item's second page starts bad
        auto drive = std::make_shared<CVolume>(VK_IMAGE);
        drive->DevicePath = path.toStdString();
        std::shared_ptr<test::CGateReader> gate;
        // Each device open wraps the real file in a CFaultyReader with the bad range and that in a
        // CGateReader; the opener stores the gate in the test's variable so the test can watch and
        // release it.
        drive->SetDeviceOpener([&gate](const std::string& at, int* error) -> std::shared_ptr<IDeviceReader> {
            auto faulty = std::make_shared<CFaultyReader>(CDeviceFile::Open(at, error));
            faulty->AddBadRange(kBadAt, 512);
            return gate = std::make_shared<test::CGateReader>(faulty, true);
        });
        QVERIFY(drive->OpenDrive());
        ItemSnapshot item;
        item.Name = "lost.bin";
        item.Fields.Flags = FI_LOST;
        item.Fields.DataOffset = kItemAt;
        // 20 000 bytes from 8192 reach 28 191, so the item covers the bad range.
        item.Fields.Size = 20000;

        test::CScriptedPrompter prompter;
        CHexView view;
        view.ShowItem(drive, item);
        view.resize(720, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // SomeoneWaits means a read is now blocked at the gate; from here the drive hangs.
        QVERIFY(test::WaitUntil([&] { return gate->SomeoneWaits(); }, 20000));
        bool ran = false;
        // A zero-time timer on the view must still run while the read hangs, showing the window's
        // event loop is not held.
        QTimer::singleShot(0, &view, [&] { ran = true; });
        QVERIFY(test::WaitUntil([&] { return ran; }, 5000));
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.Caret(), 16);
        QVERIFY2(view.RowText(0).contains("reading..."), qPrintable(view.RowText(0)));
        QVERIFY(view.ReadsPending());
        test::Screenshot(&view, "hex-view-reading", QSize(720, 300));

        // Release lets the held reads through, and the rows repaint with the real bytes.
        gate->Release();
        QVERIFY(test::WaitUntil([&] { return !view.RowText(0).contains("reading") && !view.ReadsPending(); }, 20000));
        // mid(10, 50) takes the sixteen bytes' digits after the offset; row 0 is item offset 0,
        // drive position 8192.
        QCOMPARE(view.RowText(0).mid(10, 50).simplified(), HexOf(kItemAt, 16).trimmed());
        // The bad sector: its rows show "??" and blank characters; the rows after it read on.
        const std::uint64_t badRow = 4096 / 16;
        QVERIFY(test::WaitUntil([&] { return !view.RowText(badRow).contains("reading") && !view.ReadsPending(); }, 20000));
        QVERIFY2(view.RowText(badRow).contains("?? ?? ??"), qPrintable(view.RowText(badRow)));
        QVERIFY(!view.RowText(badRow).contains("00 00"));
        // 512 bad bytes are 32 rows, so row badRow + 32 starts at drive position 12 800, the first
        // readable byte after the range.
        QVERIFY2(view.RowText(badRow + 32).contains(HexOf(kBadAt + 512, 4).trimmed()), qPrintable(view.RowText(badRow + 32)));
        view.verticalScrollBar()->setValue(int(badRow) - 2);
        test::Screenshot(&view, "hex-view-unreadable", QSize(720, 300));

        // Copies are read on the worker too: a clean range reaches the clipboard, one across the
        // bad sector is refused.
        QApplication::clipboard()->setText("before");
        // Row 0 is readable, so its 16 bytes reach the clipboard as one line.
        view.Select(0, 16);
        view.Copy();
        QVERIFY(test::WaitUntil([&] { return !view.ReadsPending(); }, 20000));
        QCOMPARE(QApplication::clipboard()->text(), HexOf(kItemAt, 16) + '\n');
        QApplication::clipboard()->setText("before");
        // Item offsets 4000 to 4199 include 4096, so the copy is refused with one message and the
        // clipboard keeps "before".
        view.Select(4000, 4200);
        view.Copy();
        QVERIFY(test::WaitUntil([&] { return !view.ReadsPending(); }, 20000));
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
        QCOMPARE(prompter.Asked.size(), 1);
        QVERIFY2(prompter.Asked[0].contains("could not be read"), qPrintable(prompter.Asked[0]));
        // WindowThreadReads counts reads made on the window's thread; zero confirms that every
        // read, copies included, ran on the worker.
        QCOMPARE(gate->WindowThreadReads.load(), 0);
    }

    // A zero-length buffer: every key, typing and a select-all copy leave the caret at 0, add no
    // undo entry and ask nothing, and grab() paints over it.
    void anEmptyBufferIsHarmless() {
        // The pointer only has to be valid; the view is given a size of 0.
        std::uint8_t none = 0;
        test::CScriptedPrompter prompter;
        CHexView view;
        view.SetMemory(&none, 0);
        for (int key : {Qt::Key_Down, Qt::Key_End, Qt::Key_Right, Qt::Key_Delete, Qt::Key_PageDown})
            QTest::keyClick(&view, Qt::Key(key));
        QTest::keyClicks(&view, "FF");
        view.SelectAll();
        view.Copy();
        QCOMPARE(view.Caret(), 0);
        QVERIFY(view.UndoList().empty());
        QVERIFY(prompter.Asked.isEmpty());
        view.resize(400, 100);
        view.grab();
    }

    void screenshotOfADriveImage() {
        const QString image = test::FixturePath("fat12.img");
        // The image is made separately; without it the test is skipped, not failed.
        if (!QFile::exists(image)) QSKIP("fat12.img has not been made");
        CHexView view;
        QVERIFY(view.OpenFile(image));
        view.resize(720, 420);
        view.show();
        // Selects the two bytes at 0x1FE and waits until row 31, offset 0x1F0, has been read
        // before the picture is compared.
        view.Select(0x1FE, 0x200);
        view.verticalScrollBar()->setValue(16);
        QVERIFY(test::WaitUntil([&] { return !view.RowText(31).contains("reading") && !view.ReadsPending(); }, 20000));
        test::CheckScreenshot(&view, "hex-view", QSize(720, 420));
    }
};

VM_UI_TEST_MAIN(HexViewTest)
#include "tst_hexview.moc"
