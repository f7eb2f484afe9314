/*
 * Implements the info command. It opens the target, takes a snapshot of its volume and builds one
 * ordered JSON object of geometry, file-system, label, serial number and offset fields. That
 * object is printed either as indented JSON or as aligned "Title: value" rows, so both outputs
 * carry the same values. A target that fails to open is reported through Fail.
 */
#include "cli/Commands.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/Target.h"
#include "platform/TextConvert.h"
#include "recovery/TargetNames.h"

namespace vm::cli {
namespace {

nlohmann::ordered_json InfoJson(const VolumeSnapshot& v) {
    // Exactly 8 bytes of OemName are converted with OemToUtf8 and trimmed.
    std::string oem = Trim(OemToUtf8(reinterpret_cast<const std::uint8_t*>(v.OemName.data()), 8));
    nlohmann::ordered_json j;
    j["kind"] = VolumeKindName(v.Kind);
    j["device_path"] = v.DevicePath;
    j["display_name"] = v.DisplayName;
    j["total_bytes"] = v.TotalBytes;
    j["total_sectors"] = v.TotalSectors;
    j["bytes_per_sector"] = v.BytesPerSector;
    j["sectors_per_cluster"] = v.SectorsPerCluster;
    j["bytes_per_cluster"] = v.BytesPerCluster;
    j["total_clusters"] = v.TotalClusters;
    j["file_system_code"] = v.FileSystemCode;
    j["file_system"] = v.FileSystemName;
    j["label"] = v.Label;
    j["oem_name"] = oem;
    j["serial_number"] = SerialNumberText(v);
    j["start_offset"] = v.StartOffset;
    return j;
}

void PrintHuman(const nlohmann::ordered_json& j) {
    // This list sets the print order for human output. Each key must match one that InfoJson sets.
    static const std::pair<const char*, const char*> rows[] = {
        {"kind", "Kind"},
        {"device_path", "Device path"},
        {"display_name", "Name"},
        {"total_bytes", "Total bytes"},
        {"total_sectors", "Total sectors"},
        {"bytes_per_sector", "Bytes per sector"},
        {"sectors_per_cluster", "Sectors per cluster"},
        {"bytes_per_cluster", "Bytes per cluster"},
        {"total_clusters", "Total clusters"},
        {"file_system_code", "File-system code"},
        {"file_system", "File system"},
        {"label", "Label"},
        {"oem_name", "OEM name"},
        {"serial_number", "Serial number"},
        {"start_offset", "Start offset"},
    };
    for (const auto& [key, title] : rows) {
        const auto& value = j[key];
        // Strings pass through PrintableName. Numbers and other values are printed with dump, so
        // numbers appear bare, without quotes.
        std::string text = value.is_string() ? PrintableName(value.get<std::string>()) : value.dump();
        // The title gets its colon before padding, so every value starts in column 22.
        std::printf("%-20s %s\n", (std::string(title) + ":").c_str(), text.c_str());
    }
}

}  // namespace

int RunInfo(const CommonOptions& common, const TargetOptions& target) {
    std::string error;
    auto opened = OpenTarget(target, error);
    if (!opened) return Fail(error);
    auto j = InfoJson(opened->Volume->Snapshot());
    if (common.Json)
        std::printf("%s\n", j.dump(2).c_str());
    else
        PrintHuman(j);
    return 0;
}

}  // namespace vm::cli
