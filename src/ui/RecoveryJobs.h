#pragma once
// The program's two recovery jobs, "Recover..." and "Try To Open...", which live as long as the
// program, with the type sizes and settings they share, and the answers to the questions their
// workers ask (the size of a lost file, another folder when the destination lies on the source
// drive). The workers run on their own threads; a question reaches the window thread through
// the notification sink's blocking call, and is answered here with a dialog.
//
// Window thread only, apart from the jobs' own workers.
#include <cstdint>
#include <memory>

#include "recovery/Recovery.h"
#include "recovery/SizeRules.h"
#include "ui/MimeTypeNames.h"

namespace vm {
struct ProgressBlock;
}

namespace vm::ui {

class CRecoveryJobs {
public:
    // Both jobs are stopped through the progress block's RecoveryRunning flag.
    explicit CRecoveryJobs(ProgressBlock& progress);
    ~CRecoveryJobs();

    CRecovery& RecoverJob() { return Recover; }
    CRecovery& TryOpenJob() { return TryOpen; }
    CTypeSizeTable& Types() { return TypeSizes; }
    RecoverySettings& Settings() { return JobSettings; }

    bool AnyRunning() const { return Recover.IsRunning() || TryOpen.IsRunning(); }
    // A stop was asked and a worker has not ended yet.
    bool Stopping() const;
    // Stops both jobs and waits for their workers, at most `ms`, while the window thread goes on
    // handling events (a worker waiting for an answer gets "cancel"). False when one is still
    // running.
    bool StopAndWait(int ms);

    // Answers a worker's question (msg::AskProbableSize, msg::ConfirmDestinationFolder).
    std::intptr_t Answer(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam);

private:
    std::intptr_t AskSize(ProbableSizeQuestion& question);
    std::intptr_t ConfirmFolder(std::string& folder, const char* warning);

    ProgressBlock& Progress;
    CTypeSizeTable TypeSizes;
    RecoverySettings JobSettings;
    CMimeTypeNames TypeNames;
    bool Refusing = false;
    CRecovery Recover{RecoveryMode::Recover};
    CRecovery TryOpen{RecoveryMode::TryOpen};
};

}  // namespace vm::ui
