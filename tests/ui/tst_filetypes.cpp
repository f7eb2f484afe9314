// The file-type tree on the settings sheet and "File Format Properties": what the tree lists,
// how its boxes follow each other and reach the stored catalogue, and what the properties let
// a user change (and refuse) on each page.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstring>

#include "UiTestSupport.h"
#include "app/RegistryStore.h"
#include "app/SettingsBlock.h"
#include "signatures/AppCatalogue.h"
#include "signatures/BuiltinTypes.h"
#include "signatures/FileTypeCatalogue.h"
#include "signatures/VariantEditor.h"
#include "ui/DialogHelp.h"
#include "ui/FileTypeTree.h"
#include "ui/FormatProperties.h"
#include "ui/HelpWindow.h"
#include "ui/HexView.h"
#include "ui/SettingsSheet.h"
#include "ui/SignatureEditor.h"
#include "ui/UiIds.h"

using namespace vm;
using namespace vm::ui;
using vm::ui::test::Child;

namespace {

// Searches only the direct children of parent, by the display text in column 0. An invalid index
// means no row matched, which lets tests check that a row is absent.
QModelIndex Row(const QAbstractItemModel& m, const QString& text, const QModelIndex& parent = {}) {
    for (int r = 0; r < m.rowCount(parent); ++r)
        if (m.index(r, 0, parent).data().toString() == text) return m.index(r, 0, parent);
    return {};
}

// Matches by the command id stored in each action's data, not by its text; returns null when no
// action has that id.
QAction* MenuAction(QMenu* menu, int id) {
    for (QAction* a : menu->actions())
        if (a->data().toInt() == id) return a;
    return nullptr;
}

// A user's type (identifier 1000) with one masked variant comparing "USR1".
FileTypeDescriptor& UserType() {
    // Every test shares one registered type, so changes made by one test are seen by the next.
    // Only the first call registers it.
    FileTypeCatalogue& c = AppCatalogue();
    if (FileTypeDescriptor* known = c.FindDescriptor(1000)) return *known;
    auto t = std::make_unique<FileTypeDescriptor>();
    t->TypeId = 1000;
    t->GroupId = -144;
    t->Title = "User Format";
    t->Description = "A format of the user's";
    t->Extensions = "USR";
    t->NamePrefix = "user";
    // Pattern bytes after the fourth are zero-filled. A mask of all 0xFF means every compared byte
    // must match exactly, and the count of 4 compares only "USR1".
    std::uint8_t pattern[kPatternBytes] = {'U', 'S', 'R', '1'}, mask[kPatternBytes];
    std::memset(mask, 0xFF, sizeof mask);
    t->Signatures.push_back(MakeMaskedVariant(pattern, mask, 4));
    FileTypeDescriptor& added = c.Register(std::move(t));
    // Rebuilding the extension map lets "USR" resolve to the new type.
    c.BuildExtensionMap();
    return added;
}

}  // namespace

class FileTypesTest : public QObject {
    Q_OBJECT
private slots:
    // This runs once before every test, so each test starts from the built-in types as stored.
    void initTestCase() { LoadAppCatalogue(); }  // a fresh store: the built-in types, stored

    void theTreeListsTheVisibleGroupsAndTheirTypes() {
        CSearchFileTypeTreeView tree(AppCatalogue(), CTypeSelection::Mark::Search);
        tree.Fill();
        tree.LoadChecks();
        const QAbstractItemModel& m = *tree.model();
        // Eleven groups are visible, with E-mail last at row 10 and holding no types. The System
        // group and its types never appear.
        QCOMPARE(m.rowCount(), 11);
        QCOMPARE(m.index(0, 0).data().toString(), QString("Documents"));
        const QModelIndex mail = m.index(10, 0);
        QCOMPARE(mail.data().toString(), QString("E-mail"));
        QCOMPARE(m.rowCount(mail), 0);
        QVERIFY(!Row(m, "System").isValid());
        for (int g = 0; g < m.rowCount(); ++g)
            QVERIFY(!Row(m, "System Logical FAT12 Disk", m.index(g, 0)).isValid());
        QVERIFY(Row(m, "JPEG Image", Row(m, "Images")).isValid());
        QVERIFY(Row(m, "EXE-DOS", Row(m, "Executable")).isValid());
        // Each type's row shows one of its names, and the other does not appear as a row.
        QVERIFY(!Row(m, "DOS Executable File", Row(m, "Executable")).isValid());
    }

    // A type's box moves its group's between set and partly set; the group's box moves all.
    void boxesFollowEachOther() {
        CSearchFileTypeTreeView tree(AppCatalogue(), CTypeSelection::Mark::Search);
        tree.Fill();
        tree.LoadChecks();
        QAbstractItemModel& m = *tree.model();
        const QModelIndex images = Row(m, "Images");
        const QModelIndex jpeg = Row(m, "JPEG Image", images);
        // In a fresh store every type is checked, so the group starts out Checked.
        QCOMPARE(images.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QVERIFY(m.setData(jpeg, Qt::Unchecked, Qt::CheckStateRole));
        // Unchecking one of several children makes the group PartiallyChecked.
        QCOMPARE(images.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        for (int r = 0; r < m.rowCount(images); ++r) m.setData(m.index(r, 0, images), Qt::Unchecked, Qt::CheckStateRole);
        QCOMPARE(images.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // Checking the group checks every child again, including JPEG.
        QVERIFY(m.setData(images, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(jpeg.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // The round trip restored the loaded state, so nothing counts as changed, and type 83 in
        // the catalogue is still checked.
        QVERIFY(!tree.ChecksChanged());
        QCOMPARE(AppCatalogue().FindDescriptor(83)->Checked, 1);
    }

    // "Uncheck All" from the context menu, then OK: every listed type is stored unchecked; the
    // drive records keep their mark. "Check All" and OK put it back.
    void uncheckAllAndOkStoresTheMarks() {
        // Two passes run: Uncheck All, then Check All. The second pass leaves the stored marks as
        // later tests expect them.
        for (const bool all : {false, true}) {
            CSettingsBlock block;
            // Passing cmd::FileTypes opens the sheet on the file-types page.
            CSettingsSheet sheet(block, nullptr, cmd::FileTypes);
            QCOMPARE(sheet.Pages()->currentIndex(), int(CSettingsSheet::FileTypes));
            CSearchFileTypeTreeView* tree = sheet.TypeTree();
            QMenu* menu = tree->NewContextMenu();
            QAction* action = MenuAction(menu, all ? cmd::CheckAll : cmd::UncheckAll);
            QVERIFY(action);
            QCOMPARE(action->text(), QString(all ? "Check All" : "Uncheck All"));
            QVERIFY(MenuAction(menu, cmd::TypeProperties));
            action->trigger();
            // Apply writes the checks to the default store. A catalogue freshly loaded from that
            // store shows exactly what was written.
            QVERIFY(sheet.Apply());
            FileTypeCatalogue stored;
            stored.Load(CRegistryStore::Default());
            for (const auto& t : stored.Types())
                QCOMPARE(t->Checked, t->GroupId == kSystemGroupId ? 1 : int(all));
            // The program's own catalogue follows the stored marks too.
            QCOMPARE(AppCatalogue().FindType(83)->Checked, all);
        }
    }

    void aDoubleClickOpensTheProperties() {
        CSearchFileTypeTreeView tree(AppCatalogue(), CTypeSelection::Mark::Search);
        tree.Fill();
        tree.resize(400, 600);
        tree.show();
        const QModelIndex jpeg = Row(*tree.model(), "JPEG Image", Row(*tree.model(), "Images"));
        tree.scrollTo(jpeg);
        QString shown;
        // A zero-delay timer fires inside the modal loop that the double click starts. It reads
        // Title and Description, then rejects the sheet so the loop ends. With no modal sheet,
        // shown stays empty and the comparison fails.
        QTimer::singleShot(0, [&] {
            auto* sheet = qobject_cast<CObjectInformationView*>(QApplication::activeModalWidget());
            if (!sheet) return;
            shown = Child<QLineEdit>(sheet, "Title")->text() + "|" + Child<QLineEdit>(sheet, "Description")->text();
            sheet->reject();
        });
        const QPoint at = tree.visualRect(jpeg).center();
        // The view takes a double click on the row its first click pressed.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, at);
        // The built-in JPEG type has an empty Title, so the joined text starts with the separator.
        QCOMPARE(shown, QString("|JPEG Image"));
    }

    void theIdentifierIsReadOnlyForBuiltinTypes() {
        // Type 83 is built in, so its identifier box is disabled; the user type's box is enabled.
        CObjectInformationView builtin(AppCatalogue(), *AppCatalogue().FindDescriptor(83), nullptr);
        QVERIFY(!Child<QSpinBox>(&builtin, "TypeId")->isEnabled());
        QCOMPARE(Child<QSpinBox>(&builtin, "TypeId")->value(), 83);
        CObjectInformationView user(AppCatalogue(), UserType(), nullptr);
        QVERIFY(Child<QSpinBox>(&user, "TypeId")->isEnabled());
    }

    // Each bad value keeps the sheet open on its page with a message, and changes nothing.
    void badFieldsAreRefused_data() {
        // Each row gives a control's object name, a bad value for it, and the sheet page expected
        // to be current after refusal.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("page");
        QTest::newRow("prefix with /") << "NamePrefix" << "a/b" << int(CObjectInformationView::TechnicalPage);
        QTest::newRow("prefix with \\") << "NamePrefix" << "a\\b" << int(CObjectInformationView::TechnicalPage);
        QTest::newRow("extensions with ..") << "Extensions" << "USR;.." << int(CObjectInformationView::TechnicalPage);
        QTest::newRow("extensions with a tab") << "Extensions" << "U\tR" << int(CObjectInformationView::TechnicalPage);
        QTest::newRow("identifier of JPEG") << "TypeId" << "83" << int(CObjectInformationView::TechnicalPage);
        // User identifiers must be at least 1000, fit in 16 bits, and not belong to another type;
        // 83 belongs to JPEG.
        QTest::newRow("identifier below 1000") << "TypeId" << "999" << int(CObjectInformationView::TechnicalPage);
        QTest::newRow("identifier past 16 bits") << "TypeId" << "40000" << int(CObjectInformationView::TechnicalPage);
        QTest::newRow("typical size 0") << "DefaultSizeKB" << "0" << int(CObjectInformationView::TechnicalPage);
        QTest::newRow("nothing compared") << "CompareCount" << "0" << int(CObjectInformationView::SignaturePage);
    }
    void badFieldsAreRefused() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, page);
        // The scripted prompter takes the error message, so no modal box blocks the test, and it
        // records the message for counting.
        test::CScriptedPrompter prompter;
        FileTypeDescriptor& user = UserType();
        // The type's record bytes are kept so the test can show that the refusal changed nothing.
        const std::vector<std::uint8_t> before = user.Record();
        CObjectInformationView sheet(AppCatalogue(), user, nullptr);
        // Fields that are spin boxes get the value as a number; every other field is a line edit
        // that gets the text.
        if (auto* spin = sheet.findChild<QSpinBox*>(field)) spin->setValue(value.toInt());
        else Child<QLineEdit>(&sheet, field.toLatin1())->setText(value);
        QVERIFY(!sheet.Apply(CRegistryStore::Default()));
        // Exactly one message must be shown per refusal.
        QCOMPARE(prompter.Asked.size(), 1);
        QCOMPARE(sheet.Pages()->currentIndex(), page);
        QCOMPARE(user.Record(), before);
    }

    // OK: the new texts, extensions, identifier and compared bytes are the type's, the
    // extension map follows, and the next start finds the type as it was left.
    void okChangesTheTypeAndStoresIt() {
        FileTypeDescriptor& user = UserType();
        CObjectInformationView sheet(AppCatalogue(), user, nullptr);
        Child<QLineEdit>(&sheet, "Title")->setText("Renamed Format");
        Child<QLineEdit>(&sheet, "Extensions")->setText("ZZQ;USR");
        Child<QSpinBox>(&sheet, "TypeId")->setValue(1007);
        Child<QSpinBox>(&sheet, "CompareCount")->setValue(3);
        QVERIFY(sheet.Apply(CRegistryStore::Default()));
        QCOMPARE(user.Title, std::string("Renamed Format"));
        QCOMPARE(user.TypeId, 1007);
        // Apply rebuilds the extension map, so a lower-case lookup of "zzq" finds the user type.
        QCOMPARE(AppCatalogue().DescriptorOfExtension("zzq"), &user);
        // The compare count sets the length of the first condition of variant 0.
        QCOMPARE(int(user.Signatures[0].Conditions[0].Length), 3);
        FileTypeCatalogue next;
        next.Load(CRegistryStore::Default());
        // A catalogue loaded from the store no longer knows identifier 1000 and knows 1007
        // instead.
        QVERIFY(!next.FindDescriptor(1000));
        QVERIFY(next.FindDescriptor(1007));
        QCOMPARE(next.FindDescriptor(1007)->Title, std::string("Renamed Format"));
        // Put back for the other tests.
        CObjectInformationView again(AppCatalogue(), user, nullptr);
        Child<QSpinBox>(&again, "TypeId")->setValue(1000);
        Child<QSpinBox>(&again, "CompareCount")->setValue(4);
        QVERIFY(again.Apply(CRegistryStore::Default()));
    }

    // "<", ">", "+" and "-" over the variants; variant 0 stays; built-in variants are shown read-only.
    void theSignaturePageStepsThroughVariants() {
        FileTypeDescriptor& user = UserType();
        CObjectInformationView sheet(AppCatalogue(), user, nullptr);
        CSignatureEditor* editor = sheet.Signature();
        auto* label = Child<QLabel>(editor, "VariantNumber");
        // The label counts from one, so variant 0 reads "Variant 1 of 1".
        QCOMPARE(label->text(), QString("Variant 1 of 1"));
        QVERIFY(!Child<QPushButton>(editor, "RemoveVariant")->isEnabled());
        Child<QPushButton>(editor, "RemoveVariant")->click();  // "-" on variant 0 does nothing
        QCOMPARE(editor->Editor()->Count(), 1u);
        Child<QPushButton>(editor, "AddVariant")->click();
        QCOMPARE(label->text(), QString("Variant 2 of 2"));
        // A newly added variant compares no bytes; stepping back shows variant 0 with its 4 bytes.
        QCOMPARE(Child<QSpinBox>(editor, "CompareCount")->value(), 0);
        Child<QPushButton>(editor, "PreviousVariant")->click();
        QCOMPARE(Child<QSpinBox>(editor, "CompareCount")->value(), 4);
        Child<QPushButton>(editor, "NextVariant")->click();
        Child<QPushButton>(editor, "RemoveVariant")->click();
        QCOMPARE(label->text(), QString("Variant 1 of 1"));
        // The editor holds the variant changes, so the type itself still has one signature.
        QCOMPARE(user.SignatureCount(), 1);  // nothing reaches the type before OK

        CObjectInformationView jpeg(AppCatalogue(), *AppCatalogue().FindDescriptor(83), nullptr);
        CSignatureEditor* shown = jpeg.Signature();
        QVERIFY(!Child<QSpinBox>(shown, "CompareCount")->isEnabled());
        QVERIFY(!Child<QPushButton>(shown, "RemoveVariant")->isEnabled());
        // A built-in variant's notation and its data view both show the bytes it compares.
        QVERIFY(Child<QLabel>(shown, "VariantNotation")->text().contains("4[0] FF D8 FF E1"));
        QVERIFY2(shown->DataView()->RowText(0).contains("FF D8 FF E1"), qPrintable(shown->DataView()->RowText(0)));
    }

    void whileAnalysingTheSheetOnlyShows() {
        // The sheet is built while the busy check returns true. Clearing the check straight after
        // shows that the sheet keeps the read-only state it was built with.
        SetCatalogueBusy([] { return true; });
        CObjectInformationView sheet(AppCatalogue(), UserType(), nullptr, CatalogueBusy());
        SetCatalogueBusy({});
        QVERIFY(sheet.findChild<QLabel*>("busyNote"));
        QVERIFY(Child<QLineEdit>(&sheet, "Title")->isReadOnly());
        QVERIFY(!Child<QSpinBox>(&sheet, "CompareCount")->isEnabled());
        // The busy sheet has no OK button at all, and Apply refuses as well.
        QVERIFY(!sheet.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
        QVERIFY(!sheet.Apply(CRegistryStore::Default()));
    }

    void screenshots() {
        CSearchFileTypeTreeView tree(AppCatalogue(), CTypeSelection::Mark::Search);
        tree.Fill();
        tree.LoadChecks();
        const QModelIndex images = Row(*tree.model(), "Images");
        // One JPEG row is unchecked so that the screenshot shows a partly checked group.
        tree.model()->setData(Row(*tree.model(), "JPEG Image", images), Qt::Unchecked, Qt::CheckStateRole);
        tree.resize(360, 520);
        tree.show();
        tree.scrollTo(images, QAbstractItemView::PositionAtTop);
        tree.setCurrentIndex(Row(*tree.model(), "JPEG Image", images));
        test::CheckScreenshot(&tree, "filetypes-tree", QSize(360, 520));
        CObjectInformationView jpeg(AppCatalogue(), *AppCatalogue().FindDescriptor(83), nullptr);
        const char* names[] = {"format-description", "format-technical", "format-signature"};
        // There are three pages; each one's screenshot takes its name from names at the same
        // index.
        for (int page = 0; page < 3; ++page) {
            jpeg.Pages()->setCurrentIndex(page);
            test::CheckScreenshot(&jpeg, names[page], QSize(640, 620));
        }
        CObjectInformationView user(AppCatalogue(), UserType(), nullptr);
        user.Pages()->setCurrentIndex(CObjectInformationView::SignaturePage);
        test::CheckScreenshot(&user, "format-signature-user", QSize(640, 620));
    }

    // Help opens the sheet's own bundled page, which the contents page lists.
    void theSheetsHelpOpensItsPage() {
        // The help opener is replaced with one that does nothing, so no window opens, while
        // LastHelpPage still records the page that was asked for.
        SetHelpOpener([](const QString&) {});
        CObjectInformationView sheet(AppCatalogue(), *AppCatalogue().FindDescriptor(83), nullptr);
        sheet.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help)->click();
        QCOMPARE(LastHelpPage(), QString("file-format-properties"));
        QVERIFY(CHelpWindow::PageNames().contains(LastHelpPage()));
        // The contents page is read from the bundled resources and must link to the sheet's page.
        QFile contents(":/help/contents.html");
        QVERIFY(contents.open(QIODevice::ReadOnly));
        QVERIFY(contents.readAll().contains("href=\"file-format-properties.html\""));
    }
};

// The macro's main runs the tests through RunUiTest, with a fresh settings home.
VM_UI_TEST_MAIN(FileTypesTest)
#include "tst_filetypes.moc"
