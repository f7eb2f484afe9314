#pragma once
// The user whose desktop the program serves. Normally that is the user running it; when it runs
// as root for device access (sudo, pkexec), it is the user who started it, so that the desktop
// data it reads (the Trash) is theirs, and what it writes on their behalf is done with their
// rights, never with root's.
//
// InvokingUserOf reads the environment once and is safe on any thread; RunWithFileAccessOf runs
// its work on a thread of its own when it has to change the file-system identity.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vm {

struct InvokingUser {
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::string Name;
    std::string Home;
    // The process runs as root on behalf of this user (who is not root).
    bool ServedByRoot = false;
};

// Looks names up in the environment (getenv unless a test passes its own).
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The user: when the effective user is root, the one that SUDO_UID (or SUDO_USER) or PKEXEC_UID
// names, if that is a known user other than root; otherwise the real user.
InvokingUser InvokingUserOf(const EnvironmentLookup& env = {});

// $XDG_DATA_HOME when it is an absolute path (for a user served by root: only a folder that user
// owns), else HOME/.local/share.
std::string DataHomeOf(const InvokingUser& user, const EnvironmentLookup& env = {});

// Runs `work` with the file-system rights of the user: for a user served by root, on a thread
// whose file-system user, group and groups are the user's (files it creates are theirs, and it
// may write only where they may); otherwise directly. False (and `work` not run) when the rights
// cannot be taken.
bool RunWithFileAccessOf(const InvokingUser& user, const std::function<void()>& work);

}  // namespace vm
