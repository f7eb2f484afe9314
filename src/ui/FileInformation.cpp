/*
 * Gathers the details of one found item into an ItemInfoSnapshot and shows them as labelled rows,
 * either inside another window (CDataInfoView, without the signature row) or in a modal dialog
 * with an OK button. TakeItemInfo reads the item from the volume's found tree, formats its rows
 * with the volume's cluster size, picks the type text and signature and fills in the location.
 * ShowItem and ShowFileInformation both call it first and stop with false when the read fails, so
 * nothing already on screen changes. CItemInfoForm keys its value labels by their label text, so
 * Show and ValueOf must use exactly the strings in kLabels.
 */
#include "ui/FileInformation.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QVBoxLayout>

#include "signatures/FileTypeCatalogue.h"
#include "ui/Icons.h"
#include "ui/Texts.h"
#include "ui/UiIds.h"
#include "volume/Volume.h"

namespace vm::ui {
namespace {

// Row labels in display order; the same strings are the keys of Values and are compared literally
// in the constructor and in Show.
const char* const kLabels[] = {"Id:", "Parent Id:", "Offset:", "Size:", "Size on disk:", "Type:", "Signature:",
                               "Status:", "Location:", "Created time:", "Modified time:", "Accessed time:"};

// Folders get the fixed folder text. Nameless items take the descriptor's description, or empty
// text without one. Named items use only the extension: "a.pdf" yields the MIME database's comment
// for that extension, while an unknown extension yields the default MIME type and so empty text.
std::string TypeTextOf(const ItemSnapshot& item, const FileTypeDescriptor* type) {
    if (item.Is(FI_FOLDER)) return Text(text::FolderType).toStdString();
    if (item.Name.empty()) return type ? type->Description : std::string();
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(item.Name), QMimeDatabase::MatchExtension);
    return mime.isDefault() ? std::string() : mime.comment().toStdString();
}

}  // namespace

// Returns false without touching `out` when the found tree cannot read the handle. A null
// catalogue is accepted. Only nameless items that are neither a drive nor a folder are looked up,
// so a named file shows "Unknown" as its signature even when a catalogue is given.
bool TakeItemInfo(CVolume& drive, const ItemHandle& handle, const FileTypeCatalogue* catalogue, ItemInfoSnapshot& out) {
    ItemSnapshot item;
    if (!drive.FoundTree.Read(handle, item)) return false;
    out.Rows = DescribeItem(item, drive.Snapshot().BytesPerCluster);
    const FileTypeDescriptor* type = nullptr;
    if (catalogue && item.Name.empty() && !item.Is(FI_DRIVE) && !item.Is(FI_FOLDER))
        type = catalogue->FindDescriptor(item.Fields.FileType);
    out.Type = TypeTextOf(item, type);
    out.Signature = type ? type->Title : Text(text::Unknown).toStdString();
    // The result of GetItemPath is not checked; whatever it leaves in Location is shown.
    drive.GetItemPath(item.Fields, out.Location);
    return true;
}

// With `withSignature` false the "Signature:" row is never created, so Show finds no label for it
// and skips it.
CItemInfoForm::CItemInfoForm(bool withSignature, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    Icon = new QLabel(this);
    Icon->setFixedSize(32, 32);
    Name = new QLabel(this);
    Name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    head->addWidget(Icon);
    head->addWidget(Name, 1);
    layout->addLayout(head);
    auto* form = new QFormLayout;
    for (const char* label : kLabels) {
        if (!withSignature && QString(label) == "Signature:") continue;
        auto* value = new QLabel(this);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        // Shows "Unknown" until Show supplies a value.
        if (QString(label) == "Signature:") value->setText(Text(text::Unknown));
        form->addRow(label, value);
        Values[label] = value;
    }
    layout->addLayout(form);
    layout->addStretch(1);
}

void CItemInfoForm::Show(const ItemInfoSnapshot& item) {
    const ItemInformation& r = item.Rows;
    Icon->setPixmap(ItemIcon(r.Icon).pixmap(32, 32));
    Name->setText(QString::fromStdString(r.Name));
    // Pairs each label with the string it displays; the pointers refer into `item` and are only
    // used within this call.
    const std::pair<const char*, const std::string*> rows[] = {
        {"Id:", &r.Id}, {"Parent Id:", &r.ParentId}, {"Offset:", &r.Offset}, {"Size:", &r.Size},
        {"Size on disk:", &r.SizeOnDisk}, {"Type:", &item.Type}, {"Signature:", &item.Signature},
        {"Status:", &r.Status}, {"Location:", &item.Location}, {"Created time:", &r.Created},
        {"Modified time:", &r.Modified}, {"Accessed time:", &r.Accessed}};
    // Labels that have no row in the form are skipped without notice.
    for (const auto& [label, value] : rows)
        if (auto it = Values.find(label); it != Values.end()) it->second->setText(QString::fromStdString(*value));
}

// Returns an empty string for an unknown label and for a row this form was built without.
QString CItemInfoForm::ValueOf(const QString& label) const {
    const auto it = Values.find(label);
    return it == Values.end() ? QString() : it->second->text();
}

CDataInfoView::CDataInfoView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Built without the signature row.
    Rows = new CItemInfoForm(false, this);
    layout->addWidget(Rows);
}

// On false the form keeps showing the previous item.
bool CDataInfoView::ShowItem(CVolume& drive, const ItemHandle& handle, const FileTypeCatalogue* catalogue) {
    ItemInfoSnapshot item;
    if (!TakeItemInfo(drive, handle, catalogue, item)) return false;
    Rows->Show(item);
    return true;
}

CFileInformationDialog::CFileInformationDialog(QWidget* owner, const ItemInfoSnapshot& item) : QDialog(owner) {
    setWindowTitle("File Information");
    auto* layout = new QVBoxLayout(this);
    Rows = new CItemInfoForm(true, this);
    Rows->Show(item);
    layout->addWidget(Rows);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// Returns false without opening the dialog when the item cannot be read; otherwise it returns true
// once the modal dialog closes, however it was closed.
bool ShowFileInformation(QWidget* owner, CVolume& drive, const ItemHandle& handle, const FileTypeCatalogue* catalogue) {
    ItemInfoSnapshot item;
    if (!TakeItemInfo(drive, handle, catalogue, item)) return false;
    CFileInformationDialog dialog(owner, item);
    dialog.exec();
    return true;
}

}  // namespace vm::ui
