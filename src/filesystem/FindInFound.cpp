/*
 * Turns the dialog's date and size modes into criteria, tests items against them, and runs the
 * find on a thread of its own. Start stops and joins any earlier worker, enters the drive's user
 * list, and moves that entry, together with copies of the criteria and the filter, into a new
 * thread. Walk takes the tree's items at that moment and copies each one under the tree's lock. It
 * tests the copy with MatchesFind and the filter, then appends each match to Found under
 * ResultLock and passes it to the batch callback in groups. Stop only sets a flag that Walk checks
 * between items, and Wait joins the thread.
 */
#include "filesystem/FindInFound.h"
#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

#include "app/Log.h"
#include "filesystem/Wildcard.h"
#include "volume/Volume.h"

namespace vm {
namespace {

// One day in 100-nanosecond FILETIME units: 24 × 3600 s × 10,000,000 = 864,000,000,000.
constexpr std::uint64_t kDay = 24ULL * 3600 * 10000000;  // FILETIME units

// Runs one test of the find; a fault is logged under the test's number and counts as passed,
// so the other tests decide.
template <typename Test>
bool Guarded(int step, Test&& test) {
    try {
        return test();
    } catch (...) {
        Log().Notice(Format("Filter.Except%d", step));
        return true;
    }
}

// Drives count as folders for the folder exclusion and the size test.
bool IsFolder(const FoundItem& item) { return item.Is(FI_FOLDER) || item.Is(FI_DRIVE); }


}  // namespace

void FindCriteria::SetDateMode(std::int32_t mode, std::uint64_t now) {
    DateMode = mode;
    // Modes other than the three relative ones give 0 days and leave FindFrom and FindTo as they
    // were, so FIND_DATES keeps the dates already set.
    const std::uint64_t days = mode == FIND_PAST_WEEK ? 7 : mode == FIND_PAST_MONTH ? 28 : mode == FIND_PAST_YEAR ? 365 : 0;
    if (!days) return;
    FindTo = now;
    // Clamped at 0 so an early `now` cannot wrap: with now equal to 3 days' worth and the past
    // week, FindFrom becomes 0.
    FindFrom = now > days * kDay ? now - days * kDay : 0;
}

void FindCriteria::SetSizeMode(std::int32_t mode) {
    SizeMode = mode;
    switch (mode) {
    // 100 KB and 1 MB written as bytes; small and medium pass below the value, large passes above
    // it.
    case FIND_SMALL: SizeValue = 102400; SizeCompare = -1; break;
    case FIND_MEDIUM: SizeValue = 1048576; SizeCompare = -1; break;
    case FIND_LARGE: SizeValue = 1048576; SizeCompare = 1; break;
    // FIND_SIZE keeps what SetCustomSize stored. Any other unlisted mode, FIND_ANY_SIZE included,
    // zeroes SizeValue and leaves IgnoreFolders untouched.
    case FIND_SIZE: return;
    default: SizeValue = 0; return;
    }
    IgnoreFolders = 1;
}

void FindCriteria::SetCustomSize(std::int32_t count, std::uint64_t unitBytes, std::int32_t compare) {
    SizeMode = FIND_SIZE;
    CustomSize = count;
    // A negative count counts as 0; count 5 with unitBytes 1024 gives 5120 bytes.
    SizeValue = std::uint64_t(count < 0 ? 0 : count) * unitBytes;
    // Folds any compare value into the three cases MatchesFind tests.
    SizeCompare = compare < 0 ? -1 : compare > 0 ? 1 : 0;
}

bool MatchesFind(const FindCriteria& c, const FoundItem& item) {
    // Test 1: with DeletedOnly only deleted items pass, and with IgnoreFolders folders and drives
    // are left out.
    if (!Guarded(1, [&] { return !(c.DeletedOnly && !item.Is(FI_DELETED)) && !(c.IgnoreFolders && IsFolder(item)); }))
        return false;
    const std::string_view pattern = c.Pattern.empty() ? std::string_view("*") : std::string_view(c.Pattern);
    // Letters compare without case; an item without a name is matched as an empty name.
    if (!Guarded(2, [&] { return WildcardMatch(pattern, item.NameOrEmpty(), WildcardCase::Caseless); })) return false;
    if (!Guarded(3, [&] {
            // FIND_ANY_DATE ignores the bounds; otherwise both ends are included.
            return c.DateMode == FIND_ANY_DATE || (item.CreateTime >= c.FindFrom && item.CreateTime <= c.FindTo);
        }))
        return false;
    return Guarded(4, [&] {
        // Folders, items of unknown size and FIND_ANY_SIZE pass whatever SizeValue holds.
        if (c.SizeMode == FIND_ANY_SIZE || IsFolder(item) || !item.SizeKnown()) return true;
        if (c.SizeCompare < 0) return item.Size < c.SizeValue;
        if (c.SizeCompare > 0) return item.Size > c.SizeValue;
        return item.Size == c.SizeValue;
    });
}

CFindInFound::CFindInFound() = default;

CFindInFound::~CFindInFound() {
    Stop();
    Wait();
}

bool CFindInFound::IsMatch(const FoundItem& item) const { return MatchesFind(Criteria, item); }

void CFindInFound::Start(CVolume& volume, const CFilter& filter, std::function<void(std::size_t)> finished,
                         BatchFunction batch) {
    // The earlier worker is joined before Found is cleared, so its thread cannot append to the new
    // results.
    Stop();
    Wait();
    {
        std::lock_guard g(ResultLock);
        Found.clear();
    }
    StopFlag = false;
    Busy = true;
    // The drive stays alive (when shared) and its tree filed while the find walks it.
    std::shared_ptr<CVolume> hold = volume.weak_from_this().lock();
    // A new analysis calls the callback to stop this find. A refused entry means the tree is being
    // cleared, so `finished` gets 0 on the calling thread.
    CDriveUsers::Use use = volume.FoundUsers.Enter([this] { Stop(); });
    if (!use) {
        Busy = false;
        if (finished) finished(0);
        return;
    }
    try {
        // Criteria is copied here, so edits on the window thread after Start do not reach the
        // running find.
        Worker = std::thread([this, &volume, hold, use = std::move(use), criteria = Criteria, filter, finished,
                              batch]() mutable {
            LowerThreadPriority();
            Walk(volume, criteria, filter, batch);
            // Leave comes before `finished`, so an analysis waiting on the drive can go on even if
            // the callback is slow.
            use.Leave();
            const std::size_t count = Results().size();
            Busy = false;
            if (finished) finished(count);
        });
    } catch (...) {
        // std::thread throws when no thread can be started; the end is then reported on this
        // thread with 0.
        Busy = false;
        Log().Error("CFindInFound::Start: can't start the search thread");
        if (finished) finished(0);
    }
}

void CFindInFound::Stop() { StopFlag = true; }

void CFindInFound::Wait() {
    if (Worker.joinable()) Worker.join();
}

std::vector<FindResult> CFindInFound::Results() const {
    std::lock_guard g(ResultLock);
    return Found;
}

void CFindInFound::Walk(CVolume& volume, const FindCriteria& criteria, const CFilter& filter,
                        const BatchFunction& batch) {
    // The items filed when the find starts; the analysis may add more meanwhile. Each item is
    // read under the tree's lock, since the analysis may still change its flags and size.
    std::vector<FoundItem*> items;
    volume.FoundTree.Snapshot(items);
    std::vector<FindResult> pending;
    for (FoundItem* item : items) {
        // Checked once per item, so Stop takes effect after the item being tested.
        if (StopFlag) break;
        FindResult result;
        {
            std::lock_guard g(volume.FoundTree.Mutex());
            const FoundItem copy = *item;
            // Negative ids (the synthetic folders) and drive items are never results.
            if (copy.SignedId() < 0 || copy.Is(FI_DRIVE)) continue;
            if (!MatchesFind(criteria, copy) || filter.Rejects(copy)) continue;
            result.Handle = volume.FoundTree.HandleOf(item);
            result.Item.Fields = copy;
            // The name pointer refers to the tree's name store; it is dropped and the name kept as
            // a string, so the result outlives a later Clear.
            result.Item.Fields.Name = nullptr;
            result.Item.Name = copy.NameOrEmpty();
            volume.GetItemPath(copy, result.Folder);
        }
        // `pending` keeps copies for the batch while Found takes the moved original. Batches are
        // handed over outside both locks.
        if (batch) pending.push_back(result);
        {
            std::lock_guard g(ResultLock);
            Found.push_back(std::move(result));
        }
        if (batch && pending.size() >= kBatchSize) batch(std::exchange(pending, {}));
    }
    // The remainder goes out before Start's thread calls `finished`.
    if (batch && !pending.empty()) batch(std::move(pending));
}

}  // namespace vm
