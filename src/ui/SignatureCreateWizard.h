#pragma once
// The "New Signature Wizard": teaches the catalogue a file type from sample files. Page 1 takes
// the samples, page 2 finds the bits they share (on a thread of its own, with progress), page 3
// edits the signature's variants, pages 4 and 5 take the type's fields (the same forms as the
// format properties, through the same checks), and page 6 chooses what Finish does: add the
// type to the catalogue and store it, save it as a .filesig file, send it by mail. Each of
// these happens once, however often Finish is pressed after a step failed.
//
// Window thread only; the analysis thread touches no widget and is joined before the wizard
// ends.
#include <QWizard>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "signatures/FileTypeDescriptor.h"
#include "signatures/SignatureFile.h"
#include "signatures/SignatureWizard.h"

class QCheckBox;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;

namespace vm {
class CRegistryStore;
class FileTypeCatalogue;
}

namespace vm::ui {

class CQtWindow;
class CSignatureEditor;
class CTypeDescriptionForm;
class CTypeTechnicalForm;

class CSignatureCreateWizard final : public QWizard {
    Q_OBJECT
public:
    enum PageId { FilesPage = 1, ScanPage, EditPage, InfoPage, DescriptionPage, FinishPage };

    explicit CSignatureCreateWizard(FileTypeCatalogue& catalogue, QWidget* parent = nullptr);
    ~CSignatureCreateWizard() override;

    // Where "Add to signatures list" stores the type (the user's store unless a test says else)
    // and how the mail is handed to the desktop.
    void SetStore(CRegistryStore* store) { Store = store; }
    void SetUrlOpener(UrlOpener opener) { OpenUrl = std::move(opener); }

    // Page 1's list of sample files.
    void AddSamples(const QStringList& paths);
    QStringList SampleList() const;
    // "Skip": straight to the signature, without samples.
    void Skip();
    bool Skipped() const { return SkipAnalysis; }

    // The analysis of page 2: started when the page is shown, ended (joined) by its timer.
    bool AnalysisRunning() const { return Analysis.joinable(); }
    const SampleAnalysis& LastAnalysis() const { return Result; }

    // Finish's actions, each done once: false (the wizard stays open) when one failed.
    bool RunFinishActions();
    // Steps done so far (tests look at them).
    int Registrations() const { return Registered; }
    int SavedFiles() const { return Saved; }
    int SentMails() const { return Sent; }

    FileTypeDescriptor& NewType() { return Type; }
    TypeFields& Fields() { return Details; }
    FileTypeCatalogue& Catalogue() { return Types; }
    CSignatureEditor* SignatureForm() const { return Editor; }
    CTypeTechnicalForm* TechnicalForm() const { return Technical; }
    CTypeDescriptionForm* DescriptionForm() const { return Description; }
    QPlainTextEdit* AnalysisLog() const { return LogView; }
    QListWidget* SampleView() const { return Files; }

    int nextId() const override;
    void accept() override;
    void reject() override;

private:
    friend class CWizardPage;
    QWizardPage* NewFilesPage();
    QWizardPage* NewScanPage();
    QWizardPage* NewEditPage();
    QWizardPage* NewInfoPage();
    QWizardPage* NewDescriptionPage();
    QWizardPage* NewFinishPage();
    void PageShown(int id);
    void StartAnalysis();
    void PollAnalysis();
    void AnalysisEnded();
    void StopAnalysis();
    void MakeFirstVariant();
    void ProposeFields();
    bool CheckFields(bool technicalOnly);
    bool SaveSignatureAs();

    FileTypeCatalogue& Types;
    CRegistryStore* Store = nullptr;
    UrlOpener OpenUrl;

    FileTypeDescriptor Type;   // the new type: its variants are edited on page 3
    TypeFields Details;
    SampleAnalysis Result;
    bool SkipAnalysis = false;
    int SignatureMade = -1;    // the analysis (or skip) variant 0 was made from
    int SignatureSource = 0;   // counts analyses and skips
    bool FieldsProposed = false;

    std::thread Analysis;
    std::atomic<std::size_t> AnalysedFiles{0};
    std::atomic<bool> AnalysisStop{false};
    std::atomic<bool> AnalysisDone{false};
    SampleAnalysis Pending;    // written by the thread, read after it is joined
    bool AnalysisComplete = false;

    // The type as the first Finish built it: what every later step of Finish uses.
    std::unique_ptr<FileTypeDescriptor> Made;
    int Registered = 0, Saved = 0, Sent = 0;

    QListWidget* Files = nullptr;
    QProgressBar* Progress = nullptr;
    QPlainTextEdit* LogView = nullptr;
    CSignatureEditor* Editor = nullptr;
    CTypeTechnicalForm* Technical = nullptr;
    CTypeDescriptionForm* Description = nullptr;
    QCheckBox* SaveToFile = nullptr;
    QCheckBox* SendByMail = nullptr;
    QCheckBox* AddToList = nullptr;
    std::shared_ptr<CQtWindow> Texts;  // registered with the language manager
};

}  // namespace vm::ui
