/*
 * Builds the warning dialog shown before a file is opened in its associated program: a warning
 * icon beside three wrapped paragraphs and a "Don't show this warning again." check box, with OK,
 * Cancel and Help buttons below. The check box starts from the stored NoTryOpenWarning value, and
 * done() writes its state back however the dialog closes, since accept and reject both end in
 * done.
 */
#include "ui/TryOpenWarning.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "app/SettingsBlock.h"
#include "ui/DialogHelp.h"
#include "ui/DialogSupport.h"
#include "ui/UiIds.h"

namespace vm::ui {

CDlgTryOpen::CDlgTryOpen(QWidget* owner) : QDialog(owner) {
    setWindowTitle("Warning!");
    setObjectName("tryOpenWarning");
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QVBoxLayout;
    // Each paragraph takes the next id from here, so the three paragraphs get
    // FirstTryOpenParagraph, +1 and +2 (1617 to 1619).
    int paragraphId = rctl::FirstTryOpenParagraph;
    for (const char* paragraph :
         {"You are trying to open a file in a program associated with the file type. If the file is not damaged or "
          "partly overwritten, it will be opened and displayed as expected.",
          "If, however, the file is damaged in some way, certain problems may arise, e.g. the file will open but only "
          "\"garbage\" will be displayed, or the file will fail to open and the associated program will hang.",
          "If the program hangs, start your desktop's system monitor, find and select the program in its list of "
          "processes and end it (\"End Process\" or \"Kill\")."}) {
        auto* label = WrappedLabel(paragraph, "", paragraphId++);
        label->setMinimumWidth(420);
        text->addWidget(label);
    }
    DontShow = Named(new QCheckBox("Don't show this warning again."), "dontShowAgain", rctl::DontShowAgain);
    // The setting is stored as a number: any nonzero value starts the box checked.
    DontShow->setChecked(AppSettings().NoTryOpenWarning() != 0);
    text->addWidget(DontShow);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(text, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Help opens the "try-open" page and leaves the dialog open.
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage("try-open"); });
    Texts = RegisterDialogTexts(this, "DlgTryOpen");
}

CDlgTryOpen::~CDlgTryOpen() = default;

void CDlgTryOpen::done(int result) {
    // Runs for OK, Cancel, Escape and closing the window alike, so the choice is saved even when
    // the open is cancelled.
    AppSettings().SetNoTryOpenWarning(DontShow->isChecked() ? 1 : 0);
    QDialog::done(result);
}

}  // namespace vm::ui
