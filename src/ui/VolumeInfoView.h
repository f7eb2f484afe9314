#pragma once
// The drive pane: what is known about the drive selected in the drive tree, as two columns
// (" Name ", " Value ") shown in place of the file list. The rows are made by the engine
// (VolumeInfoRows); the pane only shows them, and a language file may retitle its column headers.
// Window thread only.
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "volume/VolumeProperties.h"

namespace vm::ui {

class CQtWindow;

class CVolumeInfoView final : public QTreeWidget {
    Q_OBJECT
public:
    explicit CVolumeInfoView(QWidget* parent = nullptr);
    // Fills the list for the drive.
    void ShowVolume(CVolume& volume);
    void ShowRows(const std::vector<InfoRow>& rows);
    // The value of the row with that name ("<none>" when there is no such row), for tests.
    QString ValueOf(const QString& name) const;
    QStringList Names() const;

private:
    std::shared_ptr<CQtWindow> Texts;  // registered with the language manager: the column headers
};

}  // namespace vm::ui
