// The "Filters" dialog: its values reach the filter, picker times are local and become UTC
// FILETIMEs, an "and:" date before the "Between:" date is refused, OK stores the filter, and the
// "Custom:" list chooses the types shown.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTabWidget>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <ctime>

#include "UiTestSupport.h"
#include "app/RegistryStore.h"
#include "filesystem/Filter.h"
#include "platform/FileTime.h"
#include "signatures/AppCatalogue.h"
#include "signatures/FileTypeCatalogue.h"
#include "ui/FileTypeTree.h"
#include "ui/FiltersDialog.h"

using namespace vm;
using namespace vm::ui;

class FiltersTest : public QObject {
    Q_OBJECT
public:
    // A zone far from UTC, so that a local time taken as UTC shows.
    FiltersTest() {
        qputenv("TZ", "Asia/Kolkata");
        // tzset() makes the C library read TZ again, so every later local-time conversion in the
        // process uses Asia/Kolkata, which is UTC+5:30, before any dialog is built.
        tzset();
    }

private slots:
    // Sets each control on a fresh dialog the way a user would, then calls Apply directly instead
    // of showing the dialog; Apply returning true means the values were copied into filter, and
    // each field is then checked one by one.
    void valuesReachTheFilterWithLocalTimesAsUtc() {
        CFilter filter;
        CFiltersDialog dialog(filter, nullptr);
        dialog.findChild<QCheckBox*>("MaskOn")->setChecked(true);
        dialog.findChild<QLineEdit*>("Mask")->setText("*.JPG");
        dialog.findChild<QCheckBox*>("DeletedOnly")->setChecked(true);
        dialog.findChild<QCheckBox*>("DateOn")->setChecked(true);
        // Both times are built as local times, so toSecsSinceEpoch() subtracts the UTC+5:30
        // offset, and the expected FILETIMEs below carry that zone shift.
        const QDateTime midnight(QDate(2024, 3, 1), QTime(0, 0), Qt::LocalTime);
        const QDateTime evening(QDate(2024, 3, 2), QTime(23, 59), Qt::LocalTime);
        dialog.findChild<QDateTimeEdit*>("DateFrom")->setDateTime(midnight);
        dialog.findChild<QDateTimeEdit*>("DateTo")->setDateTime(evening);
        // The known-types mode is picked by clicking its button in the TypeMode group, so the
        // group's mapping from id to button is exercised too.
        dialog.findChild<QButtonGroup*>("TypeMode")->button(FILTER_KNOWN_TYPES)->click();
        QVERIFY(dialog.Apply());
        QCOMPARE(filter.MaskOn, 1);
        QCOMPARE(filter.Mask, std::string("*.JPG"));
        QCOMPARE(filter.DeletedOnly, 1);
        QCOMPARE(filter.DateOn, 1);
        // UnixToFileTime is fed nanoseconds, seconds times 1 000 000 000; equality holds only if
        // Apply converted the picker's local time through UTC.
        QCOMPARE(filter.DateFrom, UnixToFileTime(midnight.toSecsSinceEpoch() * 1000000000LL));
        // The fixed value pins the shift: local 00:00 minus 5 h 30 min. A dialog that stored the
        // local time as if it were UTC would give a value 19 800 seconds later.
        QCOMPARE(filter.DateFrom, UnixToFileTime(1709231400LL * 1000000000LL));  // 2024-02-29 18:30 UTC
        QCOMPARE(filter.DateTo, UnixToFileTime(evening.toSecsSinceEpoch() * 1000000000LL));
        QCOMPARE(filter.TypeMode, FILTER_KNOWN_TYPES);

        // Opened again, the pickers show the same local times.
        CFiltersDialog again(filter, nullptr);
        // A second dialog built on the same filter must turn the stored UTC FILETIME back into
        // local time; the round trip gives back exactly the QDateTime that was set.
        QCOMPARE(again.findChild<QDateTimeEdit*>("DateFrom")->dateTime(), midnight);
        QCOMPARE(again.findChild<QLineEdit*>("Mask")->text(), QString("*.JPG"));
    }

    // The To date is one day before From. Apply must return false, show exactly one message, and
    // write nothing: DateOn stays 0 even though its box was ticked, and DateTo keeps
    // kNoUpperBound.
    void toBeforeFromIsRefused() {
        // Created before the dialog so that the refusal message is recorded in Asked instead of
        // being shown.
        test::CScriptedPrompter prompter;
        CFilter filter;
        CFiltersDialog dialog(filter, nullptr);
        dialog.findChild<QCheckBox*>("DateOn")->setChecked(true);
        dialog.findChild<QDateTimeEdit*>("DateFrom")->setDateTime(QDateTime(QDate(2024, 5, 2), QTime(0, 0)));
        dialog.findChild<QDateTimeEdit*>("DateTo")->setDateTime(QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
        QVERIFY(!dialog.Apply());
        QCOMPARE(prompter.Asked.size(), 1);
        QCOMPARE(filter.DateOn, 0);
        QCOMPARE(filter.DateTo, CFilter::kNoUpperBound);
    }

    // 5000 characters exceed the mask field; Apply still succeeds and keeps only kMaskUnits - 1 of
    // them.
    void longMaskIsCutToItsField() {
        CFilter filter;
        CFiltersDialog dialog(filter, nullptr);
        dialog.findChild<QLineEdit*>("Mask")->setText(QString(5000, 'a'));
        QVERIFY(dialog.Apply());
        QCOMPARE(filter.Mask.size(), CFilter::kMaskUnits - 1);
    }

    // ShowFilters runs the dialog modally and blocks, so the test's actions are queued on a
    // zero-time single-shot timer, which fires inside the dialog's own event loop while the dialog
    // is the active modal widget.
    void okStoresTheFilter() {
        CFilter filter;
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<CFiltersDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->findChild<QCheckBox*>("DeletedOnly")->setChecked(true);
            dialog->accept();
        });
        QVERIFY(ShowFilters(nullptr, filter));
        // A separate CFilter read from the default store must see DeletedOnly, which shows OK
        // wrote the value to the store and not only to the filter passed in.
        CFilter stored;
        QCOMPARE(stored.LoadOrCreate(CRegistryStore::Default()), 1);
        QCOMPARE(stored.DeletedOnly, 1);
    }

    // "Custom:" enables the list of types; its marks are the filter's own, stored with the file
    // types, and a change of them alone counts as a change of the filter.
    void theCustomListChoosesTheTypesShown() {
        // The catalogue is loaded and handed to the filter first, because the Rejects checks below
        // judge items by type through it.
        LoadAppCatalogue();
        CFilter filter;
        filter.SetTypeLookup(&AppCatalogue());
        CSearchFileTypeTreeView* tree = nullptr;
        // Captured by reference so the lambda can hand the tree pointer back to the test body.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CFiltersDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            tree = dialog->TypeTree();
            // The type list stays disabled until the Custom mode button is clicked.
            QVERIFY(!tree->isEnabled());
            dialog->findChild<QButtonGroup*>("TypeMode")->button(FILTER_CUSTOM_TYPES)->click();
            QVERIFY(tree->isEnabled());
            QAbstractItemModel& m = *tree->model();
            // Finds the "Images" group and its "JPEG Image" row by their shown text and ticks that
            // row through setData with CheckStateRole.
            for (int g = 0; g < m.rowCount(); ++g)
                if (m.index(g, 0).data().toString() == "Images")
                    for (int t = 0; t < m.rowCount(m.index(g, 0)); ++t)
                        if (m.index(t, 0, m.index(g, 0)).data().toString() == "JPEG Image")
                            m.setData(m.index(t, 0, m.index(g, 0)), Qt::Checked, Qt::CheckStateRole);
            dialog->accept();
        });
        QVERIFY(ShowFilters(nullptr, filter));
        QCOMPARE(filter.TypeMode, FILTER_CUSTOM_TYPES);
        // After OK the tick reaches the shared catalogue's descriptor in both FilterChecked and
        // Checked.
        QCOMPARE(AppCatalogue().FindDescriptor(83)->FilterChecked, 1);
        QCOMPARE(AppCatalogue().FindDescriptor(83)->Checked, 1);
        FoundItem jpeg, png, unknown;
        jpeg.Name = "a.jpg";
        png.Name = "b.png";
        unknown.Name = "c.zzzz";
        // FI_NAMED is set on each item before Rejects is asked about it.
        for (FoundItem* item : {&jpeg, &png, &unknown}) item->Flags = FI_NAMED;
        // In Custom mode the ticked type passes, an unticked one (the PNG) is rejected, and the
        // name with the unknown extension is not rejected.
        QVERIFY(!filter.Rejects(jpeg));
        QVERIFY(filter.Rejects(png));
        QVERIFY(!filter.Rejects(unknown));
        // A catalogue loaded afresh from the default store sees the tick, so it was saved with the
        // file types.
        FileTypeCatalogue stored;
        stored.Load(CRegistryStore::Default());
        QCOMPARE(stored.FindDescriptor(83)->FilterChecked, 1);

        // Only the marks change: still a change the lists must follow.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CFiltersDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // Clears every tick while the mode stays Custom, so the marks are the only difference
            // from the stored filter.
            dialog->TypeTree()->CheckAll(false);
            dialog->accept();
        });
        // ShowFilters returns true here because the marks changed.
        QVERIFY(ShowFilters(nullptr, filter));
        QCOMPARE(AppCatalogue().FindDescriptor(83)->FilterChecked, 0);
        // This time the dialog is accepted with nothing changed and ShowFilters returns false: its
        // result tells whether the filter changed, not whether OK was pressed.
        QTimer::singleShot(0, [&] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->accept(); });
        QVERIFY(!ShowFilters(nullptr, filter));
    }

    // Three fixed-size pictures of one dialog: the first page, page index 1, and that page again
    // after Custom is chosen and the list becomes enabled.
    void screenshots() {
        CFilter filter;
        CFiltersDialog dialog(filter, nullptr);
        test::CheckScreenshot(&dialog, "filters-general", QSize(520, 560));
        dialog.Pages()->setCurrentIndex(1);
        test::CheckScreenshot(&dialog, "filters-types", QSize(520, 560));
        dialog.findChild<QButtonGroup*>("TypeMode")->button(FILTER_CUSTOM_TYPES)->click();
        test::CheckScreenshot(&dialog, "filters-custom", QSize(520, 560));
    }
};

VM_UI_TEST_MAIN(FiltersTest)
#include "tst_filters.moc"
