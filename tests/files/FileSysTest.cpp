/*
 * Exercises the file layer on real files in throw-away directories: cleaning names, querying paths
 * and attributes, opening with retries, reading and writing through handles, and moving whole
 * files to and from memory. A log that stores its lines as text lets the tests compare messages,
 * whose numbers tell apart the places that failed. Results are checked independently with standard
 * streams and stat rather than with the layer's own answers. Tests that depend on the user's
 * privileges switch user or pick another target, so they work both as root and as an ordinary
 * user.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files/FileSys.h"
#include "files/QuidlexHandle.h"
#include "files/TempDir.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"
#include "text/XString.h"

using namespace quidlex;
using qxtest::exists;
using qxtest::readFile;
using qxtest::TempDir;
using qxtest::writeFile;

namespace {

// Records every line as "E:text", "I:text" or "tag=value", contexts as "[name".
class RecordingLog : public LogBase {
public:
    bool logError(const char* t) override { return add("E:" + std::string(t)); }
    bool logInfo(const char* t) override { return add("I:" + std::string(t)); }
    bool enterContext(const char* n) override { return add("[" + std::string(n)); }
    bool logData(const char* tag, const char* v) override { return add(std::string(tag) + "=" + v); }
    bool has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    // For lines whose tail varies, such as the system's own error text.
    bool hasPrefix(const std::string& p) const {
        for (const auto& l : lines)
            if (l.compare(0, p.size(), p) == 0) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    // Answers true so that it can stand as the result of the overridden operations. Leaving a
    // context is not overridden, so it adds no line here.
    bool add(std::string l) {
        lines.push_back(std::move(l));
        return true;
    }
};

struct X : XString {
    explicit X(const std::string& utf8 = "") { EXPECT_TRUE(setFromUtf8(utf8.c_str())); }
};

std::string utf8(XString& s) { return s.getUtf8(); }

// Cleans a path without a log; the reserved flag switches the device-name rule on.
std::string fixed(const std::string& path, bool reserved) {
    X p(path);
    FileSys::fixFilename(p, reserved, nullptr);
    return utf8(p);
}

std::string cwd() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

}  // namespace

TEST(FixFilename, RewritesWhatOtherFileSystemsRefuse) {
    // A device name gets its "_" when it ends at a dot in the last component: "nul." changes,
    // while "con" without a dot, "console.txt" and the directory in "con.d/file" do not. A CR or
    // LF whose removal would leave "", "." or ".." becomes "_" instead, so "dir/.\r./x" cannot
    // turn into a step up to the parent directory.
    struct Case {
        const char* in;
        bool reserved;
        const char* out;
    } cases[] = {
        {"a?b*c.txt", true, "a_b_c.txt"},
        {"dir/a|b<c>d\"e.txt", false, "dir/a_b_c_d_e.txt"},
        // Colons: the first at position 8 or later takes all of them with it; one at 1..7 is
        // a drive letter's and stays, the later ones go; one at 0 changes nothing.
        {"abcdefgh:x:y", false, "abcdefgh_x_y"},
        {"abcdefg:x", false, "abcdefg:x"},
        {"C:/dir/a:b", false, "C:/dir/a_b"},
        {":abc:", false, ":abc:"},
        // Positions count UTF-16 units, not bytes: seven characters, then ':'.
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88:abc:",
         false, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88:abc_"},
        // The '?' of a "\\?" prefix stays, every other goes.
        {"\\\\?\\C:\\a?b", false, "\\\\?\\C:\\a_b"},
        {"\\\\?\\C:\\ab", false, "\\\\?\\C:\\ab"},
        {"line\r\nbreak.txt", false, "linebreak.txt"},
        // Removing CR and LF never makes a component empty, "." or "..".
        {"dir/.\r./x", false, "dir/._./x"},
        {"\r/etc/passwd", false, "_/etc/passwd"},
        {"dir/\n", false, "dir/_"},
        {"\r\n", false, "__"},
        {"a/\r.txt", false, "a/.txt"},
        // Reserved device names, only when writing; case kept; '\' is an ordinary character.
        {"CON.txt", true, "_CON.txt"},
        {"CON.txt", false, "CON.txt"},
        {"d/aux.log", true, "d/_aux.log"},
        {"d/e/Com1.x", true, "d/e/_Com1.x"},
        {"lpt9.a", true, "_lpt9.a"},
        {"clock$.x", true, "_clock$.x"},
        {"nul.", true, "_nul."},
        {"con", true, "con"},
        {"com.x", true, "com.x"},
        {"com10.x", true, "com10.x"},
        {"console.txt", true, "console.txt"},
        {"dir\\con.txt", true, "dir\\con.txt"},
        {"con.d/file", true, "con.d/file"},
        {"", true, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed(c.in, c.reserved), c.out) << c.in;
}

TEST(FixFilename, LogsEachRewriteWithThePathAsItWas) {
    RecordingLog log;
    X p("abcdefgh:a?b");
    FileSys::fixFilename(p, false, &log);
    EXPECT_EQ(utf8(p), "abcdefgh_a_b");
    // The colon pass runs first and logs the path before and after. The "?" pass then logs the
    // path as the colon pass left it, which is why its filename already holds "_" in place of the
    // colon.
    const std::vector<std::string> expected = {
        "I:The : character is not allowed in Windows filenames.", "filename=abcdefgh:a?b",
        "modifiedFilename=abcdefgh_a?b", "I:The ? character is not allowed in Windows filenames.",
        "filename=abcdefgh_a?b"};
    EXPECT_EQ(log.lines, expected);
    RecordingLog drive;
    X q("C:a:b");
    FileSys::fixFilename(q, false, &drive);
    // The first colon is at 1 and is kept as a drive letter's, so the later one is handled by
    // another branch, told apart by its message ending in two dots.
    EXPECT_TRUE(drive.has("I:The : character is not allowed in Windows filenames.."));
}

TEST(PathOperations, NamePartFullPathAndCurrentDirectory) {
    struct Case {
        const char* in;
        const char* name;
    } names[] = {{"a/b/c.txt", "c.txt"}, {"c.txt", "c.txt"}, {"a\\b.txt", "a\\b.txt"}, {"dir/", ""}, {"/x", "x"}};
    for (const Case& c : names) {
        // The output starts as "old", so "dir/" giving "" shows that an empty name part still
        // overwrites what was there.
        X p(c.in), out("old");
        FileSys::getFileNamePart(p, out);
        EXPECT_EQ(utf8(out), c.name) << c.in;
    }
    TempDir dir;
    writeFile(dir / "f.txt", "x");
    char resolved[PATH_MAX];
    // The expected path is resolved too, because the temporary directory may itself be reached
    // through a symbolic link.
    ASSERT_NE(::realpath(dir.path().c_str(), resolved), nullptr);
    XString out;
    // This path resolves once "sub" exists, as ".." needs a real directory to step out of; the
    // directory is therefore made before the full path is asked for.
    X existing(dir / "sub/../f.txt");
    ::mkdir((dir / "sub").c_str(), 0700);
    FileSys::getFullPath(existing, out);
    EXPECT_EQ(utf8(out), std::string(resolved) + "/f.txt");
    // Nothing on disk can be resolved here, so the name is joined to the current directory
    // instead.
    X relative("no-such-file.txt");
    FileSys::getFullPath(relative, out);
    EXPECT_EQ(utf8(out), cwd() + "/no-such-file.txt");
    X absolute("/no/such/file");
    FileSys::getFullPath(absolute, out);
    EXPECT_EQ(utf8(out), "/no/such/file");
    FileSys::getCurrentDir(out);
    EXPECT_EQ(utf8(out), cwd());
}

TEST(Attributes, ReadOnlyIsTheOwnersWritePermission) {
    TempDir dir;
    writeFile(dir / "f", "x");
    uint32_t attrs = 0;
    int err = 0;
    X f(dir / "f");
    ASSERT_TRUE(FileSys::GetAttributes(f, attrs, err, nullptr));
    EXPECT_EQ(attrs, FileSys::kAttrNormal);
    ASSERT_TRUE(FileSys::setFileAttributes(f, FileSys::kAttrReadOnly));
    struct stat st;
    // Asks the system directly, so that a mistake shared by the setter and the getter of the
    // attributes would still show.
    ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
    ASSERT_TRUE(FileSys::GetAttributes(f, attrs, err, nullptr));
    EXPECT_EQ(attrs, FileSys::kAttrReadOnly);
    ASSERT_TRUE(FileSys::setFileAttributes(f, FileSys::kAttrNormal));
    ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);

    X d(dir.path());
    ASSERT_TRUE(FileSys::GetAttributes(d, attrs, err, nullptr));
    EXPECT_EQ(attrs, FileSys::kAttrDirectory);
    X missing(dir / "missing");
    EXPECT_FALSE(FileSys::GetAttributes(missing, attrs, err, nullptr));
    // Failure also overwrites attrs, which still held the directory value from the call before.
    EXPECT_EQ(attrs, FileSys::kAttrUnknown);
    EXPECT_EQ(err, ENOENT);
    RecordingLog log;
    XString empty;
    EXPECT_FALSE(FileSys::GetAttributes(empty, attrs, err, &log));
    EXPECT_TRUE(log.has("E:GetAttributes: filename is empty"));
}

TEST(QuidlexHandle, ClosedHandleAndBadArgumentsFailWithTheirMessages) {
    QuidlexHandle h;
    RecordingLog log;
    uint8_t buf[4];
    uint32_t n = 9;
    bool eof = true;
    EXPECT_FALSE(h.isHandleOpen());
    EXPECT_FALSE(h.readBytes(buf, 4, n, eof, log));
    EXPECT_FALSE(h.readBytes(nullptr, 4, n, eof, log));
    EXPECT_FALSE(h.writeBytes("ab", 2, nullptr, log));
    EXPECT_EQ(h.getFileSize64(log), -1);
    EXPECT_FALSE(h.seekToEnd(log));
    // Five calls fail but three lines appear: asking for the size and seeking to the end fail
    // silently on a closed handle. The null buffer is reported even though the handle is closed
    // too, so that check comes first.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"E:No file is open.", "E:NULL buf pointer.",
                                                   "E:Failed to write because file is not open."}));
    // Taking a handle from itself must be harmless; here it simply stays closed.
    h.takeHandle(h);
    EXPECT_FALSE(h.isHandleOpen());
}

TEST(QuidlexHandle, ReadsInChunksToTheEndAndHandsItselfOn) {
    TempDir dir;
    // Two blocks of 65536 and 5 bytes more, 131077 in all, so the content does not end on a 64 KiB
    // boundary.
    std::string bytes(65536 * 2 + 5, 'a');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    writeFile(dir / "f", bytes);
    LogNull log;
    QuidlexHandle a, b;
    X f(dir / "f");
    ASSERT_TRUE(a.openForRead(f, log));
    // Ownership moves: a is left closed, and b goes on with the same open file.
    b.takeHandle(a);
    EXPECT_FALSE(a.isHandleOpen());
    ASSERT_TRUE(b.isHandleOpen());
    EXPECT_EQ(b.getFileSize64(log), static_cast<int64_t>(bytes.size()));
    // Ten bytes more room than the file has, so the read meets the end of the file rather than a
    // full buffer; that is what sets eof while n stays at the true size.
    std::string got(bytes.size() + 10, '\0');
    uint32_t n = 0;
    bool eof = false;
    ASSERT_TRUE(b.readBytes(got.data(), static_cast<uint32_t>(got.size()), n, eof, log));
    EXPECT_TRUE(eof);
    EXPECT_EQ(n, bytes.size());
    EXPECT_EQ(got.substr(0, n), bytes);
}

TEST(QuidlexHandle, AWriteThatCannotCompleteFails) {
    TempDir dir;
    qxtest::FullFileSystem full(dir);
    RecordingLog log;
    QuidlexHandle h;
    X f(full.file("f"));
    ASSERT_TRUE(h.openForWrite(f, log));
    // 200 KiB against a file system of 64 KiB, or against a device that accepts nothing.
    std::string big(qxtest::FullFileSystem::kTooMany, 'z');
    uint32_t written = 0;
    EXPECT_FALSE(h.writeBytes(big.data(), static_cast<uint32_t>(big.size()), &written, log));
    // Part of the data may have gone out before the failure, so the count must stay below the
    // total but need not be zero.
    EXPECT_LT(written, big.size());
    EXPECT_TRUE(log.has("[WriteFileError"));
    EXPECT_TRUE(log.hasPrefix("WindowsError="));
}

TEST(Opening, FailuresAreLoggedAndCleanedPathsUsed) {
    TempDir dir;
    RecordingLog log;
    X missing(dir / "missing.txt");
    EXPECT_EQ(FileSys::openForReadWin32(missing, &log), nullptr);
    // The number names the open that failed: (2) for this short plain path, (3) for the wide one
    // further down. ENOENT happens to be 2 as well but is not what is shown.
    EXPECT_TRUE(log.has("E:Failed to open file (2)"));
    EXPECT_TRUE(log.has("localFilePath=" + dir / "missing.txt"));
    EXPECT_TRUE(log.has("currentWorkingDirectory=" + cwd()));
    EXPECT_TRUE(log.hasPrefix("osErrorInfo="));
    EXPECT_TRUE(log.has("localWindowsFilePath=" + dir / "missing.txt"));

    // Long paths and text outside the ANSI code page take the other open; same result.
    RecordingLog wide;
    // Three Japanese characters, which the ANSI code page lacks, force the other open although the
    // path is short.
    const std::string nonAnsi = dir / "\xE6\x97\xA5\xE6\x9C\xAC.txt";
    X w(nonAnsi);
    EXPECT_EQ(FileSys::openForReadWin32(w, &wide), nullptr);
    EXPECT_TRUE(wide.has("E:Failed to open file (3)"));
    EXPECT_TRUE(wide.has("utf8Filename=" + nonAnsi));

    RecordingLog empty;
    XString e;
    EXPECT_EQ(FileSys::openForReadWin32(e, &empty), nullptr);
    EXPECT_TRUE(empty.has("E:openFileWin32: file path is empty."));

    // A directory cannot be opened as a file, for reading or writing.
    X d(dir.path());
    EXPECT_EQ(FileSys::openForReadWin32(d, nullptr), nullptr);
    EXPECT_EQ(FileSys::openForWriteWin32(d, nullptr), nullptr);
    EXPECT_EQ(FileSys::openForReadWriteWin32(d, false, nullptr), nullptr);

    RecordingLog ctx;
    X bad(dir / "no-dir/f");
    EXPECT_EQ(FileSys::openForWriteWin32(bad, &ctx), nullptr);
    // The context has to be entered before any failure is logged, so that the error lines fall
    // inside it.
    EXPECT_EQ(ctx.lines.front(), "[openForWriteWin32");
}

// A running program cannot be written: the open is tried four times in all, 50 ms apart.
TEST(Opening, ABusyFileIsTriedFourTimes) {
    TempDir dir;
    const std::string prog = dir / "busy";
    // A private copy of a real program, so the busy file is one that this test owns and may try to
    // overwrite.
    writeFile(prog, readFile("/bin/sleep"));
    ASSERT_EQ(::chmod(prog.c_str(), 0755), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(prog.c_str(), "busy", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the program runs (its file is then busy); opening it for writing meanwhile
    // would make the start fail.
    const bool running = [&] {
        const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
        char target[PATH_MAX];
        // Up to 500 looks with 10 ms between them, about 5 seconds, before giving up. Until the
        // exec has happened the link still names the test program itself, so it is compared with
        // the copy's path.
        for (int i = 0; i < 500; ++i) {
            // readlink adds no terminating NUL, so the string is built from the returned length.
            const ssize_t n = ::readlink(exe.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == prog) return true;
            ::usleep(10000);
        }
        return false;
    }();
    RecordingLog log;
    X path(prog);
    const auto start = std::chrono::steady_clock::now();
    QuidlexHandle* h = FileSys::openForWriteWin32(path, &log);
    const auto waited = std::chrono::steady_clock::now() - start;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Checked after the child has been killed and reaped, since a failed assertion returns at once
    // and would leave it running.
    ASSERT_TRUE(running);
    EXPECT_EQ(h, nullptr);
    // Does nothing for the expected null, and frees the handle if the open succeeded after all.
    delete h;
    // Four tries have three pauses between them: 3 x 50 ms = 150 ms. It is a lower bound, as a
    // loaded machine may take longer.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_TRUE(log.has("E:Failed to open file (2)"));
    EXPECT_TRUE(log.has("osErrorInfo=" + std::string(std::strerror(ETXTBSY))));
}

TEST(WholeFiles, WriteAppendAndTheirFailures) {
    TempDir dir;
    // The data holds a NUL and a byte above 127, so it is built with an explicit length; the
    // second case shows that zero bytes still create a file.
    struct Case {
        std::string name;
        std::string data;
    } writes[] = {{"plain.bin", std::string("a\0b\xff", 4)}, {"empty.bin", ""}};
    for (const Case& c : writes) {
        X p(dir / c.name);
        ASSERT_TRUE(FileSys::writeEntireFile(p, c.data.data(), static_cast<uint32_t>(c.data.size()), nullptr));
        EXPECT_EQ(readFile(dir / c.name), c.data) << c.name;
    }
    // Writing replaces what was there.
    X plain(dir / "plain.bin");
    ASSERT_TRUE(FileSys::writeEntireFile(plain, "xy", 2, nullptr));
    EXPECT_EQ(readFile(dir / "plain.bin"), "xy");
    EXPECT_TRUE(FileSys::writeEntireFileUtf8((dir / "u.txt").c_str(), "u", 1, nullptr));
    EXPECT_EQ(readFile(dir / "u.txt"), "u");

    XString empty;
    EXPECT_FALSE(FileSys::writeEntireFile(empty, "a", 1, nullptr));
    RecordingLog log;
    X d(dir.path());
    EXPECT_FALSE(FileSys::writeEntireFile(d, "a", 1, &log));
    EXPECT_TRUE(log.has("filename=" + dir.path()));
    // Opening already fails for a directory, and that has its own number: (7) here, against (1)
    // and (2) for writes that break off midway below.
    EXPECT_TRUE(log.has("E:Failed to write complete file (7)"));

    X app(dir / "app.txt");
    // Nothing to append counts as success, whether the length is zero or the pointer is null with
    // a length of 5, and the file is not even created.
    EXPECT_TRUE(FileSys::appendToFile(app, "", 0, nullptr));
    EXPECT_TRUE(FileSys::appendToFile(app, nullptr, 5, nullptr));
    EXPECT_FALSE(exists(dir / "app.txt"));
    ASSERT_TRUE(FileSys::appendToFile(app, "ab", 2, nullptr));
    // The second append must open the existing file at its end; truncating it would leave just
    // "cd".
    ASSERT_TRUE(FileSys::appendToFile(app, "cd", 2, nullptr));
    EXPECT_EQ(readFile(dir / "app.txt"), "abcd");
    EXPECT_FALSE(FileSys::appendToFile(d, "a", 1, nullptr));

    qxtest::FullFileSystem full(dir);
    std::string big(qxtest::FullFileSystem::kTooMany, 'z');
    RecordingLog fullLog;
    X f(full.file("f"));
    EXPECT_FALSE(FileSys::writeEntireFile(f, big.data(), static_cast<uint32_t>(big.size()), &fullLog));
    EXPECT_TRUE(fullLog.has("E:Failed to write complete file (1)"));
    RecordingLog appLog;
    // The append goes to the same target that the write before has already filled, and reports its
    // own number.
    EXPECT_FALSE(FileSys::appendToFile(f, big.data(), static_cast<uint32_t>(big.size()), &appLog));
    EXPECT_TRUE(appLog.has("E:Failed to write complete file (2)"));
}

TEST(WholeFiles, WritingOverAReadOnlyFileMakesItWritable) {
    TempDir dir;
    writeFile(dir / "ro.txt", "old");
    // Mode 0444 takes the write permission from the owner as well, so an ordinary user's plain
    // open for writing is refused.
    ASSERT_EQ(::chmod((dir / "ro.txt").c_str(), 0444), 0);
    X p(dir / "ro.txt");
    ASSERT_TRUE(FileSys::writeEntireFile(p, "new", 3, nullptr));
    EXPECT_EQ(readFile(dir / "ro.txt"), "new");
    // The privileged user writes without asking; everyone else has the bit cleared first.
    struct stat st;
    ASSERT_EQ(::stat((dir / "ro.txt").c_str(), &st), 0);
    if (::geteuid() != 0) {
        EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    }
}

TEST(WholeFiles, LongAndNonAnsiPathsGoThroughUtf8) {
    TempDir dir;
    std::string path = dir.path();
    // Past 300 characters, in components the file system accepts, with characters that the
    // ANSI code page does not hold.
    while (path.size() < 320) {
        // Each round adds 30 bytes: the slash, nine Cyrillic letters of two bytes each and eleven
        // ASCII characters. The directory is created at once, since the next level needs its
        // parent.
        path += "/\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0-0123456789";
        ::mkdir(path.c_str(), 0700);
    }
    path += "/\xE6\x97\xA5\xE6\x9C\xAC.txt";
    X p(path);
    ASSERT_TRUE(FileSys::writeEntireFile(p, "deep", 4, nullptr));
    EXPECT_EQ(readFile(path), "deep");
    DataBuffer db;
    LogNull log;
    // Loading has to reach the same long path as writing did, so both directions are covered.
    ASSERT_TRUE(db.loadFileX(p, log));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()), "deep");
}

TEST(LoadFileX, SizesCapacityAndFailures) {
    TempDir dir;
    writeFile(dir / "ten", "0123456789");
    writeFile(dir / "empty", "");
    DataBuffer db;
    LogNull none;
    ASSERT_TRUE(db.loadFile((dir / "ten").c_str(), nullptr));
    EXPECT_EQ(db.getSize(), 10u);
    // The buffer gets 32 bytes beyond the content, 10 + 32 = 42, and the loop below checks that
    // these are zero.
    EXPECT_EQ(db.getCapacity(), 42u);
    EXPECT_EQ(std::memcmp(db.getData(), "0123456789", 10), 0);
    for (uint32_t i = 10; i < 42; ++i) EXPECT_EQ(db.getData()[i], 0) << i;

    ASSERT_TRUE(db.loadFile((dir / "empty").c_str(), &none));
    EXPECT_EQ(db.getSize(), 0u);
    // An empty file loads successfully and also drops the 42 bytes held from the load before.
    EXPECT_EQ(db.getCapacity(), 0u);

    struct Failure {
        std::string path;
        std::vector<std::string> lines;
    } failures[] = {
        {dir / "missing", {"E:Failed to open for read."}},
        {dir.path(), {"E:Failed to open for read."}},
        {"", {"E:openFileWin32: file path is empty.", "E:Failed to open for read."}},
    };
    for (const Failure& f : failures) {
        RecordingLog log;
        // Puts content in first, so that the size of 0 afterwards shows that a failed load empties
        // the buffer instead of keeping the old data.
        ASSERT_TRUE(db.append("keep", 4));
        EXPECT_FALSE(db.loadFile(f.path.c_str(), &log)) << f.path;
        EXPECT_EQ(db.getSize(), 0u);
        for (const auto& l : f.lines) EXPECT_TRUE(log.has(l)) << f.path << ": " << l;
        EXPECT_EQ(log.lines.front(), "[loadFileX");
    }

    // 4 GiB or more is refused before any allocation (a sparse file costs no disk).
    const std::string huge = dir / "huge";
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 1 << 32 is 4294967296, one more than a 32-bit size can hold; cut down to 32 bits it would
    // read as 0 and pass for an empty file.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(1) << 32), 0);
    ::close(fd);
    RecordingLog hugeLog;
    EXPECT_FALSE(db.loadFile(huge.c_str(), &hugeLog));
    EXPECT_TRUE(hugeLog.has("E:Out of memory for data buffer"));
    EXPECT_TRUE(hugeLog.has("fileSize=4294967296"));

    // A file larger than memory allows.
    RecordingLog oomLog;
    // Refuses just the request for 42 bytes, which is the ten-byte file with its 32 extra, so that
    // other sizes still get memory.
    setAllocFailHook([](uint32_t size) { return size == 42; });
    EXPECT_FALSE(db.loadFile((dir / "ten").c_str(), &oomLog));
    // The hook is taken out right after the load; left in place it would go on refusing requests
    // for 42 bytes.
    setAllocFailHook(nullptr);
    EXPECT_TRUE(oomLog.has("E:Out of memory"));
    EXPECT_TRUE(oomLog.has("fileSize=10"));
    EXPECT_EQ(db.getSize(), 0u);
}

// Permissions as an unprivileged user sees them (the privileged user reads and writes every
// file regardless).
TEST(Permissions, ReadOnlyFilesAreMadeWritableUnreadableOnesFail) {
    TempDir dir;
    // mkdtemp makes the directory with mode 0700, which would keep the switched user from entering
    // it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string ro = dir / "ro.txt", secret = dir / "secret";
    writeFile(ro, "old");
    writeFile(secret, "x");
    // CON.xyz:w.txt is written as _CON.xyz:w.txt (the ':' at 7 is a drive letter's); cleaning that
    // once more would give _CON.xyz_w.txt, another file, which must keep its permissions.
    const std::string device = dir / "_CON.xyz:w.txt", other = dir / "_CON.xyz_w.txt";
    writeFile(device, "old");
    writeFile(other, "other");
    for (const std::string& f : {ro, secret, device, other}) {
        ASSERT_EQ(::chmod(f.c_str(), f == secret ? 0 : 0444), 0);
        if (::geteuid() == 0) {
            // Changing a file's mode is reserved to its owner or root, so the files are handed to
            // the user that the child becomes; without this the read-only ones could not be made
            // writable.
            ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
        }
    }
    // Kept for the way back: for an ordinary user the function below runs in this very process,
    // and its change of directory would outlast the test.
    const std::string here = cwd();
    const int rc = qxtest::runUnprivileged([&] {
        // The device name is relative because the colon's position counts from the start of the
        // whole path. With the directory in front it would no longer be at 7 and would be
        // replaced.
        X r(ro), s(secret), d("CON.xyz:w.txt");
        if (!FileSys::writeEntireFile(r, "new", 3, nullptr)) return 1;
        DataBuffer db;
        LogNull log;
        if (db.loadFileX(s, log)) return 2;
        if (::chdir(dir.path().c_str()) != 0) return 3;
        const bool ok = FileSys::writeEntireFile(d, "dev", 3, nullptr);
        // The return to the old directory comes first in the condition, so it happens even when
        // the write failed.
        if (::chdir(here.c_str()) != 0 || !ok) return 4;
        return 0;
    });
    // Assertions are not allowed in the child, so the numbers 1 to 4 tell which step went wrong.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readFile(ro), "new");
    struct stat st;
    ASSERT_EQ(::stat(ro.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    // A failed read never changes the file's permissions.
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0u);
    EXPECT_EQ(readFile(device), "dev");
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    // Still read-only: the permission was changed on the file actually opened, not on the one a
    // second cleaning would name.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(readFile(other), "other");
}
