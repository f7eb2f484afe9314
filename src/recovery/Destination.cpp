/*
 * Validates where recovered files and temporary copies may be written. CheckDestination applies
 * its refusals in a fixed order and creates only the folder's last level, and
 * CheckTempFolderForDrive adds the same-drive test to the temporary folder's check.
 * ConfirmDestinationDrive repeats the same-drive test on the recovery thread. It passes the folder
 * by address to the front end, which may rewrite it before the next test.
 */
#include "recovery/Destination.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "app/Format.h"
#include "app/Log.h"
#include "app/Notify.h"
#include "app/TempFolderCheck.h"
#include "volume/SameDrive.h"
#include "volume/Volume.h"

namespace vm {
namespace {

constexpr const char* kSameDriveText =
    "The destination folder is on the same drive with the source. You should change the destination location for "
    "recovered files.";
constexpr const char* kSameDriveWarning =
    "The destination folder is on the same drive with the source. You should change the destination location for "
    "recovered files.\nSelect another destination folder for recovered files?";

// Bounds the questions of one run, so that a front end that always answers "again" without
// changing anything cannot hold the thread for ever.
constexpr int kMaxDestinationQuestions = 100;

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Returns 0 on every refusal, silent or not. silent only suppresses the message, and a null
// message pointer is accepted.
int CheckDestination(const std::string& folder, bool silent, CVolume* source, std::string* message) {
    const auto refuse = [&](const std::string& text) {
        if (!silent && message) *message = text;
        return 0;
    };
    if (folder.empty()) return refuse("Please choose the folder for the recovered files.");
    if (Utf16Length(folder) > kDestinationMaxChars)
        return refuse(Format("The destination folder's path is too long: it may have at most %d characters.",
                             int(kDestinationMaxChars)));
    if (source && PathOnVolumeDrive(folder, *source)) return refuse(kSameDriveText);
    // mkdir makes only the last level, so a missing parent fails here. An existing entry passes
    // only if it is a folder, which rejects a plain file of that name.
    if (::mkdir(folder.c_str(), 0755) != 0 && !(errno == EEXIST && IsFolder(folder))) {
        const int error = errno;
        if (silent) return 0;
        std::string text = Format("\nCan't create folder:\n\"%s\"\n\nError code: %d", folder, error);
        Log().Error("%s", text);
        return refuse(text + " (" + std::strerror(error) + ")");
    }
    // A folder that takes no file would fail every file of the run: refused before it starts.
    if (!FolderTakesNewFile(folder)) return refuse(Format("The folder \"%s\" cannot be written: no file can be made in it.", folder));
    return 1;
}

std::string WithTrailingSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

TempFolderFault CheckTempFolderForDrive(const std::string& folder, std::size_t maxChars, CVolume* source) {
    const TempFolderFault fault = CheckTempFolder(folder, maxChars);
    if (fault != TempFolderFault::None) return fault;
    return source && PathOnVolumeDrive(folder, *source) ? TempFolderFault::OnSourceDrive : TempFolderFault::None;
}

int ConfirmDestinationDrive(std::string& folder, CVolume* source) {
    // The test runs again after each answer. An answer of 1 that leaves the folder on the source
    // drive asks again, up to kMaxDestinationQuestions times, and any other answer ends the run. A
    // null source passes at once.
    for (int asked = 0; source && PathOnVolumeDrive(folder, *source); ++asked) {
        Log().Error("%s", kSameDriveText);
        if (asked == kMaxDestinationQuestions) return 0;
        if (Notifier().Send(msg::ConfirmDestinationFolder, reinterpret_cast<std::uintptr_t>(&folder),
                            reinterpret_cast<std::intptr_t>(kSameDriveWarning)) != 1)
            return 0;
    }
    return 1;
}

}  // namespace vm
