/*
 * Runs a six-page wizard that makes a new file-type signature from sample files. The files page
 * needs at least two paths. The scan page runs AnalyseSampleFiles on a worker thread, which a
 * timer polls every kPollMs on the window thread. The edit page builds variant 0 from the
 * analysis, or from nothing after Skip. The two form pages fill Details, which CheckTypeFields
 * checks. Finish builds the type once and runs the chosen actions: add, save and mail. The
 * SignatureSource and SignatureMade counters rebuild the variant only after a new analysis or
 * Skip, and StopAnalysis joins the worker before the wizard closes or is destroyed.
 */
#include "ui/SignatureCreateWizard.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/RegistryStore.h"
#include "platform/Utf16.h"
#include "signatures/FileTypeCatalogue.h"
#include "signatures/VariantEditor.h"
#include "ui/DesktopOpen.h"
#include "ui/DialogSupport.h"
#include "ui/Prompter.h"
#include "ui/SignatureEditor.h"
#include "ui/Translation.h"
#include "ui/TypeForms.h"
#include "ui/UiIds.h"

namespace vm::ui {

// A page whose rules are the wizard's: when Next may be pressed, what Next checks, and what is
// done when the page is entered forward.
class CWizardPage final : public QWizardPage {
public:
    // The page's rules are the function members below, which the wizard sets after construction.
    CWizardPage(const QString& title, const char* name) {
        setTitle(title);
        setSubTitle(" ");  // the header keeps its height with an empty subtitle
        setObjectName(name);
    }
    // A callback left empty means the page is always complete and always valid.
    std::function<bool()> Complete, Validate;
    std::function<void()> Enter;
    bool isComplete() const override { return Complete ? Complete() : true; }
    bool validatePage() override { return Validate ? Validate() : true; }
    void initializePage() override {
        if (Enter) Enter();
    }
    // Must be called whenever something that Complete reads changes; otherwise QWizard keeps the
    // Next button in its old state.
    void Changed() { emit completeChanged(); }
};

namespace {

const QString kTitle = QStringLiteral("New Signature Wizard");
constexpr int kPollMs = 100;
const QString kExplanation = QStringLiteral(
    "The program has analyzed the files you submitted and has found some coinciding bits shown above. These represent "
    "this file type's signature. Please edit as necessary, which normally involves manually removing any false "
    "positives.");

// A text cut to a field's room (the desktop's type names can be long).
std::string Fit(const QString& text, std::size_t chars) {
    std::string out = text.left(int(chars)).toStdString();
    while (Utf8ToUtf16(out).size() > chars) out = QString::fromStdString(out).chopped(1).toStdString();
    return out;
}

// For example, the title " A/B " gives "A_B.filesig" in the home folder, and an empty title gives
// "signature.filesig".
QString ProposedFileName(const std::string& title) {
    QString name = QString::fromStdString(title).trimmed();
    name.replace('/', '_');
    if (name.isEmpty()) name = "signature";
    return QDir::home().filePath(name + ".filesig");
}

// Tells CheckFields which page a refused field is on. Title, description and its link belong to
// the description page; any other field belongs to the info page.
int PageOfField(TypeField field) {
    switch (field) {
        case TypeField::Title:
        case TypeField::Description:
        case TypeField::DescriptionUrl: return CSignatureCreateWizard::DescriptionPage;
        default: return CSignatureCreateWizard::InfoPage;
    }
}

}  // namespace

CSignatureCreateWizard::CSignatureCreateWizard(FileTypeCatalogue& catalogue, QWidget* parent)
    : QWizard(parent), Types(catalogue) {
    setWindowTitle(kTitle);
    setObjectName("signatureWizard");
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::NoBackButtonOnStartPage);
    setPage(FilesPage, NewFilesPage());
    setPage(ScanPage, NewScanPage());
    setPage(EditPage, NewEditPage());
    setPage(InfoPage, NewInfoPage());
    setPage(DescriptionPage, NewDescriptionPage());
    setPage(FinishPage, NewFinishPage());
    setStartId(FilesPage);
    // The default way to open a mail link. SendSignature is handed this on Finish.
    OpenUrl = [](const std::string& url) { return OpenWithDesktop(QUrl::fromEncoded(QByteArray::fromStdString(url))); };
    connect(this, &QWizard::currentIdChanged, this, &CSignatureCreateWizard::PageShown);
    resize(720, 640);
    Texts = RegisterDialogTexts(this, "SignatureCreateWizard");
}

// Joins the worker before the members it writes through (Pending, the flags and the counter) are
// destroyed.
CSignatureCreateWizard::~CSignatureCreateWizard() { StopAnalysis(); }

// Page 1: "Add files for analysis".
QWizardPage* CSignatureCreateWizard::NewFilesPage() {
    auto* page = new CWizardPage("Add files for analysis", "sigwizardFiles");
    Files = new QListWidget;
    Files->setObjectName("SampleList");
    Files->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* select = Named(new QPushButton("Select files..."), "SelectFiles");
    auto* remove = Named(new QPushButton("Remove"), "RemoveFiles");
    auto* skip = Named(new QPushButton("Skip"), "SkipAnalysis");
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(select);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(skip);
    auto* row = new QHBoxLayout;
    row->addWidget(Files, 1);
    row->addLayout(buttons);
    auto* l = new QVBoxLayout(page);
    l->addLayout(row, 1);
    l->addWidget(WrappedLabel("1. The files must be of the same type."));
    l->addWidget(WrappedLabel("2. The more files, the better; two is the minimum"));
    // Next stays off until two paths are listed. Adding and removing call Changed so the button
    // follows the list.
    page->Complete = [this] { return Files->count() >= 2; };
    connect(select, &QPushButton::clicked, this, [this] {
        AddSamples(Prompter().ChooseOpenFiles(this, "Select files", QDir::homePath(), "All files (*)"));
    });
    connect(remove, &QPushButton::clicked, this, [this, page] {
        // Deleting the items also takes them off the list.
        qDeleteAll(Files->selectedItems());
        page->Changed();
    });
    connect(skip, &QPushButton::clicked, this, &CSignatureCreateWizard::Skip);
    return page;
}

void CSignatureCreateWizard::AddSamples(const QStringList& paths) {
    // Empty paths are skipped; a cancelled file dialog adds nothing.
    for (const QString& path : paths)
        if (!path.isEmpty()) Files->addItem(path);
    static_cast<CWizardPage*>(page(FilesPage))->Changed();
}

QStringList CSignatureCreateWizard::SampleList() const {
    QStringList paths;
    for (int i = 0; i < Files->count(); ++i) paths << Files->item(i)->text();
    return paths;
}

void CSignatureCreateWizard::Skip() {
    // Only from the files page. It clears any earlier result, and the SignatureSource bump makes
    // the edit page build a blank variant.
    if (currentId() != FilesPage) return;
    SkipAnalysis = true;
    Result = SampleAnalysis{};
    ++SignatureSource;
    next();
}

int CSignatureCreateWizard::nextId() const {
    // After Skip, Next goes from the files page straight to the edit page. StartAnalysis clears
    // the flag, so a later analysis goes through the scan page again.
    if (currentId() == FilesPage && SkipAnalysis) return EditPage;
    return QWizard::nextId();
}

// Page 2: "Scanning for matching fragments".
QWizardPage* CSignatureCreateWizard::NewScanPage() {
    auto* page = new CWizardPage("Scanning for matching fragments", "sigwizardScan");
    Progress = new QProgressBar;
    Progress->setObjectName("AnalysisProgress");
    LogView = new QPlainTextEdit;
    LogView->setObjectName("AnalysisLog");
    LogView->setReadOnly(true);
    auto* l = new QVBoxLayout(page);
    l->addWidget(Progress);
    l->addWidget(IdLabel("Log:", tctl::LogLabel));
    l->addWidget(LogView, 1);
    // The scan page is complete only once the analysis has ended and read at least two samples.
    page->Complete = [this] { return AnalysisComplete && Result.Samples.size() >= 2; };
    // initializePage runs on each forward entry, so each arrival at this page starts a new
    // analysis of the current list.
    page->Enter = [this] { StartAnalysis(); };
    return page;
}

void CSignatureCreateWizard::StartAnalysis() {
    // Assigning to a std::thread that is still joinable would call std::terminate, so any earlier
    // worker is stopped and joined first.
    StopAnalysis();
    SkipAnalysis = false;
    AnalysisComplete = false;
    LogView->clear();
    std::vector<std::string> paths;
    for (const QString& p : SampleList()) paths.push_back(p.toStdString());
    // One step more than the file count, with 3 files giving a range of 0 to 4. AnalysisEnded
    // fills that last step when the result is taken over.
    Progress->setRange(0, int(paths.size()) + 1);
    Progress->setValue(0);
    AnalysedFiles = 0;
    AnalysisStop = false;
    AnalysisDone = false;
    // The worker writes only Pending and AnalysisDone; it reports progress through AnalysedFiles
    // and watches AnalysisStop. The window thread reads Pending only after join.
    Analysis = std::thread([this, paths = std::move(paths)] {
        Pending = AnalyseSampleFiles(paths, &AnalysedFiles, &AnalysisStop);
        AnalysisDone = true;
    });
    QTimer::singleShot(kPollMs, this, &CSignatureCreateWizard::PollAnalysis);
}

void CSignatureCreateWizard::PollAnalysis() {
    // Once StopAnalysis has joined the thread, a poll still queued finds it not joinable and ends
    // here.
    if (!Analysis.joinable()) return;
    Progress->setValue(int(AnalysedFiles.load()));
    if (!AnalysisDone) {
        QTimer::singleShot(kPollMs, this, &CSignatureCreateWizard::PollAnalysis);
        return;
    }
    // AnalysisDone is set as the worker's last step, so this join returns at once. Its result is
    // then used on the window thread.
    Analysis.join();
    AnalysisEnded();
}

void CSignatureCreateWizard::AnalysisEnded() {
    Result = std::move(Pending);
    Progress->setValue(Progress->maximum());
    LogView->setPlainText(QString::fromStdString(Result.LogText).replace("\r\n", "\n"));
    AnalysisComplete = true;
    // The bump makes the edit page build its variant afresh from this result.
    ++SignatureSource;
    static_cast<CWizardPage*>(page(ScanPage))->Changed();
    // Two readable samples are enough to stay on the scan page. With fewer, the wizard returns to
    // the file list.
    if (Result.Samples.size() >= 2) return;
    // Back to the files, without those that cannot be read.
    for (const std::string& gone : Result.Unreadable)
        for (QListWidgetItem* item : Files->findItems(QString::fromStdString(gone), Qt::MatchExactly)) delete item;
    Prompter().Tell(this,
                    QString("Only %1 of the files could be read; at least two readable files of the same type are "
                            "needed. The files that could not be read are taken off the list.")
                        .arg(Result.Samples.size()),
                    kTitle, PromptIcon::Warning);
    // After the unreadable paths are removed, the files page's Next must be judged again, hence
    // the Changed below.
    back();
    static_cast<CWizardPage*>(page(FilesPage))->Changed();
}

void CSignatureCreateWizard::StopAnalysis() {
    // The flag asks the worker to stop, and join then waits until it has. This blocks the window
    // thread until the worker returns.
    AnalysisStop = true;
    if (Analysis.joinable()) Analysis.join();
}

// Page 3: "Edit detected matches".
QWizardPage* CSignatureCreateWizard::NewEditPage() {
    auto* page = new CWizardPage("Edit detected matches", "sigwizardEdit");
    Editor = new CSignatureEditor(kExplanation);
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(Editor);
    page->Enter = [this] { MakeFirstVariant(); };
    // A non-empty text from Check is the reason for refusing. It is shown and Next is refused.
    page->Validate = [this] {
        const QString why = Editor->Check();
        if (!why.isEmpty()) Prompter().Tell(this, why, kTitle, PromptIcon::Warning);
        return why.isEmpty();
    };
    return page;
}

// Variant 0 from the analysis (or, after "Skip", a pattern of zeros and a mask of ones).
void CSignatureCreateWizard::MakeFirstVariant() {
    // The user's edits are kept when the page is entered again without a new analysis or Skip
    // having happened.
    if (SignatureMade == SignatureSource) return;
    SignatureMade = SignatureSource;
    const MaskedVariant start = SkipAnalysis ? MaskedVariant{} : Result.Variant;
    // After Skip the start is an empty MaskedVariant with a compare count of 0.
    Type.Signatures = {MakeMaskedVariant(start.Data.data(), start.Mask.data(), SkipAnalysis ? 0 : start.CompareCount)};
    Editor->Attach(Type.Signatures);
}

// Page 4: "Enter additional information".
QWizardPage* CSignatureCreateWizard::NewInfoPage() {
    auto* page = new CWizardPage("Enter additional information", "sigwizardInfo");
    Technical = new CTypeTechnicalForm;
    auto* l = new QVBoxLayout(page);
    l->addWidget(Technical);
    page->Enter = [this] { ProposeFields(); };
    page->Validate = [this] {
        // The form is read into Details first. Only refusals of fields on this page stop Next
        // here; the description fields are checked on the next page.
        Technical->Read(Details);
        return CheckFields(true);
    };
    return page;
}

void CSignatureCreateWizard::ProposeFields() {
    // Proposed only on the first entry. Later entries keep whatever was typed, even after a new
    // analysis.
    if (FieldsProposed) return;
    FieldsProposed = true;
    Details = ProposeDetails(Types, Result.Samples);
    // The desktop's name of the first sample's type, when it knows one.
    if (!Result.Samples.empty()) {
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(Result.Samples.front().Name));
        // A type that the desktop knows is used only if it has a name and is not the default
        // octet-stream type.
        if (mime.isValid() && !mime.isDefault() && !mime.comment().isEmpty()) {
            Details.Title = Fit(mime.comment(), kTitleChars);
            Details.Description = Fit(mime.comment(), kDescriptionChars);
        }
    }
    Technical->FillGroups(Types);
    Technical->Show(Details, true);
}

bool CSignatureCreateWizard::CheckFields(bool technicalOnly) {
    const FieldRefusal refusal = CheckTypeFields(Types, Details, nullptr);
    // An empty refusal passes. In the info page's check, a refusal belonging to the description
    // page passes too.
    if (!refusal || (technicalOnly && PageOfField(refusal.Field) != InfoPage)) return true;
    Prompter().Tell(this, QString::fromStdString(refusal.Text), kTitle, PromptIcon::Warning);
    // Focus is tried in the info form first. If that form does not hold the field, the description
    // form gets it.
    if (!Technical->Focus(refusal.Field)) Description->Focus(refusal.Field);
    return false;
}

// Page 5: "Provide description".
QWizardPage* CSignatureCreateWizard::NewDescriptionPage() {
    auto* page = new CWizardPage("Provide description", "sigwizardDescription");
    Description = new CTypeDescriptionForm;
    auto* l = new QVBoxLayout(page);
    l->addWidget(Description);
    page->Enter = [this] {
        const FileTypeDescriptor* group = Types.FindGroup(Details.GroupId);
        // The group title is empty when no group matches Details.GroupId.
        Description->Show(Details, group ? QString::fromStdString(group->Title) : QString());
    };
    page->Validate = [this] {
        Description->Read(Details);
        // The full check: any refused field stops Next, on whichever page it belongs.
        return CheckFields(false);
    };
    return page;
}

// Page 6: "Good luck!".
QWizardPage* CSignatureCreateWizard::NewFinishPage() {
    auto* page = new CWizardPage("Good luck!", "sigwizardFinish");
    SaveToFile = Named(new QCheckBox("Save to file"), "SaveToFile", tctl::SaveToFile);
    // By default Finish adds the type to the list and saves a file, but does not mail it.
    SaveToFile->setChecked(true);
    SendByMail = Named(new QCheckBox("Send to the signature mailbox"), "SendByMail", tctl::SendByMail);
    SendByMail->setToolTip(QString("Opens your mail program with the signature addressed to %1.").arg(SignatureMailbox()));
    AddToList = Named(new QCheckBox("Add to signatures list"), "AddToList", tctl::AddToList);
    AddToList->setChecked(true);
    auto* l = new QVBoxLayout(page);
    l->addWidget(WrappedLabel("The new file type is ready. Choose what Finish does with it:"));
    l->addWidget(AddToList);
    l->addWidget(SaveToFile);
    l->addWidget(SendByMail);
    l->addStretch(1);
    return page;
}

void CSignatureCreateWizard::PageShown(int id) {
    // Back only from the pages after the signature; Next only where there is a next page.
    QList<QWizard::WizardButton> layout{QWizard::Stretch};
    // Back appears only on pages whose id is at least InfoPage. The edit page, for example, shows
    // Next and Cancel.
    if (id >= InfoPage) layout << QWizard::BackButton;
    layout << (id == FinishPage ? QWizard::FinishButton : QWizard::NextButton) << QWizard::CancelButton;
    setButtonLayout(layout);
}

bool CSignatureCreateWizard::SaveSignatureAs() {
    QString path = ProposedFileName(Made->Title);
    for (;;) {
        path = Prompter().ChooseSaveFile(this, "Save signature as", path, "Signature files (*.filesig)");
        // Cancelling the file dialog is not a failure. Finish goes on with the other actions and
        // writes no file.
        if (path.isEmpty()) return true;  // cancelled: nothing is written
        // ".filesig" is appended only to a name with no suffix at all.
        if (QFileInfo(path).suffix().isEmpty()) path += ".filesig";
        // The loop asks again until the path is new or the user agrees to replace the file.
        if (!QFileInfo::exists(path) ||
            Prompter().Ask(this, QString("%1 already exists.\nDo you want to replace it?").arg(path), kTitle,
                           Buttons::YesNo, PromptIcon::Warning) == Answer::Yes)
            break;
    }
    if (WriteToFile(*Made, path.toStdString())) return true;
    // Returning false keeps the wizard open, so the file can be saved elsewhere.
    Prompter().Tell(this, "Error write a file!", QString(), PromptIcon::Error);
    return false;
}

bool CSignatureCreateWizard::RunFinishActions() {
    // The type is built only once. A second press of Finish after a failed action reuses it.
    if (!Made) {
        auto made = std::make_unique<FileTypeDescriptor>();
        if (const std::string why = BuildNewType(Types, Details, Type.Signatures, *made); !why.empty()) {
            Prompter().Tell(this, QString::fromStdString(why), kTitle, PromptIcon::Warning);
            return false;
        }
        Made = std::move(made);
        // From here on Finish works on the type as built: no going back to change it.
        setButtonLayout({QWizard::Stretch, QWizard::FinishButton, QWizard::CancelButton});
    }
    // Registered, Saved and Sent let each action run at most once. For example, if the save fails
    // after the type was added, the next Finish skips adding and only retries the save.
    if (AddToList->isChecked() && !Registered) {
        // A copy of Made is registered, so Made remains for saving and mailing. The extension map
        // is rebuilt to include the new type.
        const FileTypeDescriptor& added = Types.Register(std::make_unique<FileTypeDescriptor>(*Made));
        Types.BuildExtensionMap();
        ++Registered;
        // Uses the wizard's Store when one is set, otherwise the default registry store.
        if (!Types.WriteToRegistry(Store ? *Store : CRegistryStore::Default(), added))
            Prompter().Tell(this, "The file type is added, but could not be stored for the next start.", kTitle,
                            PromptIcon::Warning);
    }
    if (SaveToFile->isChecked() && !Saved) {
        if (!SaveSignatureAs()) return false;  // the wizard stays open: the file can be saved elsewhere
        ++Saved;
    }
    if (SendByMail->isChecked() && !Sent) {
        if (!SendSignature(*Made, OpenUrl)) {
            Prompter().Tell(this,
                            "The signature could not be handed to a mail program: it is too large for a mail, or no "
                            "mail program is set up. Save it to a file and send that instead.",
                            kTitle, PromptIcon::Warning);
            return false;
        }
        ++Sent;
    }
    return true;
}

void CSignatureCreateWizard::accept() {
    // Only Finish on the last page runs the actions. A failed action keeps the wizard open.
    if (currentId() == FinishPage && !RunFinishActions()) return;
    QWizard::accept();
}

void CSignatureCreateWizard::reject() {
    // The worker is joined before the wizard closes, so it does not go on running after Cancel.
    StopAnalysis();
    QWizard::reject();
}

}  // namespace vm::ui
