// Progress of a long conversion on standard error: bytes done, rate and time left, shown only
// when standard error is a terminal and the work has run for a second, and cleared at the end.
#pragma once

#include <chrono>
#include <cstdint>

namespace qxcli {

class Progress {
public:
    // total: the input size when known, else 0 (no time left is shown then).
    Progress(bool enabled, uint64_t total);
    ~Progress();
    void update(uint64_t done);
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    bool m_enabled;
    bool m_shown = false;
    uint64_t m_total;
    Clock::time_point m_start;
    Clock::time_point m_last;
};

}  // namespace qxcli
