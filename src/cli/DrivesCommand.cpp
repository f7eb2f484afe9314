// vellumark-cli drives: the drive tree of this machine.
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/Session.h"
#include "recovery/TargetNames.h"

namespace vm::cli {
namespace {

// Any code not listed, including an unknown one, prints as "not ready".
const char* StateText(std::int32_t state) {
    switch (state) {
        case VS_QUERYING: return "querying";
        case VS_READY: return "ready";
        case VS_ANALYSING: return "analysing";
        case VS_NO_ACCESS: return "no access";
        default: return "not ready";
    }
}

}  // namespace

// Rescans the volumes and prints the drive tree in the order BuildDriveTree returns it. Each
// node's depth is its parent's recorded depth plus one. A node whose parent has not been recorded
// gets depth 0; this includes children of the skipped computer node. Nodes without a volume are
// skipped as well.
int RunDrives(const CommonOptions& common) {
    CSession session;
    session.Computer().Volumes.Rescan();
    std::map<std::int32_t, int> depth;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const DriveTreeNode& node : session.Computer().BuildDriveTree(RecycleBinPlacement::None)) {
        if (!node.Volume || node.Volume->VolumeKind == VK_COMPUTER) continue;
        const VolumeSnapshot v = node.Volume->Snapshot();
        // For example, the computer node is skipped and never recorded. A disk under it therefore
        // gets level 0, and a partition under that disk gets level 1, which indents it by two
        // spaces.
        const int level = depth.count(node.ParentId) ? depth[node.ParentId] + 1 : 0;
        depth[node.Id] = level;
        if (common.Json) {
            nlohmann::ordered_json j;
            j["id"] = node.Id;
            j["parent"] = node.ParentId;
            j["kind"] = VolumeKindName(v.Kind);
            j["name"] = v.DisplayName;
            j["device"] = v.DevicePath;
            j["size"] = v.TotalBytes;
            j["state"] = StateText(v.State);
            j["file_system"] = v.FileSystemName;
            list.push_back(j);
            continue;
        }
        // "%*s" with an empty text prints 2 × level spaces, which indents the columns.
        std::printf("%*s%-16s %-14s %14llu  %-9s %s\n", 2 * level, "", PrintableName(v.DisplayName).c_str(),
                    VolumeKindName(v.Kind), (unsigned long long)v.TotalBytes, StateText(v.State),
                    v.FileSystemName.c_str());
    }
    // The JSON array is printed once, after the loop, so stdout holds a single document.
    if (common.Json) std::printf("%s\n", list.dump(2).c_str());
    return 0;
}

}  // namespace vm::cli
