#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoding/Base64Kernels.h"

using namespace quidlex;
using Level = Base64Kernels::Level;

namespace {

// The vector levels this processor runs (none in a scalar-only build).
std::vector<Level> vectorLevels() {
    std::vector<Level> levels;
    for (Level l : {Level::ssse3, Level::avx2}) {
        if (l <= Base64Kernels::bestLevel()) levels.push_back(l);
    }
    return levels;
}

const char* nameOf(Level l) { return l == Level::avx2 ? "avx2" : l == Level::ssse3 ? "ssse3" : "scalar"; }

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

constexpr char kGuard = '\x5A';
constexpr size_t kGuardBytes = 64;

// The encoding at one level; the bytes after the output must stay untouched.
std::string encodeAt(Level level, const std::string& in, bool modified) {
    const size_t n = static_cast<size_t>(Base64Kernels::encodedSize(static_cast<uint32_t>(in.size())));
    std::string out(n + kGuardBytes, kGuard);
    Base64Kernels::encode(reinterpret_cast<const uint8_t*>(in.data()), static_cast<uint32_t>(in.size()), out.data(),
                          modified, level);
    EXPECT_EQ(out.substr(n), std::string(kGuardBytes, kGuard)) << "written past the output";
    out.resize(n);
    return out;
}

// The decoding at one level; nothing may be written past the room the decoder asks for.
std::string decodeAt(Level level, const std::string& text) {
    const uint32_t room = Base64Kernels::decodeRoom(static_cast<uint32_t>(text.size()));
    std::string out(room + kGuardBytes, kGuard);
    const uint32_t made = Base64Kernels::decode(reinterpret_cast<const uint8_t*>(text.data()),
                                                static_cast<uint32_t>(text.size()),
                                                reinterpret_cast<uint8_t*>(out.data()), level);
    EXPECT_LE(made, text.size() / 4 * 3 + 2);
    EXPECT_EQ(out.substr(room), std::string(kGuardBytes, kGuard)) << "written past the room";
    out.resize(made);
    return out;
}

// Every length up to a few blocks and some longer ones, so that each block size meets every
// tail length; one input holds every byte value at every offset modulo 3.
std::vector<std::string> encoderInputs() {
    std::vector<std::string> inputs;
    const std::string random = randomBytes(5000, 11);
    for (size_t n = 0; n <= 160; ++n) inputs.push_back(random.substr(0, n));
    for (size_t n : {999u, 1000u, 1001u, 4096u, 5000u}) inputs.push_back(random.substr(0, n));
    std::string all;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        all += static_cast<char>(round);
    }
    inputs.push_back(all);
    return inputs;
}

}  // namespace

TEST(Base64Kernels, TheAlphabetInOrderAtEveryLevel) {
    // The 48 bytes whose sextets are 0 to 63 in order: long enough for the widest block, so
    // every level maps every value in every lane, both ways.
    const std::string bytes(
        "\x00\x10\x83\x10\x51\x87\x20\x92\x8B\x30\xD3\x8F\x41\x14\x93\x51\x55\x97\x61\x96\x9B\x71\xD7\x9F"
        "\x82\x18\xA3\x92\x59\xA7\xA2\x9A\xAB\xB2\xDB\xAF\xC3\x1C\xB3\xD3\x5D\xB7\xE3\x9E\xBB\xF3\xDF\xBF",
        48);
    const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string modified = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::vector<Level> levels = vectorLevels();
    levels.push_back(Level::scalar);
    for (Level level : levels) {
        EXPECT_EQ(encodeAt(level, bytes, false), standard) << nameOf(level);
        EXPECT_EQ(encodeAt(level, bytes, true), modified) << nameOf(level);
        EXPECT_EQ(decodeAt(level, standard), bytes) << nameOf(level);
    }
}

TEST(Base64Kernels, EveryLevelEncodesAsTheScalarCode) {
    const std::vector<std::string> inputs = encoderInputs();
    for (Level level : vectorLevels()) {
        for (bool modified : {false, true}) {
            for (const std::string& in : inputs) {
                ASSERT_EQ(encodeAt(level, in, modified), encodeAt(Level::scalar, in, modified))
                    << nameOf(level) << (modified ? " modified" : " standard") << ", " << in.size() << " bytes";
            }
        }
    }
}

TEST(Base64Kernels, EveryLevelDecodesEveryByteAtEveryPosition) {
    // Four blocks of the widest kernel: each byte value replaces the character at each
    // position, so that every lane meets valid characters, skipped bytes and stop bytes.
    const std::string text = encodeAt(Level::scalar, randomBytes(96, 5), false);
    ASSERT_EQ(text.size(), 128u);
    for (Level level : vectorLevels()) {
        for (size_t n = 0; n <= text.size(); ++n) {
            ASSERT_EQ(decodeAt(level, text.substr(0, n)), decodeAt(Level::scalar, text.substr(0, n)))
                << nameOf(level) << ", first " << n << " characters";
        }
        for (int b = 0; b < 256; ++b) {
            for (size_t pos = 0; pos < text.size(); ++pos) {
                std::string t = text;
                t[pos] = static_cast<char>(b);
                ASSERT_EQ(decodeAt(level, t), decodeAt(Level::scalar, t))
                    << nameOf(level) << ", byte " << b << " at " << pos;
            }
        }
    }
}

TEST(Base64Kernels, EveryLevelDecodesNoisyTextAsTheScalarCode) {
    // Long runs of alphabet characters broken by line breaks, blanks, bytes outside the
    // alphabet and, rarely, a stop byte.
    const std::string alphabet = encodeAt(Level::scalar, randomBytes(3000, 3), false);
    const char noise[] = {'\r', '\n', ' ', '\t', '-', '_', '.', '\x80', '\xFF', '\x7F', '\x01'};
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        std::string t;
        const size_t n = rng() % 6000;  // past the gathering stage of 2048 characters
        const unsigned noiseRate = 1 + rng() % 80;
        for (size_t i = 0; i < n; ++i) {
            const unsigned r = rng();
            if (r % 4000 == 0) {
                t += (r & 1) ? '=' : '\0';
            } else if (r % noiseRate == 0) {
                t += noise[(r >> 8) % sizeof noise];
            } else {
                t += alphabet[(r >> 8) % alphabet.size()];
            }
        }
        for (Level level : vectorLevels()) {
            ASSERT_EQ(decodeAt(level, t), decodeAt(Level::scalar, t)) << nameOf(level) << ", round " << round;
        }
    }
}

TEST(Base64Kernels, EveryLevelDecodesWhatItEncodes) {
    for (Level level : vectorLevels()) {
        for (const std::string& in : encoderInputs()) {
            ASSERT_EQ(decodeAt(level, encodeAt(level, in, false)), in) << nameOf(level) << ", " << in.size() << " bytes";
        }
    }
}
