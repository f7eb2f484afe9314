#include "recovery/Trash.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Log.h"
#include "platform/FileTime.h"
#include "platform/SysBlock.h"
#include "recovery/TrashInfo.h"
#include "volume/LocalComputer.h"
#include "volume/SameDrive.h"

namespace fs = std::filesystem;

namespace vm {
namespace {

// When a folder holds more info files than this, the rest are logged as skipped and not listed.
constexpr std::size_t kMaxEntriesPerFolder = 100000;  // items listed from one Trash folder
// A trashed folder with more entries than this below it gets no walked size: FolderBytes gives up
// and the size stays unknown.
constexpr std::uint64_t kMaxSizeWalk = 100000;        // entries counted for one folder's size
constexpr int kMaxCopyDepth = 256;
// FreeNameBeside tries the suffixes " (2)" through " (1000)".
constexpr int kMaxFreeNames = 1000;
// One 1 MiB buffer is allocated for each copied file.
constexpr std::size_t kCopyBuffer = 1 << 20;
// The stored item's name in files/ is its info file's name without this suffix.
constexpr const char* kInfoSuffix = ".trashinfo";

// Mounts that hold no user files, or whose top folder may hang when looked at.
const std::set<std::string> kSkippedMountTypes = {
    "proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "mqueue", "debugfs", "tracefs", "securityfs",
    "pstore", "bpf", "autofs", "configfs", "fusectl", "hugetlbfs", "binfmt_misc", "nsfs", "efivarfs", "rpc_pipefs",
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "fuse.sshfs", "fuse.gvfsd-fuse", "fuse.portal"};

// Identifies a folder by device and inode, so that one Trash reached through two paths is listed
// once; the ordering lets it sit in a std::set.
struct FolderId {
    dev_t Device;
    ino_t Inode;
    bool operator<(const FolderId& o) const { return Device != o.Device ? Device < o.Device : Inode < o.Inode; }
};

// Returns nothing, so callers write `Skip(...), false` to log and fail in one statement.
void Skip(const std::string& what, const std::string& why) { Log().Message("Trash: " + what + " skipped: " + why + "."); }

// UsableTrash recognises a missing folder by comparing against this text for ENOENT.
std::string ErrorText(int error) { return std::strerror(error); }

// A real folder (no symbolic link) of that owner; `sticky` asks for the sticky bit too.
bool PlainFolder(const std::string& path, uid_t owner, bool checkOwner, bool sticky, std::string* why, struct stat* out = nullptr) {
    // lstat, so that a symbolic link is judged as a link and never as the folder it points to.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (why) *why = ErrorText(errno);
        return false;
    }
    // The first fault in this order is the reason reported; the owner is checked only when
    // `checkOwner` is set.
    const char* fault = S_ISLNK(st.st_mode)                    ? "it is a symbolic link"
                        : !S_ISDIR(st.st_mode)                  ? "it is no folder"
                        : checkOwner && st.st_uid != owner      ? "it belongs to another user"
                        : sticky && !(st.st_mode & S_ISVTX)     ? "it lacks the sticky bit"
                                                                : nullptr;
    // `why` is written only on a fault, and `out` is filled whenever lstat succeeded, faulty or
    // not.
    if (fault && why) *why = fault;
    if (out) *out = st;
    return !fault;
}

// A Trash folder fit to be read: its own and its files/ and info/ folders real and the user's.
bool UsableTrash(const std::string& root, uid_t owner, struct stat* id) {
    std::string why;
    if (!PlainFolder(root, owner, true, false, &why, id)) {
        // Most mounts have no Trash, so a missing folder is not logged; any other fault is.
        if (why != ErrorText(ENOENT)) Skip("the Trash folder " + root, why);
        return false;
    }
    for (const char* sub : {"/files", "/info"})
        if (!PlainFolder(root + sub, owner, true, false, &why)) {
            // `sub + 1` drops the leading slash, so the log names "files" or "info".
            if (why != ErrorText(ENOENT)) Skip("the Trash folder " + root, std::string(sub + 1) + ": " + why);
            return false;
        }
    return true;
}

// The Trash folders of one mount's top folder, as the Trash's rules allow them.
void AddMountTrashes(const std::string& top, uid_t uid, std::vector<TrashFolder>& out, std::set<FolderId>& seen) {
    // The root mount gets an empty base so paths read "/.Trash" rather than "//.Trash".
    const std::string base = top == "/" ? std::string() : top;
    const std::string uidText = std::to_string(uid);
    auto add = [&](const std::string& root) {
        struct stat st {};
        // A folder is added only when usable and not yet seen; `seen` is shared with Folders, so a
        // mount Trash that is the home Trash is not listed twice.
        if (UsableTrash(root, uid, &st) && seen.insert({st.st_dev, st.st_ino}).second) out.push_back({root, top});
    };
    std::string why;
    struct stat shared {};
    // The shared .Trash is judged only when something exists there; it may belong to anyone but
    // must be sticky, and the per-user folder inside it must still belong to the user through
    // UsableTrash.
    if (::lstat((base + "/.Trash").c_str(), &shared) == 0) {
        // A shared .Trash must be a real sticky folder: otherwise anyone could plant a user's Trash in it.
        if (PlainFolder(base + "/.Trash", 0, false, true, &why)) add(base + "/.Trash/" + uidText);
        else Skip("the shared Trash " + base + "/.Trash", why);
    }
    // Tried whether or not the shared .Trash was usable.
    add(base + "/.Trash-" + uidText);
}

// A file of at most kMaxTrashInfoBytes, opened without following a link; false with the reason.
bool ReadInfoFile(int infoDir, const std::string& name, std::string& text, std::string& why) {
    // Opened relative to the info folder's descriptor; O_NOFOLLOW makes a link fail, and
    // O_NONBLOCK keeps a FIFO from blocking the open.
    const int fd = ::openat(infoDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = ErrorText(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= kMaxTrashInfoBytes;
    if (!ok) why = "it is no trash info file of at most 64 KiB";
    if (ok) {
        // The buffer is one byte larger than the size fstat saw, so a single read shows whether
        // the file grew: for a 100-byte file up to 101 bytes are read, and more than
        // kMaxTrashInfoBytes fails.
        text.assign(std::size_t(st.st_size) + 1, '\0');
        const ssize_t got = ::read(fd, text.data(), text.size());
        ok = got >= 0 && std::size_t(got) <= kMaxTrashInfoBytes;
        if (!ok) why = got < 0 ? ErrorText(errno) : "it grew while it was read";
        // On failure the text is left empty.
        text.resize(ok ? std::size_t(got) : 0);
    }
    ::close(fd);
    return ok;
}

// "size mtime escaped-name" lines: the sizes of trashed folders, valid while their info file's
// modification time is the one recorded.
std::map<std::string, std::pair<std::uint64_t, std::int64_t>> ReadDirectorySizes(const std::string& root) {
    std::map<std::string, std::pair<std::uint64_t, std::int64_t>> sizes;
    struct stat st {};
    const std::string path = root + "/directorysizes";
    // A missing, non-regular or larger-than-16-MiB file yields an empty map, and every trashed
    // folder is then walked.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 16 * 1024 * 1024) return sizes;
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return sizes;
    char line[8192];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long size = 0;
        long long mtime = 0;
        int used = 0;
        // %n marks where the escaped name starts after both numbers and their whitespace; "4096
        // 1234 name" gives size 4096, time 1234 and "name". Lines without two numbers are ignored.
        if (std::sscanf(line, "%llu %lld %n", &size, &mtime, &used) < 2) continue;
        std::string name(line + used);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        std::string plain;
        // Names UnescapeTrashPath rejects are dropped; a later line for the same name replaces an
        // earlier one.
        if (UnescapeTrashPath(name, plain)) sizes[plain] = {size, mtime};
    }
    std::fclose(f);
    return sizes;
}

// The bytes of the regular files below a folder; false when there are too many to count.
bool FolderBytes(const std::string& folder, std::uint64_t& bytes) {
    // Every entry counts toward kMaxSizeWalk, but only regular files add bytes; lstat keeps links
    // from being followed, and unreadable folders are skipped rather than failing the walk.
    std::error_code ec;
    bytes = 0;
    std::uint64_t seen = 0;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (++seen > kMaxSizeWalk) return false;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += std::uint64_t(st.st_size);
    }
    return !ec;
}

// Holds one Trash folder's open info/ and files/ descriptors and its directorysizes cache;
// ListFolder owns and closes the descriptors, and Read turns one info file into an entry.
struct FolderReader {
    const TrashFolder& Folder;
    int InfoDir, FilesDir;
    std::map<std::string, std::pair<std::uint64_t, std::int64_t>> Sizes;

    bool Read(const std::string& infoName, TrashEntry& e) const {
        // ListFolder passes only names longer than the suffix and ending in it, so the cut leaves
        // at least one character.
        const std::string stored = infoName.substr(0, infoName.size() - std::strlen(kInfoSuffix));
        const std::string where = Folder.Root + "/info/" + infoName;
        std::string text, why;
        TrashInfo info;
        // "." or ".." would name files/ itself or the Trash folder.
        if (stored.empty() || stored == "." || stored == "..") return Skip(where, "it names no item"), false;
        if (!ReadInfoFile(InfoDir, infoName, text, why) || !ParseTrashInfo(text, info, &why)) return Skip(where, why), false;
        e.OriginalPath = RestorePathOf(info.Path, Folder.TopDir, &why);
        if (e.OriginalPath.empty()) return Skip(where, why), false;
        struct stat st {}, infoStat {};
        // The item must exist in files/; a link there is examined as itself.
        if (::fstatat(FilesDir, stored.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Skip(where, "its item is not in files/"), false;
        ::fstatat(InfoDir, infoName.c_str(), &infoStat, AT_SYMLINK_NOFOLLOW);
        e.Folder = Folder;
        e.StoredName = stored;
        const std::size_t slash = e.OriginalPath.find_last_of('/');
        e.Name = e.OriginalPath.substr(slash + 1);
        // The original path is split at its last slash: "/home/u/a.txt" gives the name "a.txt" in
        // "/home/u", and "/a" gives "a" in "/".
        e.Location = slash == 0 ? "/" : e.OriginalPath.substr(0, slash);
        e.DeletedAt = DeletionFileTime(info.DeletionDate);
        e.IsFolder = S_ISDIR(st.st_mode);
        e.SizeKnown = true;
        e.Size = std::uint64_t(st.st_size);
        // A folder's own st_size says nothing of its contents: the cached size is used only when
        // its recorded time equals the info file's modification time in whole seconds, otherwise
        // the folder is walked and may end with an unknown size.
        if (e.IsFolder) {
            const auto cached = Sizes.find(stored);
            if (cached != Sizes.end() && cached->second.second == std::int64_t(infoStat.st_mtime)) e.Size = cached->second.first;
            else e.SizeKnown = FolderBytes(Folder.Root + "/files/" + stored, e.Size);
        }
        return true;
    }
};

void ListFolder(const TrashFolder& folder, std::vector<TrashEntry>& out) {
    const int infoDir = ::open((folder.Root + "/info").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int filesDir = ::open((folder.Root + "/files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The directory stream gets a duplicate, because closedir closes its descriptor while the
    // reader keeps using infoDir. If either folder fails to open, nothing is listed.
    DIR* dir = infoDir >= 0 && filesDir >= 0 ? ::fdopendir(::dup(infoDir)) : nullptr;
    if (dir) {
        FolderReader reader{folder, infoDir, filesDir, ReadDirectorySizes(folder.Root)};
        std::size_t listed = 0;
        const std::size_t suffix = std::strlen(kInfoSuffix);
        while (const dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kInfoSuffix) != 0) continue;
            // The count includes info files that then fail to read.
            if (++listed > kMaxEntriesPerFolder) {
                Skip("the rest of " + folder.Root, "it holds more than " + std::to_string(kMaxEntriesPerFolder) + " items");
                break;
            }
            TrashEntry entry;
            if (reader.Read(name, entry)) out.push_back(std::move(entry));
        }
        ::closedir(dir);
    }
    if (infoDir >= 0) ::close(infoDir);
    if (filesDir >= 0) ::close(filesDir);
}

TrashOutcome Outcome(TrashResult result, const std::string& target, const std::string& message = {}) {
    TrashOutcome o;
    o.Result = result;
    o.Target = target;
    o.Message = message;
    return o;
}

// ---- copying without replacing anything ----

bool CopyTree(const std::string& from, const std::string& to, int depth, std::string& error);

// O_EXCL never replaces an existing file; only the permission bits are passed, and the umask still
// applies.
bool CopyFileBytes(const std::string& from, const std::string& to, const struct stat& st, std::string& error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return error = from + ": " + ErrorText(errno), false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        error = to + ": " + ErrorText(errno);
        ::close(in);
        return false;
    }
    std::vector<char> buffer(kCopyBuffer);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried; 0 ends the file.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) ok = false, error = from + ": " + ErrorText(errno);
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            // A write that reports no bytes is treated as a full disk.
            if (put <= 0) ok = false, error = to + ": " + ErrorText(put < 0 ? errno : ENOSPC);
            else done += put;
        }
        if (!ok) break;
    }
    // The source's access and modification times are applied even after a failed copy; their
    // result is ignored.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    // A close can report a delayed write error, so it fails the copy, but never overwrites an
    // earlier error.
    if (::close(out) != 0 && ok) ok = false, error = to + ": " + ErrorText(errno);
    ::close(in);
    return ok;
}

// The folder is made 0700 so its contents can be written even when the source is read-only; the
// real mode and times are applied only after its children, since adding them changes the folder's
// modification time.
bool CopyFolder(const std::string& from, const std::string& to, const struct stat& st, int depth, std::string& error) {
    if (::mkdir(to.c_str(), 0700) != 0) return error = to + ": " + ErrorText(errno), false;
    const int fd = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return error = from + ": " + ErrorText(errno), false;
    }
    bool ok = true;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        // The first failing child stops the copy, leaving its message in `error`.
        if (!(ok = CopyTree(from + "/" + name, to + "/" + name, depth + 1, error))) break;
    }
    ::closedir(dir);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::chmod(to.c_str(), st.st_mode & 07777);
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return ok;
}

bool CopyTree(const std::string& from, const std::string& to, int depth, std::string& error) {
    // `depth` counts folder levels from 0, so deeper nesting fails instead of recursing without
    // end.
    if (depth > kMaxCopyDepth) return error = from + ": folders nested too deep", false;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return error = from + ": " + ErrorText(errno), false;
    if (S_ISREG(st.st_mode)) return CopyFileBytes(from, to, st, error);
    if (S_ISDIR(st.st_mode)) return CopyFolder(from, to, st, depth, error);
    if (S_ISLNK(st.st_mode)) {
        // A link is copied as a link with the same target text, never followed; readlink writes no
        // terminator, so `n` bounds the string.
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(from.c_str(), target.data(), PATH_MAX);
        if (n < 0 || ::symlink(std::string(target.data(), std::size_t(n)).c_str(), to.c_str()) != 0)
            return error = to + ": " + ErrorText(errno), false;
        return true;
    }
    // Devices, FIFOs and sockets are logged and left out, yet the copy still counts as done.
    Log().Message("Trash: " + from + " is neither file, folder nor link: not copied.");
    return true;
}

// Copies everything, or leaves nothing behind.
bool CopyWhole(const std::string& from, const std::string& to, std::string& error) {
    if (CopyTree(from, to, 0, error)) return true;
    std::error_code ec;
    // On failure everything at `to` is removed, so a failed copy leaves nothing.
    fs::remove_all(to, ec);
    return false;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // Any lstat failure other than ENOENT, such as a denied search, counts as existing; a dangling
    // link exists too.
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool InsideOf(const std::string& path, const std::string& folder) {
    // A prefix match only at a path boundary: "/a/b" is inside "/a" and so is "/a" itself, but
    // "/ab" is not.
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// The entry's item, checked again: its info file still names the same place.
bool StillListed(const TrashEntry& entry, std::string& why) {
    const int infoDir = ::open((entry.Folder.Root + "/info").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (infoDir < 0) return why = "The Trash folder is gone.", false;
    std::string text;
    TrashInfo info;
    const bool same = ReadInfoFile(infoDir, entry.StoredName + kInfoSuffix, text, why) && ParseTrashInfo(text, info, &why) &&
                      RestorePathOf(info.Path, entry.Folder.TopDir, &why) == entry.OriginalPath;
    ::close(infoDir);
    struct stat st {};
    if (!same || ::lstat((entry.Folder.Root + "/files/" + entry.StoredName).c_str(), &st) != 0)
        return why = "\"" + entry.Name + "\" is no longer in the Trash as it was listed.", false;
    return true;
}

// Renames without replacing; a file system that cannot promise that is checked first.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS means the flag or call is not supported here; only then is the destination
    // checked and a plain rename used.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (Exists(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The suggestion is empty when all names FreeNameBeside tries are taken.
TrashOutcome ClashAt(const std::string& target) {
    TrashOutcome o = Outcome(TrashResult::Clash, target, "\"" + target + "\" already exists.");
    o.Suggestion = FreeNameBeside(target);
    return o;
}

// Moves the trash copy back to `dest` (making missing folders), across file systems by a whole
// copy; then the info file goes.
TrashOutcome MoveBack(const TrashEntry& entry, const std::string& stored, const std::string& dest) {
    std::error_code ec;
    const fs::path parent = fs::path(dest).parent_path();
    // Existing parent folders are no error; only a failure to make one stops the restore.
    fs::create_directories(parent, ec);
    if (ec) return Outcome(TrashResult::Failed, dest, "The folder " + parent.string() + " could not be made: " + ec.message() + ".");
    const int error = RenameNoReplace(stored, dest);
    // EEXIST means nothing was moved and the user may pick the suggested name.
    if (error == EEXIST) return ClashAt(dest);
    std::string why;
    if (error == EXDEV) {
        // Another file system: only a whole copy lets the trash copy go.
        if (!CopyWhole(stored, dest, why))
            return Outcome(TrashResult::Failed, dest, "\"" + entry.Name + "\" could not be copied back: " + why + ".");
        // When the trash copy cannot be removed the restore still counts as done, but the function
        // returns before the info file goes, so the item stays listed.
        fs::remove_all(stored, ec);
        if (ec)
            return Outcome(TrashResult::Done, dest, "\"" + entry.Name + "\" was restored, but its copy in the Trash could not be removed: " + ec.message() + ".");
    } else if (error != 0) {
        return Outcome(TrashResult::Failed, dest, "\"" + entry.Name + "\" could not be restored: " + ErrorText(error) + ".");
    }
    // The info file goes only after the item has left files/; failing to remove it is only logged.
    const std::string info = entry.Folder.Root + "/info/" + entry.StoredName + kInfoSuffix;
    if (::unlink(info.c_str()) != 0) Log().Message("Trash: " + info + " could not be removed: " + ErrorText(errno) + ".");
    Log().Message("Trash: \"" + entry.OriginalPath + "\" restored to \"" + dest + "\".");
    return Outcome(TrashResult::Done, dest);
}

}  // namespace

TrashPlaces DefaultTrashPlaces() {
    TrashPlaces places;
    places.Owner = InvokingUserOf();
    const std::string data = DataHomeOf(places.Owner);
    // With no data home there is no home Trash, and only mount Trashes can be found.
    if (!data.empty()) places.HomeTrash = data + "/Trash";
    return places;
}

CTrash::CTrash(TrashPlaces places) : Where(std::move(places)) {}

// The home Trash comes first and enters `seen` before any mount; without mount info only the home
// Trash is returned.
std::vector<TrashFolder> CTrash::Folders() const {
    std::vector<TrashFolder> folders;
    std::set<FolderId> seen;
    struct stat st {};
    if (!Where.HomeTrash.empty() && UsableTrash(Where.HomeTrash, Where.Owner.Uid, &st)) {
        folders.push_back({Where.HomeTrash, {}});
        seen.insert({st.st_dev, st.st_ino});
    }
    if (Where.MountInfo.empty()) return folders;
    std::set<std::string> tops;
    // Each mount point is looked at once even when mounted several times, and mount types in the
    // skip list are never touched.
    for (const MountEntry& m : ReadMounts(Where.MountInfo))
        if (!kSkippedMountTypes.count(m.FsType) && tops.insert(m.MountPoint).second)
            AddMountTrashes(m.MountPoint, Where.Owner.Uid, folders, seen);
    return folders;
}

std::vector<TrashEntry> CTrash::List() const {
    std::vector<TrashEntry> entries;
    for (const TrashFolder& folder : Folders()) ListFolder(folder, entries);
    return entries;
}

std::vector<std::string> CTrash::WatchedFolders() const {
    std::vector<std::string> watched;
    bool home = false;
    for (const TrashFolder& folder : Folders()) {
        watched.push_back(folder.Root + "/info");
        // Only the home Trash is added with an empty top folder, so this tells whether it was
        // found.
        home = home || folder.TopDir.empty();
    }
    if (!home && !Where.HomeTrash.empty()) {
        // Until the home Trash exists, its parent tells when it appears.
        const std::string parent = fs::path(Where.HomeTrash).parent_path().string();
        if (fs::is_directory(parent)) watched.push_back(parent);
    }
    return watched;
}

TrashOutcome CTrash::WriteItem(const TrashEntry& entry, const std::string& dest,
                               const std::function<TrashOutcome(const std::string& stored)>& write) const {
    const std::string stored = entry.Folder.Root + "/files/" + entry.StoredName;
    if (dest.empty()) return Outcome(TrashResult::Failed, dest, "That is no place for \"" + entry.Name + "\" to go.");
    // Writing a trashed folder into itself would copy or move it into its own contents.
    if (InsideOf(dest, stored)) return Outcome(TrashResult::Failed, dest, "An item cannot go into itself.");
    // Stays the result when RunWithFileAccessOf does not run the callback.
    TrashOutcome result = Outcome(TrashResult::Failed, dest, "The Trash could not be used with your rights.");
    RunWithFileAccessOf(Where.Owner, [&] {
        std::string why;
        if (!StillListed(entry, why)) result = Outcome(TrashResult::Gone, dest, why);
        else if (Exists(dest)) result = ClashAt(dest);
        else result = write(stored);
    });
    return result;
}

TrashOutcome CTrash::Restore(const TrashEntry& entry, const std::string& target) const {
    // An empty target restores to the original place; any other goes through NormalTargetPath.
    const std::string dest = target.empty() ? entry.OriginalPath : NormalTargetPath(target);
    return WriteItem(entry, dest, [&](const std::string& stored) { return MoveBack(entry, stored, dest); });
}

TrashOutcome CTrash::CopyTo(const TrashEntry& entry, const std::string& target) const {
    const std::string dest = NormalTargetPath(target);
    // A copy leaves the item and its info file in the Trash.
    return WriteItem(entry, dest, [&](const std::string& stored) {
        std::string why;
        if (!CopyWhole(stored, dest, why))
            return Outcome(TrashResult::Failed, dest, "\"" + entry.Name + "\" could not be copied: " + why + ".");
        Log().Message("Trash: \"" + entry.OriginalPath + "\" copied to \"" + dest + "\".");
        return Outcome(TrashResult::Done, dest);
    });
}

std::string FreeNameBeside(const std::string& path) {
    const fs::path p(path);
    const std::string name = p.filename().string();
    const std::size_t dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name, extension = hasExtension ? name.substr(dot) : "";
    for (int n = 2; n <= kMaxFreeNames; ++n) {
        const std::string candidate = (p.parent_path() / (stem + " (" + std::to_string(n) + ")" + extension)).string();
        if (!Exists(candidate)) return candidate;
    }
    return {};
}

// Checks the analysed volume first, then the displayed one, skipping empty slots and the computer
// and recycle-bin nodes; Share keeps the volume alive during the check. The drive on the analysed
// volume is refused only while an analysis runs; any other match warns.
WriteRisk RiskOfWritingAt(const std::string& path, CLocalComputer& computer, std::string* driveName) {
    const bool running = computer.Progress().Running.load() != 0;
    CVolume* analysing = computer.AnalysingVolume.load();
    for (CVolume* v : {analysing, computer.DisplayedVolume.load()}) {
        if (!v || v == &computer.ComputerNode || v == &computer.RecycleBinNode) continue;
        const std::shared_ptr<CVolume> keep = computer.Volumes.Share(v);
        if (!keep || !PathOnVolumeDrive(path, *keep)) continue;
        if (driveName) *driveName = keep->GetDisplayName();
        return running && v == analysing ? WriteRisk::Refuse : WriteRisk::Warn;
    }
    return WriteRisk::None;
}

}  // namespace vm
