// Real files for the file tests: a private temporary directory removed with everything in it,
// byte-exact file helpers, and a place whose file system is full.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qxtest {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/qxfiles-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        m_path = d ? d : "";
    }
    ~TempDir() {
        std::error_code ec;
        // Permissions taken away by a test must not stop the clean-up.
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            ::chmod(it->path().c_str(), 0700);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Runs fn as an unprivileged user, so that permissions count: in a child process switched to
// the user "nobody" (65534) when this process is privileged, else here. Returns fn's result,
// or -1 when the child could not be run. fn must not use the test framework's assertions.
template <class Fn>
int runUnprivileged(Fn fn) {
    if (::geteuid() != 0) return fn();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
        ::_exit(fn());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A directory on a 64 KiB tmpfs when this process may mount one (root); else the full device,
// whose every write fails with ENOSPC. file() names a file there.
class FullFileSystem {
public:
    explicit FullFileSystem(const TempDir& dir) : m_dir(dir / "full") {
        ::mkdir(m_dir.c_str(), 0700);
        m_mounted = ::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~FullFileSystem() {
        if (m_mounted) ::umount(m_dir.c_str());
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    std::string file(const std::string& name) const { return m_mounted ? m_dir + "/" + name : "/dev/full"; }
    // More bytes than the file system holds.
    static constexpr size_t kTooMany = 200 * 1024;

private:
    std::string m_dir;
    bool m_mounted = false;
};

}  // namespace qxtest
