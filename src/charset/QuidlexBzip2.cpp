/*
 * Wraps libbz2's one-shot decompression and keeps the result code of the latest decompress call
 * for lastError().
 */
#include "charset/QuidlexBzip2.h"

#include <bzlib.h>

namespace quidlex {

QuidlexBzip2::QuidlexBzip2() : m_lastError(BZ_OK) {}

QuidlexBzip2::~QuidlexBzip2() = default;

bool QuidlexBzip2::decompress(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t* dstLen) {
    if (src == nullptr || dst == nullptr || dstLen == nullptr || srcLen == 0) {
        m_lastError = BZ_PARAM_ERROR;
        return false;
    }
    // Goes in as the room in dst and comes back as the size produced; using a copy leaves *dstLen
    // unchanged on failure.
    unsigned int outLen = *dstLen;
    // small = 0: the faster decompression mode; verbosity 0.
    m_lastError = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(dst), &outLen,
                                             const_cast<char*>(reinterpret_cast<const char*>(src)),
                                             srcLen, 0, 0);
    if (m_lastError != BZ_OK) return false;
    *dstLen = outLen;
    return true;
}

}  // namespace quidlex
