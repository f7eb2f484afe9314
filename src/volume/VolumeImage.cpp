/*
 * Copies a drive sector by sector into an image file on a worker thread, and opens an image file
 * or a byte range of a drive as a drive of its own. CreateImage starts the thread on Image_Create,
 * which opens the drive, makes the file with CreateImageFile, then has CopyBlocks read block after
 * block, turning unreadable sectors into zeros listed in ZeroFilled, and CopyTail add any partial
 * last sector. The window shares the job's Current, EndSector, Running and Outcome with the thread
 * and reads progress through ImagePercent; every way out of Image_Create sets Ended. The drive's
 * Copies count is raised for the copy, so the drive counts as in use meanwhile.
 */
#include "volume/VolumeImage.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Log.h"
#include "app/Notify.h"
#include "platform/FileTime.h"
#include "platform/FileWrite.h"
#include "volume/SameDrive.h"
#include "volume/VirtualRange.h"
#include "volume/Volume.h"

namespace vm {
namespace {

std::int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::uint64_t NowFileTime() {
    using namespace std::chrono;
    return UnixToFileTime(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
}

// Creates the image file (or empties one the user chose to replace), refusing anything that is
// not a plain file of its own: a link, a device, a FIFO, or the very file the drive is read from.
int CreateImageFile(const ImageJob& job, const SourceDrive& source, int* error) {
    if (PathOnSourceDrive(job.FileName, source)) {
        Log().Error("Image_Create: the image file '%s' lies on the drive being imaged", job.FileName);
        *error = EXDEV;
        return -1;
    }
    const int replace = job.ReplaceExisting || job.ResumeFrom ? 0 : O_EXCL;
    // O_EXCL refuses an existing file unless it is replaced or resumed; O_NOFOLLOW refuses a final
    // symlink; O_NONBLOCK keeps the open of a FIFO from waiting for a reader and is cleared right
    // after.
    int fd = ::open(job.FileName.c_str(), O_WRONLY | O_CREAT | replace | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        *error = errno;
        if (*error == EEXIST) Log().Error("Image_Create: '%s' exists and is not replaced", job.FileName);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st {};
    // fstat on the open descriptor rather than the path, so the checks concern the very file that
    // will be written.
    const bool plainFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool sameFile = plainFile && source.IsFile && st.st_dev == source.FileDevice && st.st_ino == source.FileInode;
    if (!plainFile || sameFile) {
        *error = sameFile ? EXDEV : EINVAL;
        Log().Error("Image_Create: '%s' cannot hold a drive image", job.FileName);
        ::close(fd);
        return -1;
    }
    // A continued image keeps what it holds before the sector it goes on from.
    const off_t keep = off_t(job.ResumeFrom * kSectorSize);
    // With ResumeFrom 100 the file must already hold at least 100 * kSectorSize bytes; a shorter
    // one would leave a gap before the first written block.
    if (job.ResumeFrom && st.st_size < keep) {
        Log().Error("Image_Create: '%s' holds fewer than the %I64d sectors it is to continue from", job.FileName,
                    job.ResumeFrom);
        *error = EINVAL;
        ::close(fd);
        return -1;
    }
    // Cuts the file at the resume point (to nothing when keep is 0, which empties a replaced file)
    // and puts the first write right after what is kept.
    if (::ftruncate(fd, keep) != 0 || ::lseek(fd, keep, SEEK_SET) != keep) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

void NoteZeroFilled(ImageJob& job, std::uint64_t first, std::uint64_t end) {
    // Ranges are half-open and merge when they touch: [10,11) followed by [11,12) becomes [10,12).
    if (!job.ZeroFilled.empty() && job.ZeroFilled.back().second == first)
        job.ZeroFilled.back().second = end;
    else
        job.ZeroFilled.emplace_back(first, end);
}

// Past an unreadable sector the block is read on from the sector after it, so that one bad
// sector costs that sector only; every sector not read is zeros.
void SalvageBlock(ImageJob& job, std::uint8_t* buffer, std::uint64_t position, std::uint64_t count,
                  std::uint32_t got) {
    // Example with count 8 and got covering 3 sectors: sector 3 is zeroed and noted, sectors 4 to
    // 7 are read again; if that read returns 2 sectors, done becomes 6 and sector 6 is zeroed
    // next.
    for (std::uint64_t done = got / kSectorSize; done < count;) {
        std::memset(buffer + done * kSectorSize, 0, kSectorSize);
        NoteZeroFilled(job, position + done, position + done + 1);
        if (++done < count) done += job.pVolume->ReadSectors(buffer + done * kSectorSize, position + done, count - done) /
                                    kSectorSize;
    }
}

// Reads one block into `buffer`. False when the image has to end before this block.
bool ReadImageBlock(ImageJob& job, std::uint8_t* buffer, std::uint64_t position, std::uint64_t count) {
    const std::uint32_t got = job.pVolume->ReadSectors(buffer, position, count);
    // A read of nothing ends the image unless ContinuePastErrors is set, in which case the whole
    // block goes through the salvage.
    if (got == 0) {
        Log().Error(BuiltinString(191), position);
        if (!job.ContinuePastErrors) return false;
    }
    if (got < count * kSectorSize) SalvageBlock(job, buffer, position, count, got);
    return true;
}

void LogZeroFilled(const ImageJob& job) {
    for (const auto& [first, end] : job.ZeroFilled)
        Log().Error("Image_Create: sectors 0x%I64x to 0x%I64x could not be read; the image holds zeros there", first,
                    end - 1);
}

// An image file whose size is not a whole number of sectors ends in a partial sector, which
// sector reads cannot reach: it is copied as it is, so that the image holds every byte.
std::int32_t CopyTail(ImageJob& job, int fd) {
    // From here on the whole-sector part is written, so EndSector reports the full count even if
    // the tail fails.
    job.EndSector = job.Total.load();
    const std::uint64_t whole = job.Total.load() * kSectorSize;
    // Only a remainder shorter than one sector is copied; a TotalBytes of 0 or not above the whole
    // sectors gives 0 and nothing to add.
    const std::uint64_t bytes = job.pVolume->TotalBytes > whole ? job.pVolume->TotalBytes - whole : 0;
    auto device = job.pVolume->Device();
    if (bytes == 0 || bytes >= kSectorSize || !device) return IMG_COMPLETE;
    std::uint8_t tail[kSectorSize] = {};
    const ReadResult r = device->ReadAt(job.pVolume->StartOffset + whole, tail, std::size_t(bytes));
    // A short tail read, when errors are passed over, leaves the unread rest as zeros and notes
    // sector Total as zero-filled.
    if (r.Bytes != bytes) {
        Log().Error(BuiltinString(191), job.Total.load());
        if (!job.ContinuePastErrors) return IMG_READ_FAILED;
        std::memset(tail + r.Bytes, 0, std::size_t(bytes - r.Bytes));
        NoteZeroFilled(job, job.Total.load(), job.Total.load() + 1);
    }
    int err = 0;
    if (WriteFully(fd, tail, std::size_t(bytes), &err) != bytes) {
        Log().Error(BuiltinString(192), job.Total.load());
        Log().Error("Image_Create: %s", std::strerror(err));
        return IMG_WRITE_FAILED;
    }
    return IMG_COMPLETE;
}

std::int32_t CopyBlocks(ImageJob& job, int fd) {
    std::vector<std::uint8_t> buffer(std::size_t(kImageBlockSectors * kSectorSize));
    const std::uint64_t total = job.Total.load();
    // Starts at ResumeFrom, which matches the file position CreateImageFile left.
    for (std::uint64_t position = job.ResumeFrom; position < total; position += kImageBlockSectors) {
        job.Current = position;
        job.EndSector = position;
        // A stop is noticed only between blocks; EndSector then names the first sector not
        // written, for the incomplete-image message.
        if (job.StopRequested || job.Running.load() != 1) return IMG_STOPPED;
        // The last block may be shorter than kImageBlockSectors.
        const std::uint64_t count = std::min(kImageBlockSectors, total - position);
        if (!ReadImageBlock(job, buffer.data(), position, count)) return IMG_READ_FAILED;
        int err = 0;
        const std::size_t bytes = std::size_t(count * kSectorSize);
        if (WriteFully(fd, buffer.data(), bytes, &err) != bytes) {
            Log().Error(BuiltinString(192), position);
            Log().Error("Image_Create: %s", std::strerror(err));
            return IMG_WRITE_FAILED;
        }
        Notifier().Post(msg::ImageBlockWritten, 0, 0);
    }
    job.Current = total;
    return CopyTail(job, fd);
}

}  // namespace

ImageJob::~ImageJob() {
    // The thread holds a reference to this job, so it is asked to stop and joined before the job
    // goes away.
    Stop();
    Wait();
}

void ImageJob::Wait() {
    // Joining from the worker itself would fail, so Wait does nothing there.
    if (Thread.joinable() && Thread.get_id() != std::this_thread::get_id()) Thread.join();
}

bool CreateImage(ImageJob& job) {
    // A finished thread has to be joined with Wait before the job is started again; assigning a
    // new thread over a joinable one would terminate the program.
    if (!job.pVolume || job.Thread.joinable()) return false;
    job.StopRequested = false;
    job.Ended = false;
    job.StartTime = NowFileTime();
    job.StartTickMs = SteadyMs();
    // The job is captured by reference and must outlive the thread.
    job.Thread = std::thread([&job] { Image_Create(job); });
    return true;
}

void Image_Create(ImageJob& job) {
    job.Outcome = IMG_NOT_STARTED;
    job.ZeroFilled.clear();
    job.EndSector = job.ResumeFrom;
    if (!job.pVolume || !job.pVolume->OpenDrive()) {
        job.OpenError = job.pVolume ? job.pVolume->OpenError.load() : ENODEV;
        job.Outcome = IMG_OPEN_FAILED;
        job.Ended = true;
        return;
    }
    int err = 0;
    int fd = CreateImageFile(job, SourceDriveOf(*job.pVolume), &err);
    job.CreateError = err;
    if (fd < 0) {
        job.Outcome = IMG_CREATE_FAILED;
        job.Ended = true;
        Notifier().Post(msg::ImageCreateFailed, 0, err);
        return;
    }
    job.Total = job.pVolume->TotalSectors;
    job.Running = 1;
    ++job.pVolume->Copies;  // a rescan keeps the drive while it is copied
    std::int32_t outcome = CopyBlocks(job, fd);
    // close can report a write that failed late, so it turns a complete copy into a write failure;
    // an earlier failure keeps its own outcome.
    if (::close(fd) != 0 && outcome == IMG_COMPLETE) {
        Log().Error(BuiltinString(192), job.Total.load());
        outcome = IMG_WRITE_FAILED;
    }
    --job.pVolume->Copies;
    LogZeroFilled(job);
    if (outcome != IMG_COMPLETE)
        Log().Error("Image_Create: '%s' is incomplete: it holds the sectors before 0x%I64x of %I64d and is not loaded",
                    job.FileName, job.EndSector.load(), job.Total.load());
    job.Outcome = outcome;
    // Running is cleared before Ended, so a reader that sees Ended also sees the copy as no longer
    // running.
    job.Running = 0;
    job.Ended = true;
    Notifier().Post(msg::ImageThreadEnded, 0, 0);
}

std::uint32_t ImagePercent(const ImageJob& job) {
    if (!job.Running.load()) return 0;
    return PercentOf(job.Current.load(), job.Total.load());
}

std::uint32_t PercentOf(std::uint64_t current, std::uint64_t total) {
    if (total == 0) return 0;
    // Dividing by total/100 avoids overflowing current*100 but rounds up: current 50 of 250 gives
    // 50/2 = 25 instead of 20, and 250 of 250 gives 125, which the clamp brings to 100.
    const std::uint64_t percent = total >= 100 ? current / (total / 100) : current * 100 / total;
    return std::uint32_t(std::min<std::uint64_t>(100, percent));
}

std::uint64_t ImageSpeedKBps(std::uint64_t sectorsCopied, std::int64_t elapsedMs) {
    if (elapsedMs < kImageSpeedAfterMs) return 0;
    // Returns 0 until kImageSpeedAfterMs has passed, so that a first measurement over a few
    // milliseconds is not shown; the byte count is truncated to whole KB before the division by
    // time.
    return sectorsCopied * kSectorSize / 1024 * 1000 / std::uint64_t(elapsedMs);
}

std::string ImageSpeedText(std::uint64_t kbps) { return GroupThousands(kbps) + " KB\\s"; }

std::unique_ptr<CVolume> OpenImage(const std::string& path, std::int32_t rootId) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // The descriptor is opened only to check the kind of file; a regular file or a block device is
    // accepted.
    const bool usable = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
    ::close(fd);
    if (!usable) return nullptr;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    auto volume = std::make_unique<CVolume>(VK_IMAGE);
    volume->RootItem.Id = std::uint32_t(rootId);
    // When the absolute path cannot be made, the path is kept as given.
    volume->DevicePath = ec ? path : full.lexically_normal().string();
    volume->RootPath = volume->DevicePath;
    if (!volume->OpenDrive()) return nullptr;
    volume->ParseBootSector();
    volume->State = VS_READY;
    volume->Close();  // opened again by the first read
    return volume;
}

std::unique_ptr<CVolume> CreateVirtualDrive(CVolume& parent, std::uint64_t startBytes, std::uint64_t sizeBytes,
                                            std::int32_t rootId) {
    // Falls back to whole sectors when the parent has no byte size.
    const std::uint64_t parentBytes = parent.TotalBytes ? parent.TotalBytes : parent.TotalSectors * kSectorSize;
    // The size is checked rounded down to whole sectors, as the drive below keeps only whole
    // sectors: 3 sectors and 100 bytes gives TotalSectors 3 and TotalBytes of exactly 3 sectors.
    if (CheckVirtualRange(startBytes, SectorFloor(sizeBytes), parentBytes) != VirtualRangeFault::None) {
        Log().Error("Create virtual drive: %I64d bytes from %I64d do not fit on %s", sizeBytes, startBytes,
                    parent.GetDisplayName());
        return nullptr;
    }
    auto volume = std::make_unique<CVolume>(VK_VIRTUAL);
    volume->RootItem.Id = std::uint32_t(rootId);
    volume->AttachTo(&parent);
    volume->Context = parent.Context;
    // Offsets add up, so a virtual drive inside a virtual drive reads at the right place on the
    // underlying device.
    volume->StartOffset = parent.StartOffset + startBytes;
    volume->TotalSectors = sizeBytes / kSectorSize;
    volume->TotalBytes = volume->TotalSectors * kSectorSize;
    volume->GetDevicePath();
    volume->ParseBootSector();
    volume->State = VS_READY;
    return volume;
}

}  // namespace vm
