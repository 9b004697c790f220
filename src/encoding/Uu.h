// The uuencode text format: a "begin" line with a permission mode and a file name, data lines
// of up to 45 bytes each (a length character, then four characters for every three bytes),
// and the closing lines "`" and "end".
#pragma once

#include <cstdint>

#include "text/StringBuffer.h"

namespace quidlex {

class DataBuffer;

class Uu {
public:
    Uu() = default;
    virtual ~Uu() = default;
    Uu(const Uu&) = delete;
    Uu& operator=(const Uu&) = delete;

    // Appends the encoded text to out, lines ended by CR LF. The mode and the file name are
    // trimmed of white space; empty ones become "644" and "file.dat". No bytes: nothing is
    // written. False only when memory ran out (out then as it was).
    bool uuEncode(const DataBuffer& bytes, const char* mode, const char* fileName, StringBuffer& out);

    // Decodes the first uuencoded block of the NUL-terminated text and appends its bytes to
    // out. Lines end at LF; CR bytes are dropped. The block starts at the first line beginning
    // with "begin " in any case; its mode must be octal after a lower-case "begin" and is
    // given back in octal ("0644" as "644"), the file name is the rest of the line after the
    // mode (spaces included). Data ends at a line whose length character means 0, at a line
    // beginning with "end", or at the end of the text; a line shorter than its length
    // character promises is filled with zero bits, and an empty line carries no data. Both
    // outs are cleared first. False when there is no "begin" line or its mode or file name
    // cannot be read (out then untouched), or when memory ran out (out as it was).
    bool uuDecode(const char* text, DataBuffer& out, StringBuffer& modeOut, StringBuffer& fileNameOut);

private:
    // One line without its CR bytes, when it has CR bytes in the middle.
    StringBuffer m_scratch;
};

}  // namespace quidlex
