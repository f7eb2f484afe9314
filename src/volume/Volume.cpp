#include "volume/Volume.h"

#include "filesystem/ItemFolders.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <strings.h>
#include <thread>
#include <sys/statvfs.h>

#include "app/Log.h"
#include "app/Settings.h"
#include "filesystem/ExfatBoot.h"
#include "filesystem/VolumeLabel.h"
#include "platform/DriveOpen.h"
#include "platform/SysBlock.h"
#include "platform/TextConvert.h"
#include "platform/UnalignedRead.h"

namespace vm {
namespace {


// Largest read in one call: the byte count must fit the 32-bit result.
constexpr std::uint64_t kMaxSectorsPerRead = (0xFFFFFFFFull / kSectorSize);

bool ValidFsSectorSize(std::uint32_t v) { return v >= 512 && v <= 4096 && (v & (v - 1)) == 0; }

std::string SystemErrorText(int err) { return std::strerror(err); }

// An exFAT volume whose main boot region is damaged is read through its backup: the chosen boot
// sector takes the main one's place in `boot`. True when the boot sector is exFAT's.
bool ChooseExfatBootRegion(CVolume& v, std::uint8_t* boot) {
    std::uint8_t chosen[512];
    const auto read = [&v](void* buffer, std::uint64_t offset, std::uint32_t bytes) {
        return v.ReadSectors(buffer, offset / kSectorSize, bytes / kSectorSize) == bytes;
    };
    switch (SelectExfatBootRegion(read, chosen)) {
        case ExfatRegion::None:
            return false;
        case ExfatRegion::Main:
            return true;
        case ExfatRegion::Backup:
            Log().Error("Volume %s: the exFAT boot region is damaged; its backup is used", v.GetDisplayName());
            break;
        case ExfatRegion::MainUnchecked:
            Log().Error("Volume %s: the exFAT boot region and its backup fail their checksums", v.GetDisplayName());
            break;
    }
    std::memcpy(boot, chosen, sizeof chosen);
    return true;
}

const DeviceOpener& QuietOpener() {
    static const DeviceOpener opener = DefaultDeviceOpener(false);
    return opener;
}

}  // namespace

DeviceOpener DefaultDeviceOpener(bool askUDisks) {
    return [askUDisks](const std::string& path, int* error) -> std::shared_ptr<IDeviceReader> {
        DriveOpenOptions options;
        options.AskUDisks = askUDisks;
        OpenedDrive opened = OpenDriveReadOnly(path, options);
        if (error) *error = opened.Error;
        if (!opened.File && !opened.Text.empty() && askUDisks) Log().Error("%s", opened.Text);
        return opened.File;
    };
}

CVolume::CVolume(std::int32_t kind)
    : pFileSystem(std::make_unique<CFileSystem>(this)),
      pParent(this),
      VolumeKind(kind),
      Context(StandaloneDriveContext()),
      Opener(DefaultDeviceOpener()) {
    RootItem.Flags = FI_DRIVE;
    RootItem.ParentId = std::uint32_t(ID_COMPUTER);
    RootItem.Name = reinterpret_cast<const char*>(this);
    RootItem.Size = 0;
    if (kind == VK_PHYSICAL) DriveType = 3;
    if (kind == VK_IMAGE) DriveType = 7;
    if (kind == VK_FOUND) DriveType = 16;
}

CVolume::~CVolume() {
    Close();
    FoundTree.Clear();
}

void CVolume::AttachTo(CVolume* parent) {
    if (!parent || parent == this) return;
    pParent = parent;
    {
        std::lock_guard<std::mutex> g(parent->LinkLock);
        if (std::find(parent->Children.begin(), parent->Children.end(), this) == parent->Children.end())
            parent->Children.push_back(this);
    }
    RootItem.ParentId = parent->VolumeKind == VK_PHYSICAL ? RootItem.ParentId : parent->RootItem.Id;
    Opener = parent->Opener;
    OpenerIsDefault = parent->OpenerIsDefault;
    if (VolumeKind == VK_VIRTUAL || VolumeKind == VK_FOUND) {
        const std::string path = parent->GetDevicePath();
        std::lock_guard g(InfoLock);
        DevicePath = path;
    }
}

void CVolume::ForgetLinks(const std::function<bool(const CVolume*)>& listed) {
    {
        std::lock_guard<std::mutex> g(LinkLock);
        std::erase_if(Children, [&](CVolume* c) { return !listed(c); });
    }
    CVolume* parent = pParent.load();
    if (parent != this && !listed(parent)) pParent = this;
}

std::string CVolume::GetDevicePath() const {
    // A range of another drive is read through that drive's device.
    if (VolumeKind == VK_VIRTUAL || VolumeKind == VK_FOUND)
        if (CVolume* p = GetParent()) return p->GetDevicePath();
    std::lock_guard g(InfoLock);
    return DevicePath;
}

bool CVolume::OpenDrive(bool mayAsk) {
    try {
        // One open at a time (the opener may wait for the user); readers of an open drive go on.
        std::lock_guard<std::mutex> opening(OpenLock);
        if (IsOpen()) return true;
        std::string path;
        if (VolumeKind == VK_VIRTUAL || VolumeKind == VK_FOUND) {
            CVolume* p = GetParent();
            if (!p) return false;
            path = p->GetDevicePath();
        } else {
            path = GetDevicePath();
        }
        int err = 0;
        const DeviceOpener& opener = !mayAsk && OpenerIsDefault ? QuietOpener() : Opener;
        std::shared_ptr<IDeviceReader> dev = opener ? opener(path, &err) : nullptr;
        if (!dev) {
            OpenError = err ? err : ENODEV;
            Log().Error("Can't open volume '%s', System Error: %s", path, SystemErrorText(OpenError.load()));
            return false;
        }
        auto reader = std::make_shared<CTimedReader>(std::move(dev));
        {
            std::lock_guard<std::mutex> g(ReadLock);
            hDevice = std::move(reader);
        }
        OpenError = 0;
        return true;
    } catch (...) {
        Log().Error("OpenDrive except");
        return IsOpen();
    }
}

void CVolume::Close() {
    try {
        FlushReadFailures();
        // A read running on another thread holds the reader until it returns.
        std::lock_guard<std::mutex> g(ReadLock);
        hDevice.reset();
    } catch (...) {
        Log().Notice("CVolume::Close except");
    }
}

bool CVolume::IsOpen() const {
    std::lock_guard<std::mutex> g(ReadLock);
    return hDevice != nullptr;
}

std::shared_ptr<IDeviceReader> CVolume::Device() const {
    std::lock_guard<std::mutex> g(ReadLock);
    return hDevice ? hDevice->SharedDevice() : nullptr;
}

std::shared_ptr<CTimedReader> CVolume::Reader() const {
    std::lock_guard<std::mutex> g(ReadLock);
    return hDevice;
}

void CVolume::NoteFailedRead(std::uint64_t position, std::uint64_t bytes, std::uint32_t attempt) {
    // A failing disk fails run after run of neighbouring reads: the first failure of a run is
    // logged at once, the rest are counted and reported as one line when the run ends.
    std::lock_guard<std::mutex> g(FailureLock);
    if (Failures.Reads && position >= Failures.First && position <= Failures.End) {
        Failures.End = std::max(Failures.End, position + bytes);
        ++Failures.Reads;
        return;
    }
    FlushReadFailuresLocked();
    Log().Error(BuiltinString(172), GetDisplayName(), position, attempt);
    Failures = {position, position + bytes, 1};
}

void CVolume::NoteGoodRead() {
    std::lock_guard<std::mutex> g(FailureLock);
    if (Failures.Reads) FlushReadFailuresLocked();
}

void CVolume::FlushReadFailures() {
    std::lock_guard<std::mutex> g(FailureLock);
    FlushReadFailuresLocked();
}

void CVolume::FlushReadFailuresLocked() {
    if (Failures.Reads > 1)
        Log().Error("Volume %s: positions %I64d to %I64d not read (%d failed reads)", GetDisplayName(), Failures.First,
                    Failures.End - 1, Failures.Reads);
    Failures = {};
}

std::uint32_t CVolume::ReadSectors(void* buffer, std::uint64_t first, std::uint64_t count) {
    if (count == 0 || !buffer) return 0;
    return TimedRead(static_cast<std::uint8_t*>(buffer), nullptr, first, count);
}

std::uint32_t CVolume::ReadSectorsInto(std::vector<std::uint8_t>& buffer, std::uint64_t first, std::uint64_t count) {
    count = std::min<std::uint64_t>(count, buffer.size() / kSectorSize);
    if (count == 0) return 0;
    return TimedRead(nullptr, &buffer, first, count);
}

std::uint32_t CVolume::TimedRead(std::uint8_t* out, std::vector<std::uint8_t>* swap, std::uint64_t first,
                                 std::uint64_t count) {
    // The drive's lock is held only to take its reader: a read that hangs, retries or pauses
    // holds up no other reader of the drive.
    std::shared_ptr<CTimedReader> device = Reader();
    if (!device && OpenDrive()) device = Reader();
    if (!device) return 0;
    std::uint64_t totalSectors = 0, startOffset = 0;
    {
        std::lock_guard g(InfoLock);
        totalSectors = TotalSectors;
        startOffset = StartOffset;
    }
    const std::uint64_t asked = std::min(count, kMaxSectorsPerRead);
    std::uint64_t n = asked;
    if (totalSectors) {
        // Never read past the volume's end (a found volume reads through its parent).
        n = first >= totalSectors ? 0 : std::min(n, totalSectors - first);
    }
    const std::size_t want = std::size_t(n * kSectorSize);
    const std::uint64_t position = first * kSectorSize + startOffset;
    std::size_t got = 0;
    bool failed = n == 0, atEnd = false;
    std::uint32_t failedAttempt = 0;
    const auto timeout = std::chrono::milliseconds(n * kSectorSize);
    for (std::uint32_t attempt = 0; !failed && attempt <= ReadRetriesSetting(); ++attempt) {
        if (attempt > 0 && RetryPauseSetting())
            std::this_thread::sleep_for(std::chrono::milliseconds(RetryPauseSetting()));
        ReadResult r = swap ? device->ReadSwap(position, *swap, want, timeout) : device->Read(position, out, want, timeout);
        if (r.TimedOut) Log().Error("Read Timeout!");
        if (r.TimedOut || (r.Bytes == 0 && r.Error)) {
            got = 0;
            failed = true;
            failedAttempt = attempt;
            break;
        }
        got = r.Bytes;
        atEnd = r.AtEnd;
        if (got == want || atEnd) break;
    }
    if (swap) out = swap->data();
    std::memset(out + got, 0, std::size_t(asked * kSectorSize) - got);
    if (failed || got == 0) {
        if (n) {
            NoteFailedRead(position, want, failedAttempt);
            Unreadable.MarkUnread(first, n);
        }
        return 0;
    }
    NoteGoodRead();
    Unreadable.MarkRead(first, got / kSectorSize);
    if (got < want && !atEnd) Unreadable.MarkUnread(first + got / kSectorSize, n - got / kSectorSize);
    if (got < want && !atEnd)
        Log().Error("Volume %s: bytes %I64d to %I64d not read, filled with zeros", GetDisplayName(), position + got,
                    position + want - 1);
    return std::uint32_t(got);
}

std::uint32_t CVolume::FileRead(const FoundItem& item, void* buffer, std::uint64_t offset, std::uint32_t length) {
    if (length == 0 || !buffer) return 0;
    const std::uint64_t position = item.DataOffset + offset;
    const std::uint64_t first = position / kSectorSize;
    try {
        // The item's bytes from `position` on, wherever in its sector that lies.
        const std::uint32_t got = ReadFromInsideUnit(
            std::uint32_t(position % kSectorSize), buffer, length, [&](void* out, std::uint32_t bytes) {
                return ReadSectors(out, first, (std::uint64_t(bytes) + kSectorSize - 1) / kSectorSize);
            });
        if (got == 0) {
            Log().Error("CVolume::FileRead: Can't read sector at: %I64d", first);
            return 0;
        }
        return got;
    } catch (...) {
        Log().Error("CVolume::FileRead.Except read sector at: %I64d", first);
        return 0;
    }
}

std::uint32_t CVolume::ReadItem(const FoundItem& item, void* buffer, std::uint64_t offset, std::uint32_t length) {
    try {
        CDriveUsers::Use use = FoundUsers.Enter();
        if (!use) return 0;
        if (AnalyserReadsItems(FileSystemCode())) return pFileSystem->FileRead(item, buffer, offset, length);
        return FileRead(item, buffer, offset, length);
    } catch (...) {
        return 0;
    }
}

std::uint64_t CVolume::ItemHeldBytes(const FoundItem& item) {
    try {
        CDriveUsers::Use use = FoundUsers.Enter();
        if (!use) return 0;
        if (!item.Is(FI_LOST) && AnalyserReadsItems(FileSystemCode()))
            return pFileSystem->HeldBytes(item);
        std::uint64_t end = 0;
        {
            std::lock_guard g(InfoLock);
            end = TotalBytes ? TotalBytes : TotalSectors * kSectorSize;
        }
        if (end == 0) return CFileSystem::kNoBound;
        return item.DataOffset < end ? end - item.DataOffset : 0;
    } catch (...) {
        return 0;
    }
}

// The fields a boot sector decides, worked out on a copy of the drive's and stored back under
// its lock, so that nothing is read half-written and no lock is held across a read.
struct CVolume::BootFields {
    std::uint8_t Boot[1024] = {};
    std::uint8_t Oem[16] = {};
    std::uint32_t Code = 0;
    std::uint32_t FsBytesPerSector = 512;
    std::uint32_t BytesPerSector = 512;
    std::uint32_t SectorsPerCluster = 1;
    std::uint32_t Serial[2] = {0, 0};
    std::uint64_t TotalSectors = 0, TotalBytes = 0;
};

CVolume::BootFields CVolume::TakeBootFields() const {
    std::lock_guard g(InfoLock);
    BootFields f;
    std::memcpy(f.Boot, BootSector, sizeof f.Boot);
    std::memcpy(f.Oem, OemName, sizeof f.Oem);
    f.Code = pFileSystem->TypeCode;
    f.FsBytesPerSector = FsBytesPerSector;
    f.BytesPerSector = BytesPerSector;
    f.SectorsPerCluster = SectorsPerCluster;
    f.Serial[0] = SerialNumber[0];
    f.Serial[1] = SerialNumber[1];
    f.TotalSectors = TotalSectors;
    f.TotalBytes = TotalBytes;
    return f;
}

void CVolume::StoreBootFields(const BootFields& f) {
    std::lock_guard g(InfoLock);
    std::memcpy(BootSector, f.Boot, sizeof f.Boot);
    std::memcpy(OemName, f.Oem, sizeof f.Oem);
    pFileSystem->TypeCode = f.Code;
    FsBytesPerSector = f.FsBytesPerSector;
    BytesPerSector = f.BytesPerSector;
    SectorsPerCluster = f.SectorsPerCluster;
    SerialNumber[0] = f.Serial[0];
    SerialNumber[1] = f.Serial[1];
    TotalSectors = f.TotalSectors;
    TotalBytes = f.TotalBytes;
}

bool CVolume::ReadBootSector() {
    std::uint8_t boot[1024];
    if (!ReadBootSector(boot)) return false;
    std::lock_guard g(InfoLock);
    std::memcpy(BootSector, boot, sizeof boot);
    return true;
}

bool CVolume::ReadBootSector(std::uint8_t* boot) {
    try {
        if (ReadSectors(boot, 0, 2) != 0) return true;
    } catch (...) {
    }
    Log().Error(BuiltinString(173), GetDisplayName());
    return false;
}

void CVolume::ApplyFatBootSector(BootFields& f, std::uint32_t serialAt) const {
    std::uint32_t serial = Le32(f.Boot + serialAt);
    if (serial) f.Serial[0] = serial;
    if (f.TotalSectors == 0) {
        std::uint64_t total = Le32(f.Boot + 32);
        if (total == 0) total = Le16(f.Boot + 19);
        if (total == 0)
            Log().Error("boot_fat16->BPB.Large_Sectors == 0 && boot_fat16->BPB.Small_Sectors == 0");
        f.TotalSectors = total * (f.FsBytesPerSector / kSectorSize);
    }
}

void CVolume::ApplyExfatBootSector(BootFields& f) const {
    ExfatLayout l;
    std::string why;
    if (!ReadExfatLayout(f.Boot, 0, l, why)) {
        Log().Error("Volume %s: exFAT boot sector: %s", GetDisplayName(), why);
        return;
    }
    f.FsBytesPerSector = f.BytesPerSector = l.FsSectorSize;
    f.SectorsPerCluster = l.SectorsPerCluster;
    if (l.Serial) f.Serial[0] = l.Serial;
    if (f.TotalSectors == 0) f.TotalSectors = l.VolumeSectors;
}

void CVolume::ApplyClusterGeometry(BootFields& f) const {
    // Cluster sizes come from the file system's own sector size (a 4096-byte-sector volume has
    // 4096-byte clusters even when read from an image); every count stays in 512-byte units.
    const std::uint8_t raw = f.Boot[13];
    std::uint64_t bytesPerCluster = 0;
    const FsBootLayout boot = FsType(f.Code).Boot;
    if (boot == FsBootLayout::None || raw == 0) return;
    if (boot == FsBootLayout::Ntfs && raw >= 0x80) {
        unsigned shift = 256u - raw;
        if (shift <= 12) bytesPerCluster = std::uint64_t(f.FsBytesPerSector) << shift;
    } else if ((raw & (raw - 1)) == 0) {
        bytesPerCluster = std::uint64_t(f.FsBytesPerSector) * raw;
    }
    if (bytesPerCluster == 0 || bytesPerCluster > 2 * 1024 * 1024) {
        Log().Error("Volume %s: boot sector gives an invalid cluster size (%d sectors per cluster)", GetDisplayName(),
                    raw);
        return;
    }
    f.SectorsPerCluster = std::uint32_t(bytesPerCluster / kSectorSize);
}

// Type, sector and cluster sizes, serial number and size from the boot sector in `f`.
void CVolume::ApplyBootSector(BootFields& f) {
    std::memcpy(f.Oem, f.Boot + 3, 8);
    std::uint32_t detected = CFileSystem::DetectType(f.Boot);
    if ((detected == FS_NONE || detected == FS_EXFAT) && ChooseExfatBootRegion(*this, f.Boot)) detected = FS_EXFAT;
    if (detected) f.Code = detected;
    std::uint32_t bps = Le16(f.Boot + 11);
    f.FsBytesPerSector = ValidFsSectorSize(bps) ? bps : kSectorSize;
    if (f.Code != 0 && bps != 0 && !ValidFsSectorSize(bps))
        Log().Error("Volume %s: boot sector gives an invalid sector size (%d bytes)", GetDisplayName(), bps);
    const FsBootLayout boot = FsType(f.Code).Boot;
    // An exFAT boot sector keeps no BIOS parameter block; ApplyExfatBootSector reads its own.
    if (boot != FsBootLayout::None && boot != FsBootLayout::Exfat) {
        ApplyClusterGeometry(f);
        if (ValidFsSectorSize(bps)) f.BytesPerSector = bps;
    }
    if (VolumeKind == VK_IMAGE) {
        if (auto dev = Device()) {
            f.TotalBytes = dev->SizeBytes();
            if (f.TotalBytes) f.TotalSectors = f.TotalBytes / kSectorSize;
        }
    }
    switch (boot) {
        case FsBootLayout::Fat16:
            ApplyFatBootSector(f, 39);
            break;
        case FsBootLayout::Fat32:
            ApplyFatBootSector(f, 67);
            break;
        case FsBootLayout::Ntfs:
            if (Le32(f.Boot + 76)) {
                f.Serial[0] = Le32(f.Boot + 72);
                f.Serial[1] = Le32(f.Boot + 76);
            }
            if (f.TotalSectors == 0) {
                std::uint64_t total = Le64(f.Boot + 0x28);
                if (total < (1ull << 48)) f.TotalSectors = total * (f.FsBytesPerSector / kSectorSize);
            }
            break;
        case FsBootLayout::Exfat:
            ApplyExfatBootSector(f);
            break;
        case FsBootLayout::None:
            break;
    }
}

std::int32_t CVolume::ParseBootSector() {
    BootFields f = TakeBootFields();
    if (!ReadBootSector(f.Boot)) return E_FAIL_RESULT;
    try {
        ApplyBootSector(f);
        StoreBootFields(f);
        // A disk without a file system of its own: its partitions become found volumes.
        if (f.Code == FS_NONE) ScanPartitionTable(0, 0);
        std::string label;
        {
            std::lock_guard g(InfoLock);
            label = Label;
        }
        if (label.empty())
            label = ReadVolumeLabel(f.Code, f.Boot, f.TotalSectors, [this](void* buffer, std::uint64_t first, std::uint64_t count) {
                return ReadSectors(buffer, first, count);
            });
        std::lock_guard g(InfoLock);
        if (Label.empty()) Label = label;
        if (TotalBytes == 0 && TotalSectors != 0) TotalBytes = TotalSectors * kSectorSize;
        BytesPerCluster = SectorsPerCluster * kSectorSize;
        if (TotalSectors != 0 && SectorsPerCluster != 0) TotalClusters = TotalSectors / SectorsPerCluster;
    } catch (...) {
    }
    return 1;
}

std::string CVolume::GetDisplayName() const {
    std::lock_guard g(InfoLock);
    switch (VolumeKind) {
        case VK_PHYSICAL:
            return Description;
        case VK_LOGICAL: {
            std::string name = Letter ? std::string(1, Letter) + ":" : KernelName;
            std::string label = Trim(Label);
            return label.empty() ? name : name + " (" + label + ")";
        }
        case VK_VIRTUAL:
        case VK_FOUND:
            return Format("Volume at: %I64d", StartOffset);
        case VK_IMAGE: {
            std::size_t slash = DevicePath.find_last_of('/');
            return slash == std::string::npos ? DevicePath : DevicePath.substr(slash + 1);
        }
        default:
            return {};
    }
}

std::size_t CVolume::GetItemPath(const FoundItem& item, std::string& out) const {
    const std::string prefix = Letter ? std::string(1, Letter) + ":\\" : "\\";
    const FolderChain chain = FoldersOf(FoundTree, item);
    // The root is the prefix, not a name; a walk that did not reach it has no prefix.
    const std::size_t named = chain.Folders.size() - (chain.ReachedRoot && !chain.Folders.empty() ? 1 : 0);
    std::string path;
    for (std::size_t i = 0; i < named; ++i) path = std::string(chain.Folders[i]->NameOrEmpty()) + "\\" + path;
    out = chain.ReachedRoot ? prefix + path : path;
    return out.size();
}

int CVolume::GetFileSystemFamily() const {
    const FsFamily family = FsType(FileSystemCode()).Family;
    if (IsFatFamily(family)) return 0;
    return family == FsFamily::Ntfs ? 1 : 2;
}

std::uint32_t CVolume::FileSystemCode() const {
    std::lock_guard g(InfoLock);
    return pFileSystem ? pFileSystem->TypeCode : 0;
}

std::string CVolume::GetFileSystemName() const {
    std::lock_guard g(InfoLock);
    return FileSystemNameLocked();
}

std::string CVolume::FileSystemNameLocked() const {
    if (strcasecmp(pFileSystem->TypeName.c_str(), "Unknown") != 0) return pFileSystem->TypeName;
    const std::uint32_t code = pFileSystem->TypeCode ? pFileSystem->TypeCode : CFileSystem::DetectType(BootSector);
    return CFileSystem::TypeNameOf(code);
}

void CVolume::SetFileSystem(std::unique_ptr<CFileSystem> analyser) {
    std::lock_guard g(InfoLock);
    pFileSystem = std::move(analyser);
}

void CVolume::SetClusterGeometry(std::uint32_t bytesPerSector, std::uint32_t sectorsPerCluster,
                                 std::uint32_t bytesPerCluster) {
    std::lock_guard g(InfoLock);
    BytesPerSector = bytesPerSector;
    SectorsPerCluster = sectorsPerCluster;
    BytesPerCluster = bytesPerCluster;
}

void CVolume::AssumeSize(std::uint64_t bytes) {
    std::lock_guard g(InfoLock);
    if (TotalBytes != 0) return;
    TotalBytes = bytes;
    TotalSectors = TotalBytes / kSectorSize;
    TotalClusters = TotalSectors / std::max<std::uint32_t>(1, SectorsPerCluster);
}

VolumeSnapshot CVolume::Snapshot() const {
    VolumeSnapshot s;
    s.Id = RootItem.SignedId();
    s.Kind = VolumeKind;
    s.State = State.load();
    s.OpenError = OpenError.load();
    s.FsFolders = FsFolders.load();
    s.FsFiles = FsFiles.load();
    s.SectorFolders = SectorFolders.load();
    s.SectorFiles = SectorFiles.load();
    s.LostDrivesOnly = LostDrivesOnly.load() != 0;
    s.DevicePath = GetDevicePath();
    if (const CVolume* parent = GetParent()) s.ParentId = parent->RootItem.SignedId();
    std::lock_guard g(InfoLock);
    s.DisplayName = GetDisplayName();
    s.KernelName = KernelName;
    s.DiskName = DiskName;
    s.Description = Description;
    s.Label = Label;
    s.OemName = std::string(reinterpret_cast<const char*>(OemName), 8);
    s.FileSystemCode = pFileSystem ? pFileSystem->TypeCode : 0;
    s.FileSystemName = FileSystemNameLocked();
    s.SerialNumber[0] = SerialNumber[0];
    s.SerialNumber[1] = SerialNumber[1];
    s.TotalBytes = TotalBytes;
    s.FreeBytes = FreeBytes;
    s.TotalSectors = TotalSectors;
    s.TotalClusters = TotalClusters;
    s.StartOffset = StartOffset;
    s.BytesPerSector = BytesPerSector;
    s.SectorsPerCluster = SectorsPerCluster;
    s.BytesPerCluster = BytesPerCluster;
    s.Geometry = Geometry;
    s.Layout = Layout;
    s.DriveType = DriveType;
    s.DeviceNumber = DeviceNumber;
    s.PartitionNumber = PartitionNumber;
    return s;
}

}  // namespace vm

namespace vm {

std::string SerialNumberText(const VolumeSnapshot& v) {
    // The low half keeps its leading zeros: "%X%X" would drop digits from the middle; a serial
    // whose low half is 0 is still a serial.
    if (v.SerialNumber[1]) return Format("%X%08X", v.SerialNumber[1], v.SerialNumber[0]);
    if (v.SerialNumber[0] == 0) return {};
    return Format("%X", v.SerialNumber[0]);
}

const char* VolumeKindName(std::int32_t kind) {
    switch (kind) {
        case VK_PHYSICAL: return "physical drive";
        case VK_LOGICAL: return "logical drive";
        case VK_VIRTUAL: return "virtual drive";
        case VK_IMAGE: return "image file";
        case VK_FOUND: return "found volume";
        default: return "unknown";
    }
}

}  // namespace vm
