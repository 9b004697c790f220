// The file members of the String object: LoadFile, SaveToFile and AppendToFile. Each takes a
// file name and a charset name and works on the XString it is given (the object's text).
//
// Conventions (beyond those of CQxString.h):
//  - a charset name that is not recognised, or whose code page this build cannot convert,
//    gives success 0 and touches neither the file nor the text;
//  - a file name holding a zero unit gives 0 (no file system can hold such a name, and
//    dropping the unit would name another file);
//  - when memory runs out anywhere inside, the text is left as it was, the file untouched
//    where the bytes could not be made ready, and the status is status::outOfMemory (the
//    result slot is then not written);
//  - a null result pointer gives status::pointer and touches nothing.
#pragma once

#include <cstdint>

#include "com/BStr.h"
#include "com/ComStatus.h"

namespace quidlex {

class XString;

namespace filemembers {

// Replaces the text with the file's contents decoded from the charset. For charset names
// holding "windows-" or "iso-8859" (any letter case) every NUL byte of the file counts as a
// space; otherwise the text ends at the first NUL of the decoded text. One leading byte-order
// mark is dropped. 1 when the file was read, else 0 and the text unchanged.
QxStatus loadFile(XString& text, const BStr& filename, const BStr& charset, int32_t* success);
// Writes the text in the charset, after the byte-order mark of UTF-8 (EF BB BF), UTF-16LE
// (FF FE) or UTF-16BE (FE FF) and none for the others, replacing the file. 1 when every byte
// was written.
QxStatus saveToFile(XString& text, const BStr& filename, const BStr& charset, int32_t* success);
// Appends the text in the charset (no byte-order mark) at the end of the file, creating it
// when absent. An empty text (or one that encodes to no bytes) gives 1 and leaves the file
// alone.
QxStatus appendToFile(XString& text, const BStr& filename, const BStr& charset, int32_t* success);

}  // namespace filemembers
}  // namespace quidlex
