/*
 * Builds the two forms that show and read back a file type's fields: a description form of text
 * lines and a technical form of spin boxes, line edits and a group combo box. A caller fills a
 * form with Show, lets the user edit, then copies the values into a TypeFields with Read.
 * SetReadOnly switches a form to display only, and Focus points the user at a field the engine
 * refused. FillGroups clears the combo box, so it must run before Show; run after, it drops the
 * shown group and any placeholder entry. IdEditable, set by Show, decides whether Read and
 * SetReadOnly touch the identifier.
 */
#include "ui/TypeForms.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <climits>

#include "signatures/FileTypeCatalogue.h"
#include "ui/DialogSupport.h"
#include "ui/UiIds.h"

namespace vm::ui {
namespace {

QLineEdit* Line(const char* name, std::size_t chars) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    // The limit counts QString characters, so the UTF-8 string that Text returns may be longer in
    // bytes.
    edit->setMaxLength(int(chars));
    return edit;
}

// Spins take any number the field can hold, so that the engine's check, not the spin's clamp,
// tells the user what is wrong with a value typed in.
QSpinBox* Number(const char* name, int low, int high) {
    auto* spin = new QSpinBox;
    spin->setObjectName(name);
    spin->setRange(low, high);
    spin->setMinimumWidth(110);
    return spin;
}

QLabel* Hint(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setEnabled(false);  // drawn in the lighter colour of a hint
    return label;
}

// Converts to UTF-8 through QString::toStdString.
std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// Selecting the whole value lets the user type over a refused entry. A combo box matches neither
// cast and only gets focus. Always true, so a Focus switch can return the result directly.
bool FocusOn(QWidget* widget) {
    widget->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) line->selectAll();
    if (auto* spin = qobject_cast<QSpinBox*>(widget)) spin->selectAll();
    return true;
}

}  // namespace

CTypeDescriptionForm::CTypeDescriptionForm(QWidget* parent) : QWidget(parent) {
    Title = Line("Title", kTitleChars);
    Description = Line("Description", kDescriptionChars);
    Url = Line("DescriptionUrl", kDescriptionUrlChars);
    // Read never copies Category back, and SetReadOnly leaves it read-only whatever it is given.
    Category = Line("Category", kTitleChars);
    Category->setReadOnly(true);
    Category->setToolTip("The group the type belongs to; it is chosen on the technical page.");
    auto* l = new QGridLayout(this);
    l->addWidget(IdLabel("Title:", tctl::TitleLabel), 0, 0);
    l->addWidget(Title, 0, 1);
    l->addWidget(IdLabel("Short description:", tctl::DescriptionLabel), 1, 0);
    l->addWidget(Description, 1, 1);
    l->addWidget(IdLabel("Description url:", tctl::UrlLabel), 2, 0);
    l->addWidget(Url, 2, 1);
    l->addWidget(IdLabel("Category:", tctl::CategoryLabel), 3, 0);
    l->addWidget(Category, 3, 1);
    // The empty stretching row 4 keeps the fields at the top; column 1 takes the spare width.
    l->setRowStretch(4, 1);
    l->setColumnStretch(1, 1);
}

void CTypeDescriptionForm::Show(const TypeFields& f, const QString& category) {
    Title->setText(QString::fromStdString(f.Title));
    Description->setText(QString::fromStdString(f.Description));
    Url->setText(QString::fromStdString(f.DescriptionUrl));
    Category->setText(category);
}

void CTypeDescriptionForm::Read(TypeFields& f) const {
    f.Title = Text(Title);
    f.Description = Text(Description);
    f.DescriptionUrl = Text(Url);
}

void CTypeDescriptionForm::SetReadOnly(bool readOnly) {
    for (QLineEdit* e : {Title, Description, Url}) e->setReadOnly(readOnly);
}

bool CTypeDescriptionForm::Focus(TypeField field) {
    switch (field) {
        case TypeField::Title: return FocusOn(Title);
        case TypeField::Description: return FocusOn(Description);
        case TypeField::DescriptionUrl: return FocusOn(Url);
        // False lets the caller try the other form for a field this one lacks.
        default: return false;
    }
}

CTypeTechnicalForm::CTypeTechnicalForm(QWidget* parent) : QWidget(parent) {
    // Wider than the 1000 to 32767 of the hint below, so the engine's check, not the spin, reports
    // an id out of that span.
    TypeId = Number("TypeId", 0, 99999);
    SizeKB = Number("DefaultSizeKB", 0, INT_MAX);
    Prefix = Line("NamePrefix", kNamePrefixChars);
    Order = Number("SearchOrder", 0, kLastSearchOrder);
    Extensions = Line("Extensions", kExtensionsChars);
    Coincidence = Number("Coincidence", 0, 100);
    Group = new QComboBox;
    Group->setObjectName("Group");
    auto* newGroup = Named(new QPushButton("New..."), "NewGroup", tctl::NewGroup);
    newGroup->setEnabled(false);
    newGroup->setToolTip("New groups cannot be made yet: choose one of the groups listed.");
    auto* l = new QGridLayout(this);
    int row = 0;
    // Label in column 0, field in column 1, optional widget in column 2; a hint takes the next row
    // across columns 1 and 2. Example: TypeId on row 0, its hint row 1, Group row 2 (no hint),
    // SizeKB row 3.
    const auto add = [&](const QString& label, int labelId, QWidget* field, const QString& hint,
                         QWidget* beside = nullptr) {
        l->addWidget(IdLabel(label, labelId), row, 0);
        l->addWidget(field, row, 1);
        if (beside) l->addWidget(beside, row, 2);
        if (!hint.isEmpty()) l->addWidget(Hint(hint), ++row, 1, 1, 2);
        ++row;
    };
    add("Internal Format ID:", tctl::TypeIdLabel, TypeId, "Types made by users take a number from 1000 to 32767.");
    add("Group:", tctl::GroupLabel, Group, {}, newGroup);
    add("Typically file size (Kb):", tctl::SizeLabel, SizeKB, "The size given to a found file whose end cannot be found.");
    add("Recovered name prefix:", tctl::PrefixLabel, Prefix, "Found files of this type are named with this prefix.");
    add("Search Order:", tctl::OrderLabel, Order, "From 0 (first) to 100 (last).");
    add("File extensions:", tctl::ExtensionsLabel, Extensions,
        "Separated by \",\" or \";\"; the first one ends the names of recovered files.");
    add("Coincidence (%):", tctl::CoincidenceLabel, Coincidence, "From 0 to 100.");
    // After seven fields and six hints, row is 13, the first empty row, which takes the spare
    // height.
    l->setRowStretch(row, 1);
    l->setColumnStretch(1, 1);
}

void CTypeTechnicalForm::FillGroups(const FileTypeCatalogue& catalogue) {
    Group->clear();
    // Each item's data is the GroupId, which Show and Read match on, not the title or index.
    for (const auto& g : catalogue.Groups()) Group->addItem(QString::fromStdString(g->Title), g->GroupId);
}

void CTypeTechnicalForm::Show(const TypeFields& f, bool idEditable) {
    IdEditable = idEditable;
    // QSpinBox::setValue clamps to the range, so a stored value outside it is shown, and read
    // back, clamped.
    TypeId->setValue(f.TypeId);
    TypeId->setEnabled(idEditable);
    SizeKB->setValue(f.DefaultSizeKB);
    Prefix->setText(QString::fromStdString(f.NamePrefix));
    Order->setValue(f.SearchOrder);
    Extensions->setText(QString::fromStdString(f.Extensions));
    Coincidence->setValue(f.Coincidence);
    // A group the catalogue no longer has stays the type's group unless another is chosen.
    if (Group->findData(f.GroupId) < 0) Group->addItem(QString("Group %1").arg(f.GroupId), f.GroupId);
    // After the step above findData always finds the id, so an entry is always selected.
    Group->setCurrentIndex(Group->findData(f.GroupId));
}

void CTypeTechnicalForm::Read(TypeFields& f) const {
    // With a fixed id the caller's TypeId is left as it was.
    if (IdEditable) f.TypeId = TypeId->value();
    f.DefaultSizeKB = SizeKB->value();
    f.NamePrefix = Text(Prefix);
    f.SearchOrder = Order->value();
    f.Extensions = Text(Extensions);
    f.Coincidence = Coincidence->value();
    // Index -1 only when the combo box is empty; then the caller's GroupId stays.
    if (Group->currentIndex() >= 0) f.GroupId = Group->currentData().toInt();
}

void CTypeTechnicalForm::SetReadOnly(bool readOnly) {
    for (QSpinBox* s : {SizeKB, Order, Coincidence}) s->setReadOnly(readOnly);
    // The identifier is disabled rather than read-only, combined with IdEditable, so leaving
    // read-only mode never unlocks a fixed id.
    TypeId->setEnabled(IdEditable && !readOnly);
    for (QLineEdit* e : {Prefix, Extensions}) e->setReadOnly(readOnly);
    Group->setEnabled(!readOnly);
}

bool CTypeTechnicalForm::Focus(TypeField field) {
    switch (field) {
        case TypeField::TypeId: return FocusOn(TypeId);
        case TypeField::Group: return FocusOn(Group);
        case TypeField::DefaultSize: return FocusOn(SizeKB);
        case TypeField::NamePrefix: return FocusOn(Prefix);
        case TypeField::SearchOrder: return FocusOn(Order);
        case TypeField::Extensions: return FocusOn(Extensions);
        case TypeField::Coincidence: return FocusOn(Coincidence);
        default: return false;
    }
}

}  // namespace vm::ui
