// The HTML text, word-form and script-count members that the String object and the
// String-functions object share (see TextMembers.h for the pattern). Each works on the XString
// it is given and returns false, leaving the text as it was, when memory runs out anywhere
// inside it; the members then answer outOfMemory.
#pragma once

#include <cstdint>

namespace quidlex {

class XString;

namespace textmembers {

// The UTF-8 form through entityEncodeSimple / entityDecode / stripHtml; the result becomes the
// text. They see the text up to a U+0000 it holds, as every operation on the 8-bit forms does.
bool htmlEntityEncode(XString& text);
bool htmlEntityDecode(XString& text);
bool stripHtml(XString& text);

// The ANSI form through pluralize / unpluralize; the result becomes the text in the ANSI form,
// so characters the ANSI code page lacks are lost.
bool pluralize(XString& text);
bool unpluralize(XString& text);

// The number of UTF-16 units of the text in one UnicodeInfo script, from a fresh analysis.
bool scriptCount(XString& text, int script, int32_t& count);

}  // namespace textmembers
}  // namespace quidlex
