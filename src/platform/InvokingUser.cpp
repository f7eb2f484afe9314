/*
 * Works out which user the program acts for and lends that user's file rights to chosen work.
 * InvokingUserOf first checks whether the effective user is root. If so, it reads SUDO_UID,
 * SUDO_USER and PKEXEC_UID and looks for a non-root user in the password database; failing that,
 * it describes the real user and takes HOME from the environment. DataHomeOf and
 * RunWithFileAccessOf then use the resulting InvokingUser. The first picks the data folder, and
 * the second runs work on a short-lived thread whose file-system uid, gid and groups are switched
 * with raw system calls.
 */
#include "platform/InvokingUser.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace vm {
namespace {

constexpr std::size_t kPasswdBuffer = 16384;
constexpr int kMaxGroups = 65536;

const char* Lookup(const EnvironmentLookup& env, const char* name) { return env ? env(name) : std::getenv(name); }

// A uid written in decimal digits only; false for anything else.
bool ParseUid(const char* text, uid_t& out) {
    // Each character must be a digit, and at most 10 are taken, so the value fits an unsigned long
    // long before the range check. "1000" gives 1000, while "12a", "-1" and an 11-digit text give
    // false.
    if (!text || !*text) return false;
    unsigned long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || p - text >= 10) return false;
        value = value * 10 + unsigned(*p - '0');
    }
    if (value >= UINT_MAX) return false;  // (uid_t)-1 is no user
    out = uid_t(value);
    return true;
}

bool FillFromPasswd(const passwd* pw, InvokingUser& user) {
    if (!pw) return false;
    user.Uid = pw->pw_uid;
    user.Gid = pw->pw_gid;
    user.Name = pw->pw_name ? pw->pw_name : "";
    user.Home = pw->pw_dir ? pw->pw_dir : "";
    return true;
}

bool UserById(uid_t uid, InvokingUser& user) {
    passwd pw{}, *found = nullptr;
    std::vector<char> buffer(kPasswdBuffer);
    return getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && FillFromPasswd(found, user);
}

bool UserByName(const char* name, InvokingUser& user) {
    if (!name || !*name) return false;
    passwd pw{}, *found = nullptr;
    std::vector<char> buffer(kPasswdBuffer);
    return getpwnam_r(name, &pw, buffer.data(), buffer.size(), &found) == 0 && FillFromPasswd(found, user);
}

// The user root serves, from what sudo or pkexec left in the environment.
bool ServedUser(const EnvironmentLookup& env, InvokingUser& user) {
    uid_t uid = 0;
    // Tried in this order, each only when the one before fails: SUDO_UID as a number, SUDO_USER as
    // a name, PKEXEC_UID as a number. The first lookup that succeeds decides, and if it names root
    // the result is false without trying the rest.
    const bool found = (ParseUid(Lookup(env, "SUDO_UID"), uid) && UserById(uid, user)) ||
                       UserByName(Lookup(env, "SUDO_USER"), user) ||
                       (ParseUid(Lookup(env, "PKEXEC_UID"), uid) && UserById(uid, user));
    return found && user.Uid != 0;
}

std::vector<gid_t> GroupsOf(const InvokingUser& user) {
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the 64 slots are too few, getgrouplist returns -1 and writes the needed count into
    // count. The list is then grown to that size, within kMaxGroups, and read again.
    if (getgrouplist(user.Name.c_str(), user.Gid, groups.data(), &count) == -1 && count > 0 && count <= kMaxGroups) {
        groups.resize(std::size_t(count));
        if (getgrouplist(user.Name.c_str(), user.Gid, groups.data(), &count) == -1) count = 0;
    }
    groups.resize(std::size_t(std::max(count, 0)));
    if (groups.empty()) groups.push_back(user.Gid);
    return groups;
}

// The calling thread's file-system identity becomes the user's. Raw system calls: the C
// library's wrappers would change every thread of the process.
bool TakeFileAccessOf(const InvokingUser& user, const std::vector<gid_t>& groups) {
    if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) return false;
    ::syscall(SYS_setfsgid, user.Gid);
    // setfsgid returns the previous id rather than an error, so the new value is read back by
    // passing -1, which changes nothing, and compared with the wanted gid.
    if (::syscall(SYS_setfsgid, -1) != long(user.Gid)) return false;
    ::syscall(SYS_setfsuid, user.Uid);
    return ::syscall(SYS_setfsuid, -1) == long(user.Uid);
}

}  // namespace

InvokingUser InvokingUserOf(const EnvironmentLookup& env) {
    InvokingUser user;
    if (::geteuid() == 0 && ServedUser(env, user)) {
        user.ServedByRoot = true;
        return user;
    }
    // ServedUser may already have written a root entry or partial data into user before refusing,
    // so it is cleared before the real user is looked up.
    user = InvokingUser{};
    if (!UserById(::getuid(), user)) {
        user.Uid = ::getuid();
        user.Gid = ::getgid();
    }
    const char* home = Lookup(env, "HOME");
    if (home && *home == '/') user.Home = home;
    return user;
}

std::string DataHomeOf(const InvokingUser& user, const EnvironmentLookup& env) {
    const char* xdg = Lookup(env, "XDG_DATA_HOME");
    if (xdg && *xdg == '/') {
        struct stat st {};
        // A folder named in root's environment is the user's only when they own it.
        if (!user.ServedByRoot || (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user.Uid)) return xdg;
    }
    return user.Home.empty() ? std::string() : user.Home + "/.local/share";
}

bool RunWithFileAccessOf(const InvokingUser& user, const std::function<void()>& work) {
    if (!user.ServedByRoot || ::geteuid() != 0) {
        work();
        return true;
    }
    const std::vector<gid_t> groups = GroupsOf(user);
    bool ran = false;
    std::exception_ptr failure;
    // The thread ends with the identity it took: nothing else ever runs with it.
    std::thread worker([&] {
        if (!TakeFileAccessOf(user, groups)) return;
        ran = true;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    // The caller blocks until the worker ends. An exception thrown by work is carried across and
    // rethrown here, on the caller's thread.
    if (failure) std::rethrow_exception(failure);
    return ran;
}

}  // namespace vm
