// vellumark-cli find: the drive's files by name, date, size and deleted state, with the folder
// each lies in.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <strings.h>

#include "app/StringTable.h"
#include "cli/CommandOptions.h"
#include "cli/ItemOutput.h"
#include "cli/Session.h"
#include "filesystem/FindInFound.h"
#include "platform/FileTime.h"
#include "signatures/AppCatalogue.h"
#include "recovery/TargetNames.h"

namespace vm::cli {
namespace {

// The string table's id for "No files found".
constexpr int kStrNoFilesFound = 182;

// --size: "small", "medium", "large", or a number of KB with an optional comparison in front
// ("<", ">", "=", equal by default) and an optional unit behind (B, KB, MB, GB).
bool SetSize(const std::string& text, FindCriteria& c, std::string& error) {
    // An empty --size means no size filter, and the criteria are left as they are.
    if (text.empty()) return true;
    // The comma expression sets the mode and then returns true.
    if (strcasecmp(text.c_str(), "small") == 0) return c.SetSizeMode(FIND_SMALL), true;
    if (strcasecmp(text.c_str(), "medium") == 0) return c.SetSizeMode(FIND_MEDIUM), true;
    if (strcasecmp(text.c_str(), "large") == 0) return c.SetSizeMode(FIND_LARGE), true;
    std::size_t at = 0;
    // -1 for "<", 1 for ">", and 0 for "=" or for no sign.
    const int compare = text[0] == '<' ? -1 : text[0] == '>' ? 1 : 0;
    if (text[0] == '<' || text[0] == '>' || text[0] == '=') at = 1;
    // The scan stops after 9 digits, so std::stoi never sees more than 999,999,999 and cannot
    // overflow an int. Any further digit becomes part of the unit. For example, "1234567890"
    // leaves the unit "0", which gives 0 bytes and the error.
    std::size_t digits = at;
    while (digits < text.size() && digits - at < 9 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    const std::string unit = text.substr(digits);
    // With no unit the number means KB. For example, ">100KB" gives compare 1, a count of 100 and
    // 1024 bytes per unit. "=2MB" gives compare 0, a count of 2 and 1048576 bytes per unit.
    const std::uint64_t unitBytes = unit.empty() || strcasecmp(unit.c_str(), "KB") == 0 ? 1024
                                    : strcasecmp(unit.c_str(), "B") == 0                 ? 1
                                    : strcasecmp(unit.c_str(), "MB") == 0                ? 1048576
                                    : strcasecmp(unit.c_str(), "GB") == 0                ? 1073741824
                                                                                        : 0;
    // Rejects text with no digits, such as "<" or "KB", and any unknown unit, such as "5TB".
    if (digits == at || !unitBytes) {
        error = "--size takes small, medium, large or a size such as <5, >100KB or =2MB, not '" + text + "'";
        return false;
    }
    c.SetCustomSize(std::stoi(text.substr(at, digits - at)), unitBytes, compare);
    return true;
}

// Copies the options into the criteria. Folders are ignored unless --folders is given. The date
// mode is set only when at least one of --from and --to is present, and any parse error stops the
// build at once.
bool MakeCriteria(const FindOptions& o, FindCriteria& c, std::string& error) {
    c.Pattern = o.Name;
    c.DeletedOnly = o.DeletedOnly;
    c.IgnoreFolders = !o.Folders;
    if (!o.From.empty() || !o.To.empty()) {
        if (!o.From.empty() && !ParseLocalDate(o.From, false, c.FindFrom, error)) return false;
        if (!o.To.empty() && !ParseLocalDate(o.To, true, c.FindTo, error)) return false;
        c.SetDateMode(FIND_DATES, 0);
    }
    return SetSize(o.Size, c, error);
}

std::string TypeName(const FoundItem& found) {
    FoundItem item = found;
    const TypeInfo* type = AppCatalogue().TypeOfItem(item);
    const FileTypeDescriptor* d = type ? AppCatalogue().FindDescriptor(type->TypeId) : nullptr;
    // Prints "-" when the item has no known type or its type has no descriptor. Otherwise the
    // description is used, or the title when the description is empty.
    if (!d) return "-";
    return d->Description.empty() ? d->Title : d->Description;
}

// Name, Size, Type, Date Modified, In Folder.
std::string ResultLine(const FindResult& r) {
    // The output is tab-separated in this column order. A folder's size is "-", an unknown size is
    // "unknown", and an empty modified time is "-".
    const FoundItem item = r.Item.Named();
    const std::string modified = FileTimeToLocalText(item.WriteTime);
    std::string line = PrintableName(r.Item.Name);
    line += '\t';
    line += item.Is(FI_FOLDER) ? "-" : item.SizeKnown() ? std::to_string(item.Size) : "unknown";
    line += '\t' + TypeName(item);
    line += '\t' + (modified.empty() ? std::string("-") : modified);
    line += '\t' + PrintableName(SlashedFolder(r.Folder));
    return line;
}

}  // namespace

// Registers the find command's options with CLI11. Only TARGET is required; every other option
// keeps the value it already holds when it is not given.
void AddFindOptions(CLI::App* cmd, TargetOptions& target, FindOptions& o) {
    cmd->add_option("TARGET", target.Path, "drive image file, disk (/dev/sdX) or partition (/dev/sdX1)")->required();
    cmd->add_option("--start", target.Start, "treat the byte range from this offset as the drive (a virtual drive)");
    cmd->add_option("--range-size", target.Size, "size in bytes of that range");
    cmd->add_option("--name", o.Name, "file name pattern: * for any run of characters, ? for one, letters without case (default *)");
    cmd->add_option("--from", o.From, "created on or after this date (YYYY-MM-DD [HH:MM[:SS]], local time)");
    cmd->add_option("--to", o.To, "created on or before this date");
    cmd->add_option("--size", o.Size,
                    "small (< 100 KB), medium (< 1 MB), large (> 1 MB), or KB with < > = in front, e.g. <5 or >2MB");
    cmd->add_flag("--deleted", o.DeletedOnly, "deleted files only");
    cmd->add_flag("--folders", o.Folders, "find folders too (not with small, medium or large)");
}

// The criteria are checked before the target is opened, so a bad --size or date fails without
// touching the drive. Only AR_OPEN_FAILED from the file-system phase counts as a failure. Start
// followed by Wait makes the search synchronous.
int RunFind(const CommonOptions& common, const TargetOptions& target, const FindOptions& options) {
    std::string error;
    CFindInFound find;
    if (!MakeCriteria(options, find.Criteria, error)) return Fail(error);
    CSession session;
    CVolume* volume = session.Open(target, error);
    if (!volume) return Fail(error);
    if (session.Run(*volume, Phase::FileSystem, true) == AR_OPEN_FAILED) return Fail(CSession::OpenFailure(*volume));
    CFilter filter;
    filter.SetTypeLookup(&AppCatalogue());
    find.Start(*volume, filter);
    find.Wait();
    std::vector<FindResult> results = find.Results();
    // Sorts by folder and then by name. The sort is stable, so equal entries keep the order the
    // search found them in.
    std::stable_sort(results.begin(), results.end(), [](const FindResult& a, const FindResult& b) {
        return a.Folder != b.Folder ? a.Folder < b.Folder : a.Item.Name < b.Item.Name;
    });
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const FindResult& r : results) {
        if (!common.Json) {
            std::printf("%s\n", ResultLine(r).c_str());
            continue;
        }
        const std::string folder = SlashedFolder(r.Folder);
        auto j = ItemJson({r.Handle, r.Item, folder + r.Item.Name});
        j["in_folder"] = folder;
        j["type_name"] = TypeName(r.Item.Named());
        list.push_back(j);
    }
    if (common.Json) std::printf("%s\n", list.dump(2).c_str());
    // The message goes to stderr, so in JSON mode stdout still holds a parseable "[]". The command
    // returns 0 even when nothing was found.
    if (results.empty()) std::fprintf(stderr, "%s\n", GetString(kStrNoFilesFound).c_str());
    return 0;
}

}  // namespace vm::cli
