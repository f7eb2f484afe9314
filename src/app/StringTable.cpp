/*
 * Keeps the program's built-in English texts in one table sorted by numeric id, and finds a text
 * by binary search over that table. A compile-time check stops the build if an entry is out of
 * order or an id appears twice, because the search depends on that order. BuiltinString answers
 * straight from the table and returns an empty text for an id it lacks. GetString instead asks the
 * language set returned by AppLanguages() for the id and hands back its own std::string.
 */
#include "app/StringTable.h"

#include <algorithm>
#include <iterator>

#include "app/Languages.h"

namespace vm {
namespace {

// One table row. `text` points at a string literal, which has static storage, so any pointer
// handed out from the table stays valid for the whole run of the program.
struct Entry {
    int id;
    const char* text;
};

// Sorted by id. Add new texts in their place.
constexpr Entry kStrings[] = {
    {132, "You are copying a large amount of data to the clipboard.\r\nAre you sure you want to do this?"},
    {133, "Error"},
    {134, "Found file: %s"},
    {135, "Analysis duration: %d minute(s), %d second(s)."},
    {136, "Analysis completed. Found %d folder(s) and %d file(s)."},
    {139, "Analyse volume sectors started"},
    {140, "bytes"},
    {141, "Filters"},
    {142, "Welcome!"},
    {144, "Step 1 of 9: Select drive"},
    {145, "Step 2 of 9: Select File Types"},
    {146, "Step 3 of 9: Choose sector-by-sector scanning mode"},
    {147, "Step 4 of 9: Let the computer do all the work for you!"},
    {148, "Step 5 of 9: Scanning the file system..."},
    {149, "Step 6 of 9: View and recover after file system scan"},
    {150, "Step 7 of 9: Scanning drive sectors..."},
    {151, "Step 8 of 9: View and recover after sectors scan"},
    {152, "Step 9 of 9: Recovery completed"},
    {153, "Error: Administrator access necessary"},
    {154, "Administrator access necessary. Please run the program using an administrator's account on your computer."},
    {157, "Confirmation"},
    {158, "Are you sure you want to exit the application?"},
    {160, "Settings"},
    {161, "Busy"},
    {162, "Idle"},
    {163, "Search"},
    {170, "Are you sure you want to stop scanning?"},
    {172, "Volume %s at position %I64d not read, retry %d"},
    {173, "Can't read boot sector on [%s]"},
    {174, "GetPartitionInfo error on volume [%s]"},
    {175, "KBytes"},
    {176, "Deleted"},
    {177, "Live"},
    {178, "Analyzing MFT table"},
    {179, "Found %s volume at: %I64d"},
    {180, "Volume %c: Medium connected!"},
    {181, "Drive %c: Medium removed!"},
    {182, "No files found"},
    {183, "Recovery list is empty!"},
    {184, "Recovery started."},
    {185, "Creating recovery list."},
    {186, "Can't create temporary file"},
    {190, "Legend"},
    {191, "Image_Create: Can't read sector: 0x%I64x"},
    {192, "Image_Create: Can't write sector: 0x%I64x"},
    {193, "Can't allocate memory!"},
    {194, "FAT Root directory not read!"},
    {196, "CRecovery::FileRecovery.CreateFile '%s' failed"},
    {197, "CRecovery::FileRecovery.ReadError: ReadedSize = %d, ReqSize = %d"},
    {198, "CRecovery::FileRecovery.WriteError: WritedSize = %d, ReqSize = %d"},
    {201, "FileRecovery: Recovering file: %s [from '%s' to '%s']"},
    {202, "FileRecovery: File '%s' recovery skipped"},
    {203, "FileRecovery: File '%s' recovery cancelled"},
    {205, "File '%s'  opened successfully"},
    {206, "Opening file: \"%s\" failed! No application associated with this file"},
    {207, "Opening file: \"%s\" failed! System error code: %d"},
    {210, "Can't create folder: %s"},
    {211, "FileRecovery: Write system error %d"},
    {212, "File: %s exists"},
    {213, "Recovery aborted."},
    {214, "Recovery completed."},
    {215, "CRecovery::FileRecovery of '%s' failed because file size == 0"},
    {217, "Are you sure you want to stop recovery?"},
    {220, "Yes"},
    {221, "You haven't restored any of the files. Please make sure that you have marked all required files and pressed "
          "the \"Recover\" button in the current dialogue before you move on to the next step of the recovery process. Do "
          "you want to move on to the next step?"},
    {222, "You haven't restored any of the files. Please make sure that you have marked all required files and pressed "
          "the \"Recover\" button in the current dialogue. Do you want to move on to the next step?"},
    {223, "You are not allowed to change options after recovery is started. Do you want to start recovery from "
          "beginning?"},
    {369, "Data viewer"},
    {370, "Total Space"},
    {371, "Not Ready"},
    {372, "Analyzing"},
    {373, "Information request"},
    {374, "State"},
    {375, "Serial Number"},
    {4352, "Lost folders"},
    {4865, "lost_file_%I64d"},
    {5120, "Lost files"},
    {5376, "lost_folder_%d"},
    {32774, "Start drive analysis\nStart analyzing"},
    {32775, "Stop drive analysis\nStop analyzing"},
    {32781, "Rescan drives\nRescan drives"},
    {32782, "Save drive image to file\nCreate drive image"},
    {32783, "Load drive image from file\nLoad drive image"},
    {32784, "Create virtual drive\nCreate virtual drive"},
    {32787, "Recover selected files\nRecover selected files"},
    {32789, "Visit the Vellumark web site\nVellumark on the web"},
    {32791, "Find files\nFind files"},
    {32794, "Show or hide button.\nToggle button appearance"},
    {32795, "Send E-mail to Support\nSend E-mail to Support"},
    {32797, "Information...\nInformation..."},
    {32798, "Program settings\nProgram settings"},
    {32799, "Confirmations\nConfirmations"},
    {32800, "Drive Access\nDrive Access"},
    {32801, "Interface Language\nInterface Language"},
    {32802, "General Settings\nGeneral Settings"},
    {32803, "Filters\nFilters"},
    {32809, "Try to open...\nTry to open..."},
    {32831, "Change file size"},
    {32845, "Set file size as 'unknown'"},
    {32862, "Find Lost Disks"},
    {57111, "Initializing drive %s"},
    {57112, "Aborting..."},
    {57113, "Operation aborted. Incomplete drive analysis!"},
    {57114, "Clear last drive analysis information..."},
    {57116, "unknown"},
    {57118, "Folder"},
    {57123, "Analysis of %s completed"},
    {57211, "Analyzing file system."},
    {57212, "Beginning file system analysis."},
    {57214, "No file system detected! File system analysis skipped."},
    {57311, "Analyzing drive sectors."},
    {57313, "Starting drive sector analysis, searching for lost files."},
    {57345, "Ready"},
    {57664, "About\nAbout"},
    {57670, "Help\nHelp"},
    {59392, "Show or hide the tool bar\nToggle tool bar"},
    {59393, "Show or hide the status bar\nToggle status bar"},
};

// Runs at compile time. It checks that each id is strictly greater than the one before it, so one
// test covers both order and uniqueness. For example, 4865 followed by 5120 passes. A second 133,
// or a 200 placed after 223, fails.
constexpr bool SortedById() {
    for (std::size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id) return false;
    return true;
}
// BuiltinString's lower_bound gives wrong answers on an unsorted range. Because of this assertion,
// a new text put in the wrong place stops the build instead of making lookups silently miss.
static_assert(SortedById(), "the string table must stay sorted by id, each id once");

}  // namespace

// Binary search, so a lookup costs about log2 of the table size in comparisons (about 7 for this
// table) rather than a scan of every row.
const char* BuiltinString(int id) {
    // The comparator compares an Entry with a bare int, so no search Entry has to be built. The
    // search lands on the first row whose id is not less than `id`. For example, id 137 lands on
    // the row for 139.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const Entry& e, int v) { return e.id < v; });
    // Covers two misses. Either the id is beyond the last row (above 59393), or it falls in a gap,
    // as 137 does when the search stops at 139. Callers get an empty text rather than a null
    // pointer, so they can format or copy it without checking.
    if (it == std::end(kStrings) || it->id != id) return "";
    return it->text;
}

// Returns the language set's answer for the id as an owned string, so the caller keeps no pointer
// into that set.
std::string GetString(int id) { return AppLanguages().GetString(id); }

}  // namespace vm
