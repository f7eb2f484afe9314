#pragma once
// The "Recover" dialog: where the recovered files go (the recovery folder) and whether their
// folders are recreated. OK checks the destination (not on the drive the files come from, a
// folder that exists or can be made and takes files) before it stores the choices; a refused
// destination keeps the dialog open with the reason. Window thread only.
#include <QDialog>
#include <memory>

class QCheckBox;
class QLineEdit;

namespace vm {
class CVolume;
}

namespace vm::ui {

class CQtWindow;

// The recovery folder the settings hold, or "Recovered Files" in the home folder while none is
// stored; with its separator at the end.
QString StoredRecoveryFolder();

class COnRecoveryDlg final : public QDialog {
    Q_OBJECT
public:
    // `source`: the drive the files are read from.
    COnRecoveryDlg(CVolume& source, QWidget* owner);
    ~COnRecoveryDlg() override;

    QLineEdit* FolderEdit() const { return Folder; }
    QCheckBox* KeepStructure() const { return Keep; }
    // "Browse...": a folder chosen in the folder browser replaces the field.
    void Browse();

private:
    void done(int result) override;

    CVolume& Source;
    QLineEdit* Folder;
    QCheckBox* Keep;
    std::shared_ptr<CQtWindow> Texts;
};

}  // namespace vm::ui
