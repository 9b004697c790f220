// Paths and whole files. A path is held in an XString and reaches the system in its UTF-8
// form, whatever its length and whatever characters it holds. '/' is the separator; a '\' is
// an ordinary character of a file name.
//
// fixFilename rewrites the characters and device names that other file systems refuse, so
// that a name written here can be copied to them unchanged: ':' (all of them when the first
// stands after position 7, else every one after the first), '|', '?', '*', '<', '>' and '"'
// become '_', CR and LF are removed, and, when writing, a name beginning with a reserved
// device name and '.' (con., prn., aux., nul., clock$., com0.-com9., lpt0.-lpt9., in any
// case) gets a '_' in front. Removing CR and LF never turns a path component into an empty
// one, "." or ".."; such a component has its CR and LF turned into '_' instead, so the
// cleaned path always names a file in the same directory as the path given.
//
// Every open works, reads or writes and closes within one call; no file stays open between
// calls. Logs that may be absent are pointers: null logs nothing.
//
// What other systems need and this one does not: there is no long-path prefix (the system takes
// paths of any length), no choice of 8-bit or UTF-16 interface by system version (both opens
// use the UTF-8 form), no share modes (files are not locked against other openers) and no
// separator rewriting ('/' stays '/', '\' stays '\').
#pragma once

#include <cstdint>

namespace quidlex {

class LogBase;
class QuidlexHandle;
class XString;

class FileSys {
public:
    // The attribute bits reported by GetAttributes.
    static constexpr uint32_t kAttrReadOnly = 0x1;      // the owner may not write
    static constexpr uint32_t kAttrDirectory = 0x10;
    static constexpr uint32_t kAttrNormal = 0x80;       // none of the others
    static constexpr uint32_t kAttrUnknown = 0xFFFFFFFFu;

    FileSys() = default;
    virtual ~FileSys();

    // ---- path operations ----
    // The absolute form of the path: the resolved path (symbolic links, "." and "..") when
    // the file exists, else the path appended to the current directory (an absolute path
    // stays as it is). out receives the path unchanged when neither can be had.
    static void getFullPath(XString& path, XString& out);
    // out is cleared, then receives the text after the last '/', or the whole path.
    static void getFileNamePart(XString& path, XString& out);
    // The process's current directory (out is cleared first; empty when it cannot be had).
    static void getCurrentDir(XString& out);
    static void fixFilename(XString& path, bool checkReservedNames, LogBase* log);

    // The attribute bits of the file (kAttr* above) and true; false with attrs kAttrUnknown
    // and osError the system's error number when the file cannot be queried.
    static bool GetAttributes(XString& path, uint32_t& attrs, int& osError, LogBase* log);
    // Sets the read-only bit as the owner's write permission (the other permission bits stay).
    // The path is cleaned with fixFilename, reserved names checked.
    static bool setFileAttributes(XString& path, uint32_t attrs);

    // ---- opening (a new heap handle, or null) ----
    // For reading: the file must exist and not be a directory.
    static QuidlexHandle* openForReadWin32(XString& path, LogBase* log);
    // For writing: created, or truncated when it exists.
    static QuidlexHandle* openForWriteWin32(XString& path, LogBase* log);
    // For reading and writing: created when absent, kept otherwise. exclusive has no
    // counterpart here (nothing shares-locks files), so it changes nothing.
    static QuidlexHandle* openForReadWriteWin32(XString& path, bool exclusive, LogBase* log);
    // The common path of the three: cleans a copy of the path (reserved names only when
    // writing), opens it, and when a write open fails on a read-only file makes the file
    // writable for its owner and opens once more.
    static QuidlexHandle* openFileWin32(XString& path, bool read, bool write, bool exclusive, LogBase* log);

    // ---- whole files ----
    // Creates or truncates the file and writes count bytes. An empty path: false.
    static bool writeEntireFile(XString& path, const void* data, uint32_t count, LogBase* log);
    static bool writeEntireFileUtf8(const char* utf8Path, const void* data, uint32_t count, LogBase* log);
    // The same with the bytes in two pieces written one after the other (a mark and a text).
    static bool writeEntireFile2(XString& path, const void* head, uint32_t headCount, const void* data,
                                 uint32_t count, LogBase* log);
    // Appends count bytes at the end of the file, creating it when absent. No data or count 0:
    // true at once and the file is neither opened nor created.
    static bool appendToFile(XString& path, const void* data, uint32_t count, LogBase* log);

private:
    // The open calls with their retries; both take the UTF-8 form of the path. They differ
    // only in what they log on failure (short paths whose text the ANSI code page holds
    // exactly, and the others).
    static QuidlexHandle* openWithRetryAnsi(XString& path, int flags, LogBase* log);
    static QuidlexHandle* openWithRetryWide(XString& path, int flags, LogBase* log);
    static QuidlexHandle* openByForm(XString& path, bool ansiForm, int flags, LogBase* log);
    // setFileAttributes on a path that is cleaned already.
    static bool applyAttributes(XString& cleanedPath, uint32_t attrs);
};

}  // namespace quidlex
