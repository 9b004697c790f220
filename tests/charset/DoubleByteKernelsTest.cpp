// The block loops of the double-byte code pages against their one-code-at-a-time references, on
// text made from each table's own codes: pairs, single bytes and ASCII runs of every length, with
// faults (a lead byte without its pair, unmapped bytes and units, 00, a lead byte last) placed
// at and around the 64-byte and 16-unit block edges, converted whole and in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstdint>
#include <random>
#include <vector>

#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/DoubleByteKernels.h"
#include "charset/EncodeTable.h"
#include "log/LogBase.h"
#include "support/Bytes.h"

namespace quidlex {
namespace {

using Bytes = std::vector<uint8_t>;

// The double-byte pages converted through the block loops.
const int kPages[] = {932, 936, 949, 950, 51932, 1361, 10001, 20000, 20936};

struct Converted {
    Bytes out;
    LossTally lost;
    bool operator==(const Converted& o) const {
        return out == o.out && lost.count == o.lost.count && lost.first == o.lost.first;
    }
};

// Converts items 0..n (bytes, or units when encoding) through step in pieces ending at cuts
// (and n), the way the chunked callers do: each piece starts where the last one left i, and
// writes into a block of exactly the room the kernels are promised (two bytes an item, plus
// slack), so that the sanitizers see any write past it.
template <typename Step>
Converted inPieces(uint32_t n, const std::vector<uint32_t>& cuts, uint32_t slack, Step step) {
    Converted r;
    uint32_t i = 0;
    std::vector<uint32_t> ends = cuts;
    ends.push_back(n);
    for (uint32_t e : ends) {
        if (e > n || e <= i) continue;
        std::vector<uint8_t> room(2 * static_cast<size_t>(e - i) + slack);
        const uint8_t* const o = step(i, e, room.data(), r.lost);
        r.out.insert(r.out.end(), static_cast<const uint8_t*>(room.data()), o);
    }
    return r;
}

class DoubleByteKernelsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        LogNull log;
        const UnicodeLookup* single = nullptr;
        ASSERT_TRUE(CodePageTables::acquireDecode(GetParam(), log, single, m_dec));
        m_enc = CodePageTables::acquireEncode(GetParam(), log);
        ASSERT_NE(m_dec, nullptr);
        ASSERT_NE(m_enc, nullptr);
        // The block loops must be what runs for these pages.
        ASSERT_NE(m_dec->flatUnits(), nullptr);
        ASSERT_NE(m_enc->flatCodes(), nullptr);
        for (uint32_t b = 1; b < 256; ++b) {
            if (m_dec->leadFlags()[b] != 0) {
                m_leads.push_back(static_cast<uint8_t>(b));
                for (uint32_t t = 0; t < 256; ++t) {
                    if (m_dec->rows()[b][t] != 0) m_pairs.push_back({static_cast<uint8_t>(b), static_cast<uint8_t>(t)});
                    else m_badTrail.push_back({static_cast<uint8_t>(b), static_cast<uint8_t>(t)});
                }
            } else if (m_dec->singles()[b] != 0) {
                (b < 0x80 ? m_ascii : m_highSingles).push_back(static_cast<uint8_t>(b));
            } else {
                m_unmapped.push_back(static_cast<uint8_t>(b));
            }
        }
        for (uint32_t u = 1; u < 65536; ++u) {
            const uint16_t c = m_enc->code(static_cast<uint16_t>(u));
            (c == 0 ? m_noCode : c > 0xFF ? m_wideUnits : m_narrowUnits).push_back(static_cast<uint16_t>(u));
        }
    }

    template <typename T>
    static const T& pick(const std::vector<T>& v, std::mt19937& rng) {
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    }

    // Real-looking text: pairs (pairShare in 100 of the items) and ASCII runs; with faults,
    // about one item in faultRate is a fault of some kind.
    Bytes makeText(std::mt19937& rng, size_t items, uint32_t faultRate, uint32_t pairShare = 60) const {
        Bytes t;
        while (items-- > 0) {
            const uint32_t kind = std::uniform_int_distribution<uint32_t>(0, 99)(rng);
            if (faultRate != 0 && rng() % faultRate == 0) {
                switch (rng() % 4) {
                    case 0: {
                        const auto& bt = pick(m_badTrail, rng);
                        t.insert(t.end(), bt.begin(), bt.end());
                        break;
                    }
                    case 1:
                        if (!m_unmapped.empty()) t.push_back(pick(m_unmapped, rng));
                        break;
                    case 2: t.push_back(0); break;
                    default: t.push_back(pick(m_leads, rng)); break;  // a lead taking what follows
                }
            } else if (kind < pairShare) {
                const auto& pr = pick(m_pairs, rng);
                t.insert(t.end(), pr.begin(), pr.end());
            } else if (kind < pairShare + 3 && !m_highSingles.empty()) {
                t.push_back(pick(m_highSingles, rng));
            } else {
                // ASCII runs of every length up to past a block.
                const uint32_t run = rng() % 8 != 0 ? 1 + rng() % 6 : rng() % 140;
                for (uint32_t k = 0; k < run; ++k) t.push_back(pick(m_ascii, rng));
            }
        }
        return t;
    }

    Bytes makeUnits(std::mt19937& rng, size_t count, uint32_t faultRate) const {
        Bytes t;
        while (count-- > 0) {
            const uint32_t kind = std::uniform_int_distribution<uint32_t>(0, 99)(rng);
            uint16_t u;
            if (faultRate != 0 && rng() % faultRate == 0) {
                u = rng() % 2 == 0 ? 0 : pick(m_noCode, rng);
            } else if (kind < 55) {
                u = pick(m_wideUnits, rng);
            } else if (kind < 60) {
                u = pick(m_narrowUnits, rng);
            } else {
                const uint32_t run = kind < 95 ? 1 + rng() % 6 : rng() % 40;
                for (uint32_t k = 0; k + 1 < run; ++k) support::putLe16(t, 0x20 + rng() % 0x5F);
                u = static_cast<uint16_t>(0x20 + rng() % 0x5F);
            }
            support::putLe16(t, u);
        }
        return t;
    }

    // Through loop, or the reference when it is null.
    Converted decode(const Bytes& in, const std::vector<uint32_t>& cuts, DoubleByteKernels::DecodeLoop loop) const {
        const uint32_t n = static_cast<uint32_t>(in.size());
        return inPieces(n, cuts, 2, [&](uint32_t& i, uint32_t e, uint8_t* o, LossTally& lost) {
            return loop != nullptr ? loop(*m_dec, in.data(), n, i, e, o, lost)
                                   : DoubleByteKernels::decodeScalar(*m_dec, in.data(), n, i, e, o, lost);
        });
    }

    // Through loop, or the reference when it is null.
    Converted encode(const Bytes& in, const std::vector<uint32_t>& cuts, DoubleByteKernels::EncodeLoop loop) const {
        const uint32_t n = static_cast<uint32_t>(in.size() / 2);
        return inPieces(n, cuts, 0, [&](uint32_t& i, uint32_t e, uint8_t* o, LossTally& lost) {
            return loop != nullptr ? loop(*m_enc, in.data(), i, e, o, lost)
                                   : DoubleByteKernels::encodeScalar(*m_enc, in.data(), i, e, o, lost);
        });
    }

    const DbcsDecodeTable* m_dec = nullptr;
    const EncodeTable* m_enc = nullptr;
    std::vector<uint8_t> m_leads, m_ascii, m_highSingles, m_unmapped;
    std::vector<std::vector<uint8_t>> m_pairs, m_badTrail;
    std::vector<uint16_t> m_wideUnits, m_narrowUnits, m_noCode;
};

TEST_P(DoubleByteKernelsTest, DecodeMatchesTheReference) {
    std::mt19937 rng(static_cast<uint32_t>(GetParam()));
    for (uint32_t faultRate : {0u, 400u, 60u, 7u}) {
        for (int round = 0; round < 20; ++round) {
            const Bytes in = makeText(rng, 50 + rng() % 3000, faultRate, round % 2 == 0 ? 60 : 95);
            const Converted want = decode(in, {}, nullptr);
            if (faultRate == 0) {
                EXPECT_EQ(want.lost.count, 0u);
            }
            // Pieces that end at and beside the block edges, and at random places.
            std::vector<uint32_t> cuts = {63, 64, 65, 127, 129, 200};
            for (int k = 0; k < 4; ++k) cuts.push_back(static_cast<uint32_t>(rng() % (in.size() + 1)));
            std::sort(cuts.begin(), cuts.end());
            for (const auto& level : DoubleByteKernels::decodeLoops()) {
                EXPECT_TRUE(decode(in, {}, level.loop) == want) << level.name << " whole, fault rate " << faultRate;
                EXPECT_TRUE(decode(in, cuts, level.loop) == want) << level.name << " in pieces, fault rate " << faultRate;
            }
        }
    }
}

TEST_P(DoubleByteKernelsTest, DecodeFaultAtEachBlockPosition) {
    // A fault moved through every position of two blocks of clean text, and a lead byte as the
    // last byte of the input at every length around a block.
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) + 1);
    Bytes clean = makeText(rng, 200, 0, 90);
    clean.resize(160);
    const std::vector<Bytes> faults = {{0}, {m_badTrail.front()[0], m_badTrail.front()[1]}, {m_leads.back()}};
    for (const Bytes& fault : faults) {
        for (size_t at = 0; at < 130; ++at) {
            Bytes in = clean;
            in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), fault.begin(), fault.end());
            const Converted want = decode(in, {}, nullptr);
            for (const auto& level : DoubleByteKernels::decodeLoops())
                EXPECT_TRUE(decode(in, {}, level.loop) == want) << level.name << " " << support::hexOf(fault) << " at " << at;
        }
    }
    for (size_t len = 60; len < 134; ++len) {
        Bytes in(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(len));
        in.push_back(m_leads.front());
        const Converted want = decode(in, {}, nullptr);
        for (const auto& level : DoubleByteKernels::decodeLoops())
            EXPECT_TRUE(decode(in, {}, level.loop) == want) << level.name << " lead byte last, length " << len + 1;
    }
}

TEST_P(DoubleByteKernelsTest, EncodeMatchesTheReference) {
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) + 2);
    for (uint32_t faultRate : {0u, 300u, 40u, 5u}) {
        for (int round = 0; round < 20; ++round) {
            const Bytes in = makeUnits(rng, 20 + rng() % 2000, faultRate);
            const Converted want = encode(in, {}, nullptr);
            if (faultRate == 0) {
                EXPECT_EQ(want.lost.count, 0u);
            }
            std::vector<uint32_t> cuts = {15, 16, 17, 31, 32, 33, 65};
            for (int k = 0; k < 4; ++k) cuts.push_back(static_cast<uint32_t>(rng() % (in.size() / 2 + 1)));
            std::sort(cuts.begin(), cuts.end());
            for (const auto& level : DoubleByteKernels::encodeLoops()) {
                EXPECT_TRUE(encode(in, {}, level.loop) == want) << level.name << " whole, fault rate " << faultRate;
                EXPECT_TRUE(encode(in, cuts, level.loop) == want) << level.name << " in pieces, fault rate " << faultRate;
            }
        }
    }
}

TEST_P(DoubleByteKernelsTest, EncodeFaultAtEachBlockPosition) {
    // U+0000, a unit without a code and U+FFFF (the last entry of the flat table) moved through
    // every position of two 32-unit blocks of clean text, mixed and all ASCII, at every level.
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) + 3);
    Bytes mixed = makeUnits(rng, 200, 0);
    mixed.resize(2 * 80);
    Bytes ascii;
    for (uint32_t k = 0; k < 80; ++k) support::putLe16(ascii, 0x20 + k);
    for (const Bytes& clean : {mixed, ascii}) {
        for (const uint16_t fault : {uint16_t{0}, m_noCode.front(), uint16_t{0xFFFF}}) {
            for (size_t at = 0; at < 70; ++at) {
                Bytes in = clean;
                in[2 * at] = static_cast<uint8_t>(fault);
                in[2 * at + 1] = static_cast<uint8_t>(fault >> 8);
                const Converted want = encode(in, {}, nullptr);
                for (const auto& level : DoubleByteKernels::encodeLoops())
                    EXPECT_TRUE(encode(in, {}, level.loop) == want) << level.name << " " << fault << " at " << at;
            }
        }
    }
}

TEST_P(DoubleByteKernelsTest, TranscodeGivesTheBytesOfTheTwoHalves) {
    // From this page to a partner, through the composed table: where the two halves (decode,
    // then encode) lose nothing, the same bytes; where they lose something, or a lead byte is
    // last, no result (the caller then takes the halves). Every level as the plain loop.
    const std::map<int, int> partners = {{932, 51932}, {51932, 932}, {936, 20936}, {20936, 936}, {949, 1361},
                                         {1361, 949},  {950, 936},   {10001, 932}, {20000, 950}};
    LogNull log;
    const EncodeTable* to = CodePageTables::acquireEncode(partners.at(GetParam()), log);
    ASSERT_NE(to, nullptr);
    ASSERT_NE(to->flatCodes(), nullptr);
    std::vector<uint16_t> composed(DbcsDecodeTable::kFlatEntries);
    DoubleByteKernels::composeFlat(*m_dec, *to, composed.data());
    const bool asciiKept = m_dec->isAsciiIdentity() && to->isAsciiIdentity();
    // The text is made of the pairs and single bytes that the partner has too (this test's own copy of the
    // fixture), so that whole texts go through; the faults make the rest.
    std::vector<std::vector<uint8_t>> shared;
    for (const auto& pr : m_pairs)
        if (composed[pr[0] | pr[1] << 8] != 0) shared.push_back(pr);
    ASSERT_FALSE(shared.empty());
    m_pairs = shared;
    std::erase_if(m_highSingles, [&](uint8_t b) { return composed[b] == 0; });
    auto transcode = [&](const Bytes& in, DoubleByteKernels::TranscodeLoop loop, Bytes& out) {
        const uint32_t n = static_cast<uint32_t>(in.size());
        out.assign(2 * in.size() + 128, 0);
        uint32_t i = 0;
        const uint8_t* e = loop(*m_dec, composed.data(), asciiKept, in.data(), n, i, n, out.data());
        out.resize(e != nullptr ? static_cast<size_t>(e - out.data()) : 0);
        return e != nullptr;
    };
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) + 4);
    int clean = 0;
    for (uint32_t faultRate : {0u, 0u, 2000u, 300u, 40u}) {
        for (int round = 0; round < 12; ++round) {
            Bytes in = makeText(rng, 50 + rng() % 3000, faultRate, round % 2 == 0 ? 60 : 95);
            if (round == 5) in.push_back(m_leads.front());  // a lead byte last
            const Converted units = decode(in, {}, nullptr);
            Converted halves;
            halves.out.resize(units.out.size() + 16);
            uint32_t u = 0;
            halves.out.resize(static_cast<size_t>(
                DoubleByteKernels::encodeScalar(*to, units.out.data(), u, static_cast<uint32_t>(units.out.size() / 2),
                                                halves.out.data(), halves.lost) - halves.out.data()));
            const bool lossless = units.lost.count == 0 && halves.lost.count == 0;
            Bytes want;
            const bool done = transcode(in, DoubleByteKernels::transcodeScalar, want);
            EXPECT_EQ(done, lossless && round != 5) << "fault rate " << faultRate << ", round " << round;
            if (done) {
                EXPECT_TRUE(want == halves.out) << "fault rate " << faultRate << ", round " << round;
                ++clean;
            }
            for (const auto& level : DoubleByteKernels::transcodeLoops()) {
                Bytes got;
                EXPECT_EQ(transcode(in, level.loop, got), done) << level.name;
                EXPECT_TRUE(got == want) << level.name << " fault rate " << faultRate << ", round " << round;
            }
        }
    }
    EXPECT_GT(clean, 0) << "no text went through in one pass";
}

INSTANTIATE_TEST_SUITE_P(Pages, DoubleByteKernelsTest, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<int>& info) { return "cp" + std::to_string(info.param); });

// The second bytes of pairs, against a walk from the first byte, for every pattern of 16 lead
// bytes placed at the start, the middle and the end of the 64, and for random patterns.
TEST(DoubleByteKernels, SecondBytesOfEveryLeadPattern) {
    auto walk = [](uint64_t leads) {
        uint64_t seconds = 0;
        for (uint32_t k = 0; k < 64;) {
            if ((leads >> k) & 1) {
                if (k < 63) seconds |= uint64_t{1} << (k + 1);
                k += 2;
            } else {
                ++k;
            }
        }
        return seconds;
    };
    std::mt19937_64 rng(7);
    for (uint64_t pattern = 0; pattern < 65536; ++pattern) {
        const uint64_t around = rng();  // leads elsewhere in the 64
        for (uint32_t shift : {0u, 23u, 48u}) {
            const uint64_t leads = pattern << shift | (around & ~(uint64_t{0xFFFF} << shift));
            ASSERT_EQ(DoubleByteKernels::secondBytes(leads), walk(leads)) << std::hex << leads;
        }
    }
    for (uint64_t leads : {~uint64_t{0}, uint64_t{0}, uint64_t{1} << 63, uint64_t{0xAAAAAAAAAAAAAAAA}, uint64_t{0x5555555555555555}})
        EXPECT_EQ(DoubleByteKernels::secondBytes(leads), walk(leads)) << std::hex << leads;
}

}  // namespace
}  // namespace quidlex
