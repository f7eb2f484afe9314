// What a disk or partition tells about itself: size, geometry, layout, label, free space.
#include <cstring>
#include <sys/statvfs.h>

#include "app/Log.h"
#include "platform/DriveOpen.h"
#include "platform/SysBlock.h"
#include "platform/TextConvert.h"
#include "volume/Volume.h"

namespace vm {
namespace {

// The type byte of the primary partition-table entry that starts at `startBytes`, or 0.
std::uint8_t MbrTypeAt(const std::uint8_t* mbr, std::uint64_t startBytes) {
    if (mbr[510] != 0x55 || mbr[511] != 0xAA) return 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* e = mbr + 446 + 16 * i;
        std::uint32_t lba = std::uint32_t(e[8]) | (std::uint32_t(e[9]) << 8) | (std::uint32_t(e[10]) << 16) |
                            (std::uint32_t(e[11]) << 24);
        if (e[4] && std::uint64_t(lba) * 512 == startBytes) return e[4];
    }
    return 0;
}

// The state of a drive that could not be opened: one the system lists but this user may not
// read is "no access", anything else "not ready".
std::int32_t UnopenedState(int error, std::uint64_t listedBytes) {
    return IsPermissionError(error) && listedBytes ? VS_NO_ACCESS : VS_NOT_READY;
}

}  // namespace

CVolume& CVolume::QueryInformation() {
    State = VS_QUERYING;
    try {
        if (VolumeKind == VK_PHYSICAL)
            QueryPhysicalDrive();
        else if (VolumeKind == VK_LOGICAL)
            QueryLogicalDrive();
    } catch (...) {
        Log().Error("CVolume::QueryInformation except in drive: %s (%s), code: %d", GetDisplayName(), GetDevicePath(), errno);
    }
    return *this;
}

// What the query learnt is stored under the drive's lock, and only while the drive is still being
// queried: a query that was given up and ends late leaves a drive that went on to an analysis
// alone. The state is set last.
template <typename F>
void CVolume::StoreQueried(F&& store) {
    std::lock_guard g(InfoLock);
    if (State.load() == VS_QUERYING) store();
}

// What sysfs tells of the disk without opening it: description, size, removable, partitions.
// Returns whether the disk is listed there.
bool CVolume::ApplySysfsDisk() {
    const std::string name = Snapshot().KernelName;
    for (const auto& disk : ListDisks()) {
        if (disk.Name != name) continue;
        DriveLayout layout;
        for (const auto& p : disk.Partitions) {
            if (layout.PartitionCount >= 4) break;
            PartitionInformation& e = layout.PartitionEntry[layout.PartitionCount++];
            e.StartingOffset = p.StartBytes;
            e.PartitionLength = p.SizeBytes;
            e.HiddenSectors = std::uint32_t(p.StartBytes / 512);
            e.PartitionNumber = p.Number;
            e.RecognizedPartition = 1;
        }
        StoreQueried([&] {
            if (!disk.Model.empty()) Description = disk.Vendor.empty() ? disk.Model : disk.Vendor + ", " + disk.Model;
            TotalBytes = disk.SizeBytes;
            TotalSectors = TotalBytes / kSectorSize;
            DriveType = disk.Removable ? 2 : 3;
            Geometry.MediaType = disk.Removable ? 11 : 12;  // removable media other than floppy, or fixed
            Layout = layout;
        });
        return true;
    }
    return false;
}

void CVolume::QueryPhysicalDrive() {
    StoreQueried([&] {
        if (KernelName.empty()) KernelName = KernelNameOfDevice(DevicePath);
    });
    const bool listed = ApplySysfsDisk();
    if (!OpenDrive(false)) {
        const std::uint64_t listedBytes = listed ? Snapshot().TotalBytes : 0;
        StoreQueried([&] { State = UnopenedState(OpenError.load(), listedBytes); });
        return;
    }
    auto dev = Device();
    DriveLayout layout = Snapshot().Layout;
    if (listed) {
        // The partition types and the disk signature are in the MBR.
        std::uint8_t mbr[512] = {};
        ReadSectors(mbr, 0, 1);
        for (std::uint32_t i = 0; i < layout.PartitionCount; ++i)
            layout.PartitionEntry[i].PartitionType = MbrTypeAt(mbr, layout.PartitionEntry[i].StartingOffset);
        std::memcpy(&layout.Signature, mbr + 440, 4);
    }
    DeviceGeometry geometry;
    std::uint32_t sectorSize = 0;
    if (auto* file = dynamic_cast<CDeviceFile*>(dev.get())) {
        file->Geometry(geometry);
        sectorSize = file->LogicalSectorSize();
    }
    // The size is the device's exact byte length, never cylinders x heads x sectors.
    const std::uint64_t bytes = dev ? dev->SizeBytes() : 0;
    StoreQueried([&] {
        Layout = layout;
        Geometry = geometry;
        if (sectorSize) BytesPerSector = sectorSize;
        TotalBytes = bytes;
        TotalSectors = TotalBytes / kSectorSize;
        TotalClusters = TotalBytes / BytesPerCluster;
        State = TotalBytes ? VS_READY : VS_NOT_READY;
    });
    Close();
}

void CVolume::QueryLogicalDrive() {
    StoreQueried([&] {
        if (KernelName.empty()) KernelName = KernelNameOfDevice(DevicePath);
    });
    const std::string name = Snapshot().KernelName;
    if (!OpenDrive(false)) {
        const auto part = FindPartition(name);
        StoreQueried([&] {
            if (part) {
                TotalBytes = part->SizeBytes;
                TotalSectors = TotalBytes / kSectorSize;
            }
            State = UnopenedState(OpenError.load(), part ? part->SizeBytes : 0);
        });
        return;
    }
    DriveLayout layout;
    layout.PartitionCount = 1;
    std::string disk;
    std::uint64_t bytes = 0, freeBytes = 0;
    if (auto part = FindPartition(name, &disk)) {
        PartitionInformation& e = layout.PartitionEntry[0];
        e.StartingOffset = part->StartBytes;
        e.PartitionLength = part->SizeBytes;
        e.HiddenSectors = std::uint32_t(part->StartBytes / 512);
        e.PartitionNumber = part->Number;
        e.RecognizedPartition = 1;
        bytes = part->SizeBytes;
    } else {
        Log().Error(BuiltinString(174), GetDisplayName());
    }
    std::string fsName;
    if (auto mount = MountOfKernelName(name)) {
        fsName = FsNameOfMountType(mount->FsType);
        struct statvfs sv {};
        if (::statvfs(mount->MountPoint.c_str(), &sv) == 0) {
            if (bytes == 0) bytes = std::uint64_t(sv.f_blocks) * sv.f_frsize;
            freeBytes = std::uint64_t(sv.f_bavail) * sv.f_frsize;
        }
    }
    auto dev = Device();
    if (bytes == 0 && dev) bytes = dev->SizeBytes();
    auto* file = dynamic_cast<CDeviceFile*>(dev.get());
    StoreQueried([&] {
        Layout = layout;
        if (DiskName.empty()) DiskName = disk;
        if (!fsName.empty()) pFileSystem->TypeName = fsName;
        TotalBytes = bytes;
        FreeBytes = freeBytes;
        if (file) BytesPerSector = file->LogicalSectorSize();
    });
    ParseBootSector();
    StoreQueried([&] {
        if (TotalBytes) {
            TotalSectors = TotalBytes / kSectorSize;
            TotalClusters = TotalBytes / BytesPerCluster;
            State = VS_READY;
        } else {
            State = VS_NOT_READY;
        }
    });
    Close();
}

}  // namespace vm
