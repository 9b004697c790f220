#include "com/HtmlWordMembers.h"

#include "charset/UnicodeInfo.h"
#include "text/Alloc.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace quidlex {
namespace textmembers {

namespace {

// Runs op on a copy of the text's UTF-8 form and makes the result the text. Everything that
// can fail happens before the text is touched: the result is moved in without allocating. A
// leading EF BB BF of the result is the character U+FEFF (of the text, or decoded from
// "&#xFEFF;"), not a mark, so it stays.
template <typename Op>
bool onUtf8(XString& text, Op op) {
    const uint64_t failures = allocFailureCount();
    StringBuffer sb;
    const bool ok = sb.appendSb(text.getUtf8Sb()) && op(sb);
    if (!ok || allocFailureCount() != failures) return false;
    if (sb.getSize() == 0) text.clear();
    else text.getUtf8SbForWriting().takeSb(sb);  // the UTF-8 form is current already
    return true;
}

template <typename Op>
bool onAnsi(XString& text, Op op) {
    const uint64_t failures = allocFailureCount();
    StringBuffer sb;
    bool ok = sb.append(text.getAnsi()) && op(sb);
    if (!ok || allocFailureCount() != failures) return false;
    text.takeAnsiSb(sb);
    return true;
}

}  // namespace

bool htmlEntityEncode(XString& text) {
    return onUtf8(text, [](StringBuffer& sb) { return sb.entityEncodeSimple(); });
}

bool htmlEntityDecode(XString& text) {
    // entityDecode decodes every reference, numeric ones of every size included; handing its
    // result to decodeEntitiesToCharset would decode the text of "&amp;#65;" a second time.
    return onUtf8(text, [](StringBuffer& sb) { return sb.entityDecode(); });
}

bool stripHtml(XString& text) {
    return onUtf8(text, [](StringBuffer& sb) { return sb.stripHtml(); });
}

bool pluralize(XString& text) {
    return onAnsi(text, [](StringBuffer& sb) { return sb.pluralize(); });
}

bool unpluralize(XString& text) {
    return onAnsi(text, [](StringBuffer& sb) { return sb.unpluralize(); });
}

bool scriptCount(XString& text, int script, int32_t& count) {
    const uint64_t failures = allocFailureCount();
    uint32_t units = 0;
    const uint16_t* p = text.getUtf16WithCount(units);
    if (allocFailureCount() != failures) return false;
    UnicodeInfo info;
    info.analyze(p, units);
    count = info.getCount(script);
    return true;
}

}  // namespace textmembers
}  // namespace quidlex
