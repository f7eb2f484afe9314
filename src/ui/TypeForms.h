#pragma once
// The two forms of a file type's fields, shown by the "File Format Properties" sheet
// ("Description", "Technical Info") and by the new-signature wizard (its "Provide description"
// and "Enter additional information" pages). They show and read back the fields; the checks
// are the engine's (CheckTypeFields). Window thread only.
#include <QWidget>

#include "signatures/TypeFields.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace vm {
class FileTypeCatalogue;
}

namespace vm::ui {

// "Title:", "Short description:", "Description url:" and "Category:" (the type's group, shown
// only: it is not a field of the type).
class CTypeDescriptionForm final : public QWidget {
    Q_OBJECT
public:
    explicit CTypeDescriptionForm(QWidget* parent = nullptr);
    void Show(const TypeFields& fields, const QString& category);
    void Read(TypeFields& fields) const;
    void SetReadOnly(bool readOnly);
    // Puts the caret into the field (after a refusal); false when the form has no such field.
    bool Focus(TypeField field);

private:
    QLineEdit* Title;
    QLineEdit* Description;
    QLineEdit* Url;
    QLineEdit* Category;
};

// "Internal Format ID:", "Typically file size (Kb):", "Recovered name prefix:", "Search Order:",
// "File extensions:", "Coincidence (%):" and "Group:" with its "New..." button.
class CTypeTechnicalForm final : public QWidget {
    Q_OBJECT
public:
    explicit CTypeTechnicalForm(QWidget* parent = nullptr);
    // The groups of the catalogue, in its order.
    void FillGroups(const FileTypeCatalogue& catalogue);
    // `idEditable`: the identifier can be changed (a user's type, or a new one).
    void Show(const TypeFields& fields, bool idEditable);
    void Read(TypeFields& fields) const;
    void SetReadOnly(bool readOnly);
    bool Focus(TypeField field);

private:
    QSpinBox* TypeId;
    QSpinBox* SizeKB;
    QLineEdit* Prefix;
    QSpinBox* Order;
    QLineEdit* Extensions;
    QSpinBox* Coincidence;
    QComboBox* Group;
    bool IdEditable = true;
};

}  // namespace vm::ui
