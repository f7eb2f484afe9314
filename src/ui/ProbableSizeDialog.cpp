/*
 * Builds and runs the probable-size question for one lost file. The constructor stacks three parts
 * above the buttons: the file's details, the four size rules with the custom size field, and the
 * scope of the choice. The chosen rule and scope are held as the ids of the checked buttons in two
 * button groups, which Rule() and Scope() read back. UpdateEnabling lets the custom number and
 * unit be edited only while the custom rule is checked. done() checks a typed size before OK may
 * close the dialog, stores it in Custom, and turns every way out into Ok, SkipFile or Cancel.
 */
#include "ui/ProbableSizeDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/Format.h"
#include "ui/DialogHelp.h"
#include "ui/DialogSupport.h"
#include "ui/Prompter.h"
#include "ui/Texts.h"
#include "ui/UiIds.h"

namespace vm::ui {
namespace {

// "12 345 KBytes": a size in whole kilobytes, grouped in threes.
QString KBytesText(std::uint64_t bytes) {
    // Integer division drops the remainder, so 1536 bytes shows as 1 KBytes and anything under
    // 1024 bytes shows as 0.
    return QString::fromStdString(GroupThousands(bytes / 1024)) + " " + Text(text::KBytes);
}

}  // namespace

CProbableFileSizeDlg::CProbableFileSizeDlg(const ItemSnapshot& item, const QString& typeName,
                                           const ProbableSizeQuestion& question, bool canSkip, QWidget* owner)
    : QDialog(owner), Item(item), Question(question) {
    setWindowTitle("Enter probable file size");
    setObjectName("probableSize");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    // An ActionRole button sets off neither accepted nor rejected. Its click reaches
    // done(SkipFile) only through the lambda connected below.
    auto* skip = Named(buttons->addButton("Skip File", QDialogButtonBox::ActionRole), "skipFile", rctl::SkipFile);
    skip->setVisible(canSkip);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ItemPart(typeName));
    layout->addWidget(RulePart());
    layout->addWidget(ScopePart());
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(skip, &QPushButton::clicked, this, [this] { done(SkipFile); });
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage("probable-size"); });
    // RulePart checks the default rule before it connects idToggled, so that check never calls
    // UpdateEnabling. This call is what disables the custom field at the start.
    UpdateEnabling();
    // The returned handle is kept in Texts for as long as the dialog lives.
    Texts = RegisterDialogTexts(this, "ProbableFileSizeDlg");
}

CProbableFileSizeDlg::~CProbableFileSizeDlg() = default;

QWidget* CProbableFileSizeDlg::ItemPart(const QString& typeName) {
    auto* w = new QWidget;
    auto* grid = new QGridLayout(w);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* intro = WrappedLabel(
        QString("The file of the '%1' type is found, but its attributes such as name, parent folder, size, security "
                "settings, etc. are lost. We tried to determine its size by its content, but did not succeed. We don't "
                "know the exact size of this particular file.")
            .arg(typeName),
        "intro", rctl::SizeIntro);
    intro->setMinimumWidth(460);
    // The intro spans both columns of row 0, so the caption and value rows start at row 1.
    grid->addWidget(intro, 0, 0, 1, 2);
    const struct {
        const char* Caption;
        int CaptionId;
        QLabel* Value;
    } rows[] = {
        {"Offset:", rctl::OffsetLabel, Named(new QLabel(QString::number(Item.Fields.DataOffset)), "offset", rctl::Offset)},
        {"Name:", rctl::NameLabel, Named(new QLabel(QString::fromStdString(Item.Name)), "name", rctl::Name)},
        {"Type:", rctl::TypeLabel, Named(new QLabel(typeName), "type", rctl::Type)},
        {"Condition:", rctl::ConditionLabel,
         Named(new QLabel(Text(Item.Is(FI_DELETED) ? text::ConditionDeleted : text::ConditionLive)), "condition",
               rctl::Condition)},
    };
    int row = 1;
    for (const auto& [caption, captionId, value] : rows) {
        // Plain text, so a recovered name that looks like markup is shown exactly as stored.
        value->setTextFormat(Qt::PlainText);
        grid->addWidget(IdLabel(caption, captionId), row, 0);
        grid->addWidget(value, row++, 1);
    }
    grid->setColumnStretch(1, 1);
    return w;
}

QWidget* CProbableFileSizeDlg::RulePart() {
    auto* box = Named(new QGroupBox(" File size: "), "sizeGroup", rctl::SizeGroup);
    auto* grid = new QGridLayout(box);
    RuleGroup = new QButtonGroup(box);
    RuleGroup->setObjectName("rules");
    struct Row {
        const char* text;
        const char* name;
        int id, valueId;
        std::uint64_t bytes;
    };
    const Row rows[] = {
        {"The default file size for this file type is:", "ruleDefault", rctl::RuleDefault, rctl::ValueDefault,
         Question.DefaultBytes},
        {"Distance to the next file of any type:", "ruleNextAny", rctl::RuleNextAny, rctl::ValueNextAny,
         Question.NextAnyDistance},
        {"Distance to the next file of the same type:", "ruleNextSame", rctl::RuleNextSame, rctl::ValueNextSame,
         Question.NextSameDistance},
    };
    // The rule ids count up from SR_DEFAULT_SIZE in the order of the rows, and each row is placed
    // on grid row rule - 1.
    int rule = SR_DEFAULT_SIZE;
    for (const Row& r : rows) {
        auto* button = Named(new QRadioButton(r.text), r.name, r.id);
        RuleGroup->addButton(button, rule);
        grid->addWidget(button, rule - 1, 0);
        // The value label's object name is the rule's name plus "Value", for example
        // "ruleDefaultValue".
        auto* value = Named(new QLabel(KBytesText(r.bytes)), (std::string(r.name) + "Value").c_str(), r.valueId);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The value spans columns 1 and 2, so it lines up above the custom row's number and unit.
        grid->addWidget(value, rule - 1, 1, 1, 2);
        ++rule;
    }
    auto* custom = Named(new QRadioButton("Custom size:"), "ruleCustom", rctl::RuleCustom);
    RuleGroup->addButton(custom, SR_CUSTOM);
    std::uint64_t number = 0;
    SizeUnit unit = SU_BYTES;
    // Splits the file's current size into a starting number and unit for the custom field.
    CustomSizeStart(Item.Fields.Size, number, unit);
    NumberEdit = Named(new QLineEdit(QString::number(number)), "customNumber", rctl::CustomNumber);
    // Accepts up to 20 digits with no sign or separators. An empty field still passes, so done()
    // is where an empty or out-of-range size is caught.
    NumberEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,20}"), NumberEdit));
    NumberEdit->setAlignment(Qt::AlignRight);
    UnitBox = Named(new QComboBox, "customUnit", rctl::CustomUnit);
    // The item index stands for the SizeUnit value: setCurrentIndex(int(unit)) here and
    // SizeUnit(UnitBox->currentIndex()) in done() both depend on this order.
    UnitBox->addItems({" B ", " KB", " MB", " GB"});
    UnitBox->setCurrentIndex(int(unit));
    grid->addWidget(custom, 3, 0);
    grid->addWidget(NumberEdit, 3, 1);
    grid->addWidget(UnitBox, 3, 2);
    grid->setColumnStretch(0, 1);
    // This runs before the idToggled connection below, so it does not go through UpdateEnabling.
    RuleGroup->button(SR_DEFAULT_SIZE)->setChecked(true);
    connect(RuleGroup, &QButtonGroup::idToggled, this, [this] { UpdateEnabling(); });
    return box;
}

QWidget* CProbableFileSizeDlg::ScopePart() {
    auto* box = Named(new QGroupBox(" Use the selection above for: "), "scopeGroup", rctl::ScopeGroup);
    auto* l = new QVBoxLayout(box);
    ScopeGroup = new QButtonGroup(box);
    ScopeGroup->setObjectName("scopes");
    // The scope value doubles as the button id, so Scope() returns the PSS_ value of the checked
    // row directly.
    const std::tuple<const char*, const char*, int, std::uint32_t> rows[] = {
        {"This file only", "scopeThisFile", rctl::ScopeThisFile, PSS_THIS_FILE},
        {"All files of this type", "scopeType", rctl::ScopeType, PSS_ALL_OF_TYPE},
        {"All files of any type", "scopeAll", rctl::ScopeAll, PSS_ALL_TYPES},
    };
    for (const auto& [text, name, id, scope] : rows) {
        auto* button = Named(new QRadioButton(text), name, id);
        ScopeGroup->addButton(button, int(scope));
        l->addWidget(button);
    }
    ScopeGroup->button(PSS_THIS_FILE)->setChecked(true);
    return box;
}

void CProbableFileSizeDlg::UpdateEnabling() {
    const bool custom = RuleGroup->checkedId() == SR_CUSTOM;
    NumberEdit->setEnabled(custom);
    UnitBox->setEnabled(custom);
}

// A button is checked from construction on, and exclusive radio buttons cannot be unchecked by
// clicking them, so this is always the id of one of the rows.
std::uint32_t CProbableFileSizeDlg::Rule() const { return std::uint32_t(RuleGroup->checkedId()); }
std::uint32_t CProbableFileSizeDlg::Scope() const { return std::uint32_t(ScopeGroup->checkedId()); }

// Every close passes through here. Only OK with the custom rule checked is tested: CheckCustomSize
// takes the trimmed text, the unit, the file's fields and the drive's size, and writes its result
// to Custom. On a fault, the warning names the largest allowed size, focus returns to the number,
// and the dialog stays open.
void CProbableFileSizeDlg::done(int result) {
    if (result == QDialog::Accepted && Rule() == SR_CUSTOM) {
        const CustomSizeFault fault = CheckCustomSize(NumberEdit->text().trimmed().toStdString(),
                                                      SizeUnit(UnitBox->currentIndex()), Item.Fields,
                                                      Question.DriveBytes, Custom);
        if (fault != CustomSizeFault::None) {
            Prompter().Tell(this,
                            QString::fromStdString(
                                CustomSizeFaultText(fault, MaxLostFileSize(Item.Fields, Question.DriveBytes))),
                            windowTitle(), PromptIcon::Warning);
            NumberEdit->setFocus();
            return;
        }
    }
    // Accepted becomes Ok and SkipFile stays SkipFile. Anything else, such as Rejected from
    // Cancel, Escape or the close box, becomes Cancel.
    QDialog::done(result == QDialog::Accepted ? Ok : result == SkipFile ? SkipFile : Cancel);
}

}  // namespace vm::ui
