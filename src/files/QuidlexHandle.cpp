/*
 * Wraps one file descriptor and moves it between objects so that one owner at a time closes it.
 * The open methods get a heap handle from FileSys, and takeOver moves its descriptor into this
 * object and deletes the emptied handle. A negative m_fd means closed, and no system call is made
 * on it. Reads and writes loop over system calls until the count is reached, the file ends or a
 * call fails.
 */
#include "files/QuidlexHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/FileSys.h"
#include "log/LogBase.h"
#include "platform/Platform.h"
#include "text/StringBuffer.h"

namespace quidlex {

namespace {

constexpr uint32_t kReadChunk = 65536;
constexpr uint32_t kWriteChunk = 10000000;

}  // namespace

QuidlexHandle::QuidlexHandle() : m_fd(-1) {}

QuidlexHandle::~QuidlexHandle() { closeHandle(); }

void QuidlexHandle::adoptFd(int fd) {
    closeHandle();
    m_fd = fd;
}

// The heap handle's descriptor is -1 after the move, so deleting it closes nothing. A null
// argument still closes the file this object held before.
bool QuidlexHandle::takeOver(QuidlexHandle* opened) {
    if (opened == nullptr) {
        closeHandle();
        return false;
    }
    takeHandle(*opened);
    delete opened;
    return true;
}

// The new file is opened before the old one is closed, because takeOver runs only after FileSys
// has returned. The two opens below work the same way.
bool QuidlexHandle::openForRead(XString& path, LogBase& log) { return takeOver(FileSys::openForReadWin32(path, &log)); }

bool QuidlexHandle::openForWrite(XString& path, LogBase& log) { return takeOver(FileSys::openForWriteWin32(path, &log)); }

bool QuidlexHandle::openForReadWrite(XString& path, bool exclusive, LogBase& log) { return takeOver(FileSys::openForReadWriteWin32(path, exclusive, &log)); }

void QuidlexHandle::takeHandle(QuidlexHandle& other) {
    // Without this test the close below would release the very descriptor that is to be kept.
    if (&other == this) return;
    closeHandle();
    m_fd = other.m_fd;
    other.m_fd = -1;
}

bool QuidlexHandle::closeHandle() {
    if (m_fd < 0) return true;
    // A close that is interrupted has still released the descriptor on Linux; it is not
    // repeated (that could close a descriptor another thread has just been given).
    const int rc = ::close(m_fd);
    // Reset even after a failed close, so that a second call or the destructor cannot close a
    // number the system has since given to another file.
    m_fd = -1;
    return rc == 0 || errno == EINTR;
}

bool QuidlexHandle::seekToEnd(LogBase& log) {
    if (m_fd < 0) return false;
    if (::lseek(m_fd, 0, SEEK_END) == static_cast<off_t>(-1)) {
        // Saved before logging, which may itself change errno.
        const int err = platform::lastErrorNumber();
        log.logError("Failed to SetFilePointer to end of file.");
        log.logWindowsError(err);
        return false;
    }
    return true;
}

bool QuidlexHandle::readChunk(uint8_t* buf, uint32_t count, uint32_t& numRead, bool& eof, LogBase& log) {
    numRead = 0;
    if (count == 0 || buf == nullptr) {
        log.logError("NULL buf or bufSize");
        return false;
    }
    if (m_fd < 0) {
        log.logError("No file is open.");
        return false;
    }
    ssize_t n;
    do {
        n = ::read(m_fd, buf, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        log.logWindowsError(platform::lastErrorNumber());
        return false;
    }
    // Zero bytes means end of file because count is not zero here. eof is only ever set in this
    // method, so readBytes clears it before its loop.
    if (n == 0) eof = true;
    numRead = static_cast<uint32_t>(n);
    return true;
}

bool QuidlexHandle::readBytes(void* buf, uint32_t count, uint32_t& numRead, bool& eof, LogBase& log) {
    numRead = 0;
    eof = false;
    if (buf == nullptr) {
        log.logError("NULL buf pointer.");
        return false;
    }
    uint8_t* p = static_cast<uint8_t*>(buf);
    // For count 100000 and a regular file of 70000 bytes, the calls ask for 65536, 34464 and 30000
    // bytes and get 65536, 4464 and 0; the last sets eof and numRead is 70000. A file of exactly
    // count bytes ends the loop with eof still false.
    while (numRead < count) {
        const uint32_t want = count - numRead < kReadChunk ? count - numRead : kReadChunk;
        uint32_t got = 0;
        if (!readChunk(p + numRead, want, got, eof, log)) return false;
        numRead += got;
        if (eof) break;
    }
    return true;
}

bool QuidlexHandle::writeBytes(const void* data, uint32_t count, uint32_t* numWritten, LogBase& log) {
    if (numWritten != nullptr) *numWritten = 0;
    if (m_fd < 0) {
        log.logError("Failed to write because file is not open.");
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    // Null data counts as nothing to write, so the call succeeds whatever count was given.
    if (p == nullptr) count = 0;
    while (done < count) {
        const uint32_t want = count - done < kWriteChunk ? count - done : kWriteChunk;
        errno = 0;
        const ssize_t n = ::write(m_fd, p + done, want);
        if (n < 0 && errno == EINTR) continue;
        // A short write is continued with the rest; a failure, or a call that accepts
        // nothing, ends the write.
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
        // Updated after each accepted piece, so the caller still learns how much reached the file
        // when a later piece fails.
        if (numWritten != nullptr) *numWritten = done;
    }
    if (done < count) {
        log.enterContext("WriteFileError");
        // A call that accepted nothing without an error reports no error number: say I/O.
        if (errno == 0) errno = EIO;
        log.logLastWindowsError();
        log.leaveContext();
        return false;
    }
    return true;
}

int64_t QuidlexHandle::getFileSize64(LogBase& log) {
    if (m_fd < 0) return -1;
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        StringBuffer text;
        if (text.appendLastOsError()) log.logError(text.getString());
        log.logError("Failed to get file size (64)");
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

}  // namespace quidlex
