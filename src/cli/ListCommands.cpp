// vellumark-cli list and cat: the files a drive's file system still describes, and one file's bytes.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

#include "cli/CommandOptions.h"
#include "cli/ItemOutput.h"
#include "cli/Session.h"
#include "platform/ByteOrder.h"

namespace vm::cli {
namespace {

// A path as given ("/folder/name", "folder/name", "\folder\name") in the form listed.
std::string Normalised(std::string path) {
    // Backslashes become slashes and a missing leading slash is added, so "folder\name" and
    // "\folder\name" both become "/folder/name", the form ListedItems puts in Path; an empty path
    // becomes "/".
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path[0] != '/') path = "/" + path;
    return path;
}

// The item named by its path or by its id.
std::optional<ListedItem> FindItem(const CVolume& volume, const std::string& pathOrId, std::string& error) {
    // Each lookup lists the whole tree and compares every path, so a path shared by several items
    // gives several matches.
    const auto items = ListedItems(volume);
    const std::string wanted = Normalised(pathOrId);
    std::vector<const ListedItem*> matches;
    for (const ListedItem& listed : items)
        if (listed.Path == wanted) matches.push_back(&listed);
    // The id is tried only when no path matched and the whole text parses as a decimal integer:
    // "42" does, "42abc" does not, because parsed.ptr then stops before end; a sign such as "-5"
    // parses too.
    long long id = 0;
    const char* end = pathOrId.data() + pathOrId.size();
    const auto parsed = std::from_chars(pathOrId.data(), end, id);
    if (matches.empty() && !pathOrId.empty() && parsed.ec == std::errc() && parsed.ptr == end) {
        for (const ListedItem& listed : items)
            if (listed.Item.Fields.SignedId() == id && !listed.Item.Is(FI_FOLDER)) matches.push_back(&listed);
    }
    // A live file wins over deleted ones of the same name.
    std::stable_partition(matches.begin(), matches.end(), [](const ListedItem* i) { return !i->Item.Is(FI_DELETED); });
    // Nothing matched by path or by id.
    if (matches.empty()) {
        error = "no item '" + pathOrId + "' on the drive (see vellumark-cli list)";
        return std::nullopt;
    }
    // After the partition the first match is a live item whenever one exists; only a path can lead
    // to a folder here, since id matches leave folders out.
    if (matches[0]->Item.Is(FI_FOLDER)) {
        error = "'" + pathOrId + "' is a folder";
        return std::nullopt;
    }
    return *matches[0];
}

// Loops because write may take fewer bytes than asked; an error or a zero-byte write ends it with
// false, and the bytes not yet written are dropped.
bool WriteAll(const std::uint8_t* data, std::size_t size) {
    while (size) {
        ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The bytes the file system's boot sector says it spans; 0 when it does not say.
std::uint64_t FileSystemBytes(const CVolume& volume, const VolumeSnapshot& drive) {
    // Values are read at fixed offsets of the boot sector as little-endian numbers.
    const std::uint8_t* boot = volume.BootSector;  // the analysis has ended: nothing changes it
    const std::uint32_t code = drive.FileSystemCode;
    // NTFS keeps a 64-bit sector count at 0x28, multiplied by the sector size; a count of 2^48 or
    // more is taken as not saying, and gives 0.
    if (code == FS_NTFS) return Le64(boot + 0x28) < (1ull << 48) ? Le64(boot + 0x28) * drive.BytesPerSector : 0;
    if (!IsFatTypeCode(code)) return 0;
    // FAT keeps a 16-bit total at offset 19 and, when that is 0, a 32-bit total at offset 32: 0
    // and 2,097,152 with 512-byte sectors give 1 GiB.
    const std::uint64_t sectors = Le16(boot + 19) ? Le16(boot + 19) : Le32(boot + 32);
    return sectors * drive.BytesPerSector;
}

// Why a drive that lists nothing has nothing to list; empty when its file system is simply empty.
std::string WhyNothingListed(CSession& session, CVolume& volume, const std::string& path) {
    // A FileSystemCode of 0 means no file system was recognised; a drive that other volumes in the
    // list name as parent is reported as a partitioned disk.
    const VolumeSnapshot drive = volume.Snapshot();
    if (drive.FileSystemCode == 0) {
        for (const auto& v : session.Computer().Volumes.Snapshot())
            if (v->Snapshot().ParentId == drive.Id)
                return "no file system was found on '" + path +
                       "': it is a partitioned disk (see its partitions with 'vellumark-cli lost', then list one "
                       "with --start BYTES)";
        return "no file system was found on '" + path + "' (try 'vellumark-cli lost' or 'scan')";
    }
    const std::uint64_t claimed = FileSystemBytes(volume, drive);
    // Only a file system larger than the drive is explained; any other empty listing returns
    // empty, and RunList then prints nothing and returns 0.
    if (claimed > drive.TotalBytes)
        return "the " + drive.FileSystemName + " file system of '" + path + "' spans " + std::to_string(claimed) +
               " bytes, but the drive holds only " + std::to_string(drive.TotalBytes) +
               ", and nothing of it could be listed (an image cut short?)";
    return {};
}

}  // namespace

int RunList(const CommonOptions& common, const TargetOptions& target, const FilterOptions& options) {
    std::string error;
    CFilter filter;
    if (!MakeFilter(options, filter, error)) return Fail(error);
    CSession session;
    CVolume* volume = session.Open(target, error);
    if (!volume) return Fail(error);
    // Only a failed open ends the command; any other analysis result still lists what was found.
    if (session.Run(*volume, Phase::FileSystem, true) == AR_OPEN_FAILED) return Fail(CSession::OpenFailure(*volume));
    // Deleted folders are marked before the items are listed, so the snapshots carry the marks the
    // filter checks.
    if (filter.DeletedOnly) MarkDeletedFolders(*volume);
    const auto items = ListedItems(*volume);
    // The cause is sought only when the tree itself is empty; a listing the filter empties prints
    // nothing and succeeds.
    if (items.empty())
        if (const std::string why = WhyNothingListed(session, *volume, target.Path); !why.empty()) return Fail(why);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ListedItem& listed : items) {
        if (filter.Rejects(listed.Item.Named())) continue;
        if (common.Json)
            list.push_back(ItemJson(listed));
        else
            std::printf("%s\n", ItemLine(listed).c_str());
    }
    // JSON goes out as one array indented by two, "[]" when every item was rejected.
    if (common.Json) std::printf("%s\n", list.dump(2).c_str());
    return 0;
}

int RunCat(const CommonOptions&, const TargetOptions& target, const std::string& pathOrId) {
    CSession session;
    std::string error;
    CVolume* volume = session.Open(target, error);
    if (!volume) return Fail(error);
    if (session.Run(*volume, Phase::FileSystem, false) == AR_OPEN_FAILED) return Fail(CSession::OpenFailure(*volume));
    const std::optional<ListedItem> listed = FindItem(*volume, pathOrId, error);
    if (!listed) return Fail(error);
    const FoundItem item = listed->Item.Named();
    // 2 << 20 is 2 MiB per read and write.
    constexpr std::uint32_t kChunk = 2 << 20;
    std::vector<std::uint8_t> buffer(kChunk);
    // An unknown size counts as 0: nothing is written, size < claimed is false, and the command
    // returns 0.
    const std::uint64_t claimed = item.SizeKnown() ? item.Size : 0;
    const std::uint64_t size = std::min(claimed, volume->ItemHeldBytes(item));  // a damaged size ends where the drive does
    for (std::uint64_t done = 0; done < size;) {
        // A 5 MiB file goes out as 2, 2 and 1 MiB reads.
        const std::uint32_t want = std::uint32_t(std::min<std::uint64_t>(kChunk, size - done));
        // A count above what was asked is clamped, so no more than want bytes of the buffer are
        // written.
        const std::uint32_t got = std::min(volume->ReadItem(item, buffer.data(), done, want), want);
        if (!WriteAll(buffer.data(), got)) return Fail("cannot write to standard output");
        done += got;
        // What cannot be read is never written as zeros: the output ends before it.
        if (got < want)
            return Fail("cannot read '" + pathOrId + "' from byte " + std::to_string(done) + " of " +
                        std::to_string(size) + "; the output ends there");
    }
    // Reached when ItemHeldBytes cut the size: all held bytes went out, yet the exit is a failure.
    if (size < claimed)
        return Fail("'" + pathOrId + "' claims " + std::to_string(claimed) + " bytes, but the drive holds only " +
                    std::to_string(size) + " of them; those were written");
    return 0;
}

}  // namespace vm::cli
