// CQxString: the String object. It holds one text, m_text, and offers the members of the
// IQxString interface as thin wrappers over the text core: string arguments go into temporary
// XString values (setFromBstr), one XString operation runs, results come back through getBstr,
// bytesToVariant or plain integers.
//
// Conventions of every member:
//  - the return value is the status code: status::ok in every case but the web-browser refusal
//    of LoadFile, SaveToFile, AppendToFile and LoadXmlDoc (status::fail, nothing touched);
//    members whose operation is not built yet answer status::notImplemented;
//  - string arguments are borrowed for the call; a null BStr is the empty string;
//  - the last pointer parameter is the result slot. It is written on every status::ok return
//    and never read; string results are never null (the empty string when there is nothing);
//    a null result pointer gives status::pointer and changes nothing;
//  - boolean results are 1 or 0, boolean arguments are false only when 0;
//  - dates are automation dates (days since 1899-12-30).
//
// Out of memory: an allocation that fails anywhere inside a member called through the dispatch
// layer makes the call answer status::outOfMemory with the text as it was before the call and
// the result slot untouched (see MemberGuard.h). The object saves a copy of its text before each
// member that may change it, except for the members that change it in one step which leaves it
// whole when memory runs out (Append, Clear, Shorten, put Str, AppendMultibyte); members that
// only read it save nothing.
//
// Positions and counts (Shorten, Left, Right, Mid, AnsiCharAt) are 16-bit units of the text,
// or bytes of the ANSI form for AnsiCharAt. Out-of-range values never reach outside the text:
//  - Shorten(n): n <= 0 leaves the text unchanged; n at or past the length empties it.
//  - Left(n), Right(n): n <= 0 gives the empty string; n past the length gives the whole text.
//  - Mid(idx, n): n <= 0, idx past the length, or an empty range give the empty string; a
//    negative idx counts as 0 (the range starts at the first unit and keeps its end idx + n,
//    so Mid(-2, 3) gives the first unit); idx + n past the end stops at the end. The arithmetic
//    is done in 64 bits, so values near 2^31 cannot wrap.
//  - AnsiCharAt(i): 0 for a negative i or one at or past the ANSI size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "com/BStr.h"
#include "com/ComStatus.h"
#include "com/HostSite.h"
#include "com/MemberBinding.h"
#include "com/Variant.h"
#include "text/XString.h"

namespace quidlex {

class CQxString : public SiteHolder {
public:
    CQxString();
    ~CQxString();
    CQxString(const CQxString&) = delete;
    CQxString& operator=(const CQxString&) = delete;

    // --- core ---
    QxStatus get_Str(BStr* pVal);
    QxStatus put_Str(const BStr& newVal);
    QxStatus Append(const BStr& inStr);
    QxStatus Prepend(const BStr& inStr);
    QxStatus Clear();
    QxStatus Length(int32_t* pVal);
    QxStatus get_numChars(int32_t* pVal);
    QxStatus get_SizeUtf8(int32_t* pVal);
    QxStatus get_SizeAnsi(int32_t* pVal);
    QxStatus get_Version(BStr* pVal);

    // --- search, replace, trim, cut, compare ---
    QxStatus ReplaceFirst(const BStr& substr, const BStr& replacement);
    QxStatus ReplaceAll(const BStr& substr, const BStr& replacement);
    QxStatus Trim();
    QxStatus Trim2();
    QxStatus TrimInside();
    QxStatus ToCRLF();
    QxStatus ToLF();
    QxStatus Contains(const BStr& substr, int32_t* pVal);
    QxStatus BeginsWith(const BStr& substr, int32_t* pVal);
    QxStatus EndsWith(const BStr& substr, int32_t* retval);
    QxStatus Matches(const BStr& pattern, int32_t caseSensitive, int32_t* result);
    QxStatus ChopAfter(const BStr& findStr);
    QxStatus ChopBefore(const BStr& findStr);
    QxStatus Shorten(int32_t numChars);
    QxStatus Left(int32_t numChars, BStr* Str);
    QxStatus Right(int32_t numChars, BStr* Str);
    QxStatus Mid(int32_t idx, int32_t numChars, BStr* Str);
    QxStatus StrComp(const BStr& inStr, int32_t caseSensitive, int32_t* retval);
    QxStatus AnsiCharAt(int32_t index, int32_t* ch);
    QxStatus LastAnsiChar(int32_t* pVal);
    QxStatus ReplaceAnsiChar(int32_t c1, int32_t c2);
    QxStatus RemoveAnsiChar(int32_t ch);

    // --- charsets ---
    QxStatus AppendMultibyte(const Variant& mbtext, const BStr& charset);
    QxStatus EmitMultibyte(const BStr& charset, Variant* mbtext);
    QxStatus LoadXmlDoc(const Variant& xmlDoc);

    // --- files ---
    QxStatus LoadFile(const BStr& filename, const BStr& charset, int32_t* success);
    QxStatus SaveToFile(const BStr& filename, const BStr& charset, int32_t* success);
    QxStatus AppendToFile(const BStr& filename, const BStr& charset, int32_t* success);

    // --- HTML and word forms ---
    QxStatus HtmlEntityEncode();
    QxStatus HtmlEntityDecode();
    QxStatus StripHtml();
    QxStatus Pluralize();
    QxStatus Unpluralize();

    // --- dates ---
    QxStatus ParseDateRfc3339(double* dt);
    QxStatus ParseDateRfc822(double* dt);
    QxStatus AppendDateRfc3339(double dt);
    QxStatus AppendDateRfc822(double dt);

    // --- content encodings ---
    QxStatus AppendEncoded(const BStr& Str, const BStr& encoding, const BStr& charset);
    QxStatus GetEncoded(const BStr& encoding, const BStr& charset, BStr* Str);

    // --- script counts ---
    QxStatus get_NumAscii(int32_t* pVal);
    QxStatus get_NumLatin(int32_t* pVal);
    QxStatus get_NumCentralEuro(int32_t* pVal);
    QxStatus get_NumGreek(int32_t* pVal);
    QxStatus get_NumHebrew(int32_t* pVal);
    QxStatus get_NumArabic(int32_t* pVal);
    QxStatus get_NumJapanese(int32_t* pVal);
    QxStatus get_NumKorean(int32_t* pVal);
    QxStatus get_NumChinese(int32_t* pVal);
    QxStatus get_NumThai(int32_t* pVal);
    QxStatus get_NumCyrillic(int32_t* pVal);

    // The object's text, for the library's own callers (the String-functions object, tests).
    XString& text() noexcept { return m_text; }

    // Whether a member may change the text in a way that memory running out could leave half
    // done; the dispatch layer saves a copy of the text before those members only (MemberGuard.h).
    // Property gets and the methods that only read the text (they may cache a form of it,
    // which changes nothing a member can observe) need no copy, nor do the methods and the put
    // of Str that change it in one step which leaves it whole when memory runs out. Every
    // other method and property put gets one.
    static constexpr bool memberChangesState(MemberKind kind, std::string_view name) {
        if (kind == MemberKind::propertyGet) return false;
        if (kind == MemberKind::propertyPut) return name != "Str";
        constexpr std::string_view noCopy[] = {
            "Length", "Contains", "BeginsWith", "EndsWith", "Matches", "LastAnsiChar", "AnsiCharAt",
            "Left", "Right", "Mid", "StrComp", "EmitMultibyte", "GetEncoded", "SaveToFile",
            "AppendToFile", "ParseDateRfc3339", "ParseDateRfc822",
            "Append", "Clear", "Shorten", "AppendMultibyte", "LoadFile",
        };
        for (std::string_view n : noCopy)
            if (n == name) return false;
        return true;
    }

    // The text as it was before a member, kept by the dispatch layer (MemberGuard.h) in
    // m_saved. The copy's storage stays with the object for the next member while it is small
    // (kKeptCopyBytes), so that a member on a short text allocates nothing for it; a larger
    // one is freed when the member returns. A member that runs while another member of the
    // same object is under way (a host called back from inside one) keeps its copy apart.
    struct MemberState {
        CQxString* owner = nullptr;     // the copy is in owner->m_saved
        std::optional<XString> nested;  // the copy of a member inside another one
        MemberState() = default;
        MemberState(const MemberState&) = delete;
        MemberState& operator=(const MemberState&) = delete;
        ~MemberState();
    };
    bool saveMemberState(const MemberBinding& member, MemberState& state);
    void restoreMemberState(MemberState& state) noexcept;

private:
    // The count of one UnicodeInfo script over the text, for the Num... properties.
    QxStatus scriptCount(int script, int32_t* pVal);

    XString m_text;
    XString m_saved;            // see MemberState
    bool m_savedInUse = false;  // m_saved holds the text of a member under way
};

}  // namespace quidlex
