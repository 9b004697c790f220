// A holder of one XString for the automation members' temporaries: it owns its value and
// releases it when the member returns. No behaviour beyond construction and destruction.
#pragma once

#include "text/XString.h"

namespace quidlex {

class XStringCom {
public:
    XStringCom();
    ~XStringCom();
    XStringCom(const XStringCom&) = delete;
    XStringCom& operator=(const XStringCom&) = delete;

    XString& get() noexcept { return m_value; }

private:
    XString m_value;
};

}  // namespace quidlex
