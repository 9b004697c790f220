#include "com/FileMembers.h"

#include <cstring>

#include "charset/CharsetNames.h"
#include "charset/CodePageTables.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodingConvert.h"
#include "com/Bridge.h"
#include "files/FileSys.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"
#include "text/Utf16.h"
#include "text/XString.h"

namespace quidlex {
namespace filemembers {

namespace {

constexpr int kUtf8 = 65001;
constexpr int kMacArabic = 10004;
constexpr uint8_t kUtf8Bom[3] = {0xEF, 0xBB, 0xBF};
// Source bytes decoded per step when a code-page file is decoded piecewise: small enough that
// the UTF-16 form of a step stays in cache, large enough that the steps cost nothing.
constexpr uint32_t kDecodeStep = 1u << 20;

// What the member works with: the path and the resolved code page of its arguments.
struct Target {
    XString path;
    StringBuffer charsetName;  // the name as given, in UTF-8
    int codePage = 0;
};

// False when the name holds a zero unit, the charset is unknown or cannot be converted, or
// memory ran out (the caller tells the last by the failure count).
bool prepare(const BStr& filename, const BStr& charset, Target& t) {
    for (char16_t u : filename.view())
        if (u == 0) return false;
    if (!setFromBstr(t.path, filename)) return false;
    XString name;
    if (!setFromBstr(name, charset) || !t.charsetName.append(name.getUtf8())) return false;
    StringBuffer normalised;
    if (!normalised.appendSb(t.charsetName)) return false;
    t.codePage = CharsetNames::charsetToCodePage(normalised);
    return t.codePage != 0 && EncodingConvert::hasConverter(t.codePage);
}

// The split points at which a code page's decoder can be stopped and started again with the
// same result: anywhere for single-byte code pages; after a byte that begins no two-byte
// character for double-byte ones (the decoder cannot be in the middle of a character there).
// Null lead flags with true: any point; false: the code page is decoded in one step.
bool splitRule(int codePage, const uint8_t*& leadFlags) {
    leadFlags = nullptr;
    if (codePage == kMacArabic) return false;  // its reordering spans runs of bytes
    LogNull log;
    const UnicodeLookup* singleByte = nullptr;
    const DbcsDecodeTable* doubleByte = nullptr;
    if (!CodePageTables::acquireDecode(codePage, log, singleByte, doubleByte)) return false;
    if (singleByte != nullptr) return true;
    if (doubleByte == nullptr || !doubleByte->hasView()) return false;
    leadFlags = doubleByte->leadFlags();
    return true;
}

// Decodes a code-page file to UTF-8 through a UTF-16 step of bounded size, so that the
// whole-file UTF-16 form is never held: the same bytes as EncConvert(codePage, 65001), in
// about a third less memory. False when memory ran out.
bool decodeInSteps(EncodingConvert& conv, int codePage, const uint8_t* leadFlags, const uint8_t* data,
                   uint32_t len, DataBuffer& out) {
    LogNull log;
    DataBuffer pivot;
    uint32_t pos = 0;
    while (pos < len) {
        uint32_t end = len - pos <= kDecodeStep ? len : pos + kDecodeStep;
        if (leadFlags != nullptr && end < len) {
            // Back up to just after a byte that begins no two-byte character.
            uint32_t e = end;
            while (e > pos && leadFlags[data[e - 1]]) --e;
            if (e > pos) end = e;
            else while (end < len && leadFlags[data[end - 1]]) ++end;
        }
        const uint64_t before = allocFailureCount();
        // Lossy text is kept as converted; the verdict is not this result.
        (void)conv.convertToUnicodeHC(codePage, data + pos, end - pos, pivot, log);
        // A high surrogate at the end waits for its partner from the next step.
        uint32_t units = pivot.getSize() & ~1u;
        uint32_t carry = 0;
        if (end < len && units >= 2) {
            const uint8_t* last = pivot.getData() + units - 2;
            if (utf16::isHighSurrogate(loadLe16(last))) carry = 2;
        }
        // The text stays below 4 GiB (three bytes at most per unit, and the final NUL): a
        // conversion that would pass it would stop short without a word.
        if (out.getSize() + uint64_t{units - carry} / 2 * 3 + 1 > UINT32_MAX) return false;
        // Lossy text is kept as converted; the verdict is not this result.
        (void)conv.convertFromUnicode(pivot.getData(), units - carry, out, log);
        if (allocFailureCount() != before) return false;
        if (carry != 0) std::memmove(pivot.getData(), pivot.getData() + units - carry, carry);
        pivot.setSize(carry);
        pos = end;
    }
    return true;
}

// The file's bytes decoded to UTF-8 text (NUL-terminated) in out. For UTF-8 the file's own
// buffer is the result. False when memory ran out.
bool decodeFile(int codePage, DataBuffer& file, DataBuffer& out) {
    if (codePage == kUtf8) {
        out.takeDb(file);
    } else if (file.getSize() > 0) {
        EncodingConvert conv;
        const uint8_t* leadFlags = nullptr;
        const bool tables = codePage != 1200 && codePage != 1201 && codePage != 65000 && codePage != 65005 &&
                            codePage != 65006;
        if (tables && splitRule(codePage, leadFlags)) {
            // Room for the worst case (three UTF-8 bytes per byte) is reserved so the output
            // never moves while it grows; pages that are never written cost no memory. When
            // the reservation is refused (not a failure: nothing depends on it) the output
            // grows step by step instead.
            const uint64_t bound = static_cast<uint64_t>(file.getSize()) * 3 + 1;
            if (uint8_t* room = bound <= UINT32_MAX ? tryAllocBytes(static_cast<uint32_t>(bound)) : nullptr) {
                out.takeData(room, static_cast<uint32_t>(bound));
                out.setSize(0);
            }
            if (!decodeInSteps(conv, codePage, leadFlags, file.getData(), file.getSize(), out)) return false;
        } else {
            // The text stays below 4 GiB: the Unicode forms give at most three UTF-8 bytes for
            // every two bytes they take, a code page three for each.
            const uint64_t n = file.getSize();
            if ((tables ? n * 3 : n / 2 * 3) + 3 > UINT32_MAX) return false;
            LogNull log;
            const uint64_t before = allocFailureCount();
            // Lossy text is kept as converted; the verdict is not this result.
            (void)conv.EncConvert(codePage, kUtf8, file.getData(), file.getSize(), out, log);
            if (allocFailureCount() != before) return false;
        }
        file.clearAndFree();
    }
    return out.appendByte(0);
}

// The most bytes the charset takes for one byte of UTF-8 text: UTF-32 four (an ASCII letter),
// UTF-7 and ISO-2022 three (an isolated letter in a shifted run, with its shifts), UTF-16 two,
// the other code pages two at most.
uint32_t maxBytesPerUtf8Byte(int codePage) {
    switch (codePage) {
        case 65005: case 65006: return 4;
        case 65000: case 50220: case 50221: case 50222: case 50225: return 3;
        default: return 2;
    }
}

bool nameAsksNulToSpace(const StringBuffer& name) {
    return name.containsNoCase("windows-") || name.containsNoCase("iso-8859");
}

}  // namespace

QxStatus loadFile(XString& text, const BStr& filename, const BStr& charset, int32_t* success) {
    if (success == nullptr) return status::pointer;
    const uint64_t failures = allocFailureCount();
    Target t;
    DataBuffer file;
    bool ok = prepare(filename, charset, t);
    if (ok) {
        LogNull log;
        ok = file.loadFileX(t.path, log);
    }
    if (!ok) {
        if (allocFailureCount() != failures) return status::outOfMemory;
        *success = 0;
        return status::ok;
    }
    if (nameAsksNulToSpace(t.charsetName) && !file.replaceByte(0, 0x20)) return status::outOfMemory;
    DataBuffer utf8;
    if (!decodeFile(t.codePage, file, utf8)) return status::outOfMemory;
    // The text ends at the first NUL; one leading byte-order mark is dropped.
    uint8_t* p = utf8.getData();
    uint32_t n = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(p)));
    int marked = 0;
    if (const uint32_t mark = EncodingConvert::leadingByteOrderMark(kUtf8, p, n, marked); mark != 0) {
        std::memmove(p, p + mark, n - mark);
        n -= mark;
    }
    p[n] = 0;
    utf8.setSize(n + 1);
    StringBuffer sb;
    if (allocFailureCount() != failures || !sb.takeData(utf8)) return status::outOfMemory;
    if (sb.getSize() == 0) text.clear();
    else if (!text.takeUtf8Sb(sb)) return status::outOfMemory;  // not reached: sb holds no mark
    *success = 1;
    return status::ok;
}

namespace {

// The common part of the two writers: the target, and the text's UTF-8 form to write.
// status::ok with ready false: the arguments were refused (success 0).
struct WriteJob {
    Target t;
    const char* utf8 = nullptr;
    uint32_t size = 0;
    bool ready = false;
};

QxStatus prepareWrite(XString& text, const BStr& filename, const BStr& charset, uint64_t failures, WriteJob& job) {
    job.ready = prepare(filename, charset, job.t);
    if (allocFailureCount() != failures) return status::outOfMemory;
    if (!job.ready) return status::ok;
    const StringBuffer& utf8 = text.getUtf8Sb();  // bytes and size from the one buffer
    job.utf8 = utf8.getString();
    job.size = utf8.getSize();
    return allocFailureCount() != failures ? status::outOfMemory : status::ok;
}

// Writes (replacing or appending) the job's text in its charset; the member's status.
QxStatus runWrite(WriteJob& job, bool replace, uint64_t failures, int32_t* success) {
    const uint8_t* utf8 = reinterpret_cast<const uint8_t*>(job.utf8);
    bool ok;
    if (job.t.codePage == kUtf8) {
        // UTF-8 to UTF-8 converts nothing: the text goes out as it is, after its mark.
        ok = replace ? FileSys::writeEntireFile2(job.t.path, kUtf8Bom, 3, utf8, job.size, nullptr)
                     : FileSys::appendToFile(job.t.path, utf8, job.size, nullptr);
    } else {
        // A result that could pass 4 GiB would be cut short without a word: refused like an
        // allocation that fails.
        if (uint64_t{job.size} * maxBytesPerUtf8Byte(job.t.codePage) + 4 > UINT32_MAX) return status::outOfMemory;
        DataBuffer out;
        LogNull log;
        EncodingConvert conv;
        // Lossy text is kept as converted; the verdict is not this result.
        if (replace) (void)conv.convertWithBom(kUtf8, job.t.codePage, utf8, job.size, out, log);
        // Lossy text is kept as converted; the verdict is not this result.
        else (void)conv.EncConvert(kUtf8, job.t.codePage, utf8, job.size, out, log);
        if (allocFailureCount() != failures) return status::outOfMemory;
        ok = replace ? FileSys::writeEntireFile(job.t.path, out.getData(), out.getSize(), nullptr)
                     : FileSys::appendToFile(job.t.path, out.getData(), out.getSize(), nullptr);
    }
    // A write that failed because memory ran out (before the file was opened) is reported as
    // such; a file written whole is a success whatever a log line or a path form cost.
    if (!ok && allocFailureCount() != failures) return status::outOfMemory;
    *success = ok ? 1 : 0;
    return status::ok;
}

QxStatus writeMember(XString& text, const BStr& filename, const BStr& charset, bool replace, int32_t* success) {
    if (success == nullptr) return status::pointer;
    const uint64_t failures = allocFailureCount();
    WriteJob job;
    const QxStatus s = prepareWrite(text, filename, charset, failures, job);
    if (s != status::ok) return s;
    if (!job.ready) {
        *success = 0;
        return status::ok;
    }
    return runWrite(job, replace, failures, success);
}

}  // namespace

QxStatus saveToFile(XString& text, const BStr& filename, const BStr& charset, int32_t* success) {
    return writeMember(text, filename, charset, true, success);
}

QxStatus appendToFile(XString& text, const BStr& filename, const BStr& charset, int32_t* success) {
    return writeMember(text, filename, charset, false, success);
}

}  // namespace filemembers
}  // namespace quidlex
