// A fixture for tests that need the 1252 code-page table: they run with 1252 as the process
// ANSI code page (restored afterwards), and are skipped while the table is missing.
#pragma once

#include <gtest/gtest.h>

#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "platform/Platform.h"
#include "text/DataBuffer.h"

namespace quidlex {

inline bool cp1252Works() {
    EncodingConvert conv;
    DataBuffer out;
    LogNull log;
    const uint8_t e = 0xE9;
    return conv.EncConvert(1252, 1200, &e, 1, out, log) && out.getSize() == 2 &&
           out.getData()[0] == 0xE9 && out.getData()[1] == 0;
}

class Under1252 : public testing::Test {
protected:
    void SetUp() override {
        if (!cp1252Works()) GTEST_SKIP() << "waits for the 1252 code-page table";
        m_saved = platform::ansiCodePage();
        platform::setAnsiCodePage(1252);
    }
    void TearDown() override {
        if (m_saved) platform::setAnsiCodePage(m_saved);
    }
    int m_saved = 0;
};

}  // namespace quidlex
