/*
 * Answers questions about the process and its host through POSIX and standard library calls. The
 * code page, user name and host name live in function-local statics, which are set up once on
 * first use, even when several threads arrive together.
 */
#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quidlex::platform {

namespace {

// The whole text must be a number from 1 to 65535: "1250" gives 1250, while "1250x", "0" and
// "70000" give 1252.
int codePageFromEnvironment() {
    const char* text = std::getenv("QX_ANSI_CODEPAGE");
    if (text == nullptr || *text == '\0') return 1252;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0 || value > 65535) return 1252;
    return static_cast<int>(value);
}

std::atomic<int>& codePageSlot() {
    // Initialised on first use so that the environment is read once, then kept.
    static std::atomic<int> slot{codePageFromEnvironment()};
    return slot;
}

}  // namespace

// Relaxed order is enough, since the number stands alone and no other data is published with it.
int ansiCodePage() { return codePageSlot().load(std::memory_order_relaxed); }

void setAnsiCodePage(int codePage) { codePageSlot().store(codePage, std::memory_order_relaxed); }

const std::string& userName() {
    static const std::string name = [] {
        long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when there is no fixed limit; the fallback size then applies.
        std::vector<char> buf(bufSize > 0 ? static_cast<size_t>(bufSize) : 16384);
        passwd pw{};
        passwd* found = nullptr;
        // The strings of pw lie in buf, so the name is copied out before buf goes. The login name
        // and then USER are tried only when this lookup fails.
        if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
            found->pw_name != nullptr)
            return std::string(found->pw_name);
        char login[256] = {};
        if (getlogin_r(login, sizeof login) == 0) return std::string(login);
        const char* env = std::getenv("USER");
        return std::string(env != nullptr ? env : "");
    }();
    return name;
}

const std::string& computerName() {
    static const std::string name = [] {
        char host[256] = {};
        // Passing one byte less than the array keeps the last byte zero, so a truncated name still
        // ends.
        if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return std::string("Win32");
        return std::string(host);
    }();
    return name;
}

std::string systemErrorText(int errorNumber) {
    char buf[256] = {};
    // The GNU strerror_r may return a static string instead of filling buf.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char* text = strerror_r(errorNumber, buf, sizeof buf);
    std::string result(text != nullptr ? text : "");
#else
    // The POSIX form returns a status and writes the text into buf.
    std::string result = strerror_r(errorNumber, buf, sizeof buf) == 0 ? std::string(buf) : std::string();
#endif
    if (result.empty()) result = "Unknown error " + std::to_string(errorNumber);
    return result;
}

int lastErrorNumber() { return errno; }

void sleepMilliseconds(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace quidlex::platform
