/*
 * Builds the signature form and keeps its widgets in step with a CVariantEditor, which holds the
 * stepping, adding, removing and checking of the attached variants. Attach puts a new editor over
 * the caller's vector; each button, Check and SetReadOnly go through that editor and then call
 * ShowVariant, which redraws the hex views, the count box, the variant label, the buttons and the
 * notation from the editor's state. An editable variant's bytes are handed to the hex views as
 * writable memory, so typing goes straight into the buffers the editor returns from Pattern() and
 * Mask(). The compare count is written back only while the shown variant is editable.
 */
#include "ui/SignatureEditor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstring>

#include "ui/DialogSupport.h"
#include "ui/HexView.h"
#include "ui/UiIds.h"

namespace vm::ui {
namespace {

CHexView* NewView(const char* name) {
    auto* view = new CHexView;
    view->setObjectName(name);
    view->setMinimumHeight(150);
    return view;
}

QPushButton* SmallButton(const char* text, const char* name, const QString& tip) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setFixedWidth(36);
    return b;
}

// Both branches cover exactly kPatternBytes bytes, so Pattern() and Mask() must point at buffers
// at least that long.
void ShowBytes(CHexView* view, std::uint8_t* bytes, bool editable) {
    if (editable) view->SetMemory(bytes, kPatternBytes);
    else view->SetSource(std::make_unique<CMemorySource>(bytes, kPatternBytes, false, "Signature"));  // shown, never written
}

}  // namespace

CSignatureEditor::CSignatureEditor(const QString& explanation, QWidget* parent) : QWidget(parent) {
    Data = NewView("SignatureData");
    Mask = NewView("SignatureMask");
    Count = new QSpinBox;
    Count->setObjectName("CompareCount");
    // The box cannot go past the pattern length; ShowVariant clamps the stored CompareCount with
    // std::min for the same reason before showing it.
    Count->setRange(0, int(kPatternBytes));
    Variant = new QLabel;
    Variant->setObjectName("VariantNumber");
    Previous = SmallButton("<", "PreviousVariant", "The previous variant");
    Next = SmallButton(">", "NextVariant", "The next variant");
    Add = SmallButton("+", "AddVariant", "A new variant");
    Remove = SmallButton("-", "RemoveVariant", "Remove this variant");
    Notation = new QLabel;
    Notation->setObjectName("VariantNotation");
    Notation->setWordWrap(true);
    Notation->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* controls = new QHBoxLayout;
    controls->addWidget(IdLabel("Compare byte count from begin:", tctl::CompareLabel));
    controls->addWidget(Count);
    controls->addStretch(1);
    controls->addWidget(Variant);
    for (QPushButton* b : {Previous, Next, Add, Remove}) controls->addWidget(b);
    auto* l = new QVBoxLayout(this);
    l->addWidget(IdLabel("Signature Data", tctl::DataLabel));
    l->addWidget(Data, 1);
    l->addWidget(IdLabel("Signature Mask", tctl::MaskLabel));
    l->addWidget(Mask, 1);
    l->addLayout(controls);
    l->addWidget(Notation);
    if (!explanation.isEmpty()) {
        auto* text = new QLabel(explanation);
        text->setWordWrap(true);
        l->addWidget(text);
    }
    // ShowVariant blocks this box's signals while it sets the value, so redrawing another variant
    // never writes its count into the one being shown.
    connect(Count, &QSpinBox::valueChanged, this, [this](int n) {
        if (Edit && Edit->Editable()) Edit->CompareCount = std::size_t(n);
    });
    // The three stepping buttons share Step, which redraws only when the editor's method returns
    // true, that is, when the step took place.
    connect(Previous, &QPushButton::clicked, this, [this] { Step(&CVariantEditor::Previous); });
    connect(Next, &QPushButton::clicked, this, [this] { Step(&CVariantEditor::Next); });
    connect(Remove, &QPushButton::clicked, this, [this] { Step(&CVariantEditor::Remove); });
    // Add goes around Step: it is refused in read-only mode and always redraws afterwards.
    connect(Add, &QPushButton::clicked, this, [this] {
        if (!Edit || ReadOnly) return;
        Edit->Add();
        ShowVariant();
    });
}

CSignatureEditor::~CSignatureEditor() = default;

void CSignatureEditor::Attach(std::vector<SignatureVariant>& variants) {
    // Replaces any earlier editor, so the vector from the previous Attach is no longer referenced
    // by the form.
    Edit = std::make_unique<CVariantEditor>(variants);
    ShowVariant();
}

void CSignatureEditor::Step(bool (CVariantEditor::*step)()) {
    if (!Edit) return;
    // Remove is blocked here as well as by disabling its button; "<" and ">" stay allowed in
    // read-only mode so the variants can still be browsed.
    if (step == &CVariantEditor::Remove && ReadOnly) return;
    if ((Edit.get()->*step)()) ShowVariant();
}

QString CSignatureEditor::Check() {
    // With nothing attached there is nothing to check, and the empty text means accepted. The
    // redraw after Check shows whichever variant the editor moved to.
    if (!Edit) return {};
    const std::string why = Edit->Check();
    ShowVariant();
    return QString::fromStdString(why);
}

void CSignatureEditor::SetReadOnly(bool readOnly) {
    ReadOnly = readOnly;
    ShowVariant();
}

void CSignatureEditor::ShowVariant() {
    // have means at least one variant; editable also needs the editor to allow editing the shown
    // variant and the form not to be read-only. Example: a built-in variant shown in a writable
    // form gives have true and editable false, so the views are read-only, the count box and "-"
    // are disabled, and the notation explains why.
    const bool have = Edit && Edit->Count() > 0;
    const bool editable = have && Edit->Editable() && !ReadOnly;
    std::uint8_t* pattern = Edit ? Edit->Pattern() : nullptr;
    // When no editor is attached, or it yields no pattern, both views are cleared.
    if (pattern) {
        ShowBytes(Data, pattern, editable);
        ShowBytes(Mask, Edit->Mask(), editable);
    } else {
        Data->Clear();
        Mask->Clear();
    }
    {
        const QSignalBlocker quiet(Count);
        Count->setValue(Edit ? int(std::min(Edit->CompareCount, kPatternBytes)) : 0);
    }
    Count->setEnabled(editable);
    Variant->setText(have ? QString("Variant %1 of %2").arg(Edit->Shown() + 1).arg(Edit->Count()) : "No variant");
    // With three variants and the first shown (Shown() 0), only ">" is enabled; "-" also needs
    // Shown() > 0, so this form never removes the first variant.
    Previous->setEnabled(have && Edit->Shown() > 0);
    Next->setEnabled(have && Edit->Shown() + 1 < Edit->Count());
    Add->setEnabled(Edit && !ReadOnly);
    Remove->setEnabled(editable && Edit->Shown() > 0);
    if (!have)
        Notation->setText(QString("This type has no signature of its own: it is recognised by its extension or from "
                                  "the file that holds it.") +
                          (ReadOnly ? "" : " \"+\" adds a variant."));
    else if (!Edit->Editable())
        Notation->setText("This variant is built in and is shown read-only: " + QString::fromStdString(Edit->Notation()));
    else
        Notation->clear();
    // An editable variant has no notation, so the label is hidden rather than left as an empty
    // line.
    Notation->setVisible(!Notation->text().isEmpty());
}

}  // namespace vm::ui
