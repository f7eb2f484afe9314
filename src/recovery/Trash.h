#pragma once
// The desktop's Trash (freedesktop.org): the items a user deleted through the desktop, listed
// from the home Trash ($XDG_DATA_HOME/Trash) and from the Trash folders of every mount
// ($topdir/.Trash/$uid, $topdir/.Trash-$uid), restored to where they came from, or copied
// elsewhere. Nothing is ever deleted from the Trash but an item's own trash copy and info file
// once it is restored.
//
// Every Trash folder and info file is hostile input: symbolic links in their place, folders of
// another owner, oversized or badly escaped info files and paths that climb out are skipped with
// a log line. A restore never overwrites anything: a clash is reported with a free name to
// offer instead. Under sudo or pkexec the invoking user's Trash is listed, and restores and
// copies run with that user's rights.
//
// A CTrash holds only where to look; each call reads the folders anew. Calls block on file
// operations; the window thread may make them for the size of one user's Trash.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/InvokingUser.h"

namespace vm {

class CLocalComputer;

// Where the Trash folders are looked for.
struct TrashPlaces {
    std::string HomeTrash;  // $XDG_DATA_HOME/Trash; empty: none
    std::string MountInfo = "/proc/self/mountinfo";  // the mounts whose top folders hold Trash folders; empty: none
    InvokingUser Owner;
};
// The invoking user's home Trash and the mounts of this process.
TrashPlaces DefaultTrashPlaces();

// One Trash folder: it holds files/ and info/.
struct TrashFolder {
    std::string Root;
    std::string TopDir;  // the mount's top folder; empty for the home Trash
};

struct TrashEntry {
    TrashFolder Folder;
    std::string StoredName;    // the name in files/ (and of the info file without ".trashinfo")
    std::string OriginalPath;  // absolute and checked
    std::string Name;          // the last component of OriginalPath
    std::string Location;      // the folder of OriginalPath
    std::uint64_t DeletedAt = 0;  // FILETIME; 0 when the info gives no valid date
    std::uint64_t Size = 0;
    bool SizeKnown = false;
    bool IsFolder = false;
};

enum class TrashResult { Done, Clash, Gone, Failed };

struct TrashOutcome {
    TrashResult Result = TrashResult::Failed;
    std::string Target;      // where the item went, or would have gone
    std::string Suggestion;  // for a clash: a free name in the same folder
    std::string Message;     // for the user, when not Done
};

class CTrash {
public:
    explicit CTrash(TrashPlaces places);

    // The Trash folders that exist and pass the checks, the home Trash first.
    std::vector<TrashFolder> Folders() const;
    // Every item that has a valid info file and a trash copy, in no particular order.
    std::vector<TrashEntry> List() const;
    // What a window watches to notice changes: the info folders, and the home Trash's parent
    // while the home Trash does not exist yet.
    std::vector<std::string> WatchedFolders() const;

    // Moves the item back to `target` (empty: where it came from), creating missing parent
    // folders. Never replaces anything: an existing target is a clash.
    TrashOutcome Restore(const TrashEntry& entry, const std::string& target = {}) const;
    // Copies the item to `target` (a full path), leaving it in the Trash; never replaces anything.
    TrashOutcome CopyTo(const TrashEntry& entry, const std::string& target) const;

    const TrashPlaces& Places() const { return Where; }

private:
    // The checks of a restore and of a copy (a place, not inside the item, the item still as
    // listed, nothing there yet), then `write` with the user's rights.
    TrashOutcome WriteItem(const TrashEntry& entry, const std::string& dest,
                           const std::function<TrashOutcome(const std::string& stored)>& write) const;

    TrashPlaces Where;
};

// "name (2).ext", "name (3).ext", ... : the first path beside `path` that does not exist.
std::string FreeNameBeside(const std::string& path);

// What writing at a path risks for the data being recovered: refused on the drive of the
// analysis that runs, a warning on the drive whose results are shown (or whose analysis ended).
enum class WriteRisk { None, Warn, Refuse };
WriteRisk RiskOfWritingAt(const std::string& path, CLocalComputer& computer, std::string* driveName = nullptr);

}  // namespace vm
