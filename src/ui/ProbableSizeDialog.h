#pragma once
// "Enter probable file size": how large a lost file of unknown size is to be taken to be, by one
// of four rules (the type's default size, the distance to the next find of any type or of the
// same type, or a size typed in), and for which files the choice holds. A typed size is whole
// bytes from 1 up to the end of the drive. Shown by the recovery worker's question (through the
// window thread) and by "Set New Size...". Window thread only.
#include <QDialog>
#include <memory>

#include "filesystem/ItemHandle.h"
#include "recovery/SizeRules.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;

namespace vm::ui {

class CQtWindow;

class CProbableFileSizeDlg final : public QDialog {
    Q_OBJECT
public:
    enum Result { Ok = 1, Cancel = 2, SkipFile = 5 };

    // `item`: the lost file; `question`: the figures of the rules and the drive's size;
    // `canSkip`: the "Skip File" button is offered (recovery asks file by file).
    CProbableFileSizeDlg(const ItemSnapshot& item, const QString& typeName, const ProbableSizeQuestion& question,
                         bool canSkip, QWidget* owner);
    ~CProbableFileSizeDlg() override;

    std::uint32_t Rule() const;
    std::uint32_t Scope() const;
    // The typed size in bytes (rule 4, after OK).
    std::uint64_t CustomBytes() const { return Custom; }

    QButtonGroup* Rules() const { return RuleGroup; }
    QButtonGroup* Scopes() const { return ScopeGroup; }
    QLineEdit* Number() const { return NumberEdit; }
    QComboBox* Unit() const { return UnitBox; }

private:
    QWidget* ItemPart(const QString& typeName);
    QWidget* RulePart();
    QWidget* ScopePart();
    void UpdateEnabling();
    void done(int result) override;

    ItemSnapshot Item;
    ProbableSizeQuestion Question;
    QButtonGroup* RuleGroup = nullptr;
    QButtonGroup* ScopeGroup = nullptr;
    QLineEdit* NumberEdit = nullptr;
    QComboBox* UnitBox = nullptr;
    std::uint64_t Custom = 0;
    std::shared_ptr<CQtWindow> Texts;
};

}  // namespace vm::ui
