/*
 * Exercises how CVolume reads sectors and file data from a device, and how a boot sector becomes
 * volume fields. Most read tests build a FaultyImage: a sector-patterned image in a temporary
 * directory whose device opener wraps the opened file in a CFaultyReader. That reader lets a test
 * add hangs, short reads and bad ranges, and counts the reads that reach the device. Log effects
 * are checked by taking the log's line count before an action and counting matching lines after
 * it. Other tests cover CTimedReader's cached path, found volumes reading through a parent,
 * file-system detection, CBitArray and CUnreadableSectors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "app/Log.h"
#include "app/SettingsBlock.h"
#include "filesystem/BitArray.h"
#include "filesystem/FileSystem.h"
#include "platform/DeviceReader.h"
#include "platform/FaultyReader.h"
#include "platform/MemoryReader.h"
#include "support/TestSupport.h"
#include "volume/DriveTestSupport.h"
#include "volume/Volume.h"

using namespace vm;

namespace {

// An image file whose sector n is filled with the byte n % 251, so any shifted data shows.
std::vector<std::uint8_t> PatternImage(std::size_t sectors) {
    std::vector<std::uint8_t> bytes(sectors * 512);
    // Sector 3 starts at byte 1536 and holds 3. Sector 251 wraps to 0, so the values repeat every
    // 251 sectors.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i / 512) % 251);
    return bytes;
}

// The opener captures this, so a FaultyImage has to stay where it was built; each test keeps it as
// a local.
struct FaultyImage {
    vmtest::TempDir dir;
    std::string path;
    std::shared_ptr<CFaultyReader> faults;
    CVolume volume{VK_IMAGE};

    explicit FaultyImage(const std::vector<std::uint8_t>& bytes) {
        path = dir.File("drive.dsk");
        vmtest::WriteFile(path, bytes);
        volume.DevicePath = path;
        // Every open builds a new CFaultyReader and replaces faults, so faults added before a
        // reopen no longer apply.
        volume.SetDeviceOpener([this](const std::string& p, int* err) -> std::shared_ptr<IDeviceReader> {
            auto file = CDeviceFile::Open(p, err);
            if (!file) return nullptr;
            faults = std::make_shared<CFaultyReader>(file);
            return faults;
        });
    }
    // Opens the drive first if nothing has opened it yet, because faults exists only after the
    // opener has run.
    CFaultyReader& Faults() {
        if (!faults) volume.OpenDrive();
        return *faults;
    }
};

// Counts the log lines from index from onward that contain needle. Starting from a count taken
// before the action keeps earlier tests' lines out.
std::size_t LinesWith(const std::string& needle, std::size_t from) {
    std::size_t n = 0;
    for (std::size_t i = from; i < Log().LineCount(); ++i)
        if (Log().Line(i).find(needle) != std::string::npos) ++n;
    return n;
}

}  // namespace

TEST(VolumeRead, ZeroCountTouchesNothing) {
    FaultyImage img(PatternImage(8));
    // Faults() has already opened the drive, so a read count of zero shows that the zero-sector
    // request made no device read.
    CFaultyReader& f = img.Faults();
    std::uint8_t buf[512];
    EXPECT_EQ(img.volume.ReadSectors(buf, 0, 0), 0u);
    EXPECT_EQ(f.ReadCount(), 0u);
}

TEST(VolumeRead, ReadsSectorsAtTheirPlace) {
    FaultyImage img(PatternImage(16));
    std::vector<std::uint8_t> buf(3 * 512);
    // Sectors 5 to 7 land at the start of the buffer: byte 0 comes from sector 5, and byte 1535,
    // the last byte of the third sector, comes from sector 7.
    ASSERT_EQ(img.volume.ReadSectors(buf.data(), 5, 3), 1536u);
    EXPECT_EQ(buf[0], 5);
    EXPECT_EQ(buf[1535], 7);
}

TEST(VolumeRead, HangingReadTimesOutAndIsNotRetried) {
    FaultyImage img(PatternImage(8));
    img.Faults().AddHangRange(512, 512, 900);  // one sector: 512 ms allowed
    std::size_t from = Log().LineCount();
    std::uint8_t buf[512];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(img.volume.ReadSectors(buf, 1, 1), 0u);
    // The hang lasts 900 ms, longer than the time-out, so the elapsed time shows whether the read
    // waited for the device.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 880);  // given up before the read came back
    EXPECT_EQ(LinesWith("Read Timeout!", from), 1u);
    // One log line with retry 0 and one device read show that a read which timed out is not tried
    // again.
    EXPECT_EQ(LinesWith("at position 512 not read, retry 0", from), 1u);
    EXPECT_EQ(img.Faults().ReadCount(), 1u);
    // The next read is served by a fresh reader thread and is correct.
    ASSERT_EQ(img.volume.ReadSectors(buf, 3, 1), 512u);
    // Byte 0 holds 3, so sector 3 was really read and the buffer holds no stale data.
    EXPECT_EQ(buf[0], 3);
}

namespace {

// A device whose reads at one position wait until the test lets them go (as a failing disk's
// read of a bad area waits for the kernel's own retries); every other read answers at once.
class CHoldingReader final : public IDeviceReader {
public:
    CHoldingReader(const std::vector<std::uint8_t>& bytes, std::uint64_t holdAt)
        : Inner(std::make_shared<CMemoryReader>(bytes)), HoldAt(holdAt) {}
    // Reads at HoldAt block in Hold.Pass until the test releases them; after that, every read is
    // answered from memory.
    ReadResult ReadAt(std::uint64_t pos, void* buffer, std::size_t len) override {
        if (pos == HoldAt) Hold.Pass();
        return Inner->ReadAt(pos, buffer, len);
    }
    std::uint64_t SizeBytes() const override { return Inner->SizeBytes(); }

    vmtest::Gate Hold;

private:
    std::shared_ptr<IDeviceReader> Inner;
    std::uint64_t HoldAt;
};

}  // namespace

// A read that waits in the device (its time-out for 64 sectors is half a minute) or pauses
// between retries holds up no other reader of the drive: IsOpen and reads elsewhere answer.
TEST(VolumeRead, AReadThatWaitsHoldsUpNoOtherReader) {
    const std::vector<std::uint8_t> bytes = PatternImage(256);
    struct Case {
        const char* what;
        bool hang;
    } cases[] = {{"read hanging in the device", true}, {"read pausing between retries", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the hang case the hold sits at byte 51200, the start of sector 100, where the waiting
        // read begins. ~0 is a position that is never read, so that reader never holds.
        auto holding = std::make_shared<CHoldingReader>(bytes, c.hang ? 100 * 512 : ~std::uint64_t(0));
        // For the retry case the device is a CFaultyReader over a reader that never holds; below,
        // it is set to return short reads.
        auto shorts = std::make_shared<CFaultyReader>(std::make_shared<CHoldingReader>(bytes, ~std::uint64_t(0)));
        std::shared_ptr<IDeviceReader> device = holding;
        if (!c.hang) device = shorts;
        CVolume v(VK_IMAGE);
        // The opener hands out the same device on every open.
        v.SetDeviceOpener([device](const std::string&, int*) { return device; });
        ASSERT_TRUE(v.OpenDrive());
        // The settings are shared by the whole program, so their values are saved here and
        // restored at the end of each case.
        const std::uint32_t retries = AppSettings().ReadRetries(), pause = AppSettings().RetryPauseMs();
        if (!c.hang) {
            AppSettings().SetRetryPauseMs(2000);  // twenty seconds of pauses before the read gives up
            // The device's reads come back short, which sends the 64-sector read into its retries
            // and the pauses between them.
            shorts->ShortReads(10, 512);
        }
        std::atomic<bool> waitingReadEnded{false};
        std::thread waiting([&] {
            std::vector<std::uint8_t> buf(64 * 512);
            v.ReadSectors(buf.data(), 100, 64);
            waitingReadEnded = true;
        });
        // The other reader starts only once the waiting read is inside the device or has made its
        // first attempt, so it meets a read already in progress.
        if (c.hang) holding->Hold.WaitUntilHeld();
        else ASSERT_TRUE(vmtest::WaitUntil([&] { return shorts->ReadCount() >= 1; }));
        std::atomic<bool> othersDone{false};
        std::uint8_t sector[512] = {};
        std::thread other([&] {
            EXPECT_TRUE(v.IsOpen());
            EXPECT_EQ(v.ReadSectors(sector, 7, 1), 512u);
            othersDone = true;
        });
        // Fifteen seconds is less than both the half-minute time-out and the twenty seconds of
        // pauses. If the other reader finishes within it, it did not wait behind them.
        EXPECT_TRUE(vmtest::WaitUntil([&] { return othersDone.load(); }, std::chrono::seconds(15)));
        EXPECT_FALSE(waitingReadEnded.load());
        // Releasing the hold and dropping the pause to zero let the waiting read end, so both
        // threads can be joined.
        holding->Hold.Release();
        AppSettings().SetRetryPauseMs(0);
        other.join();
        waiting.join();
        EXPECT_EQ(sector[0], 7);
        AppSettings().SetRetryPauseMs(pause);
        AppSettings().SetReadRetries(retries);
    }
}

TEST(VolumeRead, ShortReadsAreRetriedThenZeroFilled) {
    FaultyImage img(PatternImage(8));
    // Each attempt delivers 700 of the 1024 bytes asked.
    img.Faults().ShortReads(100, 700);
    std::size_t from = Log().LineCount();
    std::vector<std::uint8_t> buf(1024, 0xEE);
    // Two sectors from sector 2 are image bytes 1024 to 2047. Buffer byte 699 is image byte 1723,
    // still in sector 3. The log names bytes 1024 + 700 = 1724 to 2047 as zero-filled.
    EXPECT_EQ(img.volume.ReadSectors(buf.data(), 2, 2), 700u);
    EXPECT_EQ(img.Faults().ReadCount(), 11u);  // ReadRetries 10: eleven attempts
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[699], 3);
    EXPECT_EQ(buf[700], 0);  // the unread rest is zero, not stale bytes
    EXPECT_EQ(buf[1023], 0);
    EXPECT_EQ(LinesWith("bytes 1724 to 2047 not read, filled with zeros", from), 1u);
}

TEST(VolumeRead, FailedReadIsIssuedOnceAndRunsOfFailuresCollapse) {
    FaultyImage img(PatternImage(64));
    // Bytes 5120 to 15359 are sectors 10 to 29.
    img.Faults().AddBadRange(10 * 512, 20 * 512);
    std::size_t from = Log().LineCount();
    std::uint8_t buf[512];
    for (int s = 10; s < 30; ++s) EXPECT_EQ(img.volume.ReadSectors(buf, s, 1), 0u);
    // Twenty one-sector reads make twenty device reads, so each failing read is issued once,
    // without retries.
    EXPECT_EQ(img.Faults().ReadCount(), 20u);
    // A good read follows the run of failures before the log is checked.
    ASSERT_EQ(img.volume.ReadSectors(buf, 40, 1), 512u);
    EXPECT_EQ(LinesWith("not read, retry 0", from), 1u);
    // Only the first failure logs a retry line. The rest are reported in one line that gives the
    // span and the number of failed reads.
    EXPECT_EQ(LinesWith("positions 5120 to 15359 not read (20 failed reads)", from), 1u);
}

TEST(VolumeRead, BadSectorInsideABlockKeepsTheDataBeforeItInPlace) {
    FaultyImage img(PatternImage(16));
    img.Faults().AddBadRange(6 * 512, 512);
    std::vector<std::uint8_t> buf(8 * 512, 0xEE);
    // The device delivers sectors 4 and 5, then fails: a short read, retried, then zero-filled.
    EXPECT_EQ(img.volume.ReadSectors(buf.data(), 4, 8), 1024u);
    // Sectors 4 and 5 sit at the start of the buffer, not shifted by the failure that follows
    // them.
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[512], 5);
    EXPECT_EQ(buf[1024], 0);
}

TEST(VolumeRead, FileReadGivesTheBytesAtTheOffsetAsked) {
    std::vector<std::uint8_t> bytes(16 * 512);
    // i*7 + i/251 makes neighbouring bytes differ, so a read from a wrong offset shows up in the
    // comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);
    FaultyImage img(bytes);
    struct Case {
        std::uint64_t dataOffset, offset;
        std::uint32_t length;
    } cases[] = {
        {0, 0, 1024},      // whole sectors
        {0, 100, 1},       // inside the first sector
        {0, 100, 1000},    // across a sector boundary
        {1000, 0, 1000},   // an item that starts inside a sector
        {1000, 24, 512},   // whole-sector length from inside a sector
        {512, 1536, 700},
        {0, 8000, 192},    // up to the image's last byte
    };
    // Each case reads length bytes at DataOffset + offset in the image and compares them with the
    // image bytes there. The last case ends at 8000 + 192 = 8192, the end of the image.
    for (const Case& c : cases) {
        FoundItem item;
        item.DataOffset = c.dataOffset;
        std::vector<std::uint8_t> got(c.length, 0xEE);
        const std::uint64_t at = c.dataOffset + c.offset;
        EXPECT_EQ(img.volume.FileRead(item, got.data(), c.offset, c.length), c.length) << at;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + std::ptrdiff_t(at))) << at;
    }
    // From offset 8000 only 192 bytes remain in the 8192-byte image, so asking for 1000 returns
    // 192. A zero length returns 0.
    FoundItem item;
    std::vector<std::uint8_t> rest(1000, 0xEE);
    EXPECT_EQ(img.volume.FileRead(item, rest.data(), 8000, 1000), 192u);  // what the image holds
    EXPECT_EQ(img.volume.FileRead(item, rest.data(), 0, 0), 0u);
}

TEST(VolumeRead, FileReadReturnsOnlyWhatWasRead) {
    FaultyImage img(PatternImage(16));
    // Short reads deliver 600 bytes, and FileRead reports those 600 rather than the 1000 asked.
    img.Faults().ShortReads(100, 600);
    FoundItem item;
    std::vector<std::uint8_t> buf(1000);
    EXPECT_EQ(img.volume.FileRead(item, buf.data(), 0, 1000), 600u);
}

TEST(VolumeRead, ReadsStopAtTheVolumeEnd) {
    FaultyImage img(PatternImage(16));
    // TotalSectors caps reads below the 16 sectors the image holds.
    img.volume.TotalSectors = 10;
    std::vector<std::uint8_t> buf(4 * 512, 0xEE);
    // Sectors 8 to 11 are asked, but only 8 and 9 lie within 10 sectors. So 1024 bytes come back
    // and the rest of the buffer is zeroed. A read starting at sector 10 returns nothing.
    EXPECT_EQ(img.volume.ReadSectors(buf.data(), 8, 4), 1024u);
    EXPECT_EQ(buf[1024], 0);
    EXPECT_EQ(img.volume.ReadSectors(buf.data(), 10, 1), 0u);
}

// Reads that the page cache can serve skip the reader thread; they must deliver what a read on
// the thread delivers, at the end of the file too.
TEST(TimedReader, CachedReadsMatchDeviceReads) {
    // The file is 16 sectors plus 100 bytes, 8292 bytes in all.
    vmtest::TempDir dir;
    auto bytes = PatternImage(16);
    bytes.resize(bytes.size() + 100, 0x5A);  // a last, partial sector
    vmtest::WriteFile(dir.File("img"), bytes);
    int err = 0;
    auto file = CDeviceFile::Open(dir.File("img"), &err);
    ASSERT_TRUE(file);
    CTimedReader reader(file);
    const std::uint64_t size = bytes.size();
    std::uint8_t probe[512];
    // The test relies on the page cache still holding the file just written, and fails here if it
    // does not.
    ASSERT_EQ(file->ReadIfCached(0, probe, sizeof probe), sizeof probe);  // the file just written is cached
    struct Case {
        std::uint64_t pos;
        std::size_t len;
    };
    // The cases are: the start, a span across sectors, 1024 bytes from 612 before the end, a read
    // at the end, and a read past it. The timed and swap reads must match the direct read's count
    // and bytes.
    for (const Case c : {Case{0, 512}, Case{1000, 3000}, Case{size - 612, 1024}, Case{size, 512}, Case{size + 4096, 8}}) {
        SCOPED_TRACE(c.pos);
        std::vector<std::uint8_t> want(c.len, 0xEE), got(c.len, 0xEE), swapped(c.len, 0xEE);
        const ReadResult direct = file->ReadAt(c.pos, want.data(), c.len);
        const ReadResult timed = reader.Read(c.pos, got.data(), c.len, std::chrono::milliseconds(2000));
        const ReadResult swap = reader.ReadSwap(c.pos, swapped, c.len, std::chrono::milliseconds(2000));
        EXPECT_EQ(timed.Bytes, direct.Bytes);
        EXPECT_EQ(timed.AtEnd, direct.AtEnd);
        EXPECT_EQ(swap.Bytes, direct.Bytes);
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + std::ptrdiff_t(direct.Bytes), got.begin()));
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + std::ptrdiff_t(direct.Bytes), swapped.begin()));
    }
}

// Once a read has failed, the device is suspect: every later read runs on the reader thread,
// under its time-out, even where the cache could serve it.
TEST(TimedReader, AFailedReadEndsCachedReads) {
    // Position 0 fails with EIO and is never cached. Elsewhere a device read fills 0xAA and a
    // cached read fills 0xCC, so the fill byte tells which path served a read.
    struct Source final : IDeviceReader {
        int Reads = 0, CachedReads = 0;
        ReadResult ReadAt(std::uint64_t pos, void* buffer, std::size_t len) override {
            ++Reads;
            ReadResult r;
            if (pos == 0) {
                r.Error = EIO;
                return r;
            }
            std::memset(buffer, 0xAA, len);
            r.Bytes = len;
            return r;
        }
        std::size_t ReadIfCached(std::uint64_t pos, void* buffer, std::size_t len) override {
            if (pos == 0) return 0;
            ++CachedReads;
            std::memset(buffer, 0xCC, len);
            return len;
        }
        std::uint64_t SizeBytes() const override { return 1 << 20; }
    };
    auto source = std::make_shared<Source>();
    CTimedReader reader(source);
    std::uint8_t buf[512];
    const auto timeout = std::chrono::milliseconds(2000);
    // The first read at 4096 is served from the cache, as its 0xCC shows.
    EXPECT_EQ(reader.Read(4096, buf, sizeof buf, timeout).Bytes, 512u);
    EXPECT_EQ(buf[0], 0xCC);
    EXPECT_EQ(reader.Read(0, buf, sizeof buf, timeout).Error, EIO);
    // After the EIO at 0, the same read at 4096 comes from the device (0xAA). The counts show one
    // cached read and two device reads: the failing one and this one.
    EXPECT_EQ(reader.Read(4096, buf, sizeof buf, timeout).Bytes, 512u);
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(source->CachedReads, 1);
    EXPECT_EQ(source->Reads, 2);
}

TEST(Volume, FoundVolumeReadsThroughItsParent) {
    // 4096 sectors make the parent extend past byte 1048576.
    FaultyImage img(PatternImage(4096));
    CVolume found(VK_FOUND);
    found.AttachTo(&img.volume);
    // 1048576 bytes is parent sector 2048, so the found volume's sector 0 holds 2048 % 251 = 40.
    found.StartOffset = 1048576;
    std::uint8_t buf[512];
    ASSERT_EQ(found.ReadSectors(buf, 0, 1), 512u);
    EXPECT_EQ(buf[0], 2048 % 251);
    EXPECT_EQ(found.GetDisplayName(), "Volume at: 1048576");
    EXPECT_EQ(found.GetParent(), &img.volume);
    // AttachTo registers the found volume as the parent's only child.
    ASSERT_EQ(img.volume.Children.size(), 1u);
}

TEST(Volume, CloseTwiceAndReopen) {
    FaultyImage img(PatternImage(4));
    std::uint8_t buf[512];
    ASSERT_EQ(img.volume.ReadSectors(buf, 0, 1), 512u);
    EXPECT_TRUE(img.volume.IsOpen());
    // A second Close on a closed volume is allowed, and a later read reopens the drive by itself.
    img.volume.Close();
    img.volume.Close();
    EXPECT_FALSE(img.volume.IsOpen());
    EXPECT_EQ(img.volume.ReadSectors(buf, 1, 1), 512u);
}

TEST(Volume, OpenFailureIsLogged) {
    CVolume v(VK_IMAGE);
    v.DevicePath = "/nonexistent/drive.dsk";
    std::size_t from = Log().LineCount();
    std::uint8_t buf[512];
    // The read opens the drive itself and fails. The log then holds the path and the system's
    // error text for the missing file.
    EXPECT_EQ(v.ReadSectors(buf, 0, 1), 0u);
    EXPECT_EQ(LinesWith("Can't open volume '/nonexistent/drive.dsk', System Error: No such file or directory", from), 1u);
}

// ---- Boot sectors ----

namespace {

// Lays out a FAT boot sector: OEM name at 3, little-endian bytes per sector at 11, sectors per
// cluster at 13, the 16-bit count at 19 and the 32-bit count at 32. Serial, label and name sit at
// 39, 43 and 54, or at 67, 71 and 82 for FAT32, with 0x55AA at 510. The media byte at 21 stays 0,
// which the detection test below shows makes the label decide.
std::vector<std::uint8_t> FatBootSector(const char* fsName, std::uint16_t bytesPerSector, std::uint8_t spc,
                                        std::uint16_t small, std::uint32_t large) {
    std::vector<std::uint8_t> b(1024, 0);
    std::memcpy(&b[3], "MSDOS5.0", 8);
    b[11] = bytesPerSector & 0xFF;
    b[12] = bytesPerSector >> 8;
    b[13] = spc;
    b[19] = small & 0xFF;
    b[20] = small >> 8;
    std::memcpy(&b[32], &large, 4);
    // Only the exact eight-character "FAT32   " text selects the FAT32 layout.
    bool fat32 = std::strcmp(fsName, "FAT32   ") == 0;
    std::uint32_t serial = 0xCAFE1234;
    std::memcpy(&b[fat32 ? 67 : 39], &serial, 4);
    std::memcpy(&b[fat32 ? 71 : 43], "MY DISK    ", 11);
    std::memcpy(&b[fat32 ? 82 : 54], fsName, 8);
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

// Lays out an NTFS boot sector: the "NTFS    " OEM name, 512-byte sectors, sectors per cluster at
// 13, a 64-bit sector count at 0x28, and the serial's low and high halves at 72 and 76.
std::vector<std::uint8_t> NtfsBootSector(std::uint8_t spc, std::uint64_t total) {
    std::vector<std::uint8_t> b(1024, 0);
    std::memcpy(&b[3], "NTFS    ", 8);
    b[11] = 0;
    b[12] = 2;
    b[13] = spc;
    std::memcpy(&b[0x28], &total, 8);
    std::uint32_t lo = 0x89ABCDEF, hi = 0x1234;
    std::memcpy(&b[72], &lo, 4);
    std::memcpy(&b[76], &hi, 4);
    return b;
}

// A found volume takes its size from the boot sector alone.
struct ParsedBoot {
    vmtest::TempDir dir;
    CVolume parent{VK_IMAGE};
    CVolume found{VK_FOUND};
    std::int32_t result = 0;
    explicit ParsedBoot(std::vector<std::uint8_t> sector) {
        // The image is 4096 bytes, eight sectors, whatever the boot sector claims. Sizes that
        // match the sector counts can therefore only have come from the boot sector.
        sector.resize(4096, 0);
        std::string path = dir.File("boot.dsk");
        vmtest::WriteFile(path, sector);
        parent.DevicePath = path;
        // The found volume reads its boot sector through the parent, which opens on demand.
        found.AttachTo(&parent);
        result = found.ParseBootSector();
    }
};

}  // namespace

TEST(BootSector, FieldsFromFatAndNtfsBootSectors) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> sector;
        std::uint32_t code;
        std::uint64_t totalSectors;
        std::uint32_t bytesPerCluster;
        std::string serial;
    } cases[] = {
        {"FAT16 small count", FatBootSector("FAT16   ", 512, 8, 20000, 0), 4, 20000, 4096, "CAFE1234"},
        {"FAT12", FatBootSector("FAT12   ", 512, 1, 2880, 0), 1, 2880, 512, "CAFE1234"},
        {"FAT32 large count", FatBootSector("FAT32   ", 512, 8, 0, 100000), 11, 100000, 4096, "CAFE1234"},
        {"FAT16 4096-byte sectors", FatBootSector("FAT16   ", 4096, 1, 5000, 0), 4, 40000, 4096, "CAFE1234"},
        {"NTFS", NtfsBootSector(8, 204800), 7, 204800, 4096, "123489ABCDEF"},
        {"NTFS 2^(256-v) sectors per cluster", NtfsBootSector(0xF8, 204800), 7, 204800, 131072, "123489ABCDEF"},
    };
    // Total sectors are counted in 512-byte units, so 5000 sectors of 4096 bytes are 40000. For
    // NTFS, a byte of 0xF8 means 2^(256 - 248) = 256 sectors, or 131072 bytes per cluster, and
    // 204800 sectors then give 800 clusters.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedBoot p(c.sector);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.found.pFileSystem->TypeCode, c.code);
        EXPECT_EQ(p.found.TotalSectors, c.totalSectors);
        EXPECT_EQ(p.found.TotalBytes, c.totalSectors * 512);
        EXPECT_EQ(p.found.BytesPerCluster, c.bytesPerCluster);
        EXPECT_EQ(p.found.TotalClusters, c.totalSectors * 512 / c.bytesPerCluster);
        EXPECT_EQ(SerialNumberText(p.found), c.serial);
    }
}

TEST(SerialNumber, TextOfBothHalves) {
    struct Case {
        std::uint32_t low, high;
        const char* text;
    } cases[] = {
        {0xCAFE1234, 0, "CAFE1234"},        // FAT: 32 bits
        {0x1234, 0xAB, "AB00001234"},       // NTFS: the low half keeps its zeros
        {0, 5, "500000000"},                // a zero low half does not hide the serial
        {0, 0, ""},
        {0xFFFFFFFF, 0xFFFFFFFF, "FFFFFFFFFFFFFFFF"},
    };
    for (const Case& c : cases) {
        CVolume v(VK_IMAGE);
        v.SerialNumber[0] = c.low;
        v.SerialNumber[1] = c.high;
        // Streaming in hex shows both halves of a failing case in the serial's own base.
        EXPECT_EQ(SerialNumberText(v), c.text) << std::hex << c.high << " " << c.low;
    }
}

TEST(BootSector, LabelAndNames) {
    ParsedBoot p(FatBootSector("FAT16   ", 512, 4, 20000, 0));
    // Trailing spaces are dropped from the label and the file-system name, and the OEM name is
    // read as a terminated string.
    EXPECT_EQ(p.found.Label, "MY DISK");
    EXPECT_EQ(p.found.GetFileSystemName(), "FAT16");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.found.OemName)), "MSDOS5.0");
}

TEST(BootSector, HostileBootSectorsGiveSaneZeros) {
    // A fixed seed keeps the random sector the same on every run, and the FAT16 name at 54 makes
    // it parse as FAT16.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> random(1024);
    for (auto& b : random) b = std::uint8_t(rng());
    std::memcpy(&random[54], "FAT16   ", 8);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> sector;
    } cases[] = {
        {"zero sectors per cluster", FatBootSector("FAT16   ", 512, 0, 20000, 0)},
        {"no sector count", FatBootSector("FAT16   ", 512, 4, 0, 0)},
        {"2^32-1 sectors", FatBootSector("FAT32   ", 512, 8, 0, 0xFFFFFFFF)},
        {"sector size 3", FatBootSector("FAT16   ", 3, 4, 100, 0)},
        {"cluster of 3 sectors", FatBootSector("FAT16   ", 512, 3, 100, 0)},
        {"NTFS absurd cluster", NtfsBootSector(0x81, 1000)},
        {"NTFS petabytes", NtfsBootSector(8, ~0ull)},
        {"random bytes", random},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedBoot p(c.sector);
        // Whatever the fields hold, parsing succeeds and a cluster stays between 1 and 4096 units
        // of 512 bytes (2 MiB). BytesPerCluster is always SectorsPerCluster × 512, even when the
        // sector size field says 3.
        EXPECT_EQ(p.result, 1);
        EXPECT_GE(p.found.SectorsPerCluster, 1u);
        EXPECT_EQ(p.found.BytesPerCluster, p.found.SectorsPerCluster * 512);
        EXPECT_LE(p.found.BytesPerCluster, 2u * 1024 * 1024);
    }
}

TEST(BootSector, UnreadableBootSectorFails) {
    FaultyImage img(PatternImage(8));
    // With the first sector bad the parse fails, and the log names the image by its file name
    // alone.
    img.Faults().AddBadRange(0, 512);
    std::size_t from = Log().LineCount();
    EXPECT_EQ(img.volume.ParseBootSector(), E_FAIL_RESULT);
    EXPECT_EQ(LinesWith("Can't read boot sector on [drive.dsk]", from), 1u);
}

TEST(BootSector, ImageSizeGivesSectors) {
    vmtest::TempDir dir;
    auto sector = FatBootSector("FAT12   ", 512, 1, 2880, 0);
    // 1474560 bytes are 2880 × 512, so the image size and the boot sector agree on 2880 sectors.
    sector.resize(1474560);
    vmtest::WriteFile(dir.File("floppy.dsk"), sector);
    CVolume v(VK_IMAGE);
    v.DevicePath = dir.File("floppy.dsk");
    ASSERT_EQ(v.ParseBootSector(), 1);
    EXPECT_EQ(v.TotalSectors, 2880u);
    EXPECT_EQ(v.GetDisplayName(), "floppy.dsk");
}

TEST(FileSystem, DetectTypeFirstMatchWins) {
    std::vector<std::uint8_t> b(512, 0);
    std::memcpy(&b[3], "NTFS    ", 8);
    // The OEM name alone gives 7. Adding a FAT16 name at 54 gives 4, so the FAT check comes before
    // the NTFS one.
    EXPECT_EQ(CFileSystem::DetectType(b.data()), 7u);
    std::memcpy(&b[54], "FAT16   ", 8);
    EXPECT_EQ(CFileSystem::DetectType(b.data()), 4u);
    std::vector<std::uint8_t> none(512, 0);
    EXPECT_EQ(CFileSystem::DetectType(none.data()), 0u);
    // TypeNameOf has its own numbering, different from DetectType's codes, and an unknown number
    // gives "Unknown".
    EXPECT_STREQ(CFileSystem::TypeNameOf(12), "FAT32");
    EXPECT_STREQ(CFileSystem::TypeNameOf(128), "NTFS");
    EXPECT_STREQ(CFileSystem::TypeNameOf(99), "Unknown");
}

// A parameter block that describes a volume decides FAT12, FAT16 or FAT32 by its count of
// clusters; the label text counts only where the block describes none.
TEST(FileSystem, FatTypeComesFromTheCountOfClusters) {
    // Clusters are (total - 1 - 2 × FAT size - root sectors) / spc, where root sectors are entries
    // × 32 / 512. The old-label case gives (32768 - 1 - 64 - 32) / 4 = 8167 clusters, FAT16. The
    // floppy's 224 entries give 14 root sectors and 2847 clusters, FAT12. With 60 sectors the data
    // would start at 97, past the end.
    struct Case {
        const char* what;
        const char* label;     // at 54 (FAT12/16 form) or 82 (FAT32 form)
        std::uint8_t spc;
        std::uint32_t total;   // sectors
        std::uint16_t fat16Size;
        std::uint32_t fat32Size;
        std::uint16_t rootEntries;
        std::uint8_t media;
        std::uint32_t want;
    } cases[] = {
        {"FAT16 labelled as old formatters did", "FAT     ", 4, 32768, 32, 0, 512, 0xF8, 4},
        {"FAT16 without label text", "        ", 4, 32768, 32, 0, 512, 0xF8, 4},
        {"FAT12 floppy", "FAT     ", 1, 2880, 9, 0, 224, 0xF0, 1},
        {"4084 clusters are FAT12", "FAT16   ", 1, 1 + 2 * 12 + 32 + 4084, 12, 0, 512, 0xF8, 1},
        {"4085 clusters are FAT16", "FAT12   ", 1, 1 + 2 * 12 + 32 + 4085, 12, 0, 512, 0xF8, 4},
        {"65524 clusters are FAT16", "FAT32   ", 1, 1 + 2 * 256 + 32 + 65524, 256, 0, 512, 0xF8, 4},
        {"FAT32 form", "FAT32   ", 8, 204800, 0, 200, 0, 0xF8, 11},
        {"FAT32 form below 65525 clusters", "        ", 1, 16384, 0, 128, 0, 0xF8, 11},
        {"65525 clusters with a 16-bit FAT size: the label decides", "FAT16   ", 1, 1 + 2 * 256 + 32 + 65525, 256, 0,
         512, 0xF8, 4},
        {"no media byte: the label decides", "FAT12   ", 4, 32768, 32, 0, 512, 0x00, 1},
        {"no media byte, no label", "FAT     ", 4, 32768, 32, 0, 512, 0x00, 0},
        {"data area past the end", "FAT     ", 4, 60, 32, 0, 512, 0xF8, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b(512, 0);
        // A zero 16-bit FAT size means the FAT32 form, with its label at 82.
        const bool fat32 = c.fat16Size == 0;
        b[11] = 0x00, b[12] = 0x02;  // 512-byte sectors
        b[13] = c.spc;
        b[14] = 1;                   // one reserved sector
        b[16] = 2;                   // two FATs
        b[17] = std::uint8_t(c.rootEntries), b[18] = std::uint8_t(c.rootEntries >> 8);
        // Counts that fit in 16 bits go at 19; larger ones go in the 32-bit field at 32.
        if (c.total < 65536) b[19] = std::uint8_t(c.total), b[20] = std::uint8_t(c.total >> 8);
        else std::memcpy(&b[32], &c.total, 4);
        b[21] = c.media;
        b[22] = std::uint8_t(c.fat16Size), b[23] = std::uint8_t(c.fat16Size >> 8);
        std::memcpy(&b[36], &c.fat32Size, 4);
        std::memcpy(&b[fat32 ? 82 : 54], c.label, 8);
        EXPECT_EQ(CFileSystem::DetectType(b.data()), c.want) << c.what;
    }
}

TEST(BitArray, BoundsAndFind) {
    CBitArray a;
    // 13 bits round up to 2 bytes, 16 bits. Bits 16 and 100 lie outside, so Get reports false and
    // Set fails.
    ASSERT_TRUE(a.Create(nullptr, 13, false));
    EXPECT_EQ(a.ByteCount(), 2u);
    EXPECT_EQ(a.BitCount(), 16u);
    EXPECT_FALSE(a.Get(16));
    EXPECT_FALSE(a.Set(100, true));
    EXPECT_TRUE(a.Set(9, true));
    // Find searches upward from the given bit and returns -1 when nothing matches at or after it,
    // or when the start is already at the end. Creating an array of zero bits fails.
    EXPECT_EQ(a.Find(0, true), 9);
    EXPECT_EQ(a.Find(10, true), -1);
    EXPECT_EQ(a.Find(16, false), -1);
    EXPECT_FALSE(a.Create(nullptr, 0, true));
}

// The drive's count of unreadable sectors, as the scan pages show it: a failed block read that
// is then read sector by sector counts only the sectors that stay unreadable, a short read counts
// what it did not deliver, and a sector read later clears its mark.
TEST(VolumeRead, UnreadableSectorsCountWhatStaysUnread) {
    FaultyImage img(PatternImage(64));
    img.Faults().AddBadRange(6 * 512, 2 * 512);  // sectors 6 and 7
    CUnreadableSectors& bad = img.volume.Unreadable;
    std::vector<std::uint8_t> buf(16 * 512);
    // The device delivers sectors 4 and 5 and stops: 6..11 are not read.
    EXPECT_EQ(img.volume.ReadSectors(buf.data(), 4, 8), 1024u);
    // Sectors 6 to 11 are counted: every sector of the block that was not delivered, not only the
    // bad pair.
    EXPECT_EQ(bad.Count(), 6u);
    // Reading sector by sector clears 8 to 11 and leaves 6 and 7.
    for (std::uint64_t s = 4; s < 12; ++s) img.volume.ReadSectors(buf.data(), s, 1);
    EXPECT_EQ(bad.Count(), 2u);
    // The same sectors failing again count once.
    img.volume.ReadSectors(buf.data(), 6, 2);
    EXPECT_EQ(bad.Count(), 2u);
    // Reads past the drive's end are no read errors.
    EXPECT_EQ(img.volume.ReadSectors(buf.data(), 60, 8), 4u * 512);
    EXPECT_EQ(bad.Count(), 2u);
}

TEST(UnreadableSectors, RunsJoinSplitAndCount) {
    struct Step {
        bool unread;
        std::uint64_t first, count, expected;
    } steps[] = {
        {true, 10, 5, 5},    // 10..14
        {true, 15, 5, 10},   // touching: 10..19
        {true, 30, 1, 11},   // apart
        {true, 12, 20, 22},  // bridges both: 10..31
        {false, 20, 2, 20},  // a hole: 10..19, 22..31
        {false, 0, 11, 19},  // the front: 11..19, 22..31
        {true, 0, 0, 19},    // nothing
        {false, 25, 100, 12},
        {false, 0, ~std::uint64_t(0), 0},
        {true, ~std::uint64_t(0) - 1, 10, 1},  // at the end of the numbers
    };
    // In the step that clears from 25, 9 + 10 = 19 sectors before it become 9 + 3 = 12, since
    // 22..24 remain. The last step starts two below 2^64 and counts one sector, because the run is
    // cut at the top of the 64-bit range.
    CUnreadableSectors bad;
    for (const Step& s : steps) {
        if (s.unread) bad.MarkUnread(s.first, s.count);
        else bad.MarkRead(s.first, s.count);
        EXPECT_EQ(bad.Count(), s.expected) << s.first << "+" << s.count;
    }
}
