// The common base of the library's value objects: a virtual destructor and a serial number.
#pragma once

#include <cstdint>

namespace quidlex {

class QuidlexObject {
public:
    QuidlexObject();
    QuidlexObject(const QuidlexObject&);
    QuidlexObject& operator=(const QuidlexObject&) { return *this; }  // the serial stays
    virtual ~QuidlexObject();

    // Serial number taken at construction from a process-wide counter that starts at 100.
    uint64_t serialNumber() const { return m_serial; }

private:
    uint64_t m_serial;
};

}  // namespace quidlex
