// What a drive's pane and its "Volume Information" sheet show: size texts, serial numbers, the
// rows of each kind of drive, the pages, the capability flags, hostile field values, and a real
// image read as the program reads it, compared with `vellumark-cli info`.
#include <gtest/gtest.h>

#include <climits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "platform/SysBlock.h"
#include "support/TestSupport.h"
#include "volume/Volume.h"
#include "volume/VolumeProperties.h"

using namespace vm;

namespace {

// Gives the row names in sheet order, separators included, so one comparison checks a whole layout
// against the expected list.
std::vector<std::string> Names(const std::vector<InfoRow>& rows) {
    std::vector<std::string> names;
    for (const InfoRow& r : rows) names.push_back(r.Name);
    return names;
}

// Returns the value of the first row whose name matches exactly, leading space included. With no
// match it returns "<no row>", which lets a test assert that a row is absent.
std::string ValueOf(const std::vector<InfoRow>& rows, const std::string& name) {
    for (const InfoRow& r : rows)
        if (r.Name == name) return r.Value;
    return "<no row>";
}

// Builds ready FAT16 facts for one kind. The size fields are set independently of one another: 80
// sectors of 512 bytes are not 1000 bytes.
VolumeFacts Facts(std::int32_t kind) {
    VolumeFacts f;
    f.Kind = kind;
    // The drive type follows the kind: 3 ("Fixed") for a physical disk, 7 ("OS File") for an
    // image, 16 ("Found") for a found volume, and 3 for every other kind.
    f.DriveType = kind == VK_PHYSICAL ? 3 : kind == VK_IMAGE ? 7 : kind == VK_FOUND ? 16 : 3;
    f.State = VS_READY;
    f.DevicePath = "/dev/x";
    f.FileSystem = "FAT16";
    f.Label = "DATA";
    f.TotalBytes = 1000;
    f.BytesPerSector = 512;
    f.BytesPerCluster = 4096;
    f.TotalClusters = 10;
    f.TotalSectors = 80;
    return f;
}

}  // namespace

// Up to 1024 bytes only the grouped byte count is shown. Above that a whole-number unit comes
// first, and a unit is used only once the value passes 1024 of the unit below it: 1025 is 1 KB and
// 1048577 is 1 MB, but exactly 2^30 stays 1024 MB. The unit count is truncated, so UINT64_MAX /
// 2^30 gives 17179869183 GB. Zero gives the empty text.
TEST(VolumeProperties, SizeTexts) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, ""},
        {1000, "(1 000 bytes)"},
        {1024, "(1 024 bytes)"},
        {1025, "1 KB (1 025 bytes)"},
        {1048577, "1 MB (1 048 577 bytes)"},
        {1073741824, "1024 MB (1 073 741 824 bytes)"},
        {1073741825, "1 GB (1 073 741 825 bytes)"},
        {200ULL << 30, "200 GB (214 748 364 800 bytes)"},
        {UINT64_MAX, "17179869183 GB (18 446 744 073 709 551 615 bytes)"},
    };
    // Streaming the byte count names the failing case.
    for (const auto& [bytes, text] : cases) EXPECT_EQ(VolumeSizeText(bytes), text) << bytes;
}

// The pane, the sheet and `vellumark-cli info` share one serial text: the low half keeps its
// leading zeros, a zero low half is still shown, no serial is no row.
TEST(VolumeProperties, SerialNumbers) {
    // Low and High go into SerialNumber[0] and SerialNumber[1] of the volume.
    struct Case {
        std::uint32_t Low, High;
        const char* Text;
    } cases[] = {
        {0x1234ABCD, 0, "1234ABCD"},     // FAT: 32 bits
        {0x0000BEEF, 0x5A, "5A0000BEEF"},  // NTFS: the high half, then the low half in 8 digits
        {0, 0x5A, "5A00000000"},
        {0xF, 0, "F"},
        {0, 0, ""},
    };
    // Each case passes through three places: the text made from the volume, the " Serial Number"
    // row of the facts taken from it, and the General page. All three must agree.
    for (const Case& c : cases) {
        CVolume v(VK_IMAGE);
        v.SerialNumber[0] = c.Low;
        v.SerialNumber[1] = c.High;
        EXPECT_EQ(SerialNumberText(v), c.Text);
        VolumeFacts f = TakeVolumeFacts(v);
        // An empty expected text means the row must be missing, hence the "<no row>" marker from
        // ValueOf.
        EXPECT_EQ(ValueOf(VolumeInfoRows(f), " Serial Number"), *c.Text ? c.Text : "<no row>");
        EXPECT_EQ(GeneralPageOf(f).Serial, c.Text);
    }
}

// Each kind's rows are the common head, then the kind's own middle, then the tail of an empty name
// and " State". The single-space and empty names sit between groups of rows.
TEST(VolumeProperties, RowsOfEachKind) {
    const std::vector<std::string> common = {" ", " Type", " Category", " ", " System Path", " Total Space"};
    const std::vector<std::string> tail = {"", " State"};
    auto with = [&](std::vector<std::string> middle) {
        std::vector<std::string> all = common;
        all.insert(all.end(), middle.begin(), middle.end());
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // This is the file-system middle shared by partitions and images.
    const std::vector<std::string> fsRows = {" Label", " File System", "", " Cluster size", " Total Clusters", " Total Sectors"};

    // A physical disk with a device number and a media type, but with all geometry fields zero,
    // gets no geometry block.
    VolumeFacts disk = Facts(VK_PHYSICAL);
    disk.DeviceNumber = "8:0";
    disk.Geometry.MediaType = 12;
    EXPECT_EQ(Names(VolumeInfoRows(disk)), with({" Device Number", " Media Type"}));
    // Once cylinders, tracks per cylinder and sectors per track are set, a separator, the " Drive
    // Geometry:" heading and four geometry rows follow the media type.
    disk.Geometry.Cylinders = 1000;
    disk.Geometry.TracksPerCylinder = 255;
    disk.Geometry.SectorsPerTrack = 63;
    const auto diskRows = VolumeInfoRows(disk);
    EXPECT_EQ(Names(diskRows), with({" Device Number", " Media Type", " ", " Drive Geometry:", " Cylinders",
                                     " Tracks Per Cylinder", " Sectors Per Track", " Bytes Per Sector"}));
    EXPECT_EQ(ValueOf(diskRows, " Device Number"), "8:0");
    // Media type 12 takes its text from the same table that MediaTypeText covers below.
    EXPECT_EQ(ValueOf(diskRows, " Media Type"), "Fixed hard disk");
    EXPECT_EQ(ValueOf(diskRows, " Type"), "Fixed");
    EXPECT_EQ(ValueOf(diskRows, " Category"), "Physical");
    EXPECT_EQ(ValueOf(diskRows, " Cylinders"), "1000");

    // A partition has no drive letter on this system: no letter row, and no "-48".
    const auto partRows = VolumeInfoRows(Facts(VK_LOGICAL));
    // A logical volume shows the file-system rows. Its cluster size is the plain number 4096,
    // while Total Space uses the grouped size text for 1000 bytes.
    EXPECT_EQ(Names(partRows), with(fsRows));
    EXPECT_EQ(ValueOf(partRows, " Cluster size"), "4096");
    EXPECT_EQ(ValueOf(partRows, " Total Space"), "(1 000 bytes)");
    for (const InfoRow& r : partRows) EXPECT_EQ(r.Value.find("-48"), std::string::npos);

    const auto imageRows = VolumeInfoRows(Facts(VK_IMAGE));
    EXPECT_EQ(Names(imageRows), with(fsRows));
    EXPECT_EQ(ValueOf(imageRows, " Type"), "OS File");
    EXPECT_EQ(ValueOf(imageRows, " Category"), "Volume Image");

    const auto foundRows = VolumeInfoRows(Facts(VK_FOUND));
    // Found volumes carry the same rows as partitions and images, but their names have no leading
    // space, and the expected list pins that difference.
    EXPECT_EQ(Names(foundRows), with({"Label", "File System", "", "Cluster size", "Total Clusters", "Total Sectors"}));
    EXPECT_EQ(ValueOf(foundRows, " Type"), "Found");

    // No size, no size row; a kind without rows of its own keeps the drive-type text as category.
    VolumeFacts odd = Facts(VK_COMPUTER);
    // A zero size drops " Total Space". Drive type 99 falls to the "unknown" text, which becomes
    // the category. State 42 is outside the known states and reads "Not Ready".
    odd.TotalBytes = 0;
    odd.DriveType = 99;
    odd.State = 42;
    const auto oddRows = VolumeInfoRows(odd);
    EXPECT_EQ(Names(oddRows), (std::vector<std::string>{" ", " Type", " Category", " ", " System Path", "", " State"}));
    EXPECT_EQ(ValueOf(oddRows, " Category"), "unknown");
    EXPECT_EQ(ValueOf(oddRows, " State"), "Not Ready");
}

// Unknown states, INT_MIN included, read "Not Ready". Drive types outside the table, 0 and -1
// included, read "unknown".
TEST(VolumeProperties, StateDriveTypeAndMediaTexts) {
    const std::pair<std::int32_t, const char*> states[] = {
        {VS_QUERYING, "Information request"}, {VS_READY, "Ready"}, {VS_ANALYSING, "Analyzing"},
        {VS_NOT_READY, "Not Ready"}, {VS_NO_ACCESS, "No Access"}, {INT_MIN, "Not Ready"}};
    for (const auto& [state, text] : states) EXPECT_EQ(VolumeStateText(state), text);
    const std::pair<std::int32_t, const char*> types[] = {{2, "Removable"}, {3, "Fixed"}, {5, "CD\\DVD"}, {7, "OS File"},
                                                           {8, "Volume Image"}, {16, "Found"}, {0, "unknown"}, {-1, "unknown"}};
    for (const auto& [type, text] : types) EXPECT_EQ(DriveTypeText(type), text);
    // A virtual volume gets its own category whatever drive-type text is passed, while a recycle
    // bin keeps the text it is given.
    EXPECT_EQ(CategoryText(VK_VIRTUAL, "x"), "Virtual");
    EXPECT_EQ(CategoryText(VK_RECYCLE_BIN, "Fixed"), "Fixed");
    // The media table covers codes 1 to 25; 0, 26 and UINT32_MAX all give an empty text.
    const std::pair<std::uint32_t, const char*> media[] = {
        {0, ""}, {1, "5.25\" floppy, with 1.2MB and 512 bytes/sector"}, {11, "Removable media other than floppy"},
        {12, "Fixed hard disk"}, {25, "3.5\" floppy, with 32MB and 512 bytes/sector"}, {26, ""}, {UINT32_MAX, ""}};
    for (const auto& [type, text] : media) EXPECT_EQ(MediaTypeText(type), text) << type;
}

// "Sectors per Cluster:" divides by the drive's own sector size, and says nothing rather than
// divide by 0.
TEST(VolumeProperties, InformationPage) {
    // 32768 bytes per cluster over 4096 bytes per sector gives "8", because the sector size comes
    // from the facts rather than being taken as 512.
    VolumeFacts f = Facts(VK_LOGICAL);
    f.BytesPerSector = 4096;
    f.BytesPerCluster = 32768;
    f.OffsetFromPhysical = 1048576;
    VolumeInformationPage page = InformationPageOf(f);
    EXPECT_EQ(page.SectorsPerCluster, "8");
    EXPECT_EQ(page.OffsetFromPhysical, "1048576");
    EXPECT_EQ(page.BytesPerCluster, "32768");
    // A zero sector size and a zero cluster size both leave the field empty. In the cluster case 0
    // / 512 would be 0, yet the page still shows nothing.
    f.BytesPerSector = 0;
    EXPECT_EQ(InformationPageOf(f).SectorsPerCluster, "");
    f.BytesPerSector = 512;
    f.BytesPerCluster = 0;
    EXPECT_EQ(InformationPageOf(f).SectorsPerCluster, "");

    // A partition is read from its own device, its place on the disk is in its layout.
    CVolume part(VK_LOGICAL);
    // TakeVolumeFacts takes the offset from the first layout entry: 2048 sectors of 512 bytes give
    // 1048576.
    part.Layout.PartitionCount = 1;
    part.Layout.PartitionEntry[0].StartingOffset = 2048 * 512;
    EXPECT_EQ(TakeVolumeFacts(part).OffsetFromPhysical, 2048u * 512);
}

// These are default facts with only a ready state. Texts fall back to "Unknown", Total Space to
// "0" rather than the empty size text, and the serial to empty.
TEST(VolumeProperties, GeneralPageDefaults) {
    VolumeFacts f;
    f.State = VS_READY;
    VolumeGeneralPage page = GeneralPageOf(f);
    EXPECT_EQ(page.FileSystem, "Unknown");
    EXPECT_EQ(page.OemId, "Unknown");
    EXPECT_EQ(page.TotalSpace, "0");
    EXPECT_EQ(page.FreeSpace, "Unknown");
    EXPECT_EQ(page.Serial, "");
    // With both sizes set, the free space uses the VolumeSizeText form: 50 × 2^30 is 53 687 091
    // 200 bytes.
    f.FreeBytes = 50ULL << 30;
    f.TotalBytes = 200ULL << 30;
    EXPECT_EQ(GeneralPageOf(f).FreeSpace, "50 GB (53 687 091 200 bytes)");
}

// The capabilities page exists only for a nonzero TypeCode, and for every type tried here it lists
// 13 rows.
TEST(VolumeProperties, Capabilities) {
    VolumeFacts f;
    EXPECT_FALSE(HasCapabilitiesPage(f));  // TypeCode 0: no page
    // Looks a row up by its label and returns "<no row>" when the label is missing.
    auto text = [](const std::vector<CapabilityRow>& rows, const std::string& label) {
        for (const CapabilityRow& r : rows)
            if (label == r.Label) return r.Text;
        return std::string("<no row>");
    };
    // The NTFS defaults claim named streams; the FAT32 defaults do not, but they preserve case.
    f.TypeCode = FS_NTFS;
    ASSERT_TRUE(HasCapabilitiesPage(f));
    auto rows = CapabilityRowsOf(f);
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(text(rows, "Named streams:"), "Yes");
    EXPECT_EQ(text(rows, "Read only:"), "No");
    EXPECT_EQ(text(rows, "Compressed volume:"), "No");
    f.TypeCode = FS_FAT32;
    rows = CapabilityRowsOf(f);
    EXPECT_EQ(text(rows, "Named streams:"), "No");
    EXPECT_EQ(text(rows, "Preserves the case of file names:"), "Yes");
    // Reported flags replace the type's defaults rather than adding to them. With this value Read
    // only becomes Yes, and case preservation, a FAT32 default, becomes No.
    f.FsFlags = 0x80000;  // what an analyser reported wins
    rows = CapabilityRowsOf(f);
    EXPECT_EQ(text(rows, "Read only:"), "Yes");
    EXPECT_EQ(text(rows, "Preserves the case of file names:"), "No");
    EXPECT_EQ(CapabilityFlagsOf(0xEE, 0), 0u);  // a type only named: nothing claimed
}

// Every field 0 or all ones: texts, no crash, no division by zero.
TEST(VolumeProperties, ExtremeFields) {
    // Runs once with every field zero and once with every bit set.
    for (bool ones : {false, true}) {
        VolumeFacts f;
        const std::uint64_t all = ones ? UINT64_MAX : 0;
        // Kind, drive type and state are -1 or 0, which match none of the named constants.
        f.Kind = ones ? -1 : 0;
        f.DriveType = f.State = f.Kind;
        f.TotalBytes = f.FreeBytes = f.TotalSectors = f.TotalClusters = f.OffsetFromPhysical = all;
        f.BytesPerSector = f.BytesPerCluster = std::uint32_t(all);
        f.Geometry.MediaType = std::uint32_t(all);
        f.TypeCode = f.FsFlags = std::uint32_t(all);
        // The list is built before the loop starts, so its last entry keeps the odd -1 or 0 kind
        // even though f.Kind is reassigned inside the loop.
        for (std::int32_t kind : {std::int32_t(VK_PHYSICAL), std::int32_t(VK_LOGICAL), std::int32_t(VK_FOUND), f.Kind}) {
            f.Kind = kind;
            f.Geometry.Cylinders = ones ? -1 : 0;
            EXPECT_FALSE(VolumeInfoRows(f).empty());
        }
        // All ones gives UINT32_MAX / UINT32_MAX = 1 sector per cluster; all zeros leaves the
        // field empty instead of dividing by zero.
        EXPECT_EQ(InformationPageOf(f).SectorsPerCluster, ones ? "1" : "");
        EXPECT_EQ(CapabilityRowsOf(f).size(), 13u);
    }
}

TEST(VolumeProperties, DeviceNumberOfABlockDevice) {
    // Skipped unless /dev/loop0 exists and is a block device.
    struct stat st {};
    if (::stat("/dev/loop0", &st) != 0 || !S_ISBLK(st.st_mode)) GTEST_SKIP() << "no /dev/loop0";
    // The text is the block device's major:minor pair, and loop devices have major 7 on Linux. A
    // character device or an empty path gives no text.
    EXPECT_EQ(DeviceNumberText("/dev/loop0"), "7:0");
    EXPECT_EQ(DeviceNumberText("/dev/null"), "");  // a character device
    EXPECT_EQ(DeviceNumberText(""), "");
    // TakeVolumeFacts fills the device number from DevicePath, so the row shows up for a disk.
    CVolume disk(VK_PHYSICAL);
    disk.DevicePath = "/dev/loop0";
    EXPECT_EQ(ValueOf(VolumeInfoRows(TakeVolumeFacts(disk)), " Device Number"), "7:0");
}

// An NTFS image as the drive list loads it: the pane's rows and the command line's `info` agree.
TEST(VolumeProperties, ImageAgreesWithTheCommandLine) {
    // The test is skipped when the fixture image has not been made.
    if (!vmtest::HaveFixture("ntfs.img")) GTEST_SKIP() << "ntfs.img has not been made";
    const std::string path = vmtest::FixturePath("ntfs.img");
    CVolume v(VK_IMAGE);
    v.DevicePath = path;
    // The volume is opened, parsed and closed before its facts are taken, so the rows come from
    // fields that are kept after Close.
    ASSERT_TRUE(v.OpenDrive());
    v.ParseBootSector();
    v.Close();
    const VolumeFacts f = TakeVolumeFacts(v);
    const auto rows = VolumeInfoRows(f);
    std::string out;
    // The command-line tool's path comes from VM_CLI_PATH. The image path is single-quoted for the
    // shell, and the command must exit with 0.
    ASSERT_EQ(vmtest::RunCommand(std::string(VM_CLI_PATH) + " info --json '" + path + "'", &out), 0);
    const auto info = nlohmann::json::parse(out);
    EXPECT_EQ(ValueOf(rows, " Serial Number"), info["serial_number"].get<std::string>());
    EXPECT_EQ(ValueOf(rows, " File System"), info["file_system"].get<std::string>());
    EXPECT_EQ(ValueOf(rows, " Label"), info["label"].get<std::string>());
    // JSON numbers are turned into decimal text, so these rows must hold plain numbers without the
    // grouping used in sizes.
    EXPECT_EQ(ValueOf(rows, " Total Sectors"), std::to_string(info["total_sectors"].get<std::uint64_t>()));
    EXPECT_EQ(ValueOf(rows, " Cluster size"), std::to_string(info["bytes_per_cluster"].get<std::uint64_t>()));
    EXPECT_EQ(ValueOf(rows, " System Path"), path);
    EXPECT_TRUE(HasCapabilitiesPage(f));
    // The OEM id comes from the image's own boot sector.
    EXPECT_EQ(GeneralPageOf(f).OemId, "NTFS");
}
