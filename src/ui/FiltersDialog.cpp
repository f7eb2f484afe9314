/*
 * Builds the "Filters" dialog from a General page and a File Types page, fills the widgets from a
 * CFilter and writes them back on OK. Widgets are found by object name through Find, so the names
 * given in GeneralPage and TypesPage must match those used in Load, UpdateEnabling and Apply. done
 * intercepts Accepted, so a refused Apply keeps the dialog open. ShowFilters compares the filter's
 * stored form before and after the dialog to decide whether to save it and what to return.
 */
#include "ui/FiltersDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/RegistryStore.h"
#include "filesystem/Filter.h"
#include "signatures/AppCatalogue.h"
#include "ui/DialogHelp.h"
#include "ui/DialogSupport.h"
#include "ui/FileTypeTree.h"
#include "ui/PickerTime.h"
#include "ui/Prompter.h"
#include "ui/Texts.h"
#include "ui/UiIds.h"

namespace vm::ui {
namespace {

// Text id shared by the window title and the caption of every message this dialog shows.
constexpr int kFiltersTitle = 141;

}  // namespace

// Both pages must exist before Load, because Load finds their widgets by name and UpdateEnabling
// uses Types, which only TypesPage creates.
CFiltersDialog::CFiltersDialog(CFilter& filter, QWidget* owner) : QDialog(owner), Filter(filter) {
    setWindowTitle(Text(kFiltersTitle));
    Tabs = new QTabWidget;
    Tabs->addTab(GeneralPage(), "General");
    Tabs->addTab(TypesPage(), "File Types");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Tabs);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage("filters"); });
    Load();
}

QWidget* CFiltersDialog::GeneralPage() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    auto* maskOn = Named(new QCheckBox("Show folders and files filtered by wildcards:"), "MaskOn");
    auto* mask = Named(new QLineEdit, "Mask");
    // Limits the mask to kMaskUnits - 1 characters.
    mask->setMaxLength(int(CFilter::kMaskUnits) - 1);
    l->addWidget(maskOn, 0, 0, 1, 3);
    l->addWidget(mask, 1, 0, 1, 3);
    l->addWidget(Named(new QCheckBox("Show deleted files only"), "DeletedOnly"), 2, 0, 1, 3);
    // The date range tests the creation time, not the time the list's "Date Modified" column
    // shows.
    auto* dateOn = Named(new QCheckBox("Date:"), "DateOn");
    // The list's "Date Modified" column shows another time than the one this filter tests.
    dateOn->setToolTip("Only files created between these two times (your local time). The file list's "
                       "\"Date Modified\" column shows when a file was last written.");
    l->addWidget(dateOn, 3, 0, 1, 3);
    l->addWidget(new QLabel("Between:"), 4, 0);
    l->addWidget(NewDatePicker("DateFrom"), 4, 1);
    l->addWidget(new QLabel("and:"), 5, 0);
    l->addWidget(NewDatePicker("DateTo"), 5, 1);
    l->setRowStretch(6, 1);
    l->setColumnStretch(2, 1);
    connect(maskOn, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(Find<QCheckBox>(w, "DateOn"), &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    return w;
}

QWidget* CFiltersDialog::TypesPage() {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->addWidget(new QLabel("Specify the file types you want to appear in the list:"));
    // The button ids 0 to 2 are what Load selects and Apply stores as the filter's type mode.
    auto* group = Named(new QButtonGroup(w), "TypeMode");
    const char* texts[] = {"Show all files", "Show only known file types", "Custom:"};
    for (int mode = 0; mode < 3; ++mode) {
        auto* b = new QRadioButton(texts[mode]);
        group->addButton(b, mode);
        l->addWidget(b);
    }
    // The filter's own list of types; the sector search's choice is on the settings' page.
    Types = new CSearchFileTypeTreeView(AppCatalogue(), CTypeSelection::Mark::Filter);
    // Fill clears every box, so LoadChecks must come after it to show the stored marks.
    Types->Fill();
    Types->LoadChecks();
    l->addWidget(Types, 1);
    connect(group, &QButtonGroup::idClicked, this, [this] { UpdateEnabling(); });
    return w;
}

void CFiltersDialog::Load() {
    Find<QCheckBox>(this, "MaskOn")->setChecked(Filter.MaskOn);
    Find<QLineEdit>(this, "Mask")->setText(QString::fromStdString(Filter.Mask));
    Find<QCheckBox>(this, "DeletedOnly")->setChecked(Filter.DeletedOnly);
    Find<QCheckBox>(this, "DateOn")->setChecked(Filter.DateOn);
    Find<QDateTimeEdit>(this, "DateFrom")->setDateTime(PickerTimeOf(Filter.DateFrom));
    Find<QDateTimeEdit>(this, "DateTo")->setDateTime(PickerTimeOf(Filter.DateTo));
    // Clamps a stored mode that is out of range (a value above custom becomes custom) so that
    // button() always finds a button.
    const int mode = std::clamp<int>(Filter.TypeMode, FILTER_ALL_TYPES, FILTER_CUSTOM_TYPES);
    Find<QButtonGroup>(this, "TypeMode")->button(mode)->setChecked(true);
    // Needed because setChecked emits toggled only when the state actually changes, and the type
    // tree's state depends on the mode.
    UpdateEnabling();
}

void CFiltersDialog::UpdateEnabling() {
    Find<QLineEdit>(this, "Mask")->setEnabled(Find<QCheckBox>(this, "MaskOn")->isChecked());
    const bool dates = Find<QCheckBox>(this, "DateOn")->isChecked();
    Find<QDateTimeEdit>(this, "DateFrom")->setEnabled(dates);
    Find<QDateTimeEdit>(this, "DateTo")->setEnabled(dates);
    // The type list can only be edited in "Custom:" mode.
    Types->setEnabled(Find<QButtonGroup>(this, "TypeMode")->checkedId() == FILTER_CUSTOM_TYPES);
}

// The date order is checked before anything is written, so a refusal leaves the filter unchanged.
// The check runs only when the date range is switched on, and it compares the FILETIMEs converted
// from the pickers.
bool CFiltersDialog::Apply() {
    const bool dates = Find<QCheckBox>(this, "DateOn")->isChecked();
    const std::uint64_t from = FileTimeOfPicker(Find<QDateTimeEdit>(this, "DateFrom")->dateTime());
    const std::uint64_t to = FileTimeOfPicker(Find<QDateTimeEdit>(this, "DateTo")->dateTime());
    if (dates && to < from) {
        Tabs->setCurrentIndex(0);
        Prompter().Tell(this, "The \"and:\" date lies before the \"Between:\" date.", Text(kFiltersTitle),
                        PromptIcon::Warning);
        return false;
    }
    Filter.MaskOn = Find<QCheckBox>(this, "MaskOn")->isChecked();
    Filter.Mask = Find<QLineEdit>(this, "Mask")->text().toStdString();
    Filter.DeletedOnly = Find<QCheckBox>(this, "DeletedOnly")->isChecked();
    Filter.DateOn = dates;
    // With dates switched off, the previous range stays in the filter and reappears the next time
    // the dialog opens.
    if (dates) {
        Filter.DateFrom = from;
        Filter.DateTo = to;
    }
    Filter.TypeMode = FilterTypeMode(Find<QButtonGroup>(this, "TypeMode")->checkedId());
    // The marks are saved only when they differ from the catalogue. TypesChanged is set even when
    // storing fails, because the marks already apply.
    if (Types->ChecksChanged()) {
        TypesChanged = true;
        if (!Types->SaveChecks())
            Prompter().Tell(this, "The chosen file types apply now, but could not be stored for the next start.",
                            Text(kFiltersTitle), PromptIcon::Warning);
    }
    return true;
}

void CFiltersDialog::done(int result) {
    // Only OK runs Apply; a refusal returns without closing the dialog.
    if (result == QDialog::Accepted && !Apply()) return;
    QDialog::done(result);
}

// The dialog edits the filter in place, so the stored form taken beforehand is the only way to
// detect a change. An unchanged filter is not saved, and the result is TypesChanged. A changed
// filter is saved, and even a failed save only warns and still returns true.
bool ShowFilters(QWidget* owner, CFilter& filter) {
    const std::vector<std::uint8_t> before = filter.StoredForm();
    CFiltersDialog dialog(filter, owner);
    if (dialog.exec() != QDialog::Accepted) return false;
    if (filter.StoredForm() == before) return dialog.TypesChanged;
    if (!filter.Save(CRegistryStore::Default()))
        Prompter().Tell(owner, "The filter applies now but could not be stored for the next start.", Text(kFiltersTitle),
                        PromptIcon::Warning);
    return true;
}

}  // namespace vm::ui
