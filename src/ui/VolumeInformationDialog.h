#pragma once
// The "Volume Information" sheet of a drive (the drive tree's "Properties", 32872): General,
// Information and, for a drive whose file system is known, Capabilities. It shows one copy of
// the drive's fields taken when it opens, made into texts by the engine, and changes nothing.
// Window thread only.
#include <QDialog>
#include <map>
#include <utility>
#include <vector>

#include "volume/VolumeProperties.h"

class QTabWidget;
class QLabel;
class QFormLayout;

namespace vm::ui {

class CVolumeInformationDlg final : public QDialog {
    Q_OBJECT
public:
    CVolumeInformationDlg(QWidget* owner, const VolumeFacts& volume);
    QTabWidget* Pages() const { return Tabs; }
    // The value beside a label ("Sectors per Cluster:") on any page, for tests; "<none>" when
    // no page has that label.
    QString ValueOf(const QString& label) const;

private:
    QWidget* GeneralPage(const VolumeGeneralPage& page);
    QWidget* InformationPage(const VolumeInformationPage& page);
    QWidget* CapabilitiesPage(const VolumeFacts& volume);
    // A page of labelled values, one row each.
    QWidget* FormPage(const std::vector<std::pair<QString, std::string>>& rows);
    void AddRow(QFormLayout* form, const QString& label, const std::string& value);

    QTabWidget* Tabs;
    std::map<QString, QLabel*> Values;
};

// Opens the sheet for the drive, modally.
void ShowVolumeInformation(QWidget* owner, CVolume& volume);

}  // namespace vm::ui
