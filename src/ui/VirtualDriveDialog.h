#pragma once
// "Create Virtual Drive": a range of a drive, picked with the two thumbs of the range control or
// typed as a start and a size in Gb, Mb or Kb, to be analysed as a drive of its own. Fields and
// thumbs follow each other; the range is kept in bytes, whole sectors, and OK refuses a range of
// no size or one that runs past the end of the drive. Window thread only.
#include <QDialog>
#include <cstdint>
#include <memory>

class QComboBox;
class QLineEdit;

namespace vm {
class CVolume;
}

namespace vm::ui {

class CQtWindow;
class CRangeCtrl;

class CVolumeVirtualDlg final : public QDialog {
    Q_OBJECT
public:
    CVolumeVirtualDlg(CVolume& drive, QWidget* owner);
    ~CVolumeVirtualDlg() override;

    // The range in bytes (after OK: checked).
    std::uint64_t StartBytes() const { return Start; }
    std::uint64_t SizeBytes() const { return Size; }

    CRangeCtrl* Range() const { return RangeCtrl; }
    QLineEdit* StartEdit() const { return StartField; }
    QLineEdit* SizeEdit() const { return SizeField; }
    QComboBox* StartUnit() const { return StartUnitBox; }
    QComboBox* SizeUnit() const { return SizeUnitBox; }

private:
    void OnRangeChanged(int left, int right);
    void OnEdited();
    void ShowFields();
    void done(int result) override;

    std::uint64_t Total;
    std::uint64_t Start = 0, Size = 0;
    CRangeCtrl* RangeCtrl;
    QLineEdit* StartField;
    QLineEdit* SizeField;
    QComboBox* StartUnitBox;
    QComboBox* SizeUnitBox;
    std::shared_ptr<CQtWindow> Texts;
};

}  // namespace vm::ui
