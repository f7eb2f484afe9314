/*
 * Copies found items from an analysed volume to a destination folder on a worker thread, or copies
 * them to a temporary folder and opens the last one. Start settles the destination, resets the
 * counters and launches a thread function. That function checks the drive, then lets RunItems pass
 * each listed item through RecoverItem, RecoverOne, FileRecovery, RecoveryCycle and ReadChunk,
 * with FinishFile classifying the result. Other threads read the atomic counters and the Ended,
 * Refused and TargetPath fields, the last three guarded by PathLock. Wait joins the thread and
 * writes back a folder changed during the run.
 */
#include "recovery/Recovery.h"
#include "platform/ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/Log.h"
#include "app/Notify.h"
#include "filesystem/FoundTree.h"
#include "platform/FileTime.h"
#include "platform/FileWrite.h"
#include "platform/TempFolder.h"
#include "recovery/Destination.h"
#include "recovery/RunnableFiles.h"
#include "recovery/TargetNames.h"
#include "volume/Volume.h"

namespace vm {
namespace {

// "name (1).ext" up to this number is tried before an item is given up.
constexpr unsigned kMaxNumberedNames = 9999;
// The longest temporary folder the settings hold (4096 characters with the terminator).
constexpr std::size_t kTempFolderChars = 4095;

std::string UtcText(std::uint64_t fileTime) {
    struct timespec ts = FileTimeToTimespec(fileTime);
    std::tm tm {};
    char text[64] = "";
    // If gmtime_r fails, the text stays empty.
    if (gmtime_r(&ts.tv_sec, &tm)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

// A zero file time means the drive did not record it; UTIME_OMIT then tells futimens to leave that
// timestamp untouched.
struct timespec TimeOrOmit(std::uint64_t fileTime) {
    if (fileTime) return FileTimeToTimespec(fileTime);
    struct timespec ts {};
    ts.tv_nsec = UTIME_OMIT;
    return ts;
}

// Access and modification times as the drive recorded them; a time the drive does not know
// stays as it is. Linux keeps no settable creation time, so that one is written to the log.
void SetItemTimes(int fd, const FoundItem& item, const std::string& path) {
    struct timespec times[2] = {TimeOrOmit(item.AccessTime), TimeOrOmit(item.WriteTime)};
    // With both times unknown, no call is made at all.
    if (item.AccessTime || item.WriteTime) ::futimens(fd, times);
    if (item.CreateTime)
        Log().Message(Format("FileRecovery: '%s' was created %s; this system cannot keep a creation time", path,
                             UtcText(item.CreateTime)));
}

std::string DefaultRecoveryFolder() {
    const char* home = std::getenv("HOME");
    // Without a usable HOME, /tmp is the base: HOME=/home/u gives "/home/u/Recovered Files".
    return std::string(home && *home ? home : "/tmp") + "/Recovered Files";
}

void LogRenamed(const std::string& original, const std::string& used) {
    Log().Error("FileRecovery: the name \"%s\" cannot be used as it is; it is written as \"%s\"",
                PrintableName(original), used);
}

}  // namespace

// The result codes follow OpenLastTarget's reading: above 32 means opened, 31 means no opener or
// no application, and other values are errors. A fork failure returns errno, death by a signal
// returns 1, and exit status 0 becomes 33.
FileOpener DefaultFileOpener() {
    return [](const std::string& path) -> int {
        if (::geteuid() == 0) {
            // Root's own files are not for the desktop user's programs to open.
            Log().Message(Format("The recovered file is at: %s", path));
            // 5 is neither above 32 nor 31, so OpenLastTarget takes its last branch and logs it
            // with the path.
            return 5;
        }
        pid_t pid = ::fork();
        if (pid < 0) return errno;
        // The child runs only execlp and _exit; 127 follows the shell's convention for a command
        // that cannot be run.
        if (pid == 0) {
            ::execlp("xdg-open", "xdg-open", path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (!WIFEXITED(status)) return 1;
        const int code = WEXITSTATUS(status);
        if (code == 0) return 33;
        return code == 127 || code == 3 ? 31 : code;  // no opener, or no application for the type
    };
}

// Buffer holds one chunk of kRecoveryChunk bytes and is reused for every read and write of every
// file.
CRecovery::CRecovery(RecoveryMode mode) : Mode(mode), Opener(DefaultFileOpener()), Buffer(kRecoveryChunk) {}

// The run is asked to stop and then joined, so the worker is not left running on a destroyed
// object.
CRecovery::~CRecovery() {
    StopRecovery();
    Wait();
}

// Passing null restores the object's own settings; the run flag and the type table below work the
// same way.
void CRecovery::SetSettings(RecoverySettings* settings) { Settings = settings ? settings : &OwnSettings; }
void CRecovery::SetRunFlag(std::atomic<std::int32_t>* flag) { RunFlag = flag ? flag : &OwnRunFlag; }
void CRecovery::SetTypeSizes(ITypeSizes* types) { Types = types ? types : &OwnTypes; }

// Returns a reference into the settings, so an empty folder is filled with its default right
// there, and callers may assign through the reference.
std::string& CRecovery::DestinationSetting(RecoveryMode mode) {
    std::string& folder = mode == RecoveryMode::TryOpen ? Settings->TempFolder : Settings->RecoveryFolder;
    if (folder.empty()) folder = mode == RecoveryMode::TryOpen ? TempFolder() : DefaultRecoveryFolder();
    return folder;
}

// Builds the recovery list without recursion, using an explicit stack of child lists to walk
// folders depth first. Each item appears at most once and drive items not at all. Folders met
// below a selection contribute only their files. A folder selected in the list is added itself
// after its files. In tree mode only the first non-null node counts, and a file node there adds
// nothing.
std::vector<FoundItem*> CollectRecoveryList(const CFoundTree& tree, const std::vector<FoundItem*>& selection,
                                            SelectionSource source) {
    std::vector<FoundItem*> list;
    std::set<const FoundItem*> added;
    std::set<std::int32_t> expanded;  // folders by id: a damaged tree may link a folder into itself
    auto append = [&](FoundItem* item) {
        if (item && !item->Is(FI_DRIVE) && added.insert(item).second) list.push_back(item);
    };
    auto filesBelow = [&](const FoundItem& folder) {
        if (!expanded.insert(folder.SignedId()).second) return;
        std::vector<std::pair<std::vector<FoundItem*>, std::size_t>> stack(1);
        tree.GetChildren(folder.SignedId(), stack.back().first);
        while (!stack.empty()) {
            // The references are taken afresh on each pass because emplace_back below may move the
            // stack's storage.
            auto& [children, next] = stack.back();
            if (next == children.size()) {
                stack.pop_back();
                continue;
            }
            FoundItem* child = children[next++];
            if (!child || child->Is(FI_DRIVE)) continue;
            if (!child->Is(FI_FOLDER)) {
                append(child);
            } else if (expanded.insert(child->SignedId()).second) {
                std::vector<FoundItem*> below;
                tree.GetChildren(child->SignedId(), below);
                stack.emplace_back(std::move(below), 0);
            }
        }
    };
    for (FoundItem* item : selection) {
        if (!item) continue;
        if (item->Is(FI_FOLDER)) {
            filesBelow(*item);
            if (source == SelectionSource::List) append(item);
        } else if (source == SelectionSource::List) {
            append(item);
        }
        if (source == SelectionSource::Tree) break;  // the tree has one selected node
    }
    return list;
}

std::size_t CRecovery::BuildRecoveryList(const CFoundTree& tree, const std::vector<FoundItem*>& selection,
                                         SelectionSource source) {
    // Refused while a worker runs, since the worker reads Items and Current.
    if (IsRunning()) return 0;
    Items = CollectRecoveryList(tree, selection, source);
    ItemTotal = std::uint32_t(Items.size());
    return Items.size();
}

bool CRecovery::BeginRecovery(CVolume* volume, const std::vector<FoundItem*>& selection, SelectionSource source) {
    Log().Message(GetString(185));
    // A missing volume and a selection that yields no items are reported the same way, and neither
    // starts a run.
    if (!volume || BuildRecoveryList(volume->FoundTree, selection, source) == 0) {
        Log().Error("%s", GetString(183));
        return false;
    }
    Log().Message(GetString(184));
    return StartRecovery(volume);
}

bool CRecovery::StartRecovery(CVolume* volume) { return Start(volume, &CRecovery::Recovery_Thread); }
bool CRecovery::StartTryOpen(CVolume* volume) { return Start(volume, &CRecovery::TryOpen_Thread); }

bool CRecovery::Start(CVolume* volume, void (CRecovery::*worker)()) {
    if (!volume || IsRunning()) return false;
    if (volume->State == VS_ANALYSING) {
        Log().Error("Recovery: drive %s is being analysed; recover when the analysis has ended",
                    volume->GetDisplayName());
        return false;
    }
    // A finished previous thread is joined here, which also writes its folder back to the settings
    // before the new run reads them.
    Wait();
    // The settings are the caller's (a window reads them meanwhile): the destination is settled
    // here, the setting keeping its separator, and the worker works on a copy.
    RunMode = worker == &CRecovery::TryOpen_Thread ? RecoveryMode::TryOpen : RecoveryMode::Recover;
    std::string& setting = DestinationSetting(RunMode);
    if (!setting.empty() && setting.back() != '/') setting += '/';
    RunFolder = setting;
    Volume = volume;
    LastFolder.reset();  // the destination may have changed since the last run
    LastFolderKey.clear();
    Current = 0;
    ItemTotal = std::uint32_t(Items.size());
    TotalWritten = 0;
    for (auto& r : Results) r = 0;
    FolderFailures = 0;
    StoppedEarly = false;
    {
        std::lock_guard<std::mutex> g(PathLock);
        Ended.clear();
        Refused.clear();
    }
    // Raised before the thread starts, so that a stop asked for at once is not lost.
    RunFlag->store(1);
    WorkerRunning = true;
    ++volume->Users;  // a rescan keeps the drive while its files are recovered
    // The worker lowers Users and clears WorkerRunning itself once its function returns, so the
    // drive is released before any join.
    hThread = std::thread([this, worker, volume] {
        (this->*worker)();
        --volume->Users;
        WorkerRunning = false;
    });
    return true;
}

// Only lowers the flag; the worker notices it between items in RunItems and between chunks in
// RecoveryCycle.
void CRecovery::StopRecovery() { RunFlag->store(0); }

void CRecovery::Wait() {
    // Called on the worker thread itself, it returns at once, since a thread cannot join itself.
    // With no thread to join it does nothing, write-back included.
    if (!hThread.joinable() || hThread.get_id() == std::this_thread::get_id()) return;
    hThread.join();
    DestinationSetting(RunMode) = RunFolder;  // another folder the user chose during the run
}

std::uint32_t CRecovery::Count(RecoveryResult result) const {
    // Results outside RR_FAILED..RR_SKIPPED count as 0 instead of indexing past the array.
    return result >= RR_FAILED && result <= RR_SKIPPED ? Results[result].load() : 0;
}

RecoverySummary CRecovery::Summary() const {
    RecoverySummary s;
    s.Listed = ItemTotal.load();
    // Items never started: with Listed 10 and Current 7, NotReached is 3. The min keeps a Current
    // past Listed from wrapping.
    s.NotReached = s.Listed - std::min(Current.load(), s.Listed);
    s.Stopped = StoppedEarly.load();
    // Folders that could not be made count as failures alongside the failed files from Ended.
    s.Failed = FolderFailures.load();
    std::lock_guard<std::mutex> g(PathLock);
    for (const Outcome& o : Ended) {
        switch (o.Result) {
            case RR_DONE: ++s.Recovered; break;
            case RR_INCOMPLETE: ++s.Partial; break;
            case RR_SKIPPED: ++s.Skipped; break;
            default: ++s.Failed; break;
        }
        // Bytes counts only files kept on disk, whole or partial.
        if (o.Result == RR_DONE || o.Result == RR_INCOMPLETE) s.Bytes += o.Written;
    }
    return s;
}

std::string CRecovery::RefusedToOpen() const {
    std::lock_guard<std::mutex> g(PathLock);
    return Refused;
}

std::string CRecovery::CurrentTargetPath() const {
    std::lock_guard<std::mutex> g(PathLock);
    return TargetPath;
}

void CRecovery::SetTargetPath(const std::string& path) {
    std::lock_guard<std::mutex> g(PathLock);
    TargetPath = path;
}

// Current is a member, so a stop leaves it at the first item not handled, and Summary derives
// NotReached from it.
bool CRecovery::RunItems(std::string& destination) {
    LowerThreadPriority();
    destination = WithTrailingSeparator(destination);  // in place: the setting keeps it
    for (; Current < Items.size(); ++Current) {
        if (!Running()) return false;
        RecoverItem(Items[Current], &destination);
    }
    return true;
}

void CRecovery::Recovery_Thread() {
    std::string& folder = RunFolder;
    // Declining the drive question ends the run before any item and marks it stopped.
    if (!ConfirmDestinationDrive(folder, Volume)) {
        StoppedEarly = true;
    } else if (!RunItems(folder)) {
        StoppedEarly = true;
        Log().Message(GetString(213));
    }
    Log().Message(GetString(214));
}

void CRecovery::TryOpen_Thread() {
    std::string& folder = RunFolder;
    TargetCreated = false;
    // Checked when it was chosen, but it may have gone or turned read-only since. Its last level
    // is made again, as a recovery destination's is. Checked and named as the user set it, without
    // the separator the run added.
    const std::string named = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    ::mkdir(named.c_str(), 0700);
    // Any fault of the temporary folder ends the run before anything is copied; StoppedEarly stays
    // false in this case.
    if (const TempFolderFault fault = CheckTempFolder(named, kTempFolderChars); fault != TempFolderFault::None) {
        Log().Error("%s", TempFolderFaultText(fault, named));
        Log().Message(GetString(213));
        return;
    }
    // TryOpen copies the whole list too, but afterwards only the last kept target is opened.
    if (!ConfirmDestinationDrive(folder, Volume) || !RunItems(folder)) {
        StoppedEarly = true;
        Log().Message(GetString(213));
        return;
    }
    OpenLastTarget();
}

void CRecovery::OpenLastTarget() {
    const std::string path = CurrentTargetPath();
    struct stat st {};
    // Nothing is opened when the last item left no kept file or the path is no longer a regular
    // file.
    if (!TargetCreated || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (IsRunnableFile(path)) {
        // Opening a program or a launcher with its desktop handler would start it.
        Log().Error("Try to open: '%s' is a program, a script or a desktop launcher and is not opened; the copy "
                    "is in %s",
                    path, path.substr(0, path.rfind('/') + 1));
        std::lock_guard<std::mutex> g(PathLock);
        // Refused keeps the path for the front end, which reads it through RefusedToOpen.
        Refused = path;
        return;
    }
    // With no opener set, the run reports as if no application were found.
    const int result = Opener ? Opener(path) : 31;
    if (result > 32)
        Log().Message(Format(GetString(205), path));
    else if (result == 31)
        Log().Error(GetString(206), path);
    else
        Log().Error(GetString(207), path, result);
}

void CRecovery::DeleteTempFiles() {
    // Lists only files made by TryOpen runs. unlink failures are ignored, and the list is emptied
    // anyway.
    for (const std::string& path : TempFiles) ::unlink(path.c_str());
    TempFiles.clear();
}

bool CRecovery::HasTempFiles() const { return !TempFiles.empty(); }

// Per-item state is cleared first because FinishFile, Ended and OpenLastTarget read it after the
// item. An exception counts as RR_FAILED. Every file item goes into Ended, with its path and byte
// counts only when a target was kept. Returns 1 only for RR_DONE.
int CRecovery::RecoverItem(FoundItem* item, const std::string* destination) {
    RecoveryResult result = RR_FAILED;
    TargetCreated = false;
    TargetWritten = TargetZeroFilled = 0;
    CopySize = CutBytes = 0;
    try {
        result = RecoverOne(item, destination);
    } catch (...) {
        Log().Error("Recovery_Thread.except0");
    }
    ++Results[result];
    // A failed folder is counted separately because folders stay out of Ended.
    if (item && item->Is(FI_FOLDER) && result == RR_FAILED) ++FolderFailures;
    if (item && !item->Is(FI_FOLDER)) {
        std::lock_guard<std::mutex> g(PathLock);
        Ended.push_back({item, TargetCreated ? TargetPath : std::string(), result, TargetCreated ? TargetWritten : 0,
                         TargetCreated ? TargetZeroFilled : 0, CutBytes});
    }
    return result == RR_DONE ? 1 : 0;
}

std::vector<CRecovery::Outcome> CRecovery::Outcomes(std::size_t first) const {
    std::lock_guard<std::mutex> g(PathLock);
    if (first >= Ended.size()) return {};
    // Lets a caller read outcomes incrementally: passing the count it already holds returns only
    // the newer ones.
    return std::vector<Outcome>(Ended.begin() + std::ptrdiff_t(first), Ended.end());
}

RecoveryResult CRecovery::RecoverOne(FoundItem* item, const std::string* destination) {
    if (!item || !Volume || item->Is(FI_DRIVE)) return RR_FAILED;
    TargetItem = item;
    // Without a destination, the settings folder is used and written back with its separator.
    std::string dest = destination ? *destination : DestinationSetting(RecoveryMode::Recover);
    dest = WithTrailingSeparator(dest);
    if (!destination) Settings->RecoveryFolder = dest;

    std::string source;
    Volume->GetItemPath(*item, source);
    bool renamed = false;
    const std::vector<std::string> components =
        KeepFolderStructure ? SafeFolderComponents(source, &renamed) : std::vector<std::string>();
    if (renamed)
        Log().Error("FileRecovery: the folder path \"%s\" holds names that cannot be used as they are",
                    PrintableName(source));
    CTargetFolder* target = TargetFolderFor(dest, components);
    if (!target) return RR_FAILED;
    CTargetFolder& folder = *target;
    if (item->Is(FI_FOLDER)) return RecoverFolderItem(*item, folder, source);

    std::string name = SafeName(item->NameOrEmpty(), &renamed);
    if (renamed) LogRenamed(item->NameOrEmpty(), name);
    // The path is set before the size questions, so CurrentTargetPath already names this item
    // while they are asked.
    SetTargetPath(folder.Path() + name);
    // A lost item whose size the user declines to give is skipped, not failed.
    if (item->Is(FI_LOST) && !SettleLostSize(*item)) return RR_SKIPPED;
    if (!item->SizeKnown()) {
        Log().Error(GetString(202), PrintableName(item->NameOrEmpty()));
        return RR_SKIPPED;
    }
    Log().Message(Format(GetString(201), PrintableName(item->NameOrEmpty()), PrintableName(source), folder.Path()));
    // Sets CopySize and CutBytes from what the drive holds; RecoveryCycle copies CopySize bytes.
    BoundBySource(*item);
    return FileRecovery(folder, name);
}

CTargetFolder* CRecovery::TargetFolderFor(const std::string& dest, const std::vector<std::string>& components) {
    // The items of one folder follow each other in the list: its folder stays open for them.
    std::string key = dest;
    // Components are joined with NUL bytes, so ("a","bc") and ("ab","c") give different keys.
    for (const std::string& c : components) key += '\0' + c;
    // The cached folder is reused only while its descriptor is open and the key matches. Otherwise
    // a new one is made, and on failure the cache is dropped so the next item tries again.
    if (LastFolder && LastFolder->Fd() >= 0 && key == LastFolderKey) return LastFolder.get();
    LastFolderKey.clear();
    LastFolder = std::make_unique<CTargetFolder>();
    if (!CreateFolderPath(*LastFolder, dest, components)) {
        Log().Message(Format(GetString(210), LastFolder->Path().empty() ? dest : LastFolder->Path()));
        LastFolder.reset();
        return nullptr;
    }
    LastFolderKey = std::move(key);
    return LastFolder.get();
}

// A folder item only needs its folder made below the target and the drive's times applied. With
// structure off there is nothing to make, and the item counts as done.
RecoveryResult CRecovery::RecoverFolderItem(const FoundItem& item, CTargetFolder& parent, const std::string& source) {
    // The file system's root folder is the target folder itself.
    if (item.SignedId() == Volume->FoundTree.RootId || !KeepFolderStructure) return RR_DONE;
    bool renamed = false;
    const std::string name = SafeName(item.NameOrEmpty(), &renamed);
    if (renamed) LogRenamed(item.NameOrEmpty(), name);
    CTargetFolder folder;
    if (!CreateFolderPath(folder, parent.Path(), {name})) {
        Log().Message(Format(GetString(210), parent.Path() + name));
        return RR_FAILED;
    }
    Log().Message(Format("FileRecovery: Recreating folder: %s [from '%s' to '%s']", PrintableName(item.NameOrEmpty()),
                         PrintableName(source), parent.Path()));
    SetItemTimes(folder.Fd(), item, folder.Path());
    return RR_DONE;
}

// Settles a lost file's size in this order: an exact size found with the file, the rule chosen for
// all types, a rule remembered for its type, then the user's answer. Returns 0 only when the user
// gave no size, which makes the item skipped.
int CRecovery::SettleLostSize(FoundItem& item) {
    // The file's own structure told its size when it was found: no rule and no question.
    if (item.Is(FI_EXACT_SIZE) && item.SizeKnown()) return 1;
    const CFoundTree& tree = Volume->FoundTree;
    std::uint64_t size = SIZE_UNKNOWN;
    if (SizeRuleAll != SR_NONE) {
        size = SizeByRule(SizeRuleAll, item, tree, *Types, std::uint64_t(CustomSizeKBAll) * 1024);
    } else if (std::uint32_t rule = Types->RememberedRule(item.FileType)) {
        size = SizeByRule(rule, item, tree, *Types, std::uint64_t(Types->DefaultSizeKB(item.FileType)) * 1024);
    } else if (!AskProbableSize(item, size)) {
        return 0;
    }
    if (size == SIZE_UNKNOWN) return 1;  // no rule gave a size: the item is skipped as unknown
    // A lost file ends at the end of the drive at the latest.
    const std::uint64_t max = MaxLostFileSize(item, Volume->TotalBytes);
    // Capped to the bytes from the item's start to the drive's end; a max of 0 means no cap
    // applies.
    if (max && size > max) {
        Log().Message(Format("FileRecovery: '%s' is cut to the %I64d bytes up to the end of the drive",
                             PrintableName(item.NameOrEmpty()), max));
        size = max;
    }
    item.Size = size;
    return 1;
}

// Limits the copy to what the drive holds for the item. A file claiming 10000 bytes with 4096 held
// copies 4096 and sets CutBytes to 5904, which later makes it RR_INCOMPLETE.
void CRecovery::BoundBySource(const FoundItem& item) {
    CopySize = item.Size;
    const std::uint64_t held = Volume->ItemHeldBytes(item);
    if (held >= item.Size) return;
    CopySize = held;
    CutBytes = item.Size - held;
    Log().Error("FileRecovery: '%s' claims %I64d bytes, but the drive holds only %I64d of them; the file is cut there",
                PrintableName(item.NameOrEmpty()), item.Size, held);
}

int CRecovery::AskProbableSize(FoundItem& item, std::uint64_t& size) {
    const CFoundTree& tree = Volume->FoundTree;
    ProbableSizeQuestion q = MakeProbableSizeQuestion(item, tree, *Types, Volume->TotalBytes);
    // Blocks the worker until the front end answers the question held in q.
    const std::intptr_t answer = Notifier().Send(msg::AskProbableSize, reinterpret_cast<std::uintptr_t>(&q), 0);
    if (answer != PSA_OK) {
        Log().Error(GetString(answer == PSA_CANCEL ? 203 : 202), PrintableName(item.NameOrEmpty()));
        return 0;
    }
    size = SizeByRule(q.Rule, item, tree, *Types, q.CustomBytes);
    // The custom size is remembered in KB, clamped to 32 bits, so 5000 bytes is kept as 4 KB; the
    // current item itself uses the exact byte count.
    const std::uint64_t customKB = std::min<std::uint64_t>(q.CustomBytes / 1024, 0xFFFFFFFFu);
    // The scope decides what is remembered: nothing beyond this item, a rule for every later item
    // of its type, or a rule for every later lost item this object handles.
    if (q.Scope == PSS_ALL_OF_TYPE) {
        Types->RememberRule(item.FileType, q.Rule, std::uint32_t(customKB));
    } else if (q.Scope == PSS_ALL_TYPES) {
        SizeRuleAll = q.Rule;
        if (q.Rule == SR_CUSTOM) CustomSizeKBAll = std::uint32_t(customKB);
    }
    return 1;
}

// Returns an open descriptor and rewrites name to the name used. O_EXCL makes creation fail on any
// existing entry instead of overwriting it, O_NOFOLLOW refuses a link there, and openat works
// relative to the already open folder. Up to 10000 names are tried: name, then name (1) to name
// (9999).
int CRecovery::CreateTarget(CTargetFolder& folder, std::string& name) {
    // A file that is already there, from before the run or from an item of the same name met
    // earlier, is never replaced: the item goes to the first free "name (n)".
    for (unsigned n = 0; n <= kMaxNumberedNames; ++n) {
        const std::string candidate = n ? NumberedName(name, n) : name;
        const std::string path = folder.Path() + candidate;
        int fd = ::openat(folder.Fd(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            SetTargetPath(path);
            if (n) Log().Message(Format("FileRecovery: written as '%s'", path));
            name = candidate;
            return fd;
        }
        const int error = errno;
        // Any error other than an existing entry ends the attempts at once.
        if (error != EEXIST) {
            Log().Error(GetString(196), path);
            Log().Error("FileRecovery: %s", std::strerror(error));
            return -1;
        }
        // The clash is logged once, at the plain name.
        if (n == 0) Log().Error(GetString(212), path);
    }
    Log().Error(GetString(196), folder.Path() + name);
    return -1;
}

RecoveryResult CRecovery::FileRecovery(CTargetFolder& folder, std::string& name) {
    FilePercent = 0;
    const int fd = CreateTarget(folder, name);
    if (fd < 0) return RR_FAILED;
    TargetCreated = true;
    // Listed before the copy, so a partial TryOpen file is still deleted later; FinishFile takes
    // the entry off again if it removes the file.
    if (Mode == RecoveryMode::TryOpen) TempFiles.push_back(folder.Path() + name);
    std::uint64_t written = 0;
    CopyEnd end = CopyEnd::Broken;
    try {
        end = RecoveryCycle(fd, written);
        FilePercent = 100;
        SetItemTimes(fd, *TargetItem, folder.Path() + name);
    } catch (...) {
        Log().Error("Recovery_Thread.except0");
    }
    // A close error turns only a complete copy into a write failure; a copy that already failed
    // keeps its reason.
    if (::close(fd) != 0 && end == CopyEnd::Complete) {
        Log().Error(GetString(211), errno);
        end = CopyEnd::WriteFailed;
    }
    return FinishFile(folder, name, end, written);
}

RecoveryResult CRecovery::FinishFile(CTargetFolder& folder, const std::string& name, CopyEnd end,
                                     std::uint64_t written) {
    const std::string path = folder.Path() + name;
    TargetWritten = written;
    // A file of 0 bytes is whole when it exists: an empty file is what it holds.
    if (TargetItem->Size == 0 && end == CopyEnd::Complete) return RR_DONE;
    // When nothing was written, or nothing was read from the drive, the file is removed. The log
    // names the reason, TotalWritten is lowered again, and TargetCreated is cleared so that Ended
    // records no path and OpenLastTarget opens nothing.
    if (written == 0 || end == CopyEnd::NothingRead) {
        TotalWritten -= written;  // the file is removed: its bytes were not recovered
        if (end == CopyEnd::NothingRead)
            Log().Error("FileRecovery: nothing of '%s' could be read", path);
        else if (end == CopyEnd::WriteFailed)
            Log().Error("FileRecovery: nothing of '%s' could be written; the empty file is removed", path);
        else if (CutBytes)
            Log().Error("FileRecovery: nothing of '%s' lies on the drive", path);
        else
            Log().Error(GetString(215), path);
        ::unlinkat(folder.Fd(), name.c_str(), 0);
        // pop_back removes this file's entry, which FileRecovery pushed last.
        if (Mode == RecoveryMode::TryOpen) TempFiles.pop_back();
        TargetCreated = false;
        return RR_FAILED;
    }
    const std::uint64_t size = TargetItem->Size;
    // A complete copy is RR_DONE only when it is neither cut nor zero-filled. A stop or a failure
    // after some bytes keeps the partial file as RR_INCOMPLETE.
    switch (end) {
        case CopyEnd::Complete:
            if (CutBytes == 0 && TargetZeroFilled == 0) return RR_DONE;
            if (CutBytes) Log().Error("FileRecovery: '%s' is cut: %I64d of %I64d bytes written", path, written, size);
            if (TargetZeroFilled)
                Log().Error("FileRecovery: '%s' is partial: %I64d of its %I64d bytes could not be read and are zeros",
                            path, TargetZeroFilled, written);
            return RR_INCOMPLETE;
        case CopyEnd::Stopped:
            Log().Error("FileRecovery: recovery of '%s' was stopped after %I64d of %I64d bytes; the partial file is kept",
                        path, written, size);
            return RR_INCOMPLETE;
        default:
            Log().Error("FileRecovery: '%s' is incomplete: %I64d of %I64d bytes written", path, written, size);
            return RR_INCOMPLETE;
    }
}

// Fills want bytes of the buffer and returns how many came from the drive; unreadable parts become
// zeros. For example, with a four-sector want where the first read gets 1.5 sectors, the rest of
// the second sector is zeroed and the third sector is read alone. If that works, the fourth is
// read in one more call; a sector that returns nothing is zeroed and the next one is tried.
std::uint32_t CRecovery::ReadChunk(std::uint64_t pos, std::uint32_t want) {
    const FoundItem& item = *TargetItem;
    std::uint8_t* buffer = Buffer.data();
    std::uint32_t got = std::min(Volume->ReadItem(item, buffer, pos, want), want);
    if (got == want) return want;
    Log().Error(GetString(197), got, want);
    // Past a read error the file is read on sector by sector, so that one bad sector costs that
    // sector only; what cannot be read is zeros and the rest keeps its place. Each sector is
    // tried alone before the rest of the chunk: some file systems fail a read as a whole when
    // any part of it cannot be read (the end of a cut image, say).
    std::uint32_t done = got, readBytes = got, gapFrom = got;
    bool inGap = false;
    const auto zeros = [&](std::uint32_t end) {
        if (!inGap) gapFrom = done;
        inGap = true;
        std::memset(buffer + done, 0, end - done);
        done = end;
    };
    while (done < want) {
        if (done % kSectorSize) {  // a read ended inside this sector: the rest of it was not read
            zeros(std::min<std::uint32_t>(want, (done / kSectorSize + 1) * kSectorSize));
            continue;
        }
        const std::uint32_t one = std::min(kSectorSize, want - done);
        std::uint32_t n = std::min(Volume->ReadItem(item, buffer + done, pos + done, one), one);
        // After one good sector, the rest of the chunk is read in one call. A short result leaves
        // done mid-sector or on a boundary, and the loop resumes sector by sector.
        if (n == one && done + one < want)
            n += std::min(Volume->ReadItem(item, buffer + done + one, pos + done + one, want - done - one),
                          want - done - one);
        if (n == 0) {
            zeros(done + one);
            continue;
        }
        // A run of zeros is logged as one range when reading resumes or the chunk ends, with
        // offsets counted from the file's start.
        if (inGap) NoteZeroFilled(pos + gapFrom, done - gapFrom);
        inGap = false;
        done += n;
        readBytes += n;
    }
    if (inGap) NoteZeroFilled(pos + gapFrom, done - gapFrom);
    // readBytes excludes zeros, so a chunk that is all zeros returns 0 and RecoveryCycle does not
    // count it as read.
    return readBytes;
}

// The range is inclusive: 512 bytes at offset 4096 is logged as 4096 to 4607. TargetZeroFilled
// sums every range of the file.
void CRecovery::NoteZeroFilled(std::uint64_t first, std::uint64_t bytes) {
    Log().Error("FileRecovery: bytes %I64d to %I64d of '%s' could not be read and are filled with zeros", first,
                first + bytes - 1, CurrentTargetPath());
    TargetZeroFilled += bytes;
}

// Copies CopySize bytes chunk by chunk, writing each chunk in full, zeros included, even when the
// drive gave less. Returns Complete when at least one byte was read or the size is 0, and
// NothingRead otherwise.
CRecovery::CopyEnd CRecovery::RecoveryCycle(int fd, std::uint64_t& written) {
    const std::uint64_t size = CopySize;
    bool anyRead = false;
    for (std::uint64_t pos = 0; std::int64_t(pos) < std::int64_t(size); pos += kRecoveryChunk) {
        try {
            const std::uint32_t want = std::uint32_t(std::min<std::uint64_t>(kRecoveryChunk, size - pos));
            anyRead = ReadChunk(pos, want) > 0 || anyRead;
            int error = 0;
            const std::size_t put = WriteFully(fd, Buffer.data(), want, &error);
            // OnWritten sees only the bytes actually written.
            if (OnWritten && put) OnWritten(*TargetItem, Buffer.data(), put);
            written += put;
            TotalWritten += put;
            if (put != want) {
                Log().Error(GetString(211), error);
                Log().Error(GetString(198), put, want);
                Log().Error("FileRecovery: %s", std::strerror(error));
                return CopyEnd::WriteFailed;
            }
            // Percent is taken from the chunk's start: at 50 MB of 200 MB, size/100 is 2 MB and
            // the value is 25.
            FilePercent = pos == 0 ? 0 : std::uint32_t(pos / (size / 100));
            // A stop is honoured only between chunks and not after the last one, so a stop during
            // the final chunk still ends Complete.
            if (!Running() && pos + want < size) return CopyEnd::Stopped;
        } catch (...) {
            // An exception in one chunk ends the file as Broken; FinishFile keeps it as
            // incomplete, or removes it when nothing was written.
            Log().Error("Recovery_Thread.RecoveryCycle.except1");
            return CopyEnd::Broken;
        }
    }
    return anyRead || size == 0 ? CopyEnd::Complete : CopyEnd::NothingRead;
}

}  // namespace vm
