// Runs a check with an ordinary user's rights, for file permissions that root bypasses.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace ats::test {

// Runs `check` with an ordinary user's rights, for checks of file
// permissions, which root bypasses. As root it runs in a forked child that
// switched to the user "nobody", with the scratch folder handed to that user;
// the child's failed expectations are printed there and fail the test.
template <typename Check>
void AsOrdinaryUser(const std::filesystem::path& dir, Check check) {
    if (geteuid() != 0) {
        check();
        return;
    }
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "no user \"nobody\" to run the check as";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    ASSERT_EQ(chown(dir.c_str(), uid, gid), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            std::fprintf(stderr, "cannot switch to the user nobody\n");
            _exit(2);
        }
        check();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(passed) << "the check as the user nobody failed (wait status " << status << ")";
}

}  // namespace ats::test
