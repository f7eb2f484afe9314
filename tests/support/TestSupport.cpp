/*
 * Test helpers that find fixture images, make a private temporary folder and delete it again, read
 * and write whole files, point the program's log at a test's log for one scope, and run shell
 * commands while collecting their output.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include "app/Log.h"

namespace vmtest {

std::string FixturePath(const std::string& name) {
    const char* dir = std::getenv("VM_FIXTURE_DIR");
    // A non-empty VM_FIXTURE_DIR environment variable overrides the built-in VM_FIXTURE_DIR; for
    // example, with it set to /tmp/fx, "a.img" gives "/tmp/fx/a.img".
    return std::string(dir && *dir ? dir : VM_FIXTURE_DIR) + "/" + name;
}

bool HaveFixture(const std::string& name) { return std::filesystem::exists(FixturePath(name)); }

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/vmtest-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy; Dir is
    // then read from that copy.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    // Aborting means no test runs with an empty Dir.
    if (!::mkdtemp(buf.data())) std::abort();
    Dir = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(Dir, ec);
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

ScopedLog::ScopedLog(vm::CLog& log) { vm::SetGlobalLog(&log); }
ScopedLog::~ScopedLog() { vm::SetGlobalLog(nullptr); }

int RunCommand(const std::string& command, std::string* output) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        if (output) output->append(buf, n);
    int status = ::pclose(p);
    // Both a command killed by a signal and a failed popen give -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vmtest
