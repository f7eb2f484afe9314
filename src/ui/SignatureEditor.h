#pragma once
// The signature form of a file type: the shown variant's pattern ("Signature Data") and mask
// ("Signature Mask") in two hex views, "Compare byte count from begin:", the variant's number
// and the buttons "<", ">", "+" and "-". The "Signature" page of the format properties and the
// wizard's "Edit detected matches" page show it. Masked variants are edited in place in the
// hex views; other variants are shown read-only with their notation. The stepping rules are
// the engine's (CVariantEditor). Window thread only.
#include <QWidget>
#include <memory>
#include <vector>

#include "signatures/VariantEditor.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace vm::ui {

class CHexView;

class CSignatureEditor final : public QWidget {
    Q_OBJECT
public:
    // `explanation`: a text shown below the controls (the wizard's), or empty.
    explicit CSignatureEditor(const QString& explanation = {}, QWidget* parent = nullptr);
    ~CSignatureEditor() override;

    // Edits the variants (which must outlive the form, or the next Attach) from variant 0.
    void Attach(std::vector<SignatureVariant>& variants);
    // Commits the shown variant and checks every editable one; a refused one is shown. → why,
    // or an empty text.
    QString Check();
    void SetReadOnly(bool readOnly);

    CVariantEditor* Editor() const { return Edit.get(); }
    CHexView* DataView() const { return Data; }
    CHexView* MaskView() const { return Mask; }

private:
    void ShowVariant();
    void Step(bool (CVariantEditor::*step)());

    std::unique_ptr<CVariantEditor> Edit;
    CHexView* Data;
    CHexView* Mask;
    QSpinBox* Count;
    QLabel* Variant;
    QLabel* Notation;
    QPushButton *Previous, *Next, *Add, *Remove;
    bool ReadOnly = false;
};

}  // namespace vm::ui
