// A holder of one StringBuffer for the automation members' temporaries: it owns its value and
// releases it when the member returns. No behaviour beyond construction and destruction.
#pragma once

#include "text/StringBuffer.h"

namespace quidlex {

class StringBufferCom2 {
public:
    StringBufferCom2();
    ~StringBufferCom2();
    StringBufferCom2(const StringBufferCom2&) = delete;
    StringBufferCom2& operator=(const StringBufferCom2&) = delete;

    StringBuffer& get() noexcept { return m_value; }

private:
    StringBuffer m_value;
};

}  // namespace quidlex
