/*
 * Drives the analysis for the command line without a window. A CSession owns a CLocalComputer and,
 * for its whole lifetime, registers its CCliSink as the notifier, which records only the ends of
 * analysis phases. Open resolves the target to an image file or a listed drive and, when a start
 * or size is given, hangs a virtual volume for that byte range under it; Run then starts one phase
 * on the returned volume and blocks until the sink has seen that phase end for the volume's root
 * id. Open must come before Run, and each Run clears the sink first, so an end from an earlier run
 * is never taken for the current one.
 */
#include "cli/Session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Log.h"
#include "platform/DriveOpen.h"
#include "volume/AnalysisSettings.h"
#include "volume/ProgressBlock.h"

namespace vm::cli {

void CCliSink::Post(std::uint32_t code, std::uintptr_t wParam, std::intptr_t lParam) {
    // Every other message is dropped; each kept end is recorded with its drive id and result, and
    // notify_all wakes whatever waits on Cv.
    if (code != msg::FileSystemPhaseEnded && code != msg::SectorPhaseEnded && code != msg::AnalysisEnded) return;
    std::lock_guard<std::mutex> g(M);
    Seen.push_back({code, DriveIdOfParam(wParam), AnalysisResult(lParam)});
    Cv.notify_all();
}

// Returns the result of the first recorded end whose code and drive both match.
std::optional<AnalysisResult> CCliSink::Find(std::uint32_t code, std::int32_t driveId) const {
    for (const Ended& e : Seen)
        if (e.Code == code && e.Drive == driveId) return e.Result;
    return std::nullopt;
}

// Any sent message is answered with 0.
std::intptr_t CCliSink::Send(std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

void CCliSink::Reset() {
    std::lock_guard<std::mutex> g(M);
    Seen.clear();
}

CSession::CSession() {
    // The notifier is set before the computer is built, so anything it posts already reaches the
    // sink.
    SetNotifier(&Sink);
    Drives = std::make_unique<CLocalComputer>();
}

CSession::~CSession() {
    // The computer goes first while the sink is still registered, and only then is the notifier
    // cleared.
    Drives.reset();
    SetNotifier(nullptr);
}

std::shared_ptr<CVolume> CSession::FindListed(const std::string& nameOrPath) {
    // The drive list is rescanned once per session; later lookups use the same list.
    if (!Rescanned) {
        Drives->Volumes.Rescan();
        Rescanned = true;
    }
    for (const auto& v : Drives->Volumes.Snapshot()) {
        const VolumeSnapshot drive = v->Snapshot();
        // A drive matches by kernel name, device path or display name; the first match wins.
        if (drive.KernelName == nameOrPath || drive.DevicePath == nameOrPath || drive.DisplayName == nameOrPath) return v;
    }
    return nullptr;
}

CVolume* CSession::Open(const TargetOptions& target, std::string& error) {
    struct stat st {};
    std::shared_ptr<CVolume> volume;
    // A regular file is opened as an image; anything else has to be a drive the list knows.
    if (::stat(target.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::string why;
        if (!OpenTarget({target.Path, std::nullopt, std::nullopt}, why)) {  // says why it cannot be used
            error = why;
            return nullptr;
        }
        volume = Drives->AddImage(target.Path);
    } else {
        volume = FindListed(target.Path);
        if (!volume) {
            std::string why;
            // Called here only for its message; an empty message gives the "no drive of this
            // machine" text.
            OpenTarget({target.Path, std::nullopt, std::nullopt}, why);
            error = why.empty() ? "'" + target.Path + "' is no drive of this machine" : why;
            return nullptr;
        }
        // The device is opened read-only to learn whether it can be read at all before any
        // analysis starts.
        const OpenedDrive opened = OpenDriveReadOnly(volume->GetDevicePath());
        if (!opened.File) {
            std::string why;
            // A permission error that came with its own text uses that text, so no second open is
            // tried.
            if (IsPermissionError(opened.Error) && !opened.Text.empty())
                why = opened.Text;  // asked once: not again for the message
            else
                OpenTarget({volume->GetDevicePath(), std::nullopt, std::nullopt}, why);
            error = why;
            return nullptr;
        }
    }
    if (!volume) {
        error = "cannot open '" + target.Path + "'";
        return nullptr;
    }
    // Without start or size the whole volume is the target.
    if (!target.Start && !target.Size) return volume.get();
    std::uint64_t start = 0, size = 0;
    // RangeOfTarget sets start and size within the drive's TotalBytes or fails with error set.
    if (!RangeOfTarget(target, volume->Snapshot().TotalBytes, start, size, error)) return nullptr;
    auto range = std::make_shared<CVolume>(VK_VIRTUAL);
    range->Context = Drives->Context();
    range->AttachTo(volume.get());
    // The range starts relative to its parent: a parent at 1,048,576 with --start 4096 begins at
    // 1,052,672.
    range->StartOffset = volume->StartOffset + start;
    range->TotalBytes = size;
    // Whole sectors only: the division drops any remainder of the size.
    range->TotalSectors = range->TotalBytes / kSectorSize;
    range->RootItem.Id = std::uint32_t(Drives->NextId());
    // The range becomes a child of the drive, the link FoundVolumesOf and WhyNothingListed follow
    // through ParentId.
    range->RootItem.ParentId = volume->RootItem.Id;
    Drives->Volumes.Add(range);
    range->ParseBootSector();
    range->State = VS_READY;
    range->Close();
    return range.get();
}

std::string CSession::OpenFailure(const CVolume& volume) {
    const VolumeSnapshot drive = volume.Snapshot();
    // With no error recorded, ENODEV's text is shown.
    return "cannot open '" + drive.DevicePath + "': " + std::strerror(drive.OpenError ? drive.OpenError : ENODEV);
}

void CSession::ShowProgress(const char* what, std::chrono::steady_clock::time_point start) {
    ProgressBlock& p = Drives->Progress();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int percent = p.Percent();
    std::string left = "";
    // The estimate scales the time taken so far: 20 s at 25% gives 20 * 75 / 25 = 60 s left; it is
    // shown only above 0% and after half a second.
    if (percent > 0 && seconds > 0.5) left = ", " + std::to_string(int(seconds * (100 - percent) / percent)) + " s left";
    std::fprintf(stderr, "\r%s: %3d%% (%.0f s%s)   ", what, percent, seconds, left.c_str());
    std::fflush(stderr);
}

AnalysisResult CSession::Run(CVolume& volume, Phase phase, bool showProgress) {
    // Clears ends recorded by an earlier run, which the wait could otherwise take at once.
    Sink.Reset();
    const bool terminal = showProgress && ::isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t end = msg::FileSystemPhaseEnded;
    const char* what = "file-system analysis";
    bool started = false;
    switch (phase) {
        case Phase::FileSystem:
            started = volume.StartFileSystemAnalysis();
            break;
        case Phase::Sectors:
        case Phase::LostDrives:
            end = msg::SectorPhaseEnded;
            what = phase == Phase::Sectors ? "sector analysis" : "lost-drive search";
            // The same sector search serves both phases; true asks it for the lost-drive search.
            started = volume.StartSectorAnalysis(phase == Phase::LostDrives);
            break;
        case Phase::Full:
            end = msg::AnalysisEnded;
            what = "analysis";
            // The full analysis is told to follow the file-system phase with the sector phase
            // before it starts.
            SetSectorScanAfterFs(true);
            started = Drives->StartAnalysis(&volume);
            break;
    }
    // A phase that did not start gives AR_STOPPED without any wait.
    if (!started) return AR_STOPPED;
    // Blocks until the sink holds the chosen end code for this volume's root id; the callback
    // redraws progress while it waits.
    const AnalysisResult result = Sink.WaitFor(end, volume.RootItem.SignedId(), [&] {
        if (terminal) ShowProgress(what, start);
    });
    if (terminal) std::fprintf(stderr, "\r%s: done%40s\n", what, "");
    // A single-phase run ends when its starter says so, as the desktop's wizard does.
    if (phase != Phase::Full) Drives->StopAnalysis(&volume, 0);
    // The worker still logs the phase's duration after announcing its end: let it finish, so
    // that nothing writes to the log while the process exits.
    if (!volume.WorkersEnded(std::chrono::seconds(30))) Log().Error("CSession::Run: the analysis did not end");
    return result;
}

}  // namespace vm::cli
