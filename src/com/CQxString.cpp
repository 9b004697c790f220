/*
 * Carries the members of a text object through to helpers that work on m_text, turning their
 * results into status codes and result slots. Around a member, the dispatch layer calls
 * saveMemberState, calls restoreMemberState if memory ran out, and lets the MemberState destructor
 * release the copy. Many members therefore return status::ok without looking at a failure
 * themselves: it shows in the allocation failure count. Code that calls these methods directly
 * gets no such rollback, apart from the members that build their result separately first.
 */
#include "com/CQxString.h"

#include <cstdint>

#include "charset/UnicodeInfo.h"
#include "com/Bridge.h"
#include "com/DateMembers.h"
#include "com/EncodedMembers.h"
#include "com/FileMembers.h"
#include "com/HtmlWordMembers.h"
#include "com/TextMembers.h"
#include "com/XStringCom.h"
#include "text/Alloc.h"

namespace quidlex {

namespace {

constexpr char kVersion[] = "1.1.0";

// The most heap storage the copy of the text kept for members (MemberState) may hold on to
// between members.
constexpr uint64_t kKeptCopyBytes = 4096;

// Sizes are unsigned but results are signed, so a size of 3000000000 is reported as 2147483647 and
// not as a negative number.
int32_t clampToInt32(uint32_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

CQxString::CQxString() = default;
CQxString::~CQxString() = default;

// Leaves state in one of three forms: empty for a member that needs no copy, owner set when the
// copy is in m_saved, or nested filled when m_saved is taken. restoreMemberState and the
// destructor tell the cases apart by these two fields alone.
bool CQxString::saveMemberState(const MemberBinding& member, MemberState& state) {
    if (!member.changesState) return true;
    // An outer member still needs m_saved for its own rollback. An inner call overwriting it would
    // make the outer one restore a text from halfway through its work.
    if (m_savedInUse) {
        state.nested.emplace();
        return state.nested->copyFrom(m_text);
    }
    if (!m_saved.copyFrom(m_text)) {
        // Drops whatever part was copied. owner is still null and m_savedInUse still false, so the
        // next member can use m_saved again.
        m_saved.clearAndFree();
        return false;
    }
    // Set only once the copy is complete. The destructor of state clears it through owner, so
    // state must not outlive this object.
    m_savedInUse = true;
    state.owner = this;
    return true;
}

// Uses takeFrom and not copyFrom, whose failure result this method could not pass on. For an empty
// state it does nothing, so it may be called for a member that saved no copy.
void CQxString::restoreMemberState(MemberState& state) noexcept {
    if (state.owner) {
        m_text.takeFrom(m_saved);
    } else if (state.nested) {
        m_text.takeFrom(*state.nested);
    }
}

// Ends the use of m_saved whether or not the member succeeded. A nested state has no owner and
// returns at once, which keeps the flag set for the outer member.
CQxString::MemberState::~MemberState() {
    if (!owner) return;
    owner->m_savedInUse = false;
    XString& copy = owner->m_saved;
    // The text can be held in three forms at once, so all three capacities count. Widening the
    // first one makes the whole sum 64-bit, so it cannot wrap.
    const uint64_t held = uint64_t{copy.wideBuffer().getCapacity()} + copy.ansiBuffer().getCapacity() +
                          copy.utf8Buffer().getCapacity();
    // Capacities of 2000, 1500 and 500 give 4000 and the storage is kept; with 600 as the last the
    // sum is 4100 and it is freed. Exactly 4096 is still kept.
    if (held > kKeptCopyBytes) copy.clearAndFree();
}

// ---- core ----

QxStatus CQxString::get_Str(BStr* pVal) {
    // As in the other members with a result slot, null is refused before any work is done.
    if (!pVal) return status::pointer;
    *pVal = getBstr(m_text);
    return status::ok;
}

QxStatus CQxString::put_Str(const BStr& newVal) {
    // Built apart and taken over, so that a failure leaves the old text.
    XStringCom fresh;
    // Only fresh has been touched at this point, which is why memberChangesState can leave the put
    // of Str without a saved copy.
    if (!setFromBstr(fresh.get(), newVal)) return status::outOfMemory;
    m_text.takeFrom(fresh.get());
    return status::ok;
}

QxStatus CQxString::Append(const BStr& inStr) {
    // No result is checked here. Append is also on the noCopy list, so this helper has to leave
    // m_text whole when memory runs out; a change to it that works in several steps would need the
    // name taken off that list.
    textmembers::append(m_text, inStr);
    return status::ok;
}

QxStatus CQxString::Prepend(const BStr& inStr) {
    textmembers::prepend(m_text, inStr);
    return status::ok;
}

QxStatus CQxString::Clear() {
    // Gives up the storage as well as the content, so a large text does not linger after Clear.
    m_text.clearAndFree();
    return status::ok;
}

QxStatus CQxString::Length(int32_t* pVal) {
    if (!pVal) return status::pointer;
    *pVal = m_text.getNumChars();
    return status::ok;
}

// The same count under a property name; the null test is the one in Length.
QxStatus CQxString::get_numChars(int32_t* pVal) { return Length(pVal); }

QxStatus CQxString::get_SizeUtf8(int32_t* pVal) {
    if (!pVal) return status::pointer;
    *pVal = clampToInt32(m_text.getSizeUtf8());
    return status::ok;
}

QxStatus CQxString::get_SizeAnsi(int32_t* pVal) {
    if (!pVal) return status::pointer;
    *pVal = clampToInt32(m_text.getSizeAnsi());
    return status::ok;
}

QxStatus CQxString::get_Version(BStr* pVal) {
    if (!pVal) return status::pointer;
    XStringCom v;
    (void)v.get().appendAnsi(kVersion);  // memory running out shows in the allocation count checked around the member
    *pVal = getBstr(v.get());
    return status::ok;
}

// ---- search, replace, trim, cut, compare ----

QxStatus CQxString::ReplaceFirst(const BStr& substr, const BStr& replacement) {
    // Not on the noCopy list, so the dispatch layer saves the text first and a replacement that
    // runs out of memory midway can be undone. The same holds for the other members here that edit
    // the text in place, from ReplaceAll to ToLF.
    textmembers::replaceFirst(m_text, substr, replacement);
    return status::ok;
}

QxStatus CQxString::ReplaceAll(const BStr& substr, const BStr& replacement) {
    textmembers::replaceAll(m_text, substr, replacement);
    return status::ok;
}

QxStatus CQxString::Trim() {
    m_text.trim();
    return status::ok;
}

QxStatus CQxString::Trim2() {
    m_text.trim2();
    return status::ok;
}

QxStatus CQxString::TrimInside() {
    m_text.trimInside();
    return status::ok;
}

QxStatus CQxString::ToCRLF() {
    m_text.toCrlf();
    return status::ok;
}

QxStatus CQxString::ToLF() {
    m_text.toLf();
    return status::ok;
}

QxStatus CQxString::Contains(const BStr& substr, int32_t* pVal) {
    if (!pVal) return status::pointer;
    *pVal = textmembers::contains(m_text, substr);
    return status::ok;
}

QxStatus CQxString::BeginsWith(const BStr& substr, int32_t* pVal) {
    if (!pVal) return status::pointer;
    *pVal = textmembers::beginsWith(m_text, substr);
    return status::ok;
}

QxStatus CQxString::EndsWith(const BStr& substr, int32_t* retval) {
    if (!retval) return status::pointer;
    *retval = textmembers::endsWith(m_text, substr);
    return status::ok;
}

// caseSensitive is handed on as the raw integer; turning it into true or false is left to the
// helper, as in StrComp.
QxStatus CQxString::Matches(const BStr& pattern, int32_t caseSensitive, int32_t* result) {
    if (!result) return status::pointer;
    *result = textmembers::matches(m_text, pattern, caseSensitive);
    return status::ok;
}

QxStatus CQxString::ChopAfter(const BStr& findStr) {
    // Edits m_text in place and reports nothing, so undoing a failure depends on the saved copy;
    // ChopBefore works the same way.
    textmembers::chopAfter(m_text, findStr);
    return status::ok;
}

QxStatus CQxString::ChopBefore(const BStr& findStr) {
    textmembers::chopBefore(m_text, findStr);
    return status::ok;
}

QxStatus CQxString::Shorten(int32_t numChars) {
    // Runs without a saved copy, so the cut must stay a single step that cannot leave the text
    // half changed.
    textmembers::shorten(m_text, numChars);
    return status::ok;
}

QxStatus CQxString::Left(int32_t numChars, BStr* Str) {
    // The slot is filled by assignment from a returned value, and m_text is only read, so no copy
    // is saved for Left, Right or Mid.
    if (!Str) return status::pointer;
    *Str = textmembers::left(m_text, numChars);
    return status::ok;
}

QxStatus CQxString::Right(int32_t numChars, BStr* Str) {
    if (!Str) return status::pointer;
    *Str = textmembers::right(m_text, numChars);
    return status::ok;
}

QxStatus CQxString::Mid(int32_t idx, int32_t numChars, BStr* Str) {
    if (!Str) return status::pointer;
    *Str = textmembers::mid(m_text, idx, numChars);
    return status::ok;
}

QxStatus CQxString::StrComp(const BStr& inStr, int32_t caseSensitive, int32_t* retval) {
    if (!retval) return status::pointer;
    *retval = textmembers::strComp(m_text, inStr, caseSensitive);
    return status::ok;
}

QxStatus CQxString::AnsiCharAt(int32_t index, int32_t* ch) {
    if (!ch) return status::pointer;
    *ch = textmembers::ansiCharAt(m_text, index);
    return status::ok;
}

QxStatus CQxString::LastAnsiChar(int32_t* pVal) {
    if (!pVal) return status::pointer;
    *pVal = textmembers::lastAnsiChar(m_text);
    return status::ok;
}

QxStatus CQxString::ReplaceAnsiChar(int32_t c1, int32_t c2) {
    // The character codes go through as plain integers with no range check at this level.
    m_text.replaceAnsiChar(c1, c2);
    return status::ok;
}

QxStatus CQxString::RemoveAnsiChar(int32_t ch) {
    m_text.removeAnsiChar(ch);
    return status::ok;
}

// ---- charsets ----

QxStatus CQxString::AppendMultibyte(const Variant& mbtext, const BStr& charset) {
    // On the noCopy list like Append, so the helper must add the converted bytes in one step or
    // not at all.
    textmembers::appendMultibyte(m_text, mbtext, charset);
    return status::ok;
}

QxStatus CQxString::EmitMultibyte(const BStr& charset, Variant* mbtext) {
    if (!mbtext) return status::pointer;
    // The helper gets the result slot itself, so what mbtext holds after a failure is decided
    // there and not here.
    if (!textmembers::emitMultibyte(m_text, charset, mbtext)) return status::outOfMemory;
    return status::ok;
}

// ---- content encodings ----

QxStatus CQxString::AppendEncoded(const BStr& Str, const BStr& encoding, const BStr& charset) {
    XStringCom s, e, c;
    const uint64_t failuresBefore = allocFailureCount();
    setFromBstr(s.get(), Str);
    setFromBstr(e.get(), encoding);
    setFromBstr(c.get(), charset);
    // One comparison stands in for checking three setFromBstr results: a failure in any of them
    // moves the count.
    if (allocFailureCount() != failuresBefore) return status::outOfMemory;
    // The decoded text is built apart and appended in one step, so that a failure on the way
    // leaves the object's text as it was.
    XStringCom piece;
    // A false return ends the call while m_text is still untouched, so this member keeps the old
    // text even when called without the dispatch layer.
    if (!encodedmembers::appendEncoded(piece.get(), s.get(), e.get(), c.get())) return status::outOfMemory;
    if (!m_text.appendX(piece.get())) return status::outOfMemory;
    return status::ok;
}

QxStatus CQxString::GetEncoded(const BStr& encoding, const BStr& charset, BStr* Str) {
    if (!Str) return status::pointer;
    XStringCom e, c, out;
    const uint64_t failuresBefore = allocFailureCount();
    setFromBstr(e.get(), encoding);
    setFromBstr(c.get(), charset);
    // The count is tested first, so getEncoded does not run with an encoding or charset name that
    // was cut short.
    if (allocFailureCount() != failuresBefore ||
        !encodedmembers::getEncoded(m_text, e.get(), c.get(), out.get())) {
        return status::outOfMemory;
    }
    // Passes on the count taken before the first conversion, so the whole call is measured from
    // one starting point.
    return encodedmembers::textResult(out.get(), failuresBefore, Str);
}

QxStatus CQxString::LoadXmlDoc(const Variant& xmlDoc) {
    // The refusal comes before xmlDoc is looked at, so the text stays as it was. Past this point
    // the status is status::ok whatever the load yields.
    if (isSitedInWebBrowser(*this)) return status::fail;
    textmembers::loadXmlDoc(m_text, xmlDoc);
    return status::ok;
}

// ---- files ----

QxStatus CQxString::LoadFile(const BStr& filename, const BStr& charset, int32_t* success) {
    // The browser test precedes any look at success, so a hosted object answers status::fail even
    // for a null slot and leaves the slot unwritten.
    if (isSitedInWebBrowser(*this)) return status::fail;
    // LoadFile is on the noCopy list although it replaces the text, so loadFile must itself keep
    // the old text when memory runs out.
    return filemembers::loadFile(m_text, filename, charset, success);
}

QxStatus CQxString::SaveToFile(const BStr& filename, const BStr& charset, int32_t* success) {
    if (isSitedInWebBrowser(*this)) return status::fail;
    // Both the status and the success slot are left to the helper, including the null test that
    // other members make themselves.
    return filemembers::saveToFile(m_text, filename, charset, success);
}

QxStatus CQxString::AppendToFile(const BStr& filename, const BStr& charset, int32_t* success) {
    if (isSitedInWebBrowser(*this)) return status::fail;
    return filemembers::appendToFile(m_text, filename, charset, success);
}

// ---- HTML text, word forms, script counts ----

QxStatus CQxString::HtmlEntityEncode() {
    // A false return means only that memory ran out. m_text may be partly changed by then, and the
    // copy saved by the dispatch layer brings it back; this applies to the next four members too.
    return textmembers::htmlEntityEncode(m_text) ? status::ok : status::outOfMemory;
}

QxStatus CQxString::HtmlEntityDecode() {
    return textmembers::htmlEntityDecode(m_text) ? status::ok : status::outOfMemory;
}

QxStatus CQxString::StripHtml() { return textmembers::stripHtml(m_text) ? status::ok : status::outOfMemory; }

QxStatus CQxString::Pluralize() { return textmembers::pluralize(m_text) ? status::ok : status::outOfMemory; }

QxStatus CQxString::Unpluralize() {
    return textmembers::unpluralize(m_text) ? status::ok : status::outOfMemory;
}

// Shared by the Num... properties, which differ only in the script constant they pass. It makes
// the null test for all of them.
QxStatus CQxString::scriptCount(int script, int32_t* pVal) {
    if (!pVal) return status::pointer;
    // Counting into a local keeps the caller's slot unwritten when the count fails.
    int32_t n = 0;
    if (!textmembers::scriptCount(m_text, script, n)) return status::outOfMemory;
    *pVal = n;
    return status::ok;
}

QxStatus CQxString::get_NumAscii(int32_t* pVal) { return scriptCount(UnicodeInfo::kAscii, pVal); }
QxStatus CQxString::get_NumLatin(int32_t* pVal) { return scriptCount(UnicodeInfo::kLatin, pVal); }
QxStatus CQxString::get_NumCentralEuro(int32_t* pVal) { return scriptCount(UnicodeInfo::kCentralEuro, pVal); }
QxStatus CQxString::get_NumGreek(int32_t* pVal) { return scriptCount(UnicodeInfo::kGreek, pVal); }
QxStatus CQxString::get_NumHebrew(int32_t* pVal) { return scriptCount(UnicodeInfo::kHebrew, pVal); }
QxStatus CQxString::get_NumArabic(int32_t* pVal) { return scriptCount(UnicodeInfo::kArabic, pVal); }
QxStatus CQxString::get_NumJapanese(int32_t* pVal) { return scriptCount(UnicodeInfo::kJapanese, pVal); }
QxStatus CQxString::get_NumKorean(int32_t* pVal) { return scriptCount(UnicodeInfo::kKorean, pVal); }
QxStatus CQxString::get_NumChinese(int32_t* pVal) { return scriptCount(UnicodeInfo::kChinese, pVal); }
QxStatus CQxString::get_NumThai(int32_t* pVal) { return scriptCount(UnicodeInfo::kThai, pVal); }
QxStatus CQxString::get_NumCyrillic(int32_t* pVal) { return scriptCount(UnicodeInfo::kCyrillic, pVal); }

// ---- members whose operations are not built yet ----





// ---- dates ----

QxStatus CQxString::ParseDateRfc3339(double* dt) {
    if (!dt) return status::pointer;
    // Left without a value on purpose of order: it is read only after the helper has returned
    // true, and dt is written only then.
    double v;
    if (!datemembers::parseDateRfc3339(m_text, v)) return status::outOfMemory;
    *dt = v;
    return status::ok;
}

QxStatus CQxString::ParseDateRfc822(double* dt) {
    if (!dt) return status::pointer;
    double v;
    if (!datemembers::parseDateRfc822(m_text, v)) return status::outOfMemory;
    *dt = v;
    return status::ok;
}

QxStatus CQxString::AppendDateRfc3339(double dt) {
    // Changes the text and is not on the noCopy list, so a failure partway through the append is
    // undone from the saved copy.
    return datemembers::appendDateRfc3339(m_text, dt) ? status::ok : status::outOfMemory;
}

QxStatus CQxString::AppendDateRfc822(double dt) {
    return datemembers::appendDateRfc822(m_text, dt) ? status::ok : status::outOfMemory;
}

}  // namespace quidlex
