#pragma once
// The folders that hold a found item, from its own folder up to the drive's root: what its
// location text is made of and the path a window opens to show the item in its folder. Parents
// are looked up as folders (a deleted file may carry the id of a live folder), and damaged
// trees (parents that form a cycle, a parent that is missing) end the walk instead of looping.
// Reads the tree through its own locked lookups; the items stay owned by the tree.
#include <cstdint>
#include <vector>

#include "filesystem/FoundItem.h"

namespace vm {

class CFoundTree;

struct FolderChain {
    std::vector<const FoundItem*> Folders;  // the item's folder first
    // The walk ended at the root (the item's folder id, the drive root item or a folder that is
    // its own parent), which is then the last of Folders.
    bool ReachedRoot = false;
};

// The item itself is not part of the chain; the root item has an empty chain that reached the root.
FolderChain FoldersOf(const CFoundTree& tree, const FoundItem& item);

}  // namespace vm
