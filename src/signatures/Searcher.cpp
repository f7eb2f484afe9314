/*
 * Scans a volume for file signatures with a pool of worker threads. Run reads the drive block by
 * block on the calling thread into Next, waits for a worker whose Busy flag is clear, and swaps
 * the filled block into it. The worker runs ParseBlock, which tests every 512-byte unit with the
 * compiled matcher; FileFind then checks each match's size and hands a FoundItem to AddItem. Lock
 * guards every worker's Busy and Quit flags, Go wakes one worker, and Ready wakes the searcher.
 * Running() ties every loop to the progress record's run, so a stop or a newer run ends reading,
 * waiting and testing.
 */
#include "signatures/Searcher.h"
#include "platform/ThreadPriority.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/resource.h>

#include "app/Format.h"
#include "app/Log.h"
#include "app/Notify.h"
#include "app/SettingsBlock.h"
#include "signatures/CompiledMatcher.h"
#include "signatures/CompoundDocument.h"
#include "signatures/FileTypeCatalogue.h"
#include "signatures/SizeCheck.h"
#include "volume/ProgressBlock.h"
#include "volume/Volume.h"

namespace vm {
namespace {

// The unit of signature tests and of sector arithmetic; block sizes are kept multiples of it.
constexpr std::uint32_t kUnitSize = 512;
constexpr std::uint32_t kMaxWorkers = 64;
// 2 MiB; kMaxBlockSize below is 256 MiB.
constexpr std::uint32_t kDefaultBlockSize = 2097152;
constexpr std::uint32_t kMaxBlockSize = 256u << 20;
constexpr std::int16_t kBitmapType = 525, kAviType = 524;
// The only types tested when the search looks for boot sectors only.
const std::int32_t kBootSectorTypes[] = {FS_FAT12, FS_FAT16_SMALL, FS_NTFS, FS_FAT32, FS_EXFAT};



}  // namespace

struct CSearcher::SearchWorker {
    SearchBlock Block;
    // Busy and Quit are read and written only under CSearcher::Lock.
    bool Busy = false;        // the searcher handed it a block it has not finished
    bool Quit = false;
    std::condition_variable Go;
    std::thread Thread;
};

CSearcher::CSearcher(CVolume& volume, ProgressBlock& progress, const FileTypeCatalogue& catalogue, AddItemFunction addItem)
    : Volume(volume), Progress(progress), MyRun(volume.RunId.load()), Catalogue(catalogue), AddItem(std::move(addItem)) {}

CSearcher::~CSearcher() { StopWorkers(); }

bool CSearcher::Running() const { return Progress.IsRunning(MyRun); }

// Example: with 4096-byte clusters, a setting of 1000 is no multiple of 512 and is replaced by
// 2097152. With 4 MiB clusters, a setting of 1 MiB is refused and 4 MiB, one cluster, is used.
SearchOptions CSearcher::OptionsFromSettings(const CVolume& volume) {
    SearchOptions o;
    const CSettingsBlock& s = AppSettings();
    o.Threads = std::min<std::uint32_t>(s.SearchThreads(), kMaxWorkers);
    std::uint32_t block = s.SearchBlockSize();
    // 0 stands for the default size.
    if (block == 0) block = kDefaultBlockSize;
    if (block < volume.BytesPerCluster || block % kUnitSize || block > kMaxBlockSize) {
        Log().Error("Search block size %d is refused (at least one cluster of %d bytes, a multiple of 512, at most "
                    "256 MB); %d is used",
                    block, volume.BytesPerCluster, kDefaultBlockSize);
        block = std::max<std::uint32_t>(kDefaultBlockSize, volume.BytesPerCluster);
    }
    o.BlockSize = block;
    o.BootSectorsOnly = volume.LostDrivesOnly != 0;
    return o;
}

bool CSearcher::AddWorker() {
    auto w = std::make_unique<SearchWorker>();
    try {
        // The buffer is allocated before the thread starts. A failed allocation or thread creation
        // drops this worker and returns false, leaving fewer workers.
        w->Block.Buffer.assign(BlockBytes, 0);
        SearchWorker* self = w.get();
        w->Thread = std::thread([this, self] {
            LowerThreadPriority();
            std::unique_lock<std::mutex> lk(Lock);
            for (;;) {
                // Quit is checked first after waking, so a stop wins over a block handed over at
                // the same moment.
                self->Go.wait(lk, [&] { return self->Busy || self->Quit; });
                if (self->Quit) return;
                // The lock is released while a block is tested, so the searcher can read the next
                // block and serve other workers in the meantime.
                lk.unlock();
                ParseBlock(self->Block);
                lk.lock();
                // Busy is cleared under the lock and Ready is notified, which lets
                // WaitForFreeWorker and the end of Run see this worker free.
                self->Busy = false;
                Ready.notify_all();
            }
        });
    } catch (...) {
        return false;
    }
    Workers.push_back(std::move(w));
    return true;
}

void CSearcher::StopWorkers() {
    {
        // Quit is set under the lock, so no worker misses it between its check and its wait.
        std::lock_guard<std::mutex> g(Lock);
        for (auto& w : Workers) {
            w->Quit = true;
            w->Go.notify_all();
        }
    }
    // Joining happens after the lock is released, because a worker needs the lock to wake and
    // leave. A second call finds the list empty and does nothing.
    for (auto& w : Workers)
        if (w->Thread.joinable()) w->Thread.join();
    Workers.clear();
}

CSearcher::SearchWorker* CSearcher::WaitForFreeWorker() {
    std::unique_lock<std::mutex> lk(Lock);
    SearchWorker* free = nullptr;
    // Returns null after 3 seconds without a free worker, or when the run stops. Run calls it
    // again while the run goes on.
    Ready.wait_for(lk, std::chrono::milliseconds(3000), [&] {
        for (auto& w : Workers)
            if (!w->Busy) {
                free = w.get();
                return true;
            }
        return !Running();
    });
    return free;
}

std::uint32_t CSearcher::ReadBlock(SearchBlock& w) {
    // Blocks are counted in 512-byte units, each read as one sector. Example: a 2 MiB block is
    // 4096 sectors, or fewer when the drive ends sooner.
    const std::uint64_t first = w.StartCluster * Volume.SectorsPerCluster;
    std::uint64_t count = BlockBytes / kUnitSize;
    if (first >= Volume.TotalSectors) return 0;
    count = std::min(count, Volume.TotalSectors - first);
    std::uint32_t bytes = Volume.ReadSectorsInto(w.Buffer, first, count);
    // Bytes is the length read without a gap from the block's start; the return value counts every
    // byte read.
    w.Bytes = bytes;
    // The read zero-fills what it cannot deliver; past the drive's end the block is zero too.
    if (count * kUnitSize < w.Buffer.size())
        std::memset(w.Buffer.data() + count * kUnitSize, 0, w.Buffer.size() - count * kUnitSize);
    if (bytes < count * kUnitSize) {
        // A failing drive stops the read at its first bad sector: read the rest unit by unit,
        // so that only the units that cannot be read are tested as zeros.
        std::uint64_t from = bytes / kUnitSize;
        bytes = std::uint32_t(from * kUnitSize);
        // A stop ends the single-unit reads early.
        for (std::uint64_t i = from; i < count && Running(); ++i) {
            const std::uint32_t got = Volume.ReadSectors(w.Buffer.data() + i * kUnitSize, first + i, 1);
            if (got == kUnitSize && w.Bytes == i * kUnitSize) w.Bytes += got;
            bytes += got;
        }
    }
    return bytes;
}

void CSearcher::FileFind(const SearchBlock& w, std::size_t i, std::int32_t typeId) {
    try {
        auto item = std::make_unique<FoundItem>();
        const std::uint8_t* unit = w.Buffer.data() + i * kUnitSize;
        // Example: cluster 1000 of 4096 bytes and unit 3 give offset 4097536 and first cluster
        // 1000.
        item->DataOffset = w.StartCluster * Volume.BytesPerCluster + i * kUnitSize;
        item->FirstCluster = item->DataOffset / Volume.BytesPerCluster;
        item->FileType = std::int16_t(typeId);
        item->Size = SIZE_UNKNOWN;
        item->Flags |= FI_DELETED | FI_LOST;
        // The check starts from the bytes of the block that were read; it reads the drive only
        // for what lies beyond them.
        const std::size_t at = i * kUnitSize;
        // Empty when the unit lies at or past the end of the gapless read, so the check reads the
        // drive for it.
        const std::span<const std::uint8_t> known(unit, w.Bytes > at ? w.Bytes - at : 0);
        const SizeAnswer size = CheckFindSize(Volume, typeId, item->DataOffset, kSizeCheckLimit, known);
        if (size.Verdict == SizeVerdict::NotThisFormat) {
            if (AppSettings().LogFoundFiles())
                Log().Message(Format("Sector search: the type %d find at byte %I64d is rejected: its structure does "
                                     "not hold",
                                     typeId, item->DataOffset));
            return;
        }
        // Compound documents get a more precise type from their first unit.
        if (item->FileType == kCompoundTypeId)
            item->FileType = AnalyseCompound(Volume, std::span<const std::uint8_t>(unit, kUnitSize), *item);
        if (size.Verdict == SizeVerdict::Exact) {
            item->Size = size.Size;
            item->Flags |= FI_EXACT_SIZE;
        } else if (item->FileType == kBitmapType) {
            item->Size = Le32(unit + 2);
        } else if (item->FileType == kAviType) {
            item->Size = std::uint64_t(Le32(unit + 4)) + 2048;
        }
        AddItem(std::move(item));
    } catch (const std::bad_alloc&) {
        Log().Error("CSearcher.ParseBlock: Can't allocate memory");
    } catch (...) {
    }
}

void CSearcher::ParseBlock(const SearchBlock& w) {
    const std::size_t units = w.Buffer.size() / kUnitSize;
    for (std::size_t i = 0; i < units; ++i) {
        if (!Running()) return;
        // The span runs to the block's end rather than the unit's, so a signature can be compared
        // beyond 512 bytes. Units past the drive's end are zeros and are tested too.
        std::span<const std::uint8_t> unit(w.Buffer.data() + i * kUnitSize, w.Buffer.size() - i * kUnitSize);
        // All workers call the same Matcher at once. Returning false from the callback stops the
        // matches of this unit.
        Matcher->ForEachMatch(unit, [&](std::size_t index) {
            if (!Running()) return false;
            FileFind(w, i, Matcher->TypeId(index));
            return true;
        });
    }
}

int CSearcher::Run(SearchOptions options) {
    // The driver sets Running before the phase; a stop that came before this point holds, and a
    // search whose run has ended leaves the progress record to the run that is active now.
    if (!Running()) return 0;
    Volume.OpenDrive();
    // Rounded down to a multiple of 512 and at least 512: 1000 gives 512.
    BlockBytes = std::max<std::uint32_t>(options.BlockSize / kUnitSize * kUnitSize, kUnitSize);
    // Example: 2 MiB blocks of 4096-byte clusters advance 512 clusters each.
    const std::uint64_t clustersPerBlock = std::max<std::uint64_t>(1, BlockBytes / Volume.BytesPerCluster);
    // Progress is counted in clusters.
    Progress.Total = std::int64_t(Volume.TotalClusters);
    Log().MessageId(139);

    std::vector<const FileTypeDescriptor*> types;
    for (const auto& t : Catalogue.Types())
        if (!options.BootSectorsOnly ||
            std::find(std::begin(kBootSectorTypes), std::end(kBootSectorTypes), t->TypeId) != std::end(kBootSectorTypes))
            types.push_back(t.get());
    // Compiled before any worker starts, so a worker never finds it missing.
    Matcher = std::make_unique<CCompiledMatcher>(std::span<const FileTypeDescriptor* const>(types));

    // Threads that cannot start only leave fewer workers; the search goes on with any that did
    // start.
    for (std::uint32_t i = 0; i < std::min(options.Threads, kMaxWorkers); ++i) AddWorker();
    if (Workers.empty()) {
        Log().Error("Sector search: no search thread could be started; the search ends");
        Volume.Close();
        return 0;
    }
    try {
        Next.Buffer.assign(BlockBytes, 0);
    } catch (const std::bad_alloc&) {
        Log().Error("Sector search: no memory for a block of %d bytes; the search ends", BlockBytes);
        StopWorkers();
        Volume.Close();
        return 0;
    }
    LowerThreadPriority();
    // The search resumes at the recorded start cluster; a negative start counts as 0.
    NextCluster = std::uint64_t(std::max<std::int64_t>(0, Progress.SearchStart.load()));
    // The next block is read while the workers test the ones before it, then handed to the
    // first worker that is free.
    while (NextCluster < Volume.TotalClusters && Running()) {
        Next.StartCluster = NextCluster;
        NextCluster += clustersPerBlock;
        const std::uint32_t bytes = ReadBlock(Next);
        // Current advances by the clusters actually read, not by the whole block.
        Progress.Current = std::int64_t(Next.StartCluster + bytes / Volume.BytesPerCluster);
        if (bytes == 0) {
            Log().Error("Sector search: nothing of clusters %I64d to %I64d could be read; they are skipped",
                        Next.StartCluster, Next.StartCluster + clustersPerBlock - 1);
            // NextCluster has already moved on, so an unreadable block is passed over, not
            // retried.
            continue;
        }
        SearchWorker* w = nullptr;
        while (!w && Running()) w = WaitForFreeWorker();
        if (!w) break;
        Notifier().Post(msg::SearchWake, 0, 0);
        std::lock_guard<std::mutex> g(Lock);
        // The swap gives the worker the filled block and gives Next the worker's old buffer for
        // the next read, with no copy or allocation. The worker stays free between the wait and
        // here because only this loop hands out blocks.
        std::swap(w->Block, Next);
        w->Busy = true;
        w->Go.notify_all();
    }
    Notifier().Post(msg::SearchWake, 0, 0);
    {
        // Let the workers finish the blocks they hold (they stop early when the run is stopped).
        std::unique_lock<std::mutex> lk(Lock);
        // Workers clear Busy even after an early stop, so this wait ends.
        Ready.wait(lk, [&] {
            return std::none_of(Workers.begin(), Workers.end(), [](const auto& w) { return w->Busy; });
        });
    }
    StopWorkers();
    // Only the run that still owns the progress record marks it complete.
    if (Progress.RunId.load() == MyRun) Progress.Current = Progress.Total.load();
    Volume.Close();
    return 0;
}

}  // namespace vm
