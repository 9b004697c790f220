/*
 * Keeps one status line on standard error and redraws it in place: update() takes the running byte
 * count and draws at most four times a second, and finish(), which the destructor also calls,
 * erases the line on every way out.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace qxcli {

Progress::Progress(bool enabled, uint64_t total)
    : m_enabled(enabled && ::isatty(2) == 1), m_total(total), m_start(Clock::now()), m_last(m_start) {}

Progress::~Progress() { finish(); }

void Progress::update(uint64_t done) {
    if (!m_enabled) return;
    const Clock::time_point now = Clock::now();
    if (now - m_start < std::chrono::seconds(1) || now - m_last < std::chrono::milliseconds(250)) return;
    m_last = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double rate = static_cast<double>(done) / seconds;
    char left[32] = "";
    if (m_total > done && rate > 0) {
        // The rate is the average since the start: 300 MB left at 2 MB/s is 150 seconds, shown as
        // ", 2:30 left".
        const unsigned s = static_cast<unsigned>(static_cast<double>(m_total - done) / rate);
        std::snprintf(left, sizeof left, ", %u:%02u left", s / 60, s % 60);
    }
    std::fprintf(stderr, "\r\033[K%.1f MB, %.1f MB/s%s", static_cast<double>(done) / 1e6, rate / 1e6, left);
    std::fflush(stderr);
    m_shown = true;
}

void Progress::finish() {
    if (m_shown) std::fputs("\r\033[K", stderr);
    m_shown = false;
}

}  // namespace qxcli
