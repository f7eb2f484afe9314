/*
 * Turns a drive into display text for its property views. TakeVolumeFacts copies the drive's
 * fields once into a VolumeFacts, and every later function reads only that copy. VolumeInfoRows
 * builds the drive pane's rows, with AddKindRows adding rows that depend on the kind of drive.
 * GeneralPageOf, InformationPageOf and CapabilityRowsOf fill the sheet's pages. The size, state,
 * type, category and media texts are shared by the pane and the pages. Capability flags come from
 * what the analyser reported, or else from a default set for the file-system family.
 */
#include "volume/VolumeProperties.h"

#include "app/Format.h"
#include "app/StringTable.h"
#include "filesystem/FsTypeCodes.h"
#include "platform/SysBlock.h"
#include "platform/TextConvert.h"
#include "volume/Volume.h"

namespace vm {
namespace {

// Ids passed to GetString for the string-table texts used below.
constexpr int kStrBytes = 140;
constexpr int kStrYes = 220;
constexpr int kStrTotalSpace = 370;
constexpr int kStrNotReady = 371;
constexpr int kStrAnalyzing = 372;
constexpr int kStrInformationRequest = 373;
constexpr int kStrState = 374;
constexpr int kStrSerialNumber = 375;
constexpr int kStrUnknown = 57116;
constexpr int kStrReady = 57345;

// Unit thresholds for VolumeSizeText; the comparisons are strict, so exactly one unit falls to the
// unit below.
constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;

// The file-system flags of the Capabilities page, in its order.
enum : std::uint32_t {
    // Bit values that the Capabilities rows test against the reported or default flags.
    FILE_CASE_SENSITIVE_SEARCH = 0x1,
    FILE_CASE_PRESERVED_NAMES = 0x2,
    FILE_UNICODE_ON_DISK = 0x4,
    FILE_PERSISTENT_ACLS = 0x8,
    FILE_FILE_COMPRESSION = 0x10,
    FILE_VOLUME_QUOTAS = 0x20,
    FILE_SUPPORTS_SPARSE_FILES = 0x40,
    FILE_SUPPORTS_REPARSE_POINTS = 0x80,
    FILE_VOLUME_IS_COMPRESSED = 0x8000,
    FILE_SUPPORTS_OBJECT_IDS = 0x10000,
    FILE_SUPPORTS_ENCRYPTION = 0x20000,
    FILE_NAMED_STREAMS = 0x40000,
    FILE_READ_ONLY_VOLUME = 0x80000,
};

// One Capabilities row: its label, and the flag that decides whether it reads as set.
struct CapabilityLabel {
    const char* Label;
    std::uint32_t Flag;
};
// CapabilityRowsOf makes one row per entry, in this order, whatever the flags.
constexpr CapabilityLabel kCapabilities[] = {
    {"Named streams:", FILE_NAMED_STREAMS},
    {"Read only:", FILE_READ_ONLY_VOLUME},
    {"Object identifiers:", FILE_SUPPORTS_OBJECT_IDS},
    {"Reparse points:", FILE_SUPPORTS_REPARSE_POINTS},
    {"Sparse files:", FILE_SUPPORTS_SPARSE_FILES},
    {"File-based compression:", FILE_FILE_COMPRESSION},
    {"Case-sensitive file names:", FILE_CASE_SENSITIVE_SEARCH},
    {"Preserves the case of file names:", FILE_CASE_PRESERVED_NAMES},
    {"Disk quotas:", FILE_VOLUME_QUOTAS},
    {"Encrypted file system (EFS):", FILE_SUPPORTS_ENCRYPTION},
    {"Preserves and enforces ACLs:", FILE_PERSISTENT_ACLS},
    {"Unicode in filenames as they appear on disk:", FILE_UNICODE_ON_DISK},
    {"Compressed volume:", FILE_VOLUME_IS_COMPRESSED},
};

// What each format supports: the flags a system that mounts it reports for it.
constexpr std::uint32_t kFatFlags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
// Default flags for NTFS when the analyser reported none. FAT and exFAT share kFatFlags, and any
// other family gets 0, so all of its rows read "No".
constexpr std::uint32_t kNtfsFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK |
                                     FILE_PERSISTENT_ACLS | FILE_FILE_COMPRESSION | FILE_VOLUME_QUOTAS |
                                     FILE_SUPPORTS_SPARSE_FILES | FILE_SUPPORTS_REPARSE_POINTS |
                                     FILE_SUPPORTS_OBJECT_IDS | FILE_SUPPORTS_ENCRYPTION | FILE_NAMED_STREAMS;

// Indexed by media type minus one. MediaTypeText turns type 1 into the first entry and 25 into the
// last, and VolumeQuery's types 11 and 12 land on the removable and fixed entries.
const char* const kMediaTypes[] = {
    "5.25\" floppy, with 1.2MB and 512 bytes/sector",
    "3.5\" floppy, with 1.44MB and 512 bytes/sector",
    "3.5\" floppy, with 2.88MB and 512 bytes/sector",
    "3.5\" floppy, with 20.8MB and 512 bytes/sector",
    "3.5\" floppy, with 720KB and 512 bytes/sector",
    "5.25\" floppy, with 360KB and 512 bytes/sector",
    "5.25\" floppy, with 320KB and 512 bytes/sector",
    "5.25\" floppy, with 320KB and 1024 bytes/sector",
    "5.25\" floppy, with 180KB and 512 bytes/sector",
    "5.25\" floppy, with 160KB and 512 bytes/sector",
    "Removable media other than floppy",
    "Fixed hard disk",
    "3.5\" floppy, with 120MB and 512 bytes/sector",
    "3.5\" floppy, with 640MB and 512 bytes/sector",
    "5.25\" floppy, with 640KB and 512 bytes/sector",
    "5.25\" floppy, with 720KB and 512 bytes/sector",
    "3.5\" floppy, with 1.2MB and 512 bytes/sector",
    "3.5\" floppy, with 1.23MB and 1024 bytes/sector",
    "5.25\" floppy, with 1.23KB and 1024 bytes/sector",
    "3.5\" floppy, with 128MB and 512 bytes/sector",
    "3.5\" floppy, with 230MB and 512 bytes/sector",
    "8\" floppy, with 256KB and 128 bytes/sector",
    "3.5\" floppy, with 200MB and 512 bytes/sector (HiFD)",
    "3.5\" floppy, with 240MB and 512 bytes/sector (HiFD)",
    "3.5\" floppy, with 32MB and 512 bytes/sector",
};

// 1073741824 → "1 073 741 824".
std::string Grouped(std::uint64_t n) {
    // Walks the decimal digits and puts a blank before each digit that has a multiple of three
    // digits after it. For 1234567 (7 digits), blanks go before i=1 and i=4, giving "1 234 567".
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

std::string Number(std::uint64_t n) { return Format("%I64d", std::int64_t(n)); }

// The rows after " System Path" and the size, by kind of drive.
void AddKindRows(const VolumeFacts& v, std::vector<InfoRow>& rows) {
    // A physical drive gets its device number (only when known), its media type and, when
    // Cylinders is nonzero, a geometry block introduced by a spacer. It never gets label or
    // cluster rows.
    if (v.Kind == VK_PHYSICAL) {
        if (!v.DeviceNumber.empty()) rows.push_back({" Device Number", v.DeviceNumber});
        rows.push_back({" Media Type", MediaTypeText(v.Geometry.MediaType)});
        // A geometry of 0 cylinders is treated as unknown, so the pane shows no geometry rows
        // rather than rows of zeros.
        if (v.Geometry.Cylinders == 0) return;
        rows.push_back({" ", ""});
        rows.push_back({" Drive Geometry:", ""});
        rows.push_back({" Cylinders", Format("%I64d", v.Geometry.Cylinders)});
        rows.push_back({" Tracks Per Cylinder", Format("%d", v.Geometry.TracksPerCylinder)});
        rows.push_back({" Sectors Per Track", Format("%d", v.Geometry.SectorsPerTrack)});
        rows.push_back({" Bytes Per Sector", Format("%d", v.BytesPerSector)});
        return;
    }
    // Any kind other than these four gets no rows beyond the common ones.
    if (v.Kind != VK_LOGICAL && v.Kind != VK_IMAGE && v.Kind != VK_FOUND && v.Kind != VK_VIRTUAL) return;
    // Found volumes name their rows without the leading blank.
    const char* lead = v.Kind == VK_FOUND ? "" : " ";
    auto name = [lead](const char* text) { return std::string(lead) + text; };
    rows.push_back({name("Label"), v.Label});
    rows.push_back({name("File System"), v.FileSystem});
    rows.push_back({"", ""});
    rows.push_back({name("Cluster size"), Format("%d", v.BytesPerCluster)});
    rows.push_back({name("Total Clusters"), Number(v.TotalClusters)});
    rows.push_back({name("Total Sectors"), Number(v.TotalSectors)});
}

}  // namespace

// Copies the fields in one pass so that the text functions never touch the live drive. With no
// pFileSystem, TypeCode and FsFlags stay 0, and HasCapabilitiesPage is then false.
VolumeFacts TakeVolumeFacts(CVolume& volume) {
    VolumeFacts f;
    f.Kind = volume.VolumeKind;
    f.DriveType = volume.DriveType;
    f.State = volume.State.load();
    f.DevicePath = volume.GetDevicePath();
    f.DisplayName = volume.GetDisplayName();
    f.FileSystem = volume.GetFileSystemName();
    f.Label = volume.Label;
    f.OemName = Trim(OemToUtf8(volume.OemName, 8));
    // Only physical and logical drives have a block device to name, so other kinds keep
    // DeviceNumber empty.
    if (f.Kind == VK_PHYSICAL || f.Kind == VK_LOGICAL) f.DeviceNumber = DeviceNumberText(f.DevicePath);
    f.Serial = SerialNumberText(volume);
    f.TotalBytes = volume.TotalBytes;
    f.FreeBytes = volume.FreeBytes;
    f.TotalSectors = volume.TotalSectors;
    f.TotalClusters = volume.TotalClusters;
    // A partition is read from its own device, so its StartOffset is 0: its place on the disk is
    // in its layout entry.
    f.OffsetFromPhysical = volume.StartOffset;
    if (f.Kind == VK_LOGICAL && volume.Layout.PartitionCount >= 1)
        f.OffsetFromPhysical = volume.Layout.PartitionEntry[0].StartingOffset;
    f.BytesPerSector = volume.BytesPerSector;
    f.BytesPerCluster = volume.BytesPerCluster;
    f.Geometry = volume.Geometry;
    if (volume.pFileSystem) {
        f.TypeCode = volume.pFileSystem->TypeCode;
        f.FsFlags = volume.pFileSystem->FsFlags;
    }
    return f;
}

std::string VolumeSizeText(std::uint64_t n) {
    // An empty result lets callers supply their own fallback, such as "0" or "Unknown" in
    // GeneralPageOf.
    if (n == 0) return {};
    std::string value;
    // Picks the largest unit that n is strictly above, with integer division. For 1073741824 that
    // is not above kGiB, so the result is "1024 MB" followed by the grouped count. For n of 1024
    // or less only the bracketed count is returned.
    if (n > kGiB) value = Format("%I64d GB", std::int64_t(n / kGiB));
    else if (n > kMiB) value = Format("%I64d MB", std::int64_t(n / kMiB));
    else if (n > kKiB) value = Format("%I64d KB", std::int64_t(n / kKiB));
    const std::string count = "(" + Grouped(n) + " " + GetString(kStrBytes) + ")";
    return value.empty() ? count : value + " " + count;
}

std::string VolumeStateText(std::int32_t state) {
    switch (state) {
        case VS_QUERYING: return GetString(kStrInformationRequest);
        case VS_READY: return GetString(kStrReady);
        case VS_ANALYSING: return GetString(kStrAnalyzing);
        // The drive is there but this user may not read it: "Not Ready" would send them looking
        // for a missing medium.
        case VS_NO_ACCESS: return "No Access";
        // VS_NOT_READY and any state not listed above share this text.
        default: return GetString(kStrNotReady);
    }
}

std::string DriveTypeText(std::int32_t driveType) {
    switch (driveType) {
        case 2: return "Removable";
        case 3: return "Fixed";
        case 5: return "CD\\DVD";
        case 7: return "OS File";
        case 8: return "Volume Image";
        case 16: return "Found";
        // Codes not handled above get the string-table text for kStrUnknown.
        default: return GetString(kStrUnknown);
    }
}

std::string CategoryText(std::int32_t kind, const std::string& driveTypeText) {
    switch (kind) {
        case VK_PHYSICAL: return "Physical";
        case VK_LOGICAL: return "Logical";
        case VK_VIRTUAL: return "Virtual";
        // Kind 7 has no named constant here and reads the same as drive type 7.
        case 7: return "OS File";
        case VK_IMAGE: return "Volume Image";
        case VK_FOUND: return "Found";
        default: return driveTypeText;
    }
}

std::string MediaTypeText(std::uint32_t mediaType) {
    // Rejects 0 and anything past the table's 25 entries before the index is made, so the lookup
    // stays inside kMediaTypes.
    if (mediaType == 0 || mediaType > std::size(kMediaTypes)) return {};
    return kMediaTypes[mediaType - 1];
}

// Rows with a blank or empty name are spacers. The size row is left out for 0 bytes, and the
// serial row is left out when there is no serial.
std::vector<InfoRow> VolumeInfoRows(const VolumeFacts& v) {
    std::vector<InfoRow> rows;
    const std::string type = DriveTypeText(v.DriveType);
    rows.push_back({" ", ""});
    rows.push_back({" Type", type});
    rows.push_back({" Category", CategoryText(v.Kind, type)});
    rows.push_back({" ", ""});
    rows.push_back({" System Path", v.DevicePath});
    if (v.TotalBytes > 0) rows.push_back({" " + GetString(kStrTotalSpace), VolumeSizeText(v.TotalBytes)});
    AddKindRows(v, rows);
    if (!v.Serial.empty()) rows.push_back({" " + GetString(kStrSerialNumber), v.Serial});
    rows.push_back({"", ""});
    rows.push_back({" " + GetString(kStrState), VolumeStateText(v.State)});
    return rows;
}

VolumeGeneralPage GeneralPageOf(const VolumeFacts& v) {
    auto or_ = [](const std::string& value, const char* fallback) { return value.empty() ? std::string(fallback) : value; };
    VolumeGeneralPage page;
    page.Name = v.DisplayName;
    page.FileSystem = or_(v.FileSystem, "Unknown");
    page.Status = VolumeStateText(v.State);
    page.Label = v.Label;
    page.OemId = or_(v.OemName, "Unknown");
    page.Serial = v.Serial;
    // A size of 0 shows as "0" because VolumeSizeText returns empty for 0.
    page.TotalSpace = or_(VolumeSizeText(v.TotalBytes), "0");
    // Free space is known only for a mounted file system: 0 is no measurement, not a full drive.
    page.FreeSpace = or_(VolumeSizeText(v.FreeBytes), "Unknown");
    return page;
}

VolumeInformationPage InformationPageOf(const VolumeFacts& v) {
    VolumeInformationPage page;
    page.OffsetFromPhysical = Number(v.OffsetFromPhysical);
    // Left empty when either size is 0, which avoids dividing by zero. For 4096-byte clusters on
    // 512-byte sectors the page shows 8.
    if (v.BytesPerCluster && v.BytesPerSector) page.SectorsPerCluster = Format("%d", v.BytesPerCluster / v.BytesPerSector);
    page.BytesPerSector = Format("%d", v.BytesPerSector);
    page.BytesPerCluster = Format("%d", v.BytesPerCluster);
    return page;
}

bool HasCapabilitiesPage(const VolumeFacts& v) { return v.TypeCode != 0; }

std::uint32_t CapabilityFlagsOf(std::uint32_t typeCode, std::uint32_t reportedFlags) {
    // Any nonzero reported set is used as it stands, even if it lacks flags the format's defaults
    // would add.
    if (reportedFlags) return reportedFlags;
    const FsFamily family = FsType(typeCode).Family;
    if (family == FsFamily::Ntfs) return kNtfsFlags;
    if (IsFatFamily(family) || family == FsFamily::Exfat) return kFatFlags;
    return 0;
}

std::vector<CapabilityRow> CapabilityRowsOf(const VolumeFacts& v) {
    // Each row shows the kStrYes text when its flag is set and the literal "No" otherwise.
    const std::uint32_t flags = CapabilityFlagsOf(v.TypeCode, v.FsFlags);
    std::vector<CapabilityRow> rows;
    for (const CapabilityLabel& c : kCapabilities)
        rows.push_back({c.Label, c.Flag, (flags & c.Flag) ? GetString(kStrYes) : std::string("No")});
    return rows;
}

}  // namespace vm
