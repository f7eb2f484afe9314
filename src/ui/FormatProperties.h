#pragma once
// "File Format Properties": one file type's "Description", "Technical Info" and "Signature",
// edited on copies and taken by the catalogue only with OK, after the engine's checks. OK
// stores the type at once (under its new name when the name changed, the old record removed)
// and rebuilds the extension map. While an analysis runs the sector search reads the types,
// so the sheet then only shows them. Window thread only.
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "signatures/Signature.h"
#include "signatures/TypeFields.h"

class QTabWidget;

namespace vm {
class CRegistryStore;
class FileTypeCatalogue;
class FileTypeDescriptor;
}

namespace vm::ui {

class CQtWindow;
class CSignatureEditor;
class CTypeDescriptionForm;
class CTypeTechnicalForm;

class CObjectInformationView final : public QDialog {
    Q_OBJECT
public:
    enum Page { DescriptionPage, TechnicalPage, SignaturePage };

    CObjectInformationView(FileTypeCatalogue& catalogue, FileTypeDescriptor& type, QWidget* owner,
                           bool readOnly = false);
    // Checks the pages and gives the type its new fields and variants, stored in `store`:
    // false (and a message, the page of the refused field shown) when something is refused.
    bool Apply(CRegistryStore& store);
    QTabWidget* Pages() const { return Tabs; }
    CSignatureEditor* Signature() const { return Signatures; }

private:
    void done(int result) override;
    void Refuse(const QString& text, int page);

    FileTypeCatalogue& Catalogue;
    FileTypeDescriptor& Type;
    std::vector<SignatureVariant> Variants;  // the copy the "Signature" page edits
    bool ReadOnly;
    QTabWidget* Tabs;
    CTypeDescriptionForm* Description;
    CTypeTechnicalForm* Technical;
    CSignatureEditor* Signatures;
    std::shared_ptr<CQtWindow> Texts;  // registered with the language manager
};

// Decides whether the catalogue may be changed now (the application says no while an analysis
// runs); without a decider it may.
void SetCatalogueBusy(std::function<bool()> busy);
bool CatalogueBusy();

// Shows the sheet modally; true when OK changed the type.
bool ShowFormatProperties(QWidget* owner, FileTypeCatalogue& catalogue, FileTypeDescriptor& type);

}  // namespace vm::ui
