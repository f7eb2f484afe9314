// vellumark-cli scan, lost and types: the sector search, the lost-drive search, the catalogue.
#include <algorithm>
#include <cstdio>

#include "app/SettingsBlock.h"
#include "cli/CommandOptions.h"
#include "cli/ItemOutput.h"
#include "cli/Session.h"
#include "signatures/AppCatalogue.h"
#include "recovery/TargetNames.h"

namespace vm::cli {
namespace {

// The descriptor's Description, or its Title when that is empty; an id the catalogue lacks gives
// "type 7" for id 7.
std::string TypeText(std::int16_t typeId) {
    if (const FileTypeDescriptor* d = AppCatalogue().FindDescriptor(typeId))
        return d->Description.empty() ? d->Title : d->Description;
    return "type " + std::to_string(typeId);
}

// The same four facts the text line shows, keyed by name.
nlohmann::ordered_json FoundVolumeJson(const VolumeSnapshot& v) {
    nlohmann::ordered_json j;
    j["name"] = v.DisplayName;
    j["offset"] = v.StartOffset;
    j["file_system"] = v.FileSystemName;
    j["size"] = v.TotalBytes;
    return j;
}

// The volumes found on the drive, as the drive list holds them now.
std::vector<VolumeSnapshot> FoundVolumesOf(CSession& session, std::int32_t driveId) {
    std::vector<VolumeSnapshot> out;
    for (const auto& v : session.Computer().Volumes.Snapshot()) {
        VolumeSnapshot found = v->Snapshot();
        // Only volumes of kind VK_FOUND whose parent is this drive are kept; the drive itself and
        // other listed volumes are skipped.
        if (found.Kind == VK_FOUND && found.ParentId == driveId) out.push_back(std::move(found));
    }
    return out;
}

// With json given, each volume is appended to it and nothing is printed; with nullptr, each
// becomes one tab-separated line.
void PrintFoundVolumes(CSession& session, std::int32_t driveId, nlohmann::ordered_json* json) {
    for (const VolumeSnapshot& v : FoundVolumesOf(session, driveId)) {
        if (json) {
            json->push_back(FoundVolumeJson(v));
            continue;
        }
        // Columns: "volume", start offset, file-system name, size in bytes, display name passed
        // through PrintableName.
        std::printf("volume\t%llu\t%s\t%llu\t%s\n", (unsigned long long)v.StartOffset, v.FileSystemName.c_str(),
                    (unsigned long long)v.TotalBytes, PrintableName(v.DisplayName).c_str());
    }
}

// The lost files in the order they lie on the drive.
std::vector<ListedItem> LostFilesByOffset(const CVolume& volume) {
    std::vector<ListedItem> lost;
    for (ListedItem& listed : ListedItems(volume))
        if (listed.Item.Is(FI_LOST) && !listed.Item.Is(FI_FOLDER)) lost.push_back(std::move(listed));
    // A stable sort keeps the path order ListedItems gave among files that start at the same
    // offset.
    std::stable_sort(lost.begin(), lost.end(), [](const ListedItem& a, const ListedItem& b) {
        return a.Item.Fields.DataOffset < b.Item.Fields.DataOffset;
    });
    return lost;
}

}  // namespace

int RunScan(const CommonOptions& common, const TargetOptions& target, const ScanOptions& o) {
    std::string error;
    // The chosen types are marked Checked in the catalogue before any analysis starts; a bad type
    // list fails the command at once.
    if (!o.Types.empty() && !MarkTypes(o.Types, &FileTypeDescriptor::Checked, error)) return Fail(error);
    CFilter filter;
    if (!MakeFilter(o.Filter, filter, error)) return Fail(error);
    // Threads and block size change the application's settings before the session opens, so the
    // search below runs with them.
    if (o.Threads) AppSettings().SetSearchThreads(*o.Threads);
    if (o.BlockSize) AppSettings().SetSearchBlockSize(*o.BlockSize);
    CSession session;
    CVolume* volume = session.Open(target, error);
    if (!volume) return Fail(error);
    // SectorsOnly skips the file-system phase; otherwise the full analysis runs, with the sector
    // search after the file system.
    if (session.Run(*volume, o.SectorsOnly ? Phase::Sectors : Phase::Full, true) == AR_OPEN_FAILED) return Fail(CSession::OpenFailure(*volume));
    nlohmann::ordered_json files = nlohmann::ordered_json::array(), volumes = nlohmann::ordered_json::array();
    for (const ListedItem& listed : LostFilesByOffset(*volume)) {
        const FoundItem& item = listed.Item.Fields;
        if (filter.Rejects(listed.Item.Named())) continue;
        if (common.Json) {
            auto j = ItemJson(listed);
            j["type_name"] = TypeText(item.FileType);
            files.push_back(j);
        } else {
            // Columns: "file", data offset, type text, size or "unknown", printable name; the
            // first column tells file lines from the volume lines printed after them.
            std::printf("file\t%llu\t%s\t%s\t%s\n", (unsigned long long)item.DataOffset, TypeText(item.FileType).c_str(),
                        item.SizeKnown() ? std::to_string(item.Size).c_str() : "unknown",
                        PrintableName(listed.Item.Name).c_str());
        }
    }
    PrintFoundVolumes(session, volume->RootItem.SignedId(), common.Json ? &volumes : nullptr);
    // JSON is one object holding both arrays, printed only once both are filled.
    if (common.Json) {
        nlohmann::ordered_json j;
        j["lost_files"] = files;
        j["found_volumes"] = volumes;
        std::printf("%s\n", j.dump(2).c_str());
    }
    return 0;
}

int RunLost(const CommonOptions& common, const TargetOptions& target) {
    CSession session;
    std::string error;
    CVolume* volume = session.Open(target, error);
    if (!volume) return Fail(error);
    // The lost-drive phase only; its found volumes are printed the same way scan prints them.
    if (session.Run(*volume, Phase::LostDrives, true) == AR_OPEN_FAILED) return Fail(CSession::OpenFailure(*volume));
    nlohmann::ordered_json volumes = nlohmann::ordered_json::array();
    PrintFoundVolumes(session, volume->RootItem.SignedId(), common.Json ? &volumes : nullptr);
    if (common.Json) std::printf("%s\n", volumes.dump(2).c_str());
    return 0;
}

int RunTypes(const CommonOptions& common) {
    FileTypeCatalogue& catalogue = AppCatalogue();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& type : catalogue.Types()) {
        // A type whose group is not in the catalogue gets an empty group title.
        const FileTypeDescriptor* group = catalogue.FindGroup(type->GroupId);
        const std::string groupTitle = group ? group->Title : "";
        if (common.Json) {
            nlohmann::ordered_json j;
            j["id"] = type->TypeId;
            j["group"] = groupTitle;
            j["description"] = type->Description.empty() ? type->Title : type->Description;
            j["extensions"] = type->Extensions;
            j["checked"] = type->Checked != 0;
            list.push_back(j);
        } else {
            std::printf("%d\t%s\t%s\t%s\t%s\n", type->TypeId, PrintableName(groupTitle).c_str(),
                        PrintableName(type->Description.empty() ? type->Title : type->Description).c_str(),
                        PrintableName(type->Extensions).c_str(), type->Checked ? "checked" : "-");
        }
    }
    if (common.Json) std::printf("%s\n", list.dump(2).c_str());
    return 0;
}

}  // namespace vm::cli
