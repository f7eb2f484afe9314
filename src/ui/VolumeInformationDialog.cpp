#include "ui/VolumeInformationDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/DialogHelp.h"
#include "ui/Icons.h"

namespace vm::ui {
namespace {

QFrame* Line(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QFormLayout* NewForm() {
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    return form;
}

}  // namespace

CVolumeInformationDlg::CVolumeInformationDlg(QWidget* owner, const VolumeFacts& volume) : QDialog(owner) {
    setWindowTitle("Volume Information");
    setObjectName("volumeInformation");
    auto* layout = new QVBoxLayout(this);
    Tabs = new QTabWidget(this);
    Tabs->addTab(GeneralPage(GeneralPageOf(volume)), "General");
    Tabs->addTab(InformationPage(InformationPageOf(volume)), "Information");
    if (HasCapabilitiesPage(volume)) Tabs->addTab(CapabilitiesPage(volume), "Capabilities");
    layout->addWidget(Tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage("volume-information"); });
    layout->addWidget(buttons);
}

void CVolumeInformationDlg::AddRow(QFormLayout* form, const QString& label, const std::string& value) {
    auto* field = new QLabel(QString::fromStdString(value));
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, field);
    Values[label] = field;
}

QWidget* CVolumeInformationDlg::GeneralPage(const VolumeGeneralPage& page) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(widget);
    icon->setPixmap(VolumeSheetIcon().pixmap(48, 48));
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
    auto* form = NewForm();
    AddRow(form, "FileSystem:", page.FileSystem);
    AddRow(form, "Status:", page.Status);
    AddRow(form, "Label:", page.Label);
    AddRow(form, "OEM ID:", page.OemId);
    AddRow(form, "S/N:", page.Serial);
    layout->addLayout(form);
    layout->addWidget(Line(widget));
    auto* space = NewForm();
    AddRow(space, "Total Space:", page.TotalSpace);
    AddRow(space, "Free Space:", page.FreeSpace);
    layout->addLayout(space);
    layout->addStretch(1);
    return widget;
}

QWidget* CVolumeInformationDlg::FormPage(const std::vector<std::pair<QString, std::string>>& rows) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    auto* form = NewForm();
    for (const auto& [label, value] : rows) AddRow(form, label, value);
    layout->addLayout(form);
    layout->addStretch(1);
    return widget;
}

QWidget* CVolumeInformationDlg::InformationPage(const VolumeInformationPage& page) {
    return FormPage({{"Offset from Physical:", page.OffsetFromPhysical},
                     {"Sectors per Cluster:", page.SectorsPerCluster},
                     {"Bytes per Sector:", page.BytesPerSector},
                     {"Bytes per Cluster:", page.BytesPerCluster}});
}

QWidget* CVolumeInformationDlg::CapabilitiesPage(const VolumeFacts& volume) {
    std::vector<std::pair<QString, std::string>> rows;
    for (const CapabilityRow& row : CapabilityRowsOf(volume)) rows.emplace_back(row.Label, row.Text);
    return FormPage(rows);
}

QString CVolumeInformationDlg::ValueOf(const QString& label) const {
    const auto it = Values.find(label);
    return it == Values.end() ? QString("<none>") : it->second->text();
}

void ShowVolumeInformation(QWidget* owner, CVolume& volume) {
    CVolumeInformationDlg dialog(owner, TakeVolumeFacts(volume));
    dialog.exec();
}

}  // namespace vm::ui
