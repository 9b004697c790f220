// Small functions shared across the text core: UTF-16 lower-case mapping, decoding of one
// UTF-8 sequence of up to three bytes, the 32-bit reader, byte search in NUL-terminated text and thin wrappers
// over the platform layer.
#pragma once

#include <cstdint>

#include "text/Alloc.h"      // allocBytes, freeBytes
#include "text/ByteOrder.h"  // isLittleEndianHost and the byte-order loads and stores

namespace quidlex {

// Lower-case form of a UTF-16 code unit: ASCII letters, Latin-1 capitals U+00C0..U+00DF
// (except U+00D7) by +0x20, everything else through the lower-case table; units without an
// entry are returned unchanged.
uint16_t toLowerUtf16Unit(uint16_t u);

// The Unicode character of a Windows-1252 code; the five undefined codes (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) stand for the C1 controls of the same value.
uint16_t cp1252ToUnicode(uint8_t code);

// Number of (from, to) pairs held by the lower-case table.
uint32_t lowerCaseTablePairCount();

// Decodes one UTF-8 sequence of at most 3 bytes into out. available < 0 means "count the
// bytes up to the first NUL, at most 6". Returns the sequence length, -1 for an invalid or
// 4-byte sequence or null bytes, -2 when the sequence is cut short. out is 0 on failure.
int32_t utf8DecodeOne(const uint8_t* bytes, int32_t available, uint16_t& out);

// Four bytes as an unsigned 32-bit number, little- or big-endian; null gives 0.
uint32_t readUint32(bool littleEndian, const uint8_t* bytes);

// First occurrence of the byte c in NUL-terminated text (the terminator itself is not
// searched, so c = 0 gives null); null text gives null.
const char* findChar(const char* text, char c);
char* findChar(char* text, char c);
// The first occurrence of c1; only when c1 does not occur, the first occurrence of c2.
const char* findEitherChar(const char* text, char c1, char c2);
char* findEitherChar(char* text, char c1, char c2);

// The process ANSI code page.
int ansiCodePage();

// Suspends the calling thread.
void sleepMs(uint32_t ms);

}  // namespace quidlex
