// The analysis driver's side of a drive: the phases of a run, the single-phase starts and the
// filing of what the analysers and the sector search find.
//
// Threads: every run has a worker of its own that holds the drive (shared_ptr), and through it
// the drive's context (progress record, guarded link to the drive list). Stops are cooperative:
// the window clears Running and the worker notices it between units of work. A worker never
// holds a lock while it sends to the window (status texts), and the window waits for a worker
// at most 1000 ms, so a worker blocked in a send while the window waits in StopAnalysis is let
// go instead of deadlocking; it ends once the window has answered its send.
#include <algorithm>
#include <chrono>

#include "app/Log.h"
#include "app/Notify.h"
#include "filesystem/AnalyserFactory.h"
#include "signatures/AppCatalogue.h"
#include "volume/AnalysisSettings.h"
#include "volume/LocalComputer.h"
#include "volume/SectorSearch.h"
#include "volume/Volume.h"

namespace vm {
namespace {

using Clock = std::chrono::steady_clock;

void LogDuration(Clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    Log().MessageId(135, std::int64_t(ms / 60000), std::int64_t((ms / 1000) % 60));
}

bool IsBootSectorFind(std::int16_t type) { return type > 0 && IsRecognitionCode(std::uint32_t(type)); }

}  // namespace

bool CVolume::StillMyRun() const { return Progress().IsRunning(RunId.load()); }

bool CVolume::WorkersEnded(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (CWorkerThread* t : {&hAnalyseThread, &hFileSystemThread, &hSectorThread}) {
        if (t->IsCurrent()) continue;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!t->WaitFor(std::max(left, std::chrono::milliseconds(0)))) return false;
    }
    return true;
}

void CVolume::AbandonWorkers() {
    for (CWorkerThread* t : {&hAnalyseThread, &hFileSystemThread, &hSectorThread})
        if (!t->IsCurrent() && t->Alive()) t->Abandon();
}

bool CVolume::InUse() const {
    return State.load() == VS_ANALYSING || Users.load() > 0 || Copies.load() > 0 || FoundUsers.Count() > 0 ||
           hAnalyseThread.Alive() || hFileSystemThread.Alive() || hSectorThread.Alive();
}

std::int32_t CVolume::Analyse() {
    AnalysisResult ended = AR_STOPPED;
    try {
        Log().MessageId(57111, GetDisplayName());
        if (!OpenDrive()) {
            ended = AR_OPEN_FAILED;
        } else {
            State = VS_ANALYSING;
            ParseBootSector();
            AnalyseFileSystem();
            if (SectorScanAfterFsSetting() && StillMyRun()) AnalyseSectors();
            ended = RunResult();
        }
    } catch (...) {
        Log().Error("Analyse.FatalError");
        ended = AR_FAILED;
    }
    // Every way out of a full run ends it, so that the queue goes on.
    EndFullRun(ended);
    return ended == AR_OPEN_FAILED ? E_FAIL_RESULT : 0;
}

AnalysisResult CVolume::RunResult() const { return StillMyRun() ? AR_DONE : AR_STOPPED; }

void CVolume::PostEnd(std::uint32_t code, AnalysisResult result) const {
    Notifier().Post(code, DriveIdParam(RootItem.SignedId()), result);
}

void CVolume::EndFullRun(AnalysisResult result) {
    Close();
    bool listed = Context->WithOwner([&](CLocalComputer& c) { c.AnalysisFinished(this, result); });
    if (!listed) {
        EndMyRun();
        State = VS_READY;
        PostEnd(msg::AnalysisEnded, result);
    }
}

void CVolume::EndMyRun() {
    // A worker that was given up and ends late leaves a later run alone.
    ProgressBlock& p = Progress();
    auto end = [&] {
        if (p.RunId.load() == RunId.load()) p.Running = 0;
    };
    if (!Context->WithOwner([&](CLocalComputer& c) {
            std::lock_guard<std::mutex> g(c.QueueLock);
            end();
        }))
        end();
}

bool CVolume::ResetForAnalysis() {
    // Finds and reads are asked to stop; jobs that keep items (recovery) are waited for. A stop
    // of this run while it waits gives up the analysis and leaves the tree as it is.
    bool told = false;
    const auto keepWaiting = [&] {
        if (!told) Log().Error("Analysis of %s waits for the work that reads its found items to end", GetDisplayName());
        told = true;
        return StillMyRun();
    };
    bool made = false;
    FoundUsers.Reset(keepWaiting, [this] { return Users.load() == 0; }, [&] {
        FoundTree.Clear();
        FoundTree.SetDriveRootId(RootItem.SignedId());
        FoundTree.SetTypeLookup(&AppCatalogue());
        FoundTree.Insert(&RootItem, false);
        std::unique_ptr<CFileSystem> analyser = CreateAnalyser(FileSystemCode(), this);
        if (!analyser) return;
        {
            std::lock_guard g(InfoLock);
            analyser->CopyTypeFrom(*pFileSystem);
        }
        const std::int32_t rootId = AnalyserRootId(analyser->TypeCode);
        analyser->RootFolder.Id = std::uint32_t(rootId);
        analyser->RootFolder.ParentId = RootItem.Id;
        SetFileSystem(std::move(analyser));
        FoundTree.RootId = rootId;
        FoundTree.Insert(&pFileSystem->RootFolder, false);
        made = true;
    });
    return made;
}

std::int32_t CVolume::AnalyseFileSystem() {
    FsFolders = 0;
    FsFiles = 0;
    const auto start = Clock::now();
    // A worker whose run has ended leaves the progress record to the run that is active now.
    if (StillMyRun()) {
        Progress().Current = 0;
        Context->WithOwner([&](CLocalComputer& c) { Progress().pOwner = &c; });
    }
    Log().ShowStatus(57211);
    Log().MessageId(57212);
    if (ResetForAnalysis()) pFileSystem->Analyse();
    PostEnd(msg::FileSystemPhaseEnded, RunResult());
    LogDuration(start);
    Log().MessageId(136, FsFolders.load(), FsFiles.load());
    return 0;
}

std::int32_t CVolume::AnalyseSectors() {
    // Running is set by whoever started the run: setting it here would undo a stop that came
    // before this phase began.
    SectorFolders = 0;
    SectorFiles = 0;
    Context->WithOwner([&](CLocalComputer& c) {
        Progress().pOwner = &c;
        c.AnalysingVolume = this;
    });
    Log().ShowStatus(57311);
    Log().MessageId(57313);
    const auto start = Clock::now();
    FoundTree.SetDriveRootId(RootItem.SignedId());
    FoundTree.SetTypeLookup(&AppCatalogue());
    FoundTree.EnableOffsetIndex(true);
    if (SectorSearchRun search = CurrentSectorSearch()) search(*this);
    PostEnd(msg::SectorPhaseEnded, RunResult());
    Log().MessageId(136, SectorFolders.load(), SectorFiles.load());
    LogDuration(start);
    Close();
    return 0;
}

std::uint64_t CVolume::BeginSinglePhase() {
    std::uint64_t id = 0;
    auto begin = [&](CLocalComputer* c) {
        ProgressBlock& p = Progress();
        p.Running = 1;
        id = ++p.RunId;
        RunId = id;
        State = VS_ANALYSING;  // from the start: a recovery of this drive is refused from now on
        p.pVolume = this;
        p.Current = 0;
        p.Total = std::int64_t(Snapshot().TotalClusters);
        if (c) c->AnalysingVolume = this;
    };
    bool listed = Context->WithOwner([&](CLocalComputer& c) {
        std::lock_guard<std::mutex> g(c.QueueLock);
        begin(&c);
    });
    if (!listed) begin(nullptr);
    return id;
}

void CVolume::EndUnopenedPhase(std::uint32_t phaseEnd) {
    // Nothing can be read: the run ends here, and the starter still hears that its phase ended.
    EndMyRun();
    State = VS_READY;
    PostEnd(phaseEnd, AR_OPEN_FAILED);
}

bool CVolume::StartFileSystemAnalysis() {
    std::shared_ptr<CVolume> self = weak_from_this().lock();
    if (!self) return false;
    if (!WorkersEnded(std::chrono::milliseconds(1000))) {
        Log().Error("Analysis of %s cannot start: its previous analysis has not ended yet", GetDisplayName());
        return false;
    }
    Context->WithOwner([&](CLocalComputer& c) { c.DisplayedVolume = this; });
    BeginSinglePhase();
    hFileSystemThread.Start([self] {
        self->State = VS_ANALYSING;
        if (!self->OpenDrive()) return self->EndUnopenedPhase(msg::FileSystemPhaseEnded);
        try {
            self->AnalyseFileSystem();
        } catch (...) {
            Log().Error("AnalyseFileSystem.FatalError");
            self->PostEnd(msg::FileSystemPhaseEnded, AR_FAILED);
        }
        self->Close();
    });
    return true;
}

bool CVolume::StartSectorAnalysis(bool lostDrivesOnly) {
    std::shared_ptr<CVolume> self = weak_from_this().lock();
    if (!self) return false;
    if (!WorkersEnded(std::chrono::milliseconds(1000))) {
        Log().Error("Analysis of %s cannot start: its previous analysis has not ended yet", GetDisplayName());
        return false;
    }
    LostDrivesOnly = lostDrivesOnly ? 1 : 0;
    BeginSinglePhase();
    hSectorThread.Start([self] {
        self->State = VS_ANALYSING;
        if (!self->OpenDrive()) return self->EndUnopenedPhase(msg::SectorPhaseEnded);
        try {
            self->AnalyseSectors();
        } catch (...) {
            Log().Error("AnalyseSectors.FatalError");
            self->PostEnd(msg::SectorPhaseEnded, AR_FAILED);
        }
    });
    return true;
}

FoundItem* CVolume::AddFileSystemItem(const FoundItem& item) {
    try {
        FoundItem* filed = FoundTree.AddFound(item, true);
        if (!filed) return nullptr;
        if (item.Is(FI_FOLDER)) {
            ++FsFolders;
        } else {
            ++FsFiles;
            if (LogFoundFilesSetting()) Log().MessageId(134, filed->NameOrEmpty());
        }
        return filed;
    } catch (...) {
        return nullptr;
    }
}

void CVolume::AddSectorItem(std::unique_ptr<FoundItem> item) {
    if (!item) return;
    try {
        const std::int16_t type = item->FileType;
        if (IsBootSectorFind(type)) {
            item->ParentId = RootItem.Id;
            Context->WithOwner([&](CLocalComputer& c) { c.AddFoundVolume(*this, *item); });
            return;
        }
        if (LostDrivesOnly) return;
        if (type == 24 || type == 25) {
            if (pFileSystem) pFileSystem->ExamineFoundRecord(*item);
            return;
        }
        if (type < 30) return;
        FoundItem* filed = FoundTree.AddLost(item.release(), true);
        if (!filed) return;
        if (filed->Is(FI_FOLDER)) {
            ++SectorFolders;
            return;
        }
        if (!filed->Is(FI_SIGNATURE_MATCH)) ++SectorFiles;
        if (LogFoundFilesSetting()) Log().MessageId(134, filed->NameOrEmpty());
    } catch (...) {
    }
}

bool CVolume::ClearFound() {
    if (hAnalyseThread.Alive() || hFileSystemThread.Alive() || hSectorThread.Alive()) return false;
    return FoundUsers.TryReset([this] { return Users.load() == 0; }, [this] { FoundTree.Clear(); });
}

}  // namespace vm
