/*
 * Lets the user pick a byte range of a drive, either by dragging the two thumbs of the range
 * control or by typing a start and a size, each in its own unit. Start and Size hold the range in
 * bytes. ShowFields writes them into both fields and the thumbs, OnRangeChanged turns thumb
 * percentages into bytes and rewrites the fields, and OnEdited parses the fields and moves the
 * thumbs. Signal blockers keep each path from feeding back into the other. Only done, on OK,
 * checks the range and keeps it; a bad range brings a warning and leaves the dialog open.
 */
#include "ui/VirtualDriveDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/DialogHelp.h"
#include "ui/DialogSupport.h"
#include "ui/Prompter.h"
#include "ui/RangeControl.h"
#include "ui/UiIds.h"
#include "volume/VirtualRange.h"
#include "volume/Volume.h"

namespace vm::ui {
namespace {

QComboBox* UnitBox(const char* name) {
    auto* box = Named(new QComboBox, name);
    box->addItems({"Gb", "Mb", "Kb"});  // in the order of RangeUnit
    box->setCurrentIndex(int(RangeUnit::GB));
    return box;
}

QLineEdit* NumberField(const char* name) {
    auto* field = Named(new QLineEdit, name);
    // Accepts up to 20 digits, then optionally a dot or comma and up to 6 decimals. An empty text
    // or "12." with no decimals also passes the validator, which is why OnEdited and done still
    // check what ParseInUnit returns.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,20}([.,][0-9]{0,6})?"), field));
    field->setAlignment(Qt::AlignRight);
    return field;
}

// Casts the combo index straight to RangeUnit, which is why UnitBox must list its items in the
// enum's order.
RangeUnit UnitOf(const QComboBox* box) { return RangeUnit(box->currentIndex()); }

}  // namespace

CVolumeVirtualDlg::CVolumeVirtualDlg(CVolume& drive, QWidget* owner)
    : QDialog(owner), Total(drive.TotalBytes ? drive.TotalBytes : drive.TotalSectors * kSectorSize) {
    setWindowTitle("Create Virtual Drive");
    setObjectName("virtualDrive");
    // The range starts as the whole drive, rounded down to whole sectors by SectorFloor, with
    // Start left at 0.
    Size = SectorFloor(Total);
    StartField = NumberField("start");
    SizeField = NumberField("size");
    StartUnitBox = UnitBox("startUnit");
    SizeUnitBox = UnitBox("sizeUnit");
    RangeCtrl = Named(new CRangeCtrl, "range");
    auto* driveName = WrappedLabel("A part of " + QString::fromStdString(drive.GetDisplayName()) +
                                   ", to be analysed as a drive of its own:");
    // Plain text, so a drive name holding markup characters is shown as it is.
    driveName->setTextFormat(Qt::PlainText);
    auto* grid = new QGridLayout;
    grid->addWidget(IdLabel("Start from:", rctl::StartLabel), 0, 0);
    grid->addWidget(StartField, 0, 1);
    grid->addWidget(StartUnitBox, 0, 2);
    grid->addWidget(IdLabel("Size:", rctl::LengthLabel), 1, 0);
    grid->addWidget(SizeField, 1, 1);
    grid->addWidget(SizeUnitBox, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(new QLabel("0 GB"));
    rangeRow->addWidget(RangeCtrl, 1);
    rangeRow->addWidget(Named(new QLabel(QString::fromStdString(DriveSizeLabel(Total))), "driveSize"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(driveName);
    layout->addLayout(grid);
    layout->addLayout(rangeRow);
    layout->addWidget(buttons);
    setMinimumWidth(460);

    connect(RangeCtrl, &CRangeCtrl::rangeChanged, this, &CVolumeVirtualDlg::OnRangeChanged);
    // Only textEdited is connected, which setText does not emit, so text written by code never
    // calls OnEdited; a unit change reformats both fields from the stored bytes.
    for (QLineEdit* field : {StartField, SizeField}) connect(field, &QLineEdit::textEdited, this, &CVolumeVirtualDlg::OnEdited);
    for (QComboBox* box : {StartUnitBox, SizeUnitBox})
        connect(box, &QComboBox::currentIndexChanged, this, &CVolumeVirtualDlg::ShowFields);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage("virtual-drive"); });
    Texts = RegisterDialogTexts(this, "VolumeVirtualDlg");
    // Fills the fields and places the thumbs from the initial Start and Size before the dialog is
    // shown.
    ShowFields();
}

CVolumeVirtualDlg::~CVolumeVirtualDlg() = default;

void CVolumeVirtualDlg::ShowFields() {
    const QSignalBlocker a(StartField), b(SizeField);
    StartField->setText(QString::fromStdString(FormatInUnit(Start, UnitOf(StartUnitBox))));
    SizeField->setText(QString::fromStdString(FormatInUnit(Size, UnitOf(SizeUnitBox))));
    // The thumbs are placed as percentages of Total, the right one at the end of the range rather
    // than at its length.
    RangeCtrl->SetRange(BytesToPercent(Start, Total), BytesToPercent(Start + Size, Total));
}

void CVolumeVirtualDlg::OnRangeChanged(int left, int right) {
    Start = PercentToBytes(left, Total);
    // The right thumb marks the range's end, so Size is the difference between the two converted
    // positions.
    Size = PercentToBytes(right, Total) - Start;
    const QSignalBlocker a(StartField), b(SizeField);
    StartField->setText(QString::fromStdString(FormatInUnit(Start, UnitOf(StartUnitBox))));
    SizeField->setText(QString::fromStdString(FormatInUnit(Size, UnitOf(SizeUnitBox))));
}

void CVolumeVirtualDlg::OnEdited() {
    // Typed values move the thumbs; what does not read as a number is judged on OK.
    std::uint64_t start = 0, size = 0;
    // Both fields must parse before anything changes; a half-typed value leaves Start, Size and
    // the thumbs as they were.
    if (!ParseInUnit(StartField->text().toStdString(), UnitOf(StartUnitBox), start) ||
        !ParseInUnit(SizeField->text().toStdString(), UnitOf(SizeUnitBox), size))
        return;
    Start = start;
    Size = size;
    // A clamped copy for the thumbs only, while Start and Size keep the typed values. E.g. with
    // Total 100 GB, start 90 GB and size 30 GB, first is 90 GB and end is 100 GB; since first
    // never exceeds Total, Total - first cannot wrap.
    const std::uint64_t first = std::min(Start, Total), end = first + std::min(Size, Total - first);
    RangeCtrl->SetRange(BytesToPercent(first, Total), BytesToPercent(end, Total));
}

// Overriding done means OK is checked however the dialog is accepted; any result other than
// Accepted closes at once without checks.
void CVolumeVirtualDlg::done(int result) {
    if (result == QDialog::Accepted) {
        std::uint64_t start = 0, size = 0;
        if (!ParseInUnit(StartField->text().toStdString(), UnitOf(StartUnitBox), start) ||
            !ParseInUnit(SizeField->text().toStdString(), UnitOf(SizeUnitBox), size)) {
            Prompter().Tell(this, "Please enter the start and the size as numbers, such as 25 or 12.5.", windowTitle(),
                            PromptIcon::Warning);
            // Returning without calling QDialog::done keeps the dialog open for a correction.
            return;
        }
        // The range rules live in CheckVirtualRange; any fault it reports becomes the warning
        // text.
        const VirtualRangeFault fault = CheckVirtualRange(start, size, Total);
        if (fault != VirtualRangeFault::None) {
            Prompter().Tell(this, QString::fromStdString(VirtualRangeFaultText(fault, Total)), windowTitle(),
                            PromptIcon::Warning);
            return;
        }
        // Start and Size take the typed values only after they pass, so StartBytes and SizeBytes
        // after OK give the checked range.
        Start = start;
        Size = size;
    }
    QDialog::done(result);
}

}  // namespace vm::ui
