#pragma once
// The "Volume Information" sheet of a drive (the drive tree's "Properties", 32872): General,
// Information and, for a drive whose file system is known, Capabilities. It shows one copy of
// the drive's fields taken when it opens, made into texts by the engine, and changes nothing.
// Window thread only.
#include <QDialog>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "volume/VolumeProperties.h"

class QTabWidget;
class QLabel;
class QFormLayout;

namespace vm::ui {

class CQtWindow;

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
    // A labelled value: the label carries its control id for language files.
    struct Row {
        QString Label;
        int Id;
        std::string Value;
    };
    // A page of labelled values, one row each.
    QWidget* FormPage(const std::vector<Row>& rows);
    QFormLayout* Form(const std::vector<Row>& rows);

    QTabWidget* Tabs;
    std::map<QString, QLabel*> Values;  // by the English label
    std::shared_ptr<CQtWindow> Texts;   // registered with the language manager
};

// Opens the sheet for the drive, modally.
void ShowVolumeInformation(QWidget* owner, CVolume& volume);

}  // namespace vm::ui
