#include "files/FileSys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "files/QuidlexHandle.h"
#include "log/LogBase.h"
#include "platform/Platform.h"
#include "text/Alloc.h"
#include "text/Ascii.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace quidlex {

namespace {

// Paths shorter than this whose text the ANSI code page holds exactly take the "ANSI" open
// (they differ from the others only in what a failed open logs).
constexpr int kShortPathChars = 260;
// An open that meets a busy file is tried this many times in all, this far apart.
constexpr int kOpenAttempts = 4;
constexpr uint32_t kRetryWaitMs = 50;

// The bytes of a buffer that the caller owns and may change in place (the UTF-8 form after
// getUtf8SbForWriting). Only called on non-empty buffers, whose storage is the buffer's own.
char* writableBytes(StringBuffer& sb) { return const_cast<char*>(sb.getString()); }

// Every byte c at or after index from becomes '_'; the number changed.
uint32_t replaceFrom(StringBuffer& sb, char c, uint32_t from) {
    const uint32_t n = sb.getSize();
    if (n == 0) return 0;
    char* p = writableBytes(sb);
    uint32_t changed = 0;
    for (uint32_t i = from; i < n; ++i) {
        if (p[i] == c) {
            p[i] = '_';
            ++changed;
        }
    }
    return changed;
}

// The byte index of the first c, or -1.
int64_t findByte(const StringBuffer& sb, char c) {
    const char* p = sb.getString();
    const void* hit = std::memchr(p, c, sb.getSize());
    return hit ? static_cast<const char*>(hit) - p : -1;
}

bool containsByteFrom(const StringBuffer& sb, char c, uint32_t from) {
    const uint32_t n = sb.getSize();
    return from < n && std::memchr(sb.getString() + from, c, n - from) != nullptr;
}

// Logs a rewrite message and the path as it stands before the rewrite.
void noteRewrite(LogBase* log, const char* message, XString& path) {
    if (log == nullptr) return;
    log->logInfo(message);
    log->logDataX("filename", path);
}

// Removes every CR and LF. In a component (the text between two '/') that removal would leave
// empty, or make "." or "..", the CR and LF become '_' instead: the cleaned path never climbs to
// another directory and never loses a name.
void removeLineBreaks(StringBuffer& sb) {
    const uint32_t n = sb.getSize();
    if (n == 0 || (!sb.containsChar('\r') && !sb.containsChar('\n'))) return;
    char* p = writableBytes(sb);
    uint32_t w = 0;
    uint32_t start = 0;
    while (start <= n) {
        uint32_t end = start;
        while (end < n && p[end] != '/') ++end;
        uint32_t kept = 0;
        bool hadBreak = false;
        bool allDots = true;
        for (uint32_t i = start; i < end; ++i) {
            if (p[i] == '\r' || p[i] == '\n') {
                hadBreak = true;
                continue;
            }
            ++kept;
            if (p[i] != '.') allDots = false;
        }
        const bool keepAsUnderscore = hadBreak && (kept == 0 || (allDots && kept <= 2));
        for (uint32_t i = start; i < end; ++i) {
            const bool isBreak = p[i] == '\r' || p[i] == '\n';
            if (isBreak && !keepAsUnderscore) continue;
            p[w++] = isBreak ? '_' : p[i];
        }
        if (end < n) p[w++] = '/';
        start = end + 1;
    }
    sb.shorten(n - w);
}

bool beginsNoCase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix) {
        if (asciiLower(*s) != *prefix) return false;
    }
    return true;
}

// Whether a file name begins with a reserved device name followed by '.'.
bool isReservedName(const char* name) {
    static const char* const kNames[] = {"con.", "prn.", "aux.", "nul.", "clock$."};
    for (const char* r : kNames)
        if (beginsNoCase(name, r)) return true;
    if (beginsNoCase(name, "com") || beginsNoCase(name, "lpt"))
        return name[3] >= '0' && name[3] <= '9' && name[4] == '.';
    return false;
}

// Open flags of the three kinds of open.
int openFlags(bool read, bool write) {
    if (read && write) return O_RDWR | O_CREAT | O_CLOEXEC;
    if (write) return O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    return O_RDONLY | O_CLOEXEC;
}

}  // namespace

FileSys::~FileSys() = default;

// ---- path operations ----

void FileSys::getFullPath(XString& path, XString& out) {
    const char* u = path.getUtf8();
    if (*u != 0) {
        if (char* resolved = ::realpath(u, nullptr)) {
            const bool ok = out.setFromUtf8(resolved);
            std::free(resolved);
            if (ok) return;
        } else if (u[0] != '/') {
            if (char* cwd = ::getcwd(nullptr, 0)) {
                XString full;
                const bool ok = full.setFromUtf8(cwd) && full.appendUtf8(cwd[1] == 0 ? "" : "/") &&
                                full.appendUtf8(u);
                std::free(cwd);
                if (ok && out.copyFrom(full)) return;
            }
        }
    }
    (void)out.copyFrom(path);  // a copy that fails leaves out empty, which callers read as no path
}

void FileSys::getFileNamePart(XString& path, XString& out) {
    out.clear();
    const char* u = path.getUtf8();
    const char* slash = std::strrchr(u, '/');
    (void)out.setFromUtf8(slash ? slash + 1 : u);  // out stays empty when memory runs out
}

void FileSys::getCurrentDir(XString& out) {
    out.clear();
    if (char* cwd = ::getcwd(nullptr, 0)) {
        (void)out.setFromUtf8(cwd);  // out stays empty when memory runs out
        std::free(cwd);
    }
}

void FileSys::fixFilename(XString& path, bool checkReservedNames, LogBase* log) {
    // 1. Colons: all of them when the first stands after position 7; else (a drive letter)
    //    every one after the first.
    const int colon = path.indexOfUtf8(":");
    if (colon > 7) {
        noteRewrite(log, "The : character is not allowed in Windows filenames.", path);
        replaceFrom(path.getUtf8SbForWriting(), ':', 0);
        if (log) log->logDataX("modifiedFilename", path);
    } else if (colon >= 1) {
        StringBuffer& sb = path.getUtf8SbForWriting();
        const uint32_t first = static_cast<uint32_t>(findByte(sb, ':'));
        if (containsByteFrom(sb, ':', first + 1)) {
            noteRewrite(log, "The : character is not allowed in Windows filenames..", path);
            replaceFrom(path.getUtf8SbForWriting(), ':', first + 1);
            if (log) log->logDataX("modifiedFilename", path);
        }
    }
    // 2. '|'.
    if (path.containsUtf8("|")) {
        noteRewrite(log, "The | character is not allowed in Windows filenames.", path);
        replaceFrom(path.getUtf8SbForWriting(), '|', 0);
    }
    // 3. '?', except the one of a "\\?" prefix.
    if (path.containsUtf8("?")) {
        StringBuffer& sb = path.getUtf8SbForWriting();
        const char* p = sb.getString();
        const char* prefix = std::strstr(p, "\\\\?");
        if (prefix) {
            const uint32_t keep = static_cast<uint32_t>(prefix - p) + 2;
            const bool other = findByte(sb, '?') != keep || containsByteFrom(sb, '?', keep + 1);
            if (other) {
                noteRewrite(log, "The ? character is not allowed in Windows filenames.", path);
                StringBuffer& w = path.getUtf8SbForWriting();
                replaceFrom(w, '?', 0);
                writableBytes(w)[keep] = '?';
            }
        } else {
            noteRewrite(log, "The ? character is not allowed in Windows filenames.", path);
            replaceFrom(path.getUtf8SbForWriting(), '?', 0);
        }
    }
    // 4 and 5. '*', '<', '>', '"'.
    static const struct {
        char c;
        const char* message;
    } kSingles[] = {
        {'*', "The asterisk character is not allowed in Windows filenames."},
        {'<', "The open-angle-bracket character is not allowed in Windows filenames."},
        {'>', "The close-angle-bracket character is not allowed in Windows filenames."},
        {'"', "The double-quote character is not allowed in Windows filenames."},
    };
    for (const auto& s : kSingles) {
        const char text[2] = {s.c, 0};
        if (!path.containsUtf8(text)) continue;
        noteRewrite(log, s.message, path);
        replaceFrom(path.getUtf8SbForWriting(), s.c, 0);
    }
    // 6. CR and LF.
    if (path.containsUtf8("\r") || path.containsUtf8("\n")) removeLineBreaks(path.getUtf8SbForWriting());
    // 7. Reserved device names, when writing: a '_' in front of the file name.
    if (!checkReservedNames) return;
    XString name;
    getFileNamePart(path, name);
    if (!isReservedName(name.getUtf8())) return;
    StringBuffer& sb = path.getUtf8SbForWriting();
    const char* p = sb.getString();
    const char* slash = std::strrchr(p, '/');
    const uint32_t at = slash ? static_cast<uint32_t>(slash - p) + 1 : 0;
    StringBuffer fixed;
    // A path that cannot be fixed for want of memory is left as it was.
    // The bytes go back exactly (takeUtf8Sb would drop a leading EF BB BF, which here is the
    // character U+FEFF of the path, not a mark).
    if (fixed.appendBytes(p, at) && fixed.appendChar('_') && fixed.append(p + at)) sb.takeSb(fixed);
}

bool FileSys::GetAttributes(XString& path, uint32_t& attrs, int& osError, LogBase* log) {
    attrs = kAttrUnknown;
    osError = 0;
    const char* u = path.getUtf8();
    if (*u == 0) {
        if (log) log->logError("GetAttributes: filename is empty");
        return false;
    }
    struct stat st;
    if (::stat(u, &st) != 0) {
        osError = platform::lastErrorNumber();
        return false;
    }
    uint32_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
    if ((st.st_mode & S_IWUSR) == 0) a |= kAttrReadOnly;
    attrs = a == 0 ? kAttrNormal : a;
    return true;
}

bool FileSys::setFileAttributes(XString& path, uint32_t attrs) {
    XString copy;
    if (!copy.copyFrom(path)) return false;
    fixFilename(copy, true, nullptr);
    return applyAttributes(copy, attrs);
}

bool FileSys::applyAttributes(XString& cleanedPath, uint32_t attrs) {
    const char* u = cleanedPath.getUtf8();
    struct stat st;
    if (*u == 0 || ::stat(u, &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    mode = (attrs & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
    return ::chmod(u, mode) == 0;
}

// ---- opening ----

QuidlexHandle* FileSys::openForReadWin32(XString& path, LogBase* log) {
    return openFileWin32(path, true, false, false, log);
}

QuidlexHandle* FileSys::openForWriteWin32(XString& path, LogBase* log) {
    LogContextExitor ctx(log, "openForWriteWin32");
    return openFileWin32(path, false, true, false, log);
}

QuidlexHandle* FileSys::openForReadWriteWin32(XString& path, bool exclusive, LogBase* log) {
    LogContextExitor ctx(log, "openForReadWriteWin32");
    return openFileWin32(path, true, true, exclusive, log);
}

QuidlexHandle* FileSys::openFileWin32(XString& path, bool read, bool write, bool exclusive, LogBase* log) {
    (void)exclusive;  // no share modes here
    // A path that could not be copied or cleaned for lack of memory is not opened: it could
    // name another file than the cleaned one.
    const uint64_t failures = allocFailureCount();
    XString copy;
    if (!copy.copyFrom(path)) return nullptr;
    fixFilename(copy, write, nullptr);
    if (allocFailureCount() != failures) return nullptr;
    if (copy.getSizeUtf8() == 0) {
        if (log) log->logError("openFileWin32: file path is empty.");
        return nullptr;
    }
    const int flags = openFlags(read, write);
    const bool ansiForm = copy.getNumChars() < kShortPathChars && copy.ensureAnsi();
    QuidlexHandle* h = openByForm(copy, ansiForm, flags, log);
    if (h == nullptr && write) {
        // A read-only file is made writable for its owner and opened once more. The path is
        // cleaned already: cleaning it again could name another file (a '_' put in front of a
        // device name moves a drive-letter ':' past position 7).
        uint32_t attrs = 0;
        int err = 0;
        if (GetAttributes(copy, attrs, err, nullptr) && (attrs & kAttrReadOnly) && !(attrs & kAttrDirectory) &&
            applyAttributes(copy, attrs & ~kAttrReadOnly))
            h = openByForm(copy, ansiForm, flags, log);
    }
    if (h == nullptr && log) log->logDataX("localWindowsFilePath", copy);
    return h;
}

QuidlexHandle* FileSys::openByForm(XString& path, bool ansiForm, int flags, LogBase* log) {
    return ansiForm ? openWithRetryAnsi(path, flags, log) : openWithRetryWide(path, flags, log);
}

namespace {

// The open call: repeated when interrupted, and, when the file is busy (a running program
// being written), tried again 50 ms later up to four calls in all. A directory is refused for
// reading too (EISDIR), as it is for writing. The descriptor, or -1 with errno set.
int openWithRetry(const char* utf8Path, int flags) {
    int attempt = 1;
    for (;;) {
        const int fd = ::open(utf8Path, flags, 0666);
        if (fd >= 0) {
            struct stat st;
            if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                ::close(fd);
                errno = EISDIR;
                return -1;
            }
            return fd;
        }
        if (errno == EINTR) continue;
        if (errno != ETXTBSY || attempt >= kOpenAttempts) return -1;
        ++attempt;
        platform::sleepMilliseconds(kRetryWaitMs);
    }
}

QuidlexHandle* openAndWrap(XString& path, int flags, int& err) {
    err = 0;
    QuidlexHandle* h = new (std::nothrow) QuidlexHandle;
    if (h == nullptr) {
        err = ENOMEM;
        return nullptr;
    }
    const int fd = openWithRetry(path.getUtf8(), flags);
    if (fd < 0) {
        err = errno;
        delete h;
        return nullptr;
    }
    h->adoptFd(fd);
    return h;
}

}  // namespace

QuidlexHandle* FileSys::openWithRetryAnsi(XString& path, int flags, LogBase* log) {
    int err = 0;
    QuidlexHandle* h = openAndWrap(path, flags, err);
    if (h == nullptr && log) {
        const std::string osText = platform::systemErrorText(err);
        XString cwd;
        getCurrentDir(cwd);
        log->logError("Failed to open file (2)");
        log->logDataX("localFilePath", path);
        log->logDataX("currentWorkingDirectory", cwd);
        log->logData("osErrorInfo", osText.c_str());
    }
    return h;
}

QuidlexHandle* FileSys::openWithRetryWide(XString& path, int flags, LogBase* log) {
    int err = 0;
    QuidlexHandle* h = openAndWrap(path, flags, err);
    if (h == nullptr && log) {
        const std::string osText = platform::systemErrorText(err);
        log->logError("Failed to open file (3)");
        log->logDataX("utf8Filename", path);
        log->logData("osErrorInfo", osText.c_str());
    }
    return h;
}

// ---- whole files ----

bool FileSys::writeEntireFile(XString& path, const void* data, uint32_t count, LogBase* log) {
    return writeEntireFile2(path, nullptr, 0, data, count, log);
}

bool FileSys::writeEntireFileUtf8(const char* utf8Path, const void* data, uint32_t count, LogBase* log) {
    XString path;
    if (!path.setFromUtf8(utf8Path) && utf8Path && *utf8Path) return false;
    return writeEntireFile(path, data, count, log);
}

bool FileSys::writeEntireFile2(XString& path, const void* head, uint32_t headCount, const void* data,
                               uint32_t count, LogBase* log) {
    if (path.getSizeUtf8() == 0) return false;
    LogNull none;
    LogBase& lg = log ? *log : none;
    QuidlexHandle h;
    if (!h.openForWrite(path, lg)) {
        lg.logData("filename", path.getUtf8());
        lg.logError("Failed to write complete file (7)");
        return false;
    }
    bool ok = true;
    if (head != nullptr && headCount > 0) ok = h.writeBytes(head, headCount, nullptr, lg);
    if (ok && data != nullptr && count > 0) ok = h.writeBytes(data, count, nullptr, lg);
    // A write error that the system reports only on closing counts as a failed write.
    if (!h.closeHandle()) ok = false;
    if (!ok) {
        lg.logData("filename", path.getUtf8());
        lg.logError("Failed to write complete file (1)");
    }
    return ok;
}

bool FileSys::appendToFile(XString& path, const void* data, uint32_t count, LogBase* log) {
    if (data == nullptr || count == 0) return true;
    LogNull none;
    LogBase& lg = log ? *log : none;
    QuidlexHandle h;
    if (!h.openForReadWrite(path, false, lg)) return false;
    if (!h.seekToEnd(lg)) return false;
    bool ok = h.writeBytes(data, count, nullptr, lg);
    if (!h.closeHandle()) ok = false;
    if (!ok) {
        lg.logData("filename", path.getUtf8());
        lg.logError("Failed to write complete file (2)");
    }
    return ok;
}

}  // namespace quidlex
