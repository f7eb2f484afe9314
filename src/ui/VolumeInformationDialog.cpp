/*
 * Builds a tabbed sheet that only displays one VolumeFacts value: General and Information always,
 * Capabilities only when HasCapabilitiesPage says so. Each page is a form made by Form, which
 * turns every Row into a label carrying its control id beside a selectable value label, and files
 * that value label in Values under its English label so ValueOf can find it on any page.
 * ShowVolumeInformation takes the facts from a drive once and runs the sheet modally; nothing on
 * it is refreshed while it is open.
 */
#include "ui/VolumeInformationDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/DialogHelp.h"
#include "ui/DialogSupport.h"
#include "ui/Icons.h"
#include "ui/Translation.h"
#include "ui/UiIds.h"

namespace vm::ui {
namespace {

QFrame* Line(QWidget* parent) {
    auto* line = new QFrame(parent);
    // A sunken horizontal rule between the General page's groups.
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QFormLayout* NewForm() {
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    // ExpandingFieldsGrow lets the value column take the spare width.
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    return form;
}

}  // namespace

CVolumeInformationDlg::CVolumeInformationDlg(QWidget* owner, const VolumeFacts& volume) : QDialog(owner) {
    setWindowTitle("Volume Information");
    setObjectName("volumeInformation");
    auto* layout = new QVBoxLayout(this);
    Tabs = new QTabWidget(this);
    // The page texts are made from the facts by GeneralPageOf and InformationPageOf; the dialog
    // only lays them out.
    Tabs->addTab(GeneralPage(GeneralPageOf(volume)), "General");
    Tabs->addTab(InformationPage(InformationPageOf(volume)), "Information");
    if (HasCapabilitiesPage(volume)) Tabs->addTab(CapabilitiesPage(volume), "Capabilities");
    layout->addWidget(Tabs);
    // Only OK and Help, as the sheet has nothing to change.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage("volume-information"); });
    layout->addWidget(buttons);
    Texts = RegisterDialogTexts(this, "VolumeInformationDlg");
}

QFormLayout* CVolumeInformationDlg::Form(const std::vector<Row>& rows) {
    auto* form = NewForm();
    for (const Row& row : rows) {
        auto* field = new QLabel(QString::fromStdString(row.Value));
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(IdLabel(row.Label, row.Id), field);
        // Values is shared by all pages and keyed by label, so a label used on two pages maps to
        // the value built last.
        Values[row.Label] = field;
    }
    return form;
}

QWidget* CVolumeInformationDlg::GeneralPage(const VolumeGeneralPage& page) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(widget);
    icon->setPixmap(VolumeSheetIcon().pixmap(48, 48));
    // The icon's box is fixed to the pixmap's 48 by 48 size, so the name label takes the rest of
    // the row.
    icon->setFixedSize(48, 48);
    auto* name = new QLabel(QString::fromStdString(page.Name), widget);
    name->setObjectName("volumeName");
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    head->addWidget(icon);
    head->addSpacing(12);
    head->addWidget(name, 1);
    layout->addLayout(head);
    layout->addWidget(Line(widget));
    layout->addLayout(Form({{"FileSystem:", vctl::FileSystem, page.FileSystem},
                            {"Status:", vctl::Status, page.Status},
                            {"Label:", vctl::Label, page.Label},
                            {"OEM ID:", vctl::OemId, page.OemId},
                            {"S/N:", vctl::Serial, page.Serial}}));
    layout->addWidget(Line(widget));
    layout->addLayout(Form({{"Total Space:", vctl::TotalSpace, page.TotalSpace},
                            {"Free Space:", vctl::FreeSpace, page.FreeSpace}}));
    layout->addStretch(1);
    return widget;
}

// Used for the Information and Capabilities pages: a single form, held at the top by the stretch
// below it.
QWidget* CVolumeInformationDlg::FormPage(const std::vector<Row>& rows) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->addLayout(Form(rows));
    layout->addStretch(1);
    return widget;
}

QWidget* CVolumeInformationDlg::InformationPage(const VolumeInformationPage& page) {
    return FormPage({{"Offset from Physical:", vctl::OffsetFromPhysical, page.OffsetFromPhysical},
                     {"Sectors per Cluster:", vctl::SectorsPerCluster, page.SectorsPerCluster},
                     {"Bytes per Sector:", vctl::BytesPerSector, page.BytesPerSector},
                     {"Bytes per Cluster:", vctl::BytesPerCluster, page.BytesPerCluster}});
}

QWidget* CVolumeInformationDlg::CapabilitiesPage(const VolumeFacts& volume) {
    std::vector<Row> rows;
    for (const CapabilityRow& row : CapabilityRowsOf(volume))
        rows.push_back({row.Label, vctl::FirstCapability + int(rows.size()), row.Text});
    return FormPage(rows);
}

QString CVolumeInformationDlg::ValueOf(const QString& label) const {
    const auto it = Values.find(label);
    // Reads the value label's current text, so it reports what is on screen.
    return it == Values.end() ? QString("<none>") : it->second->text();
}

void ShowVolumeInformation(QWidget* owner, CVolume& volume) {
    // The facts are taken once here and copied into the labels; exec blocks until the sheet is
    // closed.
    CVolumeInformationDlg dialog(owner, TakeVolumeFacts(volume));
    dialog.exec();
}

}  // namespace vm::ui
