/*
 * Checks loading, saving and appending of files through CQxString, in a temporary directory that
 * each test makes for itself. Small helpers insist on an ok status and return the separate 1 or 0
 * answer, so a file that could not be handled is told apart from a call that failed. Loaded text
 * is compared with expected text or with one conversion of the whole file, and written files are
 * read back byte for byte. The last test makes memory run out at successive points through a
 * countdown, which has to be refilled before each call and its hook removed after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "charset/EncodingConvert.h"
#include "com/CQxString.h"
#include "files/TempDir.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"

using namespace quidlex;
using qxtest::exists;
using qxtest::readFile;
using qxtest::TempDir;
using qxtest::writeFile;

namespace {

BStr b(const std::u16string& s) { return BStr::fromUtf16(s); }
BStr b8(const std::string& utf8) { return BStr::fromUtf8(utf8); }

std::u16string str(CQxString& o) {
    BStr r;
    EXPECT_EQ(o.get_Str(&r), status::ok);
    return std::u16string(r.view());
}

// Starts the answer at -1, so a call that returns ok without writing it is not mistaken for 1 or
// 0. The save and append helpers do the same.
int32_t load(CQxString& o, const std::string& path, const char* charset) {
    int32_t ok = -1;
    EXPECT_EQ(o.LoadFile(b8(path), b8(charset), &ok), status::ok);
    return ok;
}
int32_t save(CQxString& o, const std::string& path, const char* charset) {
    int32_t ok = -1;
    EXPECT_EQ(o.SaveToFile(b8(path), b8(charset), &ok), status::ok);
    return ok;
}
int32_t append(CQxString& o, const std::string& path, const char* charset) {
    int32_t ok = -1;
    EXPECT_EQ(o.AppendToFile(b8(path), b8(charset), &ok), status::ok);
    return ok;
}

// Built from numbers so that zero bytes are kept; a plain string literal would end at the first
// one.
std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int c : v) s.push_back(static_cast<char>(c));
    return s;
}

std::string sample(const char* name) { return readFile(std::string(QX_SOURCE_DIR) + "/samples/" + name); }

// The whole-file conversion that the piecewise decoding must match.
std::string convertWhole(int cp, const std::string& in) {
    // Converts from code page cp to 65001, which is UTF-8, in a single call, so no character can
    // be split between steps.
    DataBuffer out;
    LogNull log;
    EncodingConvert conv;
    (void)conv.EncConvert(cp, 65001, reinterpret_cast<const uint8_t*>(in.data()), static_cast<uint32_t>(in.size()), out,
                    log);
    // Cuts at the first zero byte, be it a terminator or data; without one, find gives npos and
    // substr keeps everything.
    std::string s(reinterpret_cast<const char*>(out.getData()), out.getSize());
    return s.substr(0, s.find('\0'));
}

// Reads the UTF-8 form directly, without the UTF-16 string that str would ask for.
std::string utf8Of(CQxString& o) { return o.text().getUtf8(); }

}  // namespace

TEST(FileMembers, SaveWritesTheCharsetAndItsMark) {
    // UTF-8 and both UTF-16 orders get a mark, while utf-32 is written without one. An empty text
    // follows the same rule: utf-8 still writes its three mark bytes, windows-1252 leaves a file
    // of no bytes.
    struct Case {
        std::u16string text;
        const char* charset;
        std::string file;
    } cases[] = {
        {u"A", "utf-8", bytes({0xEF, 0xBB, 0xBF, 0x41})},
        {u"A\u00e9", "utf-16", bytes({0xFF, 0xFE, 0x41, 0, 0xE9, 0})},
        {u"A", "utf-16be", bytes({0xFE, 0xFF, 0, 0x41})},
        {u"A", "utf-32", bytes({0x41, 0, 0, 0})},
        {u"\u00e9", "windows-1252", bytes({0xE9})},
        {u"\u3042", "shift_jis", bytes({0x82, 0xA0})},
        {u"", "windows-1252", ""},
        {u"", "utf-8", bytes({0xEF, 0xBB, 0xBF})},
    };
    TempDir dir;
    for (const Case& c : cases) {
        CQxString o;
        ASSERT_EQ(o.put_Str(b(c.text)), status::ok);
        // These 17 bytes are longer than every expected file, so a save that did not cut the old
        // file off would leave a visible tail.
        writeFile(dir / "out", "previous contents");
        EXPECT_EQ(save(o, dir / "out", c.charset), 1) << c.charset;
        EXPECT_EQ(readFile(dir / "out"), c.file) << c.charset;
    }
}

TEST(FileMembers, AppendAddsTheTextWithoutAMark) {
    TempDir dir;
    CQxString o;
    ASSERT_EQ(o.put_Str(b(u"A")), status::ok);
    // The only mark in the file comes from this save; the two appends add one 41 each, which makes
    // six bytes in all.
    ASSERT_EQ(save(o, dir / "f", "utf-8"), 1);
    EXPECT_EQ(append(o, dir / "f", "utf-8"), 1);
    EXPECT_EQ(append(o, dir / "f", "utf-8"), 1);
    EXPECT_EQ(readFile(dir / "f"), bytes({0xEF, 0xBB, 0xBF, 0x41, 0x41, 0x41}));
    // The file does not exist yet: append creates it, and even at its start writes no mark, just
    // 41 00 for the letter.
    EXPECT_EQ(append(o, dir / "g", "utf-16"), 1);
    EXPECT_EQ(readFile(dir / "g"), bytes({0x41, 0}));
    // Nothing to append: success, and the file is not created.
    CQxString empty;
    EXPECT_EQ(append(empty, dir / "none", "utf-8"), 1);
    EXPECT_FALSE(exists(dir / "none"));
}

TEST(FileMembers, LoadDecodesTheCharset) {
    // A zero byte becomes a space in the two single-byte charsets but ends the text in utf-8. The
    // mark outranks the name: "utf-16" with FE FF in front is read as big-endian. An empty file is
    // a success that replaces the old text with nothing.
    struct Case {
        std::string file;
        const char* charset;
        std::u16string text;
    } cases[] = {
        {bytes({0x41, 0, 0x42}), "windows-1252", u"A B"},
        {bytes({0x41, 0, 0x42}), "ISO-8859-1", u"A B"},
        {bytes({0x41, 0, 0x42}), "utf-8", u"A"},
        {bytes({0xEF, 0xBB, 0xBF, 0x41}), "utf-8", u"A"},
        {bytes({0xFF, 0xFE, 0x41, 0, 0x42, 0}), "utf-16", u"AB"},
        {bytes({0xFE, 0xFF, 0, 0x41}), "utf-16", u"A"},
        {bytes({0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}), "utf-32", u"A"},
        {bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}), "utf-32be", u"A"},
        {bytes({0x82, 0xA0, 0x41}), "shift_jis", u"\u3042A"},
        {"", "utf-8", u""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        CQxString o;
        ASSERT_EQ(o.put_Str(b(u"old")), status::ok);
        writeFile(dir / "in", c.file);
        EXPECT_EQ(load(o, dir / "in", c.charset), 1) << c.charset;
        EXPECT_EQ(str(o), c.text) << c.charset;
    }
}

TEST(FileMembers, FailuresLeaveTextAndFileAlone) {
    TempDir dir;
    writeFile(dir / "kept", "kept bytes");
    CQxString o;
    ASSERT_EQ(o.put_Str(b(u"old")), status::ok);
    // Missing file, a directory, an empty name, a name holding a zero unit.
    EXPECT_EQ(load(o, dir / "missing", "utf-8"), 0);
    // A directory can exist and still not be read as a file, so it has to answer 0 just like a
    // missing one.
    EXPECT_EQ(load(o, dir.path(), "utf-8"), 0);
    EXPECT_EQ(load(o, "", "utf-8"), 0);
    int32_t ok = -1;
    EXPECT_EQ(o.LoadFile(b(u"/tmp\0/x"), b(u"utf-8"), &ok), status::ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(o.SaveToFile(b(u"/tmp\0/x"), b(u"utf-8"), &ok), status::ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(str(o), u"old");
    // A charset that is not recognised, or that has no converter: 0, nothing touched.
    for (const char* cs : {"no-such-charset", "x-cp50227"}) {  // unknown; known without a converter
        EXPECT_EQ(load(o, dir / "kept", cs), 0) << cs;
        EXPECT_EQ(str(o), u"old");
        // The charset has to be refused before the file is opened for writing, or the kept file
        // would already be cut to nothing and the new one below created.
        EXPECT_EQ(save(o, dir / "kept", cs), 0) << cs;
        EXPECT_EQ(append(o, dir / "kept", cs), 0) << cs;
        EXPECT_EQ(readFile(dir / "kept"), "kept bytes");
        EXPECT_EQ(save(o, dir / "new", cs), 0) << cs;
        EXPECT_FALSE(exists(dir / "new"));
    }
    // Writes to a directory, and writes that the file system cannot hold.
    EXPECT_EQ(save(o, dir.path(), "utf-8"), 0);
    EXPECT_EQ(append(o, dir.path(), "utf-8"), 0);
    qxtest::FullFileSystem full(dir);
    CQxString big;
    // The letter z is one byte in both charsets used below, so each written file needs at least
    // kTooMany bytes.
    ASSERT_EQ(big.put_Str(b8(std::string(qxtest::FullFileSystem::kTooMany, 'z'))), status::ok);
    EXPECT_EQ(save(big, full.file("f"), "utf-8"), 0);
    EXPECT_EQ(save(big, full.file("f"), "windows-1252"), 0);
    EXPECT_EQ(append(big, full.file("f"), "utf-8"), 0);
    // Without a place for the answer there is no way to report 0, so here the status itself
    // carries the error.
    EXPECT_EQ(o.LoadFile(b(u"x"), b(u"utf-8"), nullptr), status::pointer);
}

TEST(FileMembers, PathsAreCleanedOnlyAsTheRulesSay) {
    TempDir dir;
    CQxString o;
    ASSERT_EQ(o.put_Str(b(u"x")), status::ok);
    EXPECT_EQ(save(o, dir / "a?b*c.txt", "windows-1252"), 1);
    EXPECT_EQ(readFile(dir / "a_b_c.txt"), "x");
    // A device name counts even with an extension, and the underscore goes in front of the whole
    // name.
    EXPECT_EQ(save(o, dir / "CON.txt", "windows-1252"), 1);
    EXPECT_EQ(readFile(dir / "_CON.txt"), "x");
    EXPECT_FALSE(exists(dir / "CON.txt"));
    // Reading does not rewrite device names.
    writeFile(dir / "con.txt", "device name");
    // If loading changed the name as saving does, it would look for _con.txt, which is not there.
    // The loaded text stays in the object and is what the saves below write.
    EXPECT_EQ(load(o, dir / "con.txt", "windows-1252"), 1);
    EXPECT_EQ(str(o), u"device name");
    // A path whose first ':' is past position 7 has every ':' replaced.
    EXPECT_EQ(save(o, dir / "t:1:2", "windows-1252"), 1);
    EXPECT_EQ(readFile(dir / "t_1_2"), "device name");
    // Writing over a read-only file succeeds.
    writeFile(dir / "ro", "old");
    // Mode 0444 takes the write permission even from the owner, so for an ordinary user simply
    // opening the file for writing would be refused.
    ASSERT_EQ(::chmod((dir / "ro").c_str(), 0444), 0);
    EXPECT_EQ(save(o, dir / "ro", "windows-1252"), 1);
    EXPECT_EQ(readFile(dir / "ro"), "device name");
}

TEST(FileMembers, CodePageFilesComeBackByteForByte) {
    TempDir dir;
    struct Case {
        const char* sample;
        const char* charset;
        int cp;
    } cases[] = {{"japanese-sjis.txt", "shift_jis", 932}, {"cyrillic-1251.txt", "windows-1251", 1251},
                 {"chinese-gbk.txt", "gbk", 936}};
    for (const Case& c : cases) {
        // An empty sample would make the growing loop below run forever, so the test stops here if
        // there is none.
        const std::string text = sample(c.sample);
        ASSERT_FALSE(text.empty()) << c.sample;
        // Past several decoding steps of a megabyte, with steps ending inside runs of
        // double-byte characters.
        std::string big;
        while (big.size() < 3u << 20) big += text;
        // Runs the small file and the one of at least 3 MiB through the same checks. The big one
        // is made of whole copies of the sample, so each copy starts on a character boundary.
        for (const std::string* in : std::vector<const std::string*>{&text, &big}) {
            writeFile(dir / "in", *in);
            CQxString o;
            ASSERT_EQ(load(o, dir / "in", c.charset), 1);
            // Checks the decoding by itself; the comparison after the save could not tell two
            // errors that cancel each other out.
            EXPECT_EQ(utf8Of(o), convertWhole(c.cp, *in)) << c.sample << " " << in->size();
            ASSERT_EQ(save(o, dir / "out", c.charset), 1);
            // Compares inside EXPECT_TRUE so that a mismatch does not print megabytes of code page
            // bytes.
            EXPECT_TRUE(readFile(dir / "out") == *in) << c.sample << " " << in->size();
        }
    }
}

TEST(FileMembers, OutOfMemoryLeavesTextAndFileAsTheyWere) {
    TempDir dir;
    std::string text = sample("japanese-sjis.txt");
    writeFile(dir / "in", text);
    writeFile(dir / "out", "untouched");
    // Static so that the hook lambdas can use it without a capture.
    static int budget;
    // Each round allows n allocations and refuses the rest, which moves the point of failure one
    // step further. With n = 2 the countdown gives 2, 1, 0: two succeed, and the third and later
    // ones fail.
    for (int n = 0; n < 40; ++n) {
        CQxString o;
        ASSERT_EQ(o.put_Str(b(u"old")), status::ok);
        // A value that a finished call does not give, so it shows that running out of memory
        // leaves the answer unwritten.
        int32_t ok = -7;
        budget = n;
        setAllocFailHook([](uint32_t) { return budget-- <= 0; });
        const QxStatus s = o.LoadFile(b8(dir / "in"), b8("shift_jis"), &ok);
        setAllocFailHook(nullptr);
        ASSERT_TRUE(s == status::ok || s == status::outOfMemory) << n;
        // Lack of memory is reported by the status, unlike file trouble, which gives ok with the
        // answer 0.
        if (s == status::outOfMemory) {
            EXPECT_EQ(ok, -7) << n;
            EXPECT_EQ(str(o), u"old") << n;
        } else {
            EXPECT_EQ(ok, 1);
        }
        ASSERT_EQ(o.put_Str(b8("\xE3\x81\x82 \xE3\x81\x84")), status::ok);
        // The load has used up the countdown, so it is set again to give the save the same
        // allowance.
        budget = n;
        setAllocFailHook([](uint32_t) { return budget-- <= 0; });
        const QxStatus w = o.SaveToFile(b8(dir / "out"), b8("shift_jis"), &ok);
        setAllocFailHook(nullptr);
        ASSERT_TRUE(w == status::ok || w == status::outOfMemory) << n;
        const std::string now = readFile(dir / "out");
        // The file holds either its old contents or all five new bytes. A partly written file
        // fails here, so everything that can run out of memory has to come before the file is
        // changed.
        EXPECT_EQ(now, w == status::outOfMemory ? "untouched" : bytes({0x82, 0xA0, 0x20, 0x82, 0xA2})) << n;
        // Puts the old contents back, or the next round would compare against what this one saved.
        writeFile(dir / "out", "untouched");
    }
}
