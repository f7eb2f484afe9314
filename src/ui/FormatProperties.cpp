/*
 * Shows and edits one file type's properties on a three-tab sheet (description, technical info,
 * signature), read-only while the catalogue is reported busy. The fields are copied out with
 * FieldsOf into the forms, and the signatures are edited on the copy Variants, so Cancel leaves
 * the descriptor untouched. On OK, Apply reads both forms, checks the fields and then the
 * signatures, and opens the page of the first refusal. Only when both checks pass does it write
 * into the descriptor and the registry. The busy state comes from one process-wide callback set
 * through SetCatalogueBusy.
 */
#include "ui/FormatProperties.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/RegistryStore.h"
#include "signatures/FileTypeCatalogue.h"
#include "ui/DialogHelp.h"
#include "ui/DialogSupport.h"
#include "ui/Prompter.h"
#include "ui/SignatureEditor.h"
#include "ui/Translation.h"
#include "ui/TypeForms.h"
#include "ui/UiIds.h"

namespace vm::ui {
namespace {

const QString kCaption = QStringLiteral("File Format Properties");

// A function-local static holds one callback for the whole process; while it is empty the
// catalogue counts as not busy.
std::function<bool()>& BusyDecider() {
    static std::function<bool()> busy;
    return busy;
}

QString GroupTitleOf(const FileTypeCatalogue& catalogue, std::int32_t groupId) {
    const FileTypeDescriptor* group = catalogue.FindGroup(groupId);
    return group ? QString::fromStdString(group->Title) : QString();
}

// Maps a refused field to the tab that holds it: title, description and description URL are on the
// description page, every other field is on the technical page.
int PageOf(TypeField field) {
    switch (field) {
        case TypeField::Title:
        case TypeField::Description:
        case TypeField::DescriptionUrl: return CObjectInformationView::DescriptionPage;
        default: return CObjectInformationView::TechnicalPage;
    }
}

}  // namespace

void SetCatalogueBusy(std::function<bool()> busy) { BusyDecider() = std::move(busy); }
// Busy only when a callback is set and it returns true.
bool CatalogueBusy() { return BusyDecider() && BusyDecider()(); }

CObjectInformationView::CObjectInformationView(FileTypeCatalogue& catalogue, FileTypeDescriptor& type, QWidget* owner,
                                               bool readOnly)
    : QDialog(owner), Catalogue(catalogue), Type(type), Variants(type.Signatures), ReadOnly(readOnly) {
    setWindowTitle(kCaption);
    const TypeFields fields = FieldsOf(type);
    Description = new CTypeDescriptionForm;
    Description->Show(fields, GroupTitleOf(catalogue, type.GroupId));
    Technical = new CTypeTechnicalForm;
    Technical->FillGroups(catalogue);
    Technical->Show(fields, TypeIdEditable(type));
    Signatures = new CSignatureEditor;
    Signatures->Attach(Variants);
    Description->SetReadOnly(readOnly);
    Technical->SetReadOnly(readOnly);
    Signatures->SetReadOnly(readOnly);

    Tabs = new QTabWidget;
    Tabs->addTab(Description, "Description");
    Tabs->addTab(Technical, "Technical Info");
    Tabs->addTab(Signatures, "Signature");
    auto* layout = new QVBoxLayout(this);
    if (readOnly) {
        auto* note = WrappedLabel("A drive is being analysed: the file types can be looked at, and changed once the "
                                  "analysis has ended.",
                                  "busyNote", tctl::BusyNote);
        layout->addWidget(note);
    }
    layout->addWidget(Tabs);
    // The read-only sheet offers only Close, which rejects, so done never runs Apply on it.
    auto* buttons = new QDialogButtonBox((readOnly ? QDialogButtonBox::Close : QDialogButtonBox::Ok | QDialogButtonBox::Cancel) |
                                         QDialogButtonBox::Help);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage("file-format-properties"); });
    resize(640, 620);
    Texts = RegisterDialogTexts(this, "ObjectInformationView");
}

// Switches to the tab first, so the refused field is visible while the message is shown.
void CObjectInformationView::Refuse(const QString& text, int page) {
    Tabs->setCurrentIndex(page);
    Prompter().Tell(this, text, kCaption, PromptIcon::Warning);
}

bool CObjectInformationView::Apply(CRegistryStore& store) {
    // Nothing is read or written in read-only mode.
    if (ReadOnly) return false;
    TypeFields fields = FieldsOf(Type);
    Description->Read(fields);
    Technical->Read(fields);
    if (const FieldRefusal refusal = CheckTypeFields(Catalogue, fields, &Type)) {
        Refuse(QString::fromStdString(refusal.Text), PageOf(refusal.Field));
        // The description form is asked to focus the field first; the technical form is asked only
        // when the description form does not hold it.
        if (!Description->Focus(refusal.Field)) Technical->Focus(refusal.Field);
        return false;
    }
    if (const QString why = Signatures->Check(); !why.isEmpty()) {
        Refuse(why, SignaturePage);
        return false;
    }
    // Taken before StoreTypeFields changes the descriptor, so WriteToRegistry receives the name
    // the entry was stored under before this edit.
    const std::string formerName = Type.RegistryValueName();
    Type.Signatures = Variants;
    StoreTypeFields(fields, Type, &Catalogue);
    // A failed store only warns: the changes stay in memory and Apply still returns true, which
    // closes the sheet.
    if (!Catalogue.WriteToRegistry(store, Type, formerName))
        Prompter().Tell(this, "The changes apply now, but the file type could not be stored for the next start.", kCaption,
                        PromptIcon::Warning);
    return true;
}

void CObjectInformationView::done(int result) {
    if (result == QDialog::Accepted && !Apply(CRegistryStore::Default())) return;
    QDialog::done(result);
}

bool ShowFormatProperties(QWidget* owner, FileTypeCatalogue& catalogue, FileTypeDescriptor& type) {
    // The busy state is read once, when the sheet opens; true is returned only when OK passed
    // Apply.
    CObjectInformationView sheet(catalogue, type, owner, CatalogueBusy());
    return sheet.exec() == QDialog::Accepted;
}

}  // namespace vm::ui
