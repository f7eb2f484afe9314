#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "app/Notify.h"
#include "recovery/RecoveryFixtures.h"
#include "volume/LocalComputer.h"
#include "volume/VirtualRange.h"
#include "volume/VolumeImage.h"

using namespace vm;
using namespace rtest;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSectors = 10000;

class DriveImage : public ::testing::Test {
protected:
    void SetUp() override {
        Previous = &Notifier();
        SetNotifier(&Sink);
        From = Log().LineCount();
        Job.pVolume = &Drive.Volume;
        Job.FileName = Drive.Dir.File("copy.dsk");
    }
    void TearDown() override { SetNotifier(Previous); }
    void Copy() {
        ASSERT_TRUE(CreateImage(Job));
        Job.Wait();
        EXPECT_TRUE(Job.Finished());
    }
    std::size_t Posted(std::uint32_t code) const { return Sink.EntriesWithCode(code).size(); }

    CraftedDrive Drive{kSectors * 512};
    CRecordingSink Sink;
    ImageJob Job;
    INotifySink* Previous = nullptr;
    std::size_t From = 0;
};

}  // namespace

// 10 000 sectors go in blocks of 4096, 4096 and 1808; the file loads back as the same drive.
TEST_F(DriveImage, CopiesEverySectorInBlocks) {
    Copy();
    EXPECT_EQ(Job.Outcome, IMG_COMPLETE);
    EXPECT_EQ(vmtest::ReadFile(Job.FileName), Drive.Data);
    EXPECT_EQ(Posted(msg::ImageBlockWritten), 3u);
    EXPECT_EQ(Posted(msg::ImageThreadEnded), 1u);
    EXPECT_EQ(Job.Running, 0);

    auto loaded = OpenImage(Job.FileName, -200);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->TotalSectors, kSectors);
    EXPECT_EQ(loaded->VolumeKind, VK_IMAGE);
    EXPECT_EQ(loaded->GetDisplayName(), "copy.dsk");
    EXPECT_FALSE(OpenImage(Drive.Dir.File("missing.dsk"), -201));
    EXPECT_FALSE(OpenImage(Drive.Dir.Path(), -202));  // a folder is no image
}

// An unreadable first sector of a block ends the image there unless the copy is to go on; then
// it, like a bad sector inside a block, becomes zeros and every other sector keeps its place.
TEST_F(DriveImage, UnreadableSectors) {
    struct Case {
        const char* name;
        std::uint64_t badSector, badCount;
        bool goOn;
        std::int32_t outcome;
        std::uint64_t fileBytes;
        const char* logged;
    };
    const Case cases[] = {
        {"block start, stop", 8192, 1, false, IMG_READ_FAILED, 8192 * 512, "Can't read sector: 0x2000"},
        {"block start, go on", 8192, 1, true, IMG_COMPLETE, kSectors * 512,
         "sectors 0x2000 to 0x2000 could not be read"},
        {"inside a block", 5000, 3, false, IMG_COMPLETE, kSectors * 512, "sectors 0x1388 to 0x138a could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftedDrive drive(kSectors * 512);
        drive.Faults().AddBadRange(c.badSector * 512, c.badCount * 512);
        ImageJob job;
        job.pVolume = &drive.Volume;
        job.FileName = drive.Dir.File("copy.dsk");
        job.ContinuePastErrors = c.goOn;
        const std::size_t from = Log().LineCount();
        ASSERT_TRUE(CreateImage(job));
        job.Wait();
        EXPECT_EQ(job.Outcome, c.outcome);
        std::vector<std::uint8_t> expected = drive.Data;
        expected.resize(c.fileBytes);
        if (c.fileBytes == expected.size() && c.badSector * 512 < c.fileBytes)
            std::fill_n(expected.begin() + std::ptrdiff_t(c.badSector * 512), c.badCount * 512, 0);
        EXPECT_EQ(vmtest::ReadFile(job.FileName), expected);
        EXPECT_EQ(LinesWith(c.logged, from), 1u);
    }
}

// The image never overwrites the file the drive is read from, nor follows a link.
TEST_F(DriveImage, RefusesItsOwnSourceAndLinks) {
    const std::string before = Sha256(Drive.Path);
    Job.FileName = Drive.Path;
    Copy();
    EXPECT_EQ(Job.Outcome, IMG_CREATE_FAILED);
    EXPECT_EQ(Sha256(Drive.Path), before);
    ASSERT_EQ(Posted(msg::ImageCreateFailed), 1u);
    EXPECT_EQ(Sink.EntriesWithCode(msg::ImageCreateFailed)[0].lParam, EXDEV);

    ImageJob linked;
    linked.pVolume = &Drive.Volume;
    linked.FileName = Drive.Dir.File("link.dsk");
    fs::create_symlink(Drive.Dir.File("elsewhere.dsk"), linked.FileName);
    ASSERT_TRUE(CreateImage(linked));
    linked.Wait();
    EXPECT_EQ(linked.Outcome, IMG_CREATE_FAILED);
    EXPECT_FALSE(fs::exists(Drive.Dir.File("elsewhere.dsk")));
}

// Stopping ends the copy after the block being copied; the partial file stays.
TEST_F(DriveImage, StopEndsAfterTheCurrentBlock) {
    Drive.OnRead = [this](std::uint64_t pos) {
        if (pos == 4096 * 512) Job.Stop();
    };
    Copy();
    EXPECT_EQ(Job.Outcome, IMG_STOPPED);
    EXPECT_EQ(fs::file_size(Job.FileName), 2u * 4096 * 512);
}

// A destination that takes less than it is given ends the image with the write error.
TEST_F(DriveImage, FullDestinationIsAWriteError) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    const std::string mnt = Drive.Dir.File("mnt");
    fs::create_directories(mnt);
    ASSERT_EQ(vmtest::RunCommand("mount -t tmpfs -o size=1m tmpfs '" + mnt + "'"), 0);
    struct Unmount {
        std::string Path;
        ~Unmount() { vmtest::RunCommand("umount '" + Path + "' 2>/dev/null"); }
    } guard{mnt};
    Job.FileName = mnt + "/copy.dsk";
    Copy();
    EXPECT_EQ(Job.Outcome, IMG_WRITE_FAILED);
    EXPECT_EQ(LinesWith("Image_Create: Can't write sector: 0x0", From), 1u);
}

// An image that ended at an unreadable sector says where, and goes on from there past the
// unreadable sectors when the user asks: the first part is kept, not read again.
TEST_F(DriveImage, ContinuesPastAnUnreadableSector) {
    Drive.Faults().AddBadRange(8192 * 512, 512);
    Copy();
    EXPECT_EQ(Job.Outcome, IMG_READ_FAILED);
    EXPECT_EQ(Job.EndSector, 8192u);
    EXPECT_EQ(fs::file_size(Job.FileName), 8192u * 512);
    EXPECT_EQ(LinesWith("is incomplete: it holds the sectors before 0x2000 of 10000 and is not loaded", From), 1u);

    ImageJob more;
    more.pVolume = &Drive.Volume;
    more.FileName = Job.FileName;
    more.ContinuePastErrors = true;
    more.ResumeFrom = Job.EndSector;
    std::uint64_t firstRead = ~0ull;
    Drive.OnRead = [&](std::uint64_t pos) { firstRead = std::min(firstRead, pos); };
    ASSERT_TRUE(CreateImage(more));
    more.Wait();
    EXPECT_EQ(more.Outcome, IMG_COMPLETE);
    EXPECT_EQ(firstRead, 8192u * 512);
    std::vector<std::uint8_t> expected = Drive.Data;
    std::fill_n(expected.begin() + 8192 * 512, 512, 0);
    EXPECT_EQ(vmtest::ReadFile(more.FileName), expected);

    // Continuing needs the file to hold what it is to continue from.
    ImageJob wrong;
    wrong.pVolume = &Drive.Volume;
    wrong.FileName = Drive.Dir.File("other.dsk");
    wrong.ResumeFrom = 4096;
    ASSERT_TRUE(CreateImage(wrong));
    wrong.Wait();
    EXPECT_EQ(wrong.Outcome, IMG_CREATE_FAILED);
}

// A drive that cannot be opened ends the job at once with the reason, and no file is made.
TEST_F(DriveImage, DriveThatWillNotOpen) {
    CVolume gone(VK_IMAGE);
    gone.DevicePath = Drive.Dir.File("vanished.dsk");
    Job.pVolume = &gone;
    Copy();
    EXPECT_EQ(Job.Outcome, IMG_OPEN_FAILED);
    EXPECT_EQ(Job.OpenError, ENOENT);
    EXPECT_FALSE(fs::exists(Job.FileName));
}

TEST(ImageFigures, PercentAndSpeed) {
    EXPECT_EQ(ImageSpeedKBps(8192, 2000), 2048u);
    EXPECT_EQ(ImageSpeedKBps(8192, 0), 0u);  // no time has passed yet
    EXPECT_EQ(ImageSpeedKBps(8192, 999), 0u);  // one block's time makes no speed yet
    EXPECT_EQ(PercentOf(10000, 10000), 100u);
    EXPECT_EQ(PercentOf(12000, 10000), 100u);
    EXPECT_EQ(PercentOf(5, 0), 0u);
    EXPECT_EQ(ImageSpeedText(2048), "2 048 KB\\s");
    EXPECT_EQ(ImageSpeedText(1234567), "1 234 567 KB\\s");
    EXPECT_EQ(ImageSpeedText(512), "512 KB\\s");
    ImageJob job;
    job.Running = 1;
    job.Total = 50;  // fewer than 100 sectors
    job.Current = 25;
    EXPECT_EQ(ImagePercent(job), 50u);
    job.Total = 10000;
    job.Current = 8192;
    EXPECT_EQ(ImagePercent(job), 81u);
}

// A virtual drive reads its own range of the parent, no further.
TEST(VirtualDrive, ReadsItsRangeOfTheParent) {
    CraftedDrive parent(8 << 20);
    auto v = CreateVirtualDrive(parent.Volume, 1 << 20, 2 << 20, -300);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->VolumeKind, VK_VIRTUAL);
    EXPECT_EQ(v->TotalSectors, 4096u);
    EXPECT_EQ(v->GetDisplayName(), "Volume at: 1048576");
    std::vector<std::uint8_t> buf(1024);
    ASSERT_EQ(v->ReadSectors(buf.data(), 4095, 2), 512u);  // the range ends after one sector
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, parent.Data.begin() + (3 << 20) - 512));
    ASSERT_EQ(v->ReadSectors(buf.data(), 0, 1), 512u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, parent.Data.begin() + (1 << 20)));

    EXPECT_FALSE(CreateVirtualDrive(parent.Volume, 1000, 4096, -301));          // not on a sector
    EXPECT_FALSE(CreateVirtualDrive(parent.Volume, 1 << 20, 8 << 20, -302));    // past the end
    EXPECT_FALSE(CreateVirtualDrive(parent.Volume, 8 << 20, 512, -303));
    EXPECT_FALSE(CreateVirtualDrive(parent.Volume, 0, 0, -304));                 // no size
}

// The dialog's range in bytes: per cent of the drive to whole sectors and back, fields in
// decimal units, and what a typed number turns into.
TEST(VirtualDrive, RangeFiguresInBytes) {
    const std::uint64_t total = 250000000000ull;
    EXPECT_EQ(DriveSizeLabel(total), "250.0 GB");
    EXPECT_EQ(DriveSizeLabel(1474560), "0.0 GB");
    EXPECT_EQ(PercentToBytes(10, total), 25000000000ull);
    EXPECT_EQ(PercentToBytes(60, total) - PercentToBytes(10, total), 125000000000ull);
    EXPECT_EQ(FormatInUnit(PercentToBytes(10, total), RangeUnit::GB), "25");
    EXPECT_EQ(FormatInUnit(125000000000ull, RangeUnit::GB), "125");
    EXPECT_EQ(FormatInUnit(PercentToBytes(10, 9000000000ull), RangeUnit::GB), "0.9");  // below 10 GB too
    EXPECT_EQ(FormatInUnit(1474560, RangeUnit::KB), "1474.56");
    EXPECT_EQ(PercentToBytes(100, 1474561), 1474560u);  // whole sectors only
    EXPECT_EQ(BytesToPercent(25000000000ull, total), 10);
    EXPECT_EQ(BytesToPercent(total, total), 100);

    struct Case {
        const char* text;
        RangeUnit unit;
        bool ok;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {"25", RangeUnit::GB, true, 25000000000ull},
        {"12.5", RangeUnit::GB, true, 12499999744ull},  // down to a whole sector
        {"0,5", RangeUnit::MB, true, 499712},
        {" 1 ", RangeUnit::KB, true, 512},
        {"0", RangeUnit::GB, true, 0},
        {"", RangeUnit::GB, false, 0},
        {"1.2.3", RangeUnit::GB, false, 0},
        {"-5", RangeUnit::GB, false, 0},
        {"ten", RangeUnit::GB, false, 0},
        {"99999999999999999999", RangeUnit::GB, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint64_t bytes = 0;
        EXPECT_EQ(ParseInUnit(c.text, c.unit, bytes), c.ok);
        if (c.ok) EXPECT_EQ(bytes, c.bytes);
    }
    EXPECT_EQ(CheckVirtualRange(0, 0, total), VirtualRangeFault::ZeroSize);
    EXPECT_EQ(CheckVirtualRange(PercentToBytes(60, total), PercentToBytes(50, total), total), VirtualRangeFault::PastEnd);
    EXPECT_EQ(CheckVirtualRange(total, 512, total), VirtualRangeFault::PastEnd);
    EXPECT_EQ(CheckVirtualRange(100, 512, total), VirtualRangeFault::Unaligned);
    EXPECT_EQ(CheckVirtualRange(25000000000ull, 125000000000ull, total), VirtualRangeFault::None);
}

// A virtual drive joins the drive list under its drive and stays there across a rescan.
TEST(VirtualDrive, AddedToTheDriveList) {
    CraftedDrive d(8 << 20);
    CLocalComputer computer;
    computer.Volumes.SetDiskLister([] { return std::vector<SysDisk>(); });
    std::shared_ptr<CVolume> image = computer.AddImage(d.Path);
    ASSERT_TRUE(image);
    EXPECT_FALSE(computer.AddVirtualDrive(*image, 1 << 20, 0));
    EXPECT_FALSE(computer.AddVirtualDrive(*image, 4 << 20, 5 << 20));
    std::shared_ptr<CVolume> v = computer.AddVirtualDrive(*image, 1 << 20, 2 << 20);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetParent(), image.get());
    computer.Volumes.Rescan();
    EXPECT_TRUE(computer.Volumes.Contains(v.get()));
    std::vector<std::uint8_t> buf(512);
    ASSERT_EQ(v->ReadSectors(buf.data(), 0, 1), 512u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), d.Data.begin() + (1 << 20)));
}
