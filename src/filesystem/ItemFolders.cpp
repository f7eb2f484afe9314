#include "filesystem/ItemFolders.h"

#include <set>

#include "filesystem/FoundTree.h"

namespace vm {
namespace {

// The first folder (or drive root item) with that id.
const FoundItem* FolderWithId(const CFoundTree& tree, std::int32_t id) {
    std::intptr_t cursor = -1;
    while (const FoundItem* f = tree.FindById(id, cursor))
        if (f->Is(FI_FOLDER) || f->Is(FI_DRIVE)) return f;
    return nullptr;
}

}  // namespace

FolderChain FoldersOf(const CFoundTree& tree, const FoundItem& item) {
    FolderChain chain;
    const std::int32_t rootId = tree.RootId;
    if (item.SignedId() == rootId) {
        chain.ReachedRoot = true;
        return chain;
    }
    std::set<const FoundItem*> visited;
    std::int32_t next = item.SignedParentId();
    for (;;) {
        const FoundItem* node = FolderWithId(tree, next);
        if (!node || !visited.insert(node).second) break;
        chain.Folders.push_back(node);
        if (node->SignedId() == rootId || node->Id == node->ParentId || node->Is(FI_DRIVE)) {
            chain.ReachedRoot = true;
            break;
        }
        // Folders with negative ids ("Lost files", the type groups) sit right below the drive.
        if (node->SignedId() < 0) break;
        next = node->SignedParentId();
    }
    return chain;
}

}  // namespace vm
