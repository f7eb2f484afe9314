#pragma once
// What the drive pane and the "Volume Information" sheet show of a drive: its fields copied at
// one moment (VolumeFacts), and the texts and rows made from them: size, state, drive type,
// category and media texts, the pane's rows by kind of drive, and the sheet's General,
// Information and Capabilities pages. Plain functions over a copy: any thread; taking the copy
// reads the drive's fields as every other reader of them does today.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DeviceReader.h"

namespace vm {

class CVolume;

// The fields of a drive that its properties show.
struct VolumeFacts {
    std::int32_t Kind = 0;
    std::int32_t DriveType = 0;
    std::int32_t State = 0;
    std::string DevicePath, DisplayName, FileSystem, Label, OemName;
    std::string DeviceNumber;  // "major:minor" of a block device; empty for anything else
    std::string Serial;        // SerialNumberText; empty when the drive has none
    std::uint64_t TotalBytes = 0, FreeBytes = 0, TotalSectors = 0, TotalClusters = 0;
    std::uint64_t OffsetFromPhysical = 0;  // a partition's start on its disk, a found volume's on its drive
    std::uint32_t BytesPerSector = 0, BytesPerCluster = 0;
    DeviceGeometry Geometry;
    std::uint32_t TypeCode = 0;  // the analyser's file-system type code, 0 when none is known
    std::uint32_t FsFlags = 0;   // capability flags the analyser reported
};

VolumeFacts TakeVolumeFacts(CVolume& volume);

// "1024 MB (1 073 741 824 bytes)": the largest unit the count passes, then the byte count grouped
// in threes. Empty for 0.
std::string VolumeSizeText(std::uint64_t bytes);
// "Information request", "Ready", "Analyzing", "No Access", otherwise "Not Ready".
std::string VolumeStateText(std::int32_t state);
// "Removable", "Fixed", "CD\DVD", "OS File", "Volume Image", "Found", otherwise "unknown".
std::string DriveTypeText(std::int32_t driveType);
// "Physical", "Logical", "Virtual", "OS File", "Volume Image", "Found"; any other kind keeps
// `driveTypeText`.
std::string CategoryText(std::int32_t kind, const std::string& driveTypeText);
// The text of a device's media type (1 to 25); empty for 0 and anything above 25.
std::string MediaTypeText(std::uint32_t mediaType);

// One row of the drive pane; a name of one blank or an empty name makes a spacer.
struct InfoRow {
    std::string Name, Value;
    bool operator==(const InfoRow&) const = default;
};
std::vector<InfoRow> VolumeInfoRows(const VolumeFacts& volume);

// The General page: fields without a value keep the sheet's defaults.
struct VolumeGeneralPage {
    std::string Name, FileSystem, Status, Label, OemId, Serial, TotalSpace, FreeSpace;
};
VolumeGeneralPage GeneralPageOf(const VolumeFacts& volume);

// The Information page.
struct VolumeInformationPage {
    std::string OffsetFromPhysical, SectorsPerCluster, BytesPerSector, BytesPerCluster;
};
VolumeInformationPage InformationPageOf(const VolumeFacts& volume);

// The Capabilities page is there only for a drive whose file system is known.
bool HasCapabilitiesPage(const VolumeFacts& volume);
struct CapabilityRow {
    const char* Label;
    std::uint32_t Flag;
    std::string Text;  // "Yes" or "No"
};
std::vector<CapabilityRow> CapabilityRowsOf(const VolumeFacts& volume);
// The flags of a file system: what the analyser reported, or else what its format supports.
std::uint32_t CapabilityFlagsOf(std::uint32_t typeCode, std::uint32_t reportedFlags);

}  // namespace vm
