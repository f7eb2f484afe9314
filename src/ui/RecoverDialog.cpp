/*
 * Builds the Recover dialog from the stored recovery folder and the keep-structure setting. Both
 * are written back to the settings only after OK passes the destination check in done(). Browse
 * fills the folder field from a folder picker. Cancel or any other close leaves the settings as
 * they were.
 */
#include "ui/RecoverDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/SettingsBlock.h"
#include "recovery/Destination.h"
#include "ui/DialogHelp.h"
#include "ui/DialogSupport.h"
#include "ui/Prompter.h"
#include "ui/UiIds.h"

namespace vm::ui {

QString StoredRecoveryFolder() {
    const std::string folder = AppSettings().RecoveryFolder();
    // An empty stored folder falls back to "Recovered Files" under the home path, which already
    // ends with its separator.
    return folder.empty() ? QDir::homePath() + "/Recovered Files/" : QString::fromStdString(folder);
}

COnRecoveryDlg::COnRecoveryDlg(CVolume& source, QWidget* owner) : QDialog(owner), Source(source) {
    setWindowTitle("Recover");
    setObjectName("recoverDialog");
    auto* heading = Named(new QLabel("Recover files"), "heading", rctl::Heading);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);
    Folder = Named(new QLineEdit(StoredRecoveryFolder()), "folder", rctl::Folder);
    Folder->setMinimumWidth(380);
    auto* browse = Named(new QPushButton("Browse..."), "browse", rctl::Browse);
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* warning = WrappedLabel("Warning: Never try to save recovered files to the same logical disk where they are "
                                 "located, or you may obtain unpredictable results and lose all your data!",
                                 "warning", rctl::SameDriveWarning);
    Keep = Named(new QCheckBox("Keep folder structure"), "keepStructure", rctl::KeepFolderStructure);
    // The setting is stored as an integer, and any non-zero value means checked.
    Keep->setChecked(AppSettings().KeepFolderStructure() != 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(Folder, 1);
    folderRow->addWidget(browse);
    auto* warningRow = new QHBoxLayout;
    warningRow->addWidget(icon);
    warningRow->addWidget(warning, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addSpacing(6);
    layout->addWidget(IdLabel("The target folder where the recovered files will be saved:", rctl::TargetLabel));
    layout->addLayout(folderRow);
    layout->addSpacing(6);
    layout->addLayout(warningRow);
    layout->addWidget(Keep);
    layout->addStretch(1);
    layout->addWidget(buttons);

    connect(browse, &QPushButton::clicked, this, &COnRecoveryDlg::Browse);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage("recover"); });
    Texts = RegisterDialogTexts(this, "OnRecoveryDlg");
}

COnRecoveryDlg::~COnRecoveryDlg() = default;

void COnRecoveryDlg::Browse() {
    const QString chosen = Prompter().ChooseFolder(this, "Select the folder for the recovered files", Folder->text());
    if (chosen.isEmpty()) return;
    // cleanPath removes a trailing separator, so it is added back to keep the field in the same
    // form as a stored folder.
    Folder->setText(QString::fromStdString(WithTrailingSeparator(QDir::cleanPath(chosen).toStdString())));
}

void COnRecoveryDlg::done(int result) {
    if (result != QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    // The separator is added before the check. A field that trims to nothing is passed to
    // CheckDestination as an empty string rather than a bare separator. Source is passed so the
    // check can judge the destination against the drive the files come from.
    const std::string folder = WithTrailingSeparator(Folder->text().trimmed().toStdString());
    std::string message;
    if (!CheckDestination(Folder->text().trimmed().isEmpty() ? std::string() : folder, false, &Source, &message)) {
        Prompter().Tell(this, QString::fromStdString(message), "Error", PromptIcon::Error);
        return;  // the dialog stays open for another folder
    }
    // The folder is stored with its separator, and only after the destination was accepted.
    AppSettings().SetRecoveryFolder(folder);
    AppSettings().SetKeepFolderStructure(Keep->isChecked() ? 1 : 0);
    QDialog::done(result);
}

}  // namespace vm::ui
