/*
 * Chooses the analyser for a drive's file-system type code. A maker registered for the code in a
 * process-wide table takes precedence. Otherwise the code's family selects the FAT, NTFS or exFAT
 * analyser, each given a run check bound to the drive's current run. SetAnalyserMaker installs or
 * removes makers at any time, and a type code of no known family is logged and yields null.
 */
#include "filesystem/AnalyserFactory.h"

#include "filesystem/FileSystem_EXFAT.h"
#include "filesystem/FileSystem_FAT.h"
#include "filesystem/FileSystem_NTFS.h"
#include "volume/Volume.h"

#include <functional>
#include <map>
#include <mutex>

#include "app/Log.h"

namespace vm {
namespace {

// g_lock guards g_makers in both MakerFor and SetAnalyserMaker.
std::mutex g_lock;
std::map<std::uint32_t, AnalyserMaker> g_makers;

// The run the drive's worker serves when the analyser is made: a walker that was let go after a
// stop ends for good, also when a later run (of this drive or another) sets Running again.
std::function<bool()> RunCheckOf(CVolume* volume) {
    // RunId is read once, when the analyser is made, and each later check compares against that
    // value.
    const std::uint64_t run = volume->RunId.load();
    return [volume, run] { return volume->Progress().IsRunning(run); };
}

// A copy is returned, so the maker runs after the lock is released and may itself call
// SetAnalyserMaker.
AnalyserMaker MakerFor(std::uint32_t typeCode) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_makers.find(typeCode);
    return it == g_makers.end() ? AnalyserMaker() : it->second;
}

}  // namespace

std::unique_ptr<CFileSystem> CreateAnalyser(std::uint32_t typeCode, CVolume* volume) {
    // A registered maker's analyser is returned as made, with no run check set here.
    if (AnalyserMaker make = MakerFor(typeCode)) return make(volume);
    switch (FsType(typeCode).Family) {
        case FsFamily::Fat12:
        case FsFamily::Fat16:
        case FsFamily::Fat32:
        {
            auto fat = std::make_unique<CFileSystem_FAT>(volume);
            // With a null volume, the analyser gets no run check.
            if (volume) fat->SetRunCheck(RunCheckOf(volume));
            return fat;
        }
        case FsFamily::Ntfs:
        {
            auto ntfs = std::make_unique<CFileSystem_NTFS>(volume);
            if (volume) ntfs->SetRunCheck(RunCheckOf(volume));
            return ntfs;
        }
        case FsFamily::Exfat:
        {
            auto exfat = std::make_unique<CFileSystem_EXFAT>(volume);
            if (volume) exfat->SetRunCheck(RunCheckOf(volume));
            return exfat;
        }
        case FsFamily::None:
            break;
    }
    Log().MessageId(57214);
    return nullptr;
}

std::int32_t AnalyserRootId(std::uint32_t typeCode) { return FsType(typeCode).RootId; }

// An empty maker removes the entry. The maker that was replaced is returned, or an empty one if
// there was none.
AnalyserMaker SetAnalyserMaker(std::uint32_t typeCode, AnalyserMaker maker) {
    std::lock_guard<std::mutex> g(g_lock);
    AnalyserMaker previous;
    auto it = g_makers.find(typeCode);
    if (it != g_makers.end()) previous = std::move(it->second);
    if (maker)
        g_makers[typeCode] = std::move(maker);
    else
        g_makers.erase(typeCode);
    return previous;
}

}  // namespace vm
