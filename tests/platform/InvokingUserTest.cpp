// The user the program serves under sudo or pkexec, and work done with that user's rights: a
// root process writes for the user only where the user may, and what it makes is theirs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/InvokingUser.h"
#include "support/TestSupport.h"

using namespace vm;

namespace {

constexpr uid_t kNobody = 65534;

EnvironmentLookup Env(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> const char* {
        auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    };
}

bool HaveNobody() { return ::getpwuid(kNobody) != nullptr; }

}  // namespace

TEST(InvokingUser, SudoAndPkexecNameTheUserRootServes) {
    if (::geteuid() != 0 || !HaveNobody()) GTEST_SKIP() << "needs root and the user nobody";
    vmtest::TempDir dir;
    for (const auto& env : {Env({{"SUDO_UID", "65534"}}), Env({{"PKEXEC_UID", "65534"}}), Env({{"SUDO_USER", "nobody"}})}) {
        const InvokingUser user = InvokingUserOf(env);
        EXPECT_TRUE(user.ServedByRoot);
        EXPECT_EQ(user.Uid, kNobody);
        EXPECT_EQ(user.Home, ::getpwuid(kNobody)->pw_dir);
    }
    // Root itself, a uid that is no number or no user: root serves itself.
    for (const char* uid : {"0", "12ab", "-5", "4294967295", "99999999999"})
        EXPECT_FALSE(InvokingUserOf(Env({{"SUDO_UID", uid}})).ServedByRoot) << uid;

    // XDG_DATA_HOME in root's environment counts only when the user owns it.
    const InvokingUser nobody = InvokingUserOf(Env({{"SUDO_UID", "65534"}}));
    const std::string own = dir.File("own");
    ::mkdir(own.c_str(), 0700);
    EXPECT_EQ(DataHomeOf(nobody, Env({{"XDG_DATA_HOME", own}})), nobody.Home + "/.local/share");
    ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(DataHomeOf(nobody, Env({{"XDG_DATA_HOME", own}})), own);
    EXPECT_EQ(DataHomeOf(nobody, Env({{"XDG_DATA_HOME", "relative/path"}})), nobody.Home + "/.local/share");
}

TEST(InvokingUser, WorkRunsWithTheUsersRights) {
    if (::geteuid() != 0 || !HaveNobody()) GTEST_SKIP() << "needs root and the user nobody";
    vmtest::TempDir dir;
    const InvokingUser nobody = InvokingUserOf(Env({{"SUDO_UID", "65534"}}));
    ASSERT_TRUE(nobody.ServedByRoot);
    const std::string theirs = dir.File("theirs"), roots = dir.File("roots");
    ::mkdir(theirs.c_str(), 0755);
    ::mkdir(roots.c_str(), 0755);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);

    int inRoots = 0, inTheirs = -1;
    ASSERT_TRUE(RunWithFileAccessOf(nobody, [&] {
        inRoots = ::open((roots + "/x").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        inTheirs = ::open((theirs + "/x").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    }));
    EXPECT_EQ(inRoots, -1);  // root's folder: refused, as it would be to the user
    ASSERT_GE(inTheirs, 0);
    ::close(inTheirs);
    struct stat st {};
    ASSERT_EQ(::stat((theirs + "/x").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    // The calling thread kept its own rights.
    const int after = ::open((roots + "/y").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    EXPECT_GE(after, 0);
    ::close(after);
}

TEST(InvokingUser, WithoutRootWorkRunsAsItIs) {
    bool ran = false;
    InvokingUser self = InvokingUserOf(Env({}));
    EXPECT_FALSE(self.ServedByRoot);
    EXPECT_EQ(self.Uid, ::getuid());
    EXPECT_TRUE(RunWithFileAccessOf(self, [&] { ran = true; }));
    EXPECT_TRUE(ran);
}
