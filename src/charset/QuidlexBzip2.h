// Decompression of one bzip2 stream held in memory (libbz2's one-shot buffer call).
#pragma once

#include <cstdint>

namespace quidlex {

class QuidlexBzip2 {
public:
    QuidlexBzip2();
    virtual ~QuidlexBzip2();
    QuidlexBzip2(const QuidlexBzip2&) = delete;
    QuidlexBzip2& operator=(const QuidlexBzip2&) = delete;

    // Decompresses the stream in src into dst (room for *dstLen bytes). On success *dstLen
    // is the number of bytes produced. False on any libbz2 error (corrupt data, a stream cut
    // short, output that does not fit); lastError() then tells the libbz2 code.
    bool decompress(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t* dstLen);
    int lastError() const { return m_lastError; }

private:
    int m_lastError;
};

}  // namespace quidlex
