/*
 * Reads an exFAT volume's directory tree into the drive's found items. Analyse loads the layout
 * from the boot sector and the FAT into Table, marks used clusters from the allocation bitmap, and
 * parses the root. It then parses queued subdirectories breadth-first. Each entry's stream is
 * appended to Streams, and the item's id is derived from its index there. FileRead uses that id to
 * recover the stream, turns it into cluster runs with StreamRuns, and reads them through
 * ReadStream. Streams and the cached runs are shared under Lock.
 */
#include "filesystem/FileSystem_EXFAT.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/Log.h"
#include "platform/ByteOrder.h"
#include "volume/Volume.h"

namespace vm {
namespace {

constexpr std::uint8_t kBitmapEntry = 0x81;
// The FAT is read 2048 sectors per call.
constexpr std::uint64_t kReadChunkSectors = 2048;

// Example: CeilDiv(1000, 512) is 2. b must not be zero.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

}  // namespace

CFileSystem_EXFAT::CFileSystem_EXFAT(CVolume* volume) : CFileSystem(volume) {}

// The drive is closed by whoever ends the analysis.
CFileSystem_EXFAT::~CFileSystem_EXFAT() = default;

int CFileSystem_EXFAT::Analyse() {
    // Every path returns 0; the outcome is seen in the drive's found items.
    if (!pVolume || !pVolume->OpenDrive()) return 0;
    if (!LoadLayout() || !LoadFat()) return 0;
    pVolume->SetClusterGeometry(L.FsSectorSize, L.SectorsPerCluster, L.BytesPerCluster);

    Queue.clear();
    Queued.clear();
    // The root is pre-marked as queued, so an entry pointing back at it is not parsed again.
    Queued.insert(L.RootCluster);
    Stream root;
    root.FirstCluster = L.RootCluster;
    // The root's length is not known here, so the cap is used. Its chain ending with an end mark
    // stops the read earlier.
    root.Length = kMaxDirectoryBytes;
    const std::vector<std::uint8_t> rootDir = ReadDirectory(root);
    // The bitmap entry is found among the root's entries before those entries are filed.
    MarkUsedClusters(rootDir);
    ParseDirectory(rootDir, std::uint32_t(pVolume->FoundTree.RootId));
    // ParseDirectory appends to Queue during the loop, so an index is used rather than iterators.
    for (std::size_t i = 0; i < Queue.size() && Running(); ++i) {
        // The entry is copied because push_back during parsing can reallocate Queue.
        const PendingDirectory dir = Queue[i];
        ParseDirectory(ReadDirectory(dir.Data), dir.Id);
    }
    return 0;
}

bool CFileSystem_EXFAT::LoadLayout() {
    std::string why;
    if (!ReadExfatLayout(pVolume->BootSector, pVolume->TotalSectors, L, why)) {
        Log().Error("exFAT boot sector of %s: %s. File system analysis skipped.", pVolume->GetDisplayName(), why);
        return false;
    }
    return true;
}

bool CFileSystem_EXFAT::LoadFat() {
    std::vector<std::uint8_t> bytes;
    try {
        // The size is 4 bytes per cluster rounded up to whole sectors, capped at the FAT's own
        // size. Example: ClusterLimit 1000 needs 4000 bytes, so 4096 are read.
        bytes.resize(std::size_t(std::min<std::uint64_t>(CeilDiv(std::uint64_t(L.ClusterLimit) * 4, 512) * 512,
                                                         L.FatSectors * 512)));
    } catch (const std::bad_alloc&) {
        Log().Error(GetString(193));
        return false;
    }
    const std::uint64_t sectors = bytes.size() / 512;
    for (std::uint64_t at = 0; at < sectors; at += kReadChunkSectors) {
        const std::uint64_t n = std::min(kReadChunkSectors, sectors - at);
        // ReadSectors returns bytes. A short chunk is logged and keeps the zeros from resize.
        if (pVolume->ReadSectors(bytes.data() + at * 512, L.FatSector + at, n) / 512 < n)
            Log().Error("FAT of %s not read at sector %I64d; its clusters count as free", pVolume->GetDisplayName(),
                        L.FatSector + at);
    }
    FatLayout shape;
    shape.Kind = FatKind::Exfat;
    shape.ClusterLimit = L.ClusterLimit;
    Table.Assign(shape, std::move(bytes));
    return true;
}

// The allocation bitmap that the root directory names: one bit per cluster from cluster 2 on.
void CFileSystem_EXFAT::MarkUsedClusters(const std::vector<std::uint8_t>& root) {
    for (std::size_t at = 0; at + kExfatEntrySize <= root.size(); at += kExfatEntrySize) {
        const std::uint8_t* e = root.data() + at;
        if (e[0] != kBitmapEntry) continue;
        Stream s;
        // The first cluster is at byte 20 and the length at byte 24, both little-endian. The
        // length is capped at the bytes that ClusterLimit bits need; 1000 clusters need 125 bytes.
        s.FirstCluster = Le32(e + 20);
        s.Length = std::min<std::uint64_t>(Le64(e + 24), CeilDiv(L.ClusterLimit, 8));
        std::vector<std::uint8_t> bits(std::size_t(s.Length), 0);
        // An empty or unreadable bitmap leaves ClusterMap untouched.
        if (bits.empty() || ReadStream(StreamRuns(s, false), 0, bits.data(), bits.size()) == 0) break;
        CBitArray& map = pVolume->ClusterMap;
        if (!map.Create(nullptr, L.ClusterLimit, false)) break;
        for (std::uint32_t c = 2; c < L.ClusterLimit; ++c)
            if (std::size_t((c - 2) / 8) < bits.size() && (bits[(c - 2) / 8] >> ((c - 2) % 8) & 1)) map.Set(c, true);
        // Only the first bitmap entry found is used.
        break;
    }
}

// The clusters of a stream as runs. A file's chain that does not give as many clusters as its
// length needs (cleared, looping or leaving the volume) is logged and its data taken as
// contiguous; a directory (`directory`) keeps the clusters its chain gives, so that it never
// takes in the clusters of others.
std::vector<CFileSystem_EXFAT::ClusterRun> CFileSystem_EXFAT::StreamRuns(const Stream& s, bool directory) const {
    std::vector<ClusterRun> runs;
    if (!L.ClusterInRange(s.FirstCluster) || s.Length == 0) return runs;
    // Example: 10000 bytes in 4096-byte clusters needs 3 clusters.
    const std::uint64_t needed = CeilDiv(s.Length, L.BytesPerCluster);
    if (!s.Contiguous) {
        std::vector<std::uint32_t> clusters;
        const ChainEnd end =
            Table.Chain(s.FirstCluster, std::uint32_t(std::min<std::uint64_t>(needed, L.ClusterLimit)), clusters);
        // A directory chain that stops at an end mark before the cap is normal, because the root's
        // length is the cap.
        if (directory && clusters.size() < needed && end != ChainEnd::EndMark)
            Log().Error("FAT chain of the directory at cluster %d breaks after %d clusters; the rest is not read",
                        s.FirstCluster, std::uint32_t(clusters.size()));
        // Consecutive clusters are merged into runs. Example: clusters 5, 6, 7, 9 become {5,3} and
        // {9,1}.
        if (clusters.size() == needed || directory) {
            for (std::uint32_t c : clusters) {
                if (!runs.empty() && runs.back().First + runs.back().Count == c)
                    ++runs.back().Count;
                else
                    runs.push_back({c, 1});
            }
            return runs;
        }
        Log().Error("FAT chain from cluster %d ends after %d of its %I64d clusters; its data is read contiguously",
                    s.FirstCluster, std::uint32_t(clusters.size()), needed);
    }
    const std::uint64_t room = L.ClusterLimit - s.FirstCluster;
    // The contiguous span stops at the volume's end. Example: first cluster 990, limit 1000 and 20
    // clusters needed gives a run of 10.
    runs.push_back({s.FirstCluster, std::uint32_t(std::min(needed, room))});
    return runs;
}

// Reads `bytes` bytes from `offset` of the data the runs hold into `out`; the part beyond the
// runs is zeros. Returns the bytes read from the drive, 0 when a read failed.
std::uint64_t CFileSystem_EXFAT::ReadStream(const std::vector<ClusterRun>& runs, std::uint64_t offset,
                                            std::uint8_t* out, std::uint64_t bytes) {
    // The buffer is zeroed first, so ranges no run covers read as zeros.
    std::memset(out, 0, std::size_t(bytes));
    std::uint64_t runStart = 0, delivered = 0;
    std::vector<std::uint8_t> aside;
    for (const ClusterRun& r : runs) {
        const std::uint64_t runBytes = std::uint64_t(r.Count) * L.BytesPerCluster;
        // from and to bound the overlap of the requested window with this run. runStart already
        // points past the run when `into` is computed.
        const std::uint64_t from = std::max(offset, runStart), to = std::min(offset + bytes, runStart + runBytes);
        runStart += runBytes;
        if (from >= to) continue;
        // Whole sectors from the one that holds `from`; a part sector is read aside.
        const std::uint64_t into = from - (runStart - runBytes);
        const std::uint64_t sector = L.ClusterSector(r.First) + into / 512;
        // Example: 4096-byte clusters, a run starting at stream byte 4096 and offset 5000 give
        // into 904. That is sector +1 with skip 392, and reading 1000 bytes takes CeilDiv(1392,
        // 512) = 3 sectors.
        const std::uint64_t skip = into % 512, count = CeilDiv(skip + (to - from), 512);
        std::uint8_t* dest = out + (from - offset);
        std::uint32_t got;
        if (skip == 0 && (to - from) % 512 == 0) {
            got = pVolume->ReadSectors(dest, sector, count);
        } else {
            aside.assign(std::size_t(count * 512), 0);
            got = pVolume->ReadSectors(aside.data(), sector, count);
            std::memcpy(dest, aside.data() + skip, std::size_t(to - from));
        }
        // A failed read abandons the whole request with 0, even if earlier runs were read.
        if (got == 0) {
            Log().Error("CFileSystem_EXFAT.FileRead: Can't read sector at: %I64d", sector);
            return 0;
        }
        // An aside read may return more bytes than were copied, so got is capped at the copied
        // span.
        delivered += std::min<std::uint64_t>(got, to - from);
    }
    return delivered;
}

std::vector<std::uint8_t> CFileSystem_EXFAT::ReadDirectory(const Stream& s) {
    std::vector<std::uint8_t> out;
    if (!L.ClusterInRange(s.FirstCluster)) {
        Log().Error("Directory at cluster %d lies outside the volume", s.FirstCluster);
        return out;
    }
    Stream bounded = s;
    if (bounded.Length > kMaxDirectoryBytes) {
        Log().Error("Directory at cluster %d is %I64d bytes long; only the first %I64d are read", s.FirstCluster,
                    s.Length, kMaxDirectoryBytes);
        bounded.Length = kMaxDirectoryBytes;
    }
    const std::vector<ClusterRun> runs = StreamRuns(bounded, true);
    std::uint64_t bytes = 0;
    for (const ClusterRun& r : runs) bytes += std::uint64_t(r.Count) * L.BytesPerCluster;
    // The buffer is the smaller of the bytes the runs cover and the bounded length rounded up to
    // whole clusters.
    out.resize(std::size_t(std::min(bytes, CeilDiv(bounded.Length, L.BytesPerCluster) * L.BytesPerCluster)));
    // An unread directory is still returned zero-filled and then parsed.
    if (!out.empty() && ReadStream(runs, 0, out.data(), out.size()) == 0)
        Log().Error("Directory at cluster %d not read", s.FirstCluster);
    return out;
}

void CFileSystem_EXFAT::ParseDirectory(const std::vector<std::uint8_t>& buffer, std::uint32_t parentId) {
    if (buffer.empty()) return;
    try {
        ExfatDirStats stats;
        ParseExfatDirectory(
            buffer.data(), buffer.size(),
            [&](const ExfatDirEntry& e) {
                // Returning false stops the parse as soon as the run is stopped.
                if (!Running()) return false;
                FileEntry(e, parentId);
                return true;
            },
            &stats);
        if (stats.BadChecksums)
            Log().Error("exFAT directory of item %d: %d entry sets fail their checksum and are left out", parentId,
                        std::uint32_t(stats.BadChecksums));
    } catch (...) {
        Log().Error("CFileSystem_EXFAT: directory of item %d not parsed to its end", parentId);
    }
}

void CFileSystem_EXFAT::FileEntry(const ExfatDirEntry& e, std::uint32_t parentId) {
    Stream s;
    s.FirstCluster = e.FirstCluster;
    s.Length = e.DataLength;
    s.ValidLength = std::min(e.ValidDataLength, e.DataLength);
    // A deleted file's FAT entries are freed: only its first cluster and length are left.
    s.Contiguous = e.NoFatChain || e.Deleted;
    FoundItem item;
    {
        std::lock_guard<std::mutex> g(Lock);
        // Ids are taken under Lock from Streams' size, so the first entry gets kExfatRootId + 1.
        // StreamOf reverses this by subtracting.
        item.Id = std::uint32_t(kExfatRootId + 1) + std::uint32_t(Streams.size());
        Streams.push_back(s);
    }
    item.ParentId = parentId;
    item.FirstCluster = e.FirstCluster;
    // DataOffset is in bytes at 512 per sector, and is set only for clusters inside the volume.
    if (L.ClusterInRange(e.FirstCluster)) item.DataOffset = L.ClusterSector(e.FirstCluster) * 512;
    item.Name = e.Name.c_str();
    item.Flags = FI_NAMED;
    item.Size = e.DataLength;
    item.CreateTime = e.CreateTime;
    item.WriteTime = e.WriteTime;
    item.AccessTime = e.AccessTime;
    item.Attributes = e.Attributes;
    if (e.Deleted) item.Flags |= FI_DELETED;
    if (e.IsFolder()) {
        item.Flags |= FI_FOLDER;
        // Queued is keyed by first cluster, so a directory reached twice, or through a loop, is
        // parsed once. Its item id becomes its children's parent.
        if (L.ClusterInRange(e.FirstCluster) && Queued.insert(e.FirstCluster).second)
            Queue.push_back({item.Id, s});
    }
    FileItem(item);
}

void CFileSystem_EXFAT::FileItem(const FoundItem& rec) {
    if (pVolume) pVolume->AddFileSystemItem(rec);
}

bool CFileSystem_EXFAT::StreamOf(const FoundItem& item, Stream& out) {
    const std::uint64_t index = std::uint64_t(item.Id) - std::uint64_t(kExfatRootId + 1);
    std::lock_guard<std::mutex> g(Lock);
    // A small id wraps index to a huge value, but the SignedId test rejects it first.
    if (item.SignedId() <= kExfatRootId || index >= Streams.size()) return false;
    out = Streams[std::size_t(index)];
    // An item whose first cluster differs from the stream recorded under its id is refused.
    return out.FirstCluster == item.FirstCluster;
}

std::uint32_t CFileSystem_EXFAT::FileRead(const FoundItem& item, void* buffer, std::uint64_t offset,
                                          std::uint32_t length) {
    if (length == 0 || !buffer || !pVolume) return 0;
    try {
        auto* out = static_cast<std::uint8_t*>(buffer);
        // FI_LOST items have no stream here; the drive reads them itself.
        if (item.Is(FI_LOST)) return pVolume->FileRead(item, buffer, offset, length);
        Stream s;
        if (!StreamOf(item, s) || !L.ClusterInRange(s.FirstCluster)) {
            Log().Error("CFileSystem_EXFAT.FileRead: Can't read sector at: %I64d", item.DataOffset / 512);
            return 0;
        }
        std::vector<ClusterRun> runs;
        {
            std::lock_guard<std::mutex> g(Lock);
            // The last item's runs are cached so that a file read chunk by chunk is mapped once.
            // They are copied out because ReadStream runs without Lock.
            if (CachedId != item.Id) {
                CachedRuns = StreamRuns(s, false);
                CachedId = item.Id;
            }
            runs = CachedRuns;
        }
        const std::uint64_t got = ReadStream(runs, offset, out, length);
        if (got == 0) return 0;
        // Bytes past the valid data length were never written: they read as zeros.
        if (offset + length > s.ValidLength) {
            // Example: ValidLength 1000, offset 512 and length 1024 give from 488, so 536 bytes
            // are zeroed. An offset past ValidLength zeroes the whole buffer.
            const std::uint64_t from = s.ValidLength > offset ? s.ValidLength - offset : 0;
            std::memset(out + from, 0, std::size_t(length - from));
        }
        // A length that is not a multiple of 512 reports the full length. Otherwise the bytes
        // delivered are reported, capped at length.
        return length % 512 ? length : std::uint32_t(std::min<std::uint64_t>(got, length));
    } catch (...) {
        // Any exception while reading yields 0.
        return 0;
    }
}

}  // namespace vm
