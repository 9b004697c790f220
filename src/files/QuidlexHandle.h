// One open operating-system file (a POSIX file descriptor), or none. The handle is closed by
// closeHandle or by the destructor; it can be handed on (takeHandle) but not copied.
//
// Reads go in chunks of at most 65536 bytes, writes in chunks of at most 10000000 bytes; a
// write that the system accepts only in part is continued with the rest, and a call that is
// interrupted by a signal (EINTR) is repeated.
#pragma once

#include <cstdint>

namespace quidlex {

class LogBase;
class XString;

class QuidlexHandle {
public:
    QuidlexHandle();
    virtual ~QuidlexHandle();
    QuidlexHandle(const QuidlexHandle&) = delete;
    QuidlexHandle& operator=(const QuidlexHandle&) = delete;

    // Open through FileSys (path clean-up included) and take over the new handle. False when
    // the open fails; this handle is then closed.
    bool openForRead(XString& path, LogBase& log);
    bool openForWrite(XString& path, LogBase& log);
    bool openForReadWrite(XString& path, bool exclusive, LogBase& log);

    // Closes this handle, takes the other's and leaves the other closed. Nothing when given
    // itself.
    void takeHandle(QuidlexHandle& other);
    // Closes the handle when open. False when the system reported an error on closing (a
    // delayed write error), true otherwise; the handle is closed either way.
    bool closeHandle();
    bool isHandleOpen() const { return m_fd >= 0; }

    // Moves the position to the end of the file. False for a closed handle or when the
    // system refuses (logged).
    bool seekToEnd(LogBase& log);
    // Reads up to count bytes into buf, in chunks of 65536, until count bytes are read or the
    // end of the file is met (eof set, success). numRead receives the bytes read.
    bool readBytes(void* buf, uint32_t count, uint32_t& numRead, bool& eof, LogBase& log);
    // Writes count bytes. numWritten (may be null) receives the bytes the system accepted.
    // False when not everything was written.
    bool writeBytes(const void* data, uint32_t count, uint32_t* numWritten, LogBase& log);
    // The file's size; -1 for a closed handle or when the query fails (logged).
    int64_t getFileSize64(LogBase& log);

    // The descriptor, for FileSys, which opens files and hands them over with adoptFd.
    int fd() const { return m_fd; }
    void adoptFd(int fd);

private:
    // Takes the handle of a newly opened heap handle and deletes it; false for null.
    bool takeOver(QuidlexHandle* opened);
    // One read call of at most count bytes (count at most 65536).
    bool readChunk(uint8_t* buf, uint32_t count, uint32_t& numRead, bool& eof, LogBase& log);

    int m_fd;
};

}  // namespace quidlex
