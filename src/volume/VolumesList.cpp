/*
 * Keeps the drive list, Items, which is guarded by Lock and read through Snapshot, Share,
 * ShareById and GetAt. Enumerate rebuilds the list on hEnumThread under EnumLock. It first carries
 * over images, virtual drives and entries in use, together with the drives they lie on. It then
 * creates entries for listed disks and their partitions, each with its own query thread. Once the
 * queries are waited for, it swaps the new list in, drops links to entries that are gone, and lets
 * the owner forget dropped drives. Rescan and OnDeviceChange start this rebuild.
 */
#include "volume/VolumesList.h"

#include <algorithm>
#include <set>

#include "app/Log.h"
#include "app/Notify.h"
#include "volume/LocalComputer.h"

namespace vm {
namespace {

// Images and virtual drives do not come from the disk listing, so every enumeration carries them
// over unchanged.
bool SurvivesRescan(const CVolume& v) { return v.VolumeKind == VK_IMAGE || v.VolumeKind == VK_VIRTUAL; }

}  // namespace

// What an enumeration keeps of the previous list: images and virtual drives, which move to the
// end, and entries in use (with the drives they lie on), which take the place of their device
// when it is found again, so that a worker's drive keeps its identity and results.
struct CVolumesList::Kept {
    // Images and virtual drives, in their old order, which go at the end of the new list.
    std::vector<std::shared_ptr<CVolume>> Tail;
    // Entries kept for a worker or for shown results, waiting to be matched to a listed device.
    std::vector<std::shared_ptr<CVolume>> InUse;

    // The match needs the same kind and device path. It removes the entry, so each kept entry is
    // reused at most once, and entries left unmatched are those whose device is gone.
    std::shared_ptr<CVolume> TakeInUse(std::int32_t kind, const std::string& path) {
        for (auto it = InUse.begin(); it != InUse.end(); ++it)
            if ((*it)->VolumeKind == kind && (*it)->DevicePath == path) {
                auto v = *it;
                InUse.erase(it);
                return v;
            }
        return nullptr;
    }
};

CVolumesList::CVolumesList(CLocalComputer& owner) : Owner(owner) {}

// Waits because the enumeration thread's closure holds this list.
CVolumesList::~CVolumesList() { WaitForEnumeration(); }

void CVolumesList::WaitForEnumeration() {
    // Waits in one-second steps until the thread ends. It then takes and drops EnumLock, so it
    // also returns only after any enumeration holding that lock has left it.
    while (!hEnumThread.WaitFor(std::chrono::milliseconds(1000))) {
    }
    std::lock_guard<std::mutex> e(EnumLock);
}

std::int32_t CVolumesList::GetCount() const {
    std::lock_guard<std::mutex> g(Lock);
    return std::int32_t(Items.size());
}

CVolume* CVolumesList::GetAt(std::int32_t index) const {
    {
        std::lock_guard<std::mutex> g(Lock);
        // Returns a pointer that does not own the drive. Share gives ownership for use past a
        // later swap.
        if (index >= 0 && std::size_t(index) < Items.size()) return Items[std::size_t(index)].get();
    }
    Log().Error("CVolumesList::GetAt except");
    return nullptr;
}

std::int32_t CVolumesList::Add(std::shared_ptr<CVolume> volume) {
    // A null drive leaves the list alone and returns the current count.
    if (!volume) return GetCount();
    // Set before taking Lock so the drive has its context before any reader can see it.
    volume->Context = Owner.Context();
    std::lock_guard<std::mutex> g(Lock);
    Items.push_back(std::move(volume));
    return std::int32_t(Items.size());
}

std::shared_ptr<CVolume> CVolumesList::Share(const CVolume* volume) const {
    std::lock_guard<std::mutex> g(Lock);
    for (const auto& v : Items)
        if (v.get() == volume) return v;
    return nullptr;
}

bool CVolumesList::Contains(const CVolume* volume) const { return Share(volume) != nullptr; }

std::shared_ptr<CVolume> CVolumesList::ShareById(std::int32_t id) const {
    std::lock_guard<std::mutex> g(Lock);
    for (const auto& v : Items)
        if (v->RootItem.SignedId() == id) return v;
    return nullptr;
}

std::vector<std::shared_ptr<CVolume>> CVolumesList::Snapshot() const {
    std::lock_guard<std::mutex> g(Lock);
    // Copies the pointers, so the caller can walk the entries without Lock while each one stays
    // alive.
    return Items;
}

void CVolumesList::SetDiskLister(DiskLister lister) {
    // Taken under EnumLock so an enumeration in progress keeps the lister it started with.
    std::lock_guard<std::mutex> e(EnumLock);
    Lister = std::move(lister);
}

void CVolumesList::SetDeviceOpener(DeviceOpener opener) {
    std::lock_guard<std::mutex> e(EnumLock);
    Opener = std::move(opener);
}

std::int32_t CVolumesList::Rescan(bool keepShownResults) {
    // RescanLock serialises rescans. When an enumeration thread is already alive, Enumerate starts
    // no second one, and this call waits on the running thread.
    std::lock_guard<std::mutex> r(RescanLock);
    Enumerate(true, keepShownResults);
    // After the time-out the enumeration goes on in the background; the caller shows what is there.
    hEnumThread.WaitFor(kRescanWait);
    return 0;
}

std::shared_ptr<CVolume> CVolumesList::NewPhysical(std::int32_t number, const SysDisk& disk) {
    auto v = std::make_shared<CVolume>(VK_PHYSICAL);
    v->Context = Owner.Context();
    if (Opener) v->SetDeviceOpener(Opener);
    // Only disks 0 to 9 get a digit letter; later disks get 0.
    v->Letter = number < 10 ? char('0' + number) : 0;
    v->DevicePath = "/dev/" + disk.Name;
    v->RootPath = v->DevicePath;
    v->KernelName = disk.Name;
    v->DiskName = disk.Name;
    v->Description = Format("Drive %d", number);
    if (!disk.Model.empty()) v->Description = disk.Vendor.empty() ? disk.Model : disk.Vendor + ", " + disk.Model;
    // Starts as ready. QueryInformation sets it to querying and then to its final state.
    v->State = VS_READY;
    v->DeviceNumber = number;
    v->RootItem.Id = std::uint32_t(Owner.NextId());
    return v;
}

std::shared_ptr<CVolume> CVolumesList::NewLogical(std::int32_t number, const SysDisk& disk, const SysPartition& part) {
    auto v = std::make_shared<CVolume>(VK_LOGICAL);
    v->Context = Owner.Context();
    if (Opener) v->SetDeviceOpener(Opener);
    v->DevicePath = "/dev/" + part.Name;
    v->RootPath = v->DevicePath;
    v->KernelName = part.Name;
    v->DiskName = disk.Name;
    v->DriveType = disk.Removable ? 2 : 3;
    v->State = VS_NOT_READY;
    // Holds the index of the partition's disk in the listing, not the partition's own number.
    v->DeviceNumber = number;
    v->PartitionNumber = std::int32_t(part.Number);
    v->RootItem.Id = std::uint32_t(Owner.NextId());
    return v;
}

void CVolumesList::StartQuery(const std::shared_ptr<CVolume>& volume) {
    auto thread = std::make_unique<CWorkerThread>();
    // The thread holds the drive: a query still running after the wait keeps it alive.
    thread->Start([volume] { volume->QueryInformation(); });
    QueryThreads.push_back(std::move(thread));
}

void CVolumesList::WaitForQueries() {
    // All queries share one deadline. Threads waited on later get only what is left, and 0 once it
    // has passed; any thread not done by then is abandoned, not joined.
    const auto deadline = std::chrono::steady_clock::now() + kQueryWait;
    for (auto& thread : QueryThreads) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!thread->WaitFor(std::max(left, std::chrono::milliseconds(0)))) thread->Abandon();
    }
    QueryThreads.clear();
}

void CVolumesList::Reconcile() {
    // Each entry drops links to drives that are no longer in Items, so no entry points at a drive
    // the list has let go.
    std::lock_guard<std::mutex> g(Lock);
    std::set<const CVolume*> listed;
    for (const auto& v : Items) listed.insert(v.get());
    for (const auto& v : Items) v->ForgetLinks([&](const CVolume* other) { return listed.count(other) != 0; });
}

std::vector<std::shared_ptr<CVolume>> CVolumesList::ChildrenOf(const CVolume* volume) const {
    std::lock_guard<std::mutex> g(Lock);
    std::vector<std::shared_ptr<CVolume>> out;
    for (const auto& v : Items)
        if (v.get() != volume && v->GetParent() == volume) out.push_back(v);
    return out;
}

// With inThread set, it starts the thread only if none is alive and returns 1 at once. The real
// work runs in the direct call.
std::int32_t CVolumesList::Enumerate(bool inThread, bool keepShownResults) {
    if (inThread) {
        if (!hEnumThread.Alive()) hEnumThread.Start([this, keepShownResults] { Enumerate(false, keepShownResults); });
        return 1;
    }
    // The shown drive is read before EnumLock is taken; only its address is compared against the
    // entries below.
    const CVolume* shown = keepShownResults ? Owner.DisplayedVolume.load() : nullptr;
    std::lock_guard<std::mutex> e(EnumLock);
    // The new list is filled beside the old one, which stays readable until the two are swapped.
    const std::vector<std::shared_ptr<CVolume>> previous = Snapshot();
    Kept kept;
    std::set<CVolume*> inUse;
    {
        // An entry is kept when it is in use, or when it is the shown drive and has found results.
        // Each one is followed up its parents, which are kept too. The walk stops at a surviving
        // kind or at a drive already in the set, so shared parents are visited once. The links are
        // read under Lock.
        std::lock_guard<std::mutex> g(Lock);
        for (const auto& v : previous)
            if (!SurvivesRescan(*v) && (v->InUse() || (v.get() == shown && v->FoundTree.Count() > 0)))
                for (CVolume* p = v.get(); p && !SurvivesRescan(*p) && inUse.insert(p).second; p = p->GetParent()) {
                }
    }
    for (const auto& v : previous) {
        if (SurvivesRescan(*v))
            kept.Tail.push_back(v);
        else if (inUse.count(v.get()))
            kept.InUse.push_back(v);
    }

    // Disks first, each with its query started, then their partitions, attached to their disk.
    std::vector<std::shared_ptr<CVolume>> fresh;
    const std::vector<SysDisk> disks = Lister ? Lister() : ListDisks();
    std::vector<std::shared_ptr<CVolume>> diskEntries;
    for (std::size_t n = 0; n < disks.size(); ++n) {
        // A kept disk is reused as it is: it keeps its id and results and gets no new query.
        auto disk = kept.TakeInUse(VK_PHYSICAL, "/dev/" + disks[n].Name);
        if (!disk) {
            disk = NewPhysical(std::int32_t(n), disks[n]);
            StartQuery(disk);
        }
        fresh.push_back(disk);
        diskEntries.push_back(disk);
    }
    for (std::size_t n = 0; n < disks.size(); ++n) {
        for (const SysPartition& p : disks[n].Partitions) {
            auto part = kept.TakeInUse(VK_LOGICAL, "/dev/" + p.Name);
            if (!part) {
                part = NewLogical(std::int32_t(n), disks[n], p);
                {
                    std::lock_guard<std::mutex> g(Lock);
                    // The link is set under Lock because Reconcile and ChildrenOf read links under
                    // it. A reused partition keeps the attachment it had.
                    part->AttachTo(diskEntries[n].get());
                }
                StartQuery(part);
            }
            fresh.push_back(part);
        }
    }
    // Must come before the swap, so the new entries are queried, or abandoned, before readers see
    // them.
    WaitForQueries();
    // Entries in use whose device is gone stay until their worker is done; images follow.
    for (const auto& v : kept.InUse)
        if (v->VolumeKind != VK_FOUND) fresh.push_back(v);
    for (const auto& v : kept.Tail) fresh.push_back(v);
    for (const auto& v : kept.InUse)
        if (v->VolumeKind == VK_FOUND) fresh.push_back(v);
    // Reconcile must follow the swap, because it keeps only links to entries in the new Items.
    Swap(fresh, previous);
    Reconcile();
    Owner.ForgetDropped();
    return GetCount();
}

void CVolumesList::Swap(std::vector<std::shared_ptr<CVolume>>& fresh, const std::vector<std::shared_ptr<CVolume>>& previous) {
    std::lock_guard<std::mutex> g(Lock);
    // Entries added while the list was rebuilt (an image, a volume found meanwhile) stay.
    std::set<const CVolume*> before;
    for (const auto& v : previous) before.insert(v.get());
    for (const auto& v : Items)
        if (!before.count(v.get()) && std::find(fresh.begin(), fresh.end(), v) == fresh.end()) fresh.push_back(v);
    Items.swap(fresh);
}

std::int32_t CVolumesList::OnDeviceChange(std::uint32_t event, const std::vector<std::string>& names) {
    if (names.empty()) return 0;
    // An arrival logs each name and rescans, waiting up to kRescanWait. A completed removal only
    // logs. Both then post DrivesChanged, while other events and an empty name list return without
    // notifying. The result is 0 in every case.
    if (event == DBT_DEVICEARRIVAL) {
        for (const auto& n : names) Log().MessageId(180, n);
        Rescan(true);
    } else if (event == DBT_DEVICEREMOVECOMPLETE) {
        for (const auto& n : names) Log().MessageId(181, n);
    } else {
        return 0;
    }
    Notifier().Post(msg::DrivesChanged, event, 0);
    return 0;
}

}  // namespace vm
