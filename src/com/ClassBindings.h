// The binding tables of the four object classes and the creation of their automation objects.
#pragma once

#include "com/DispatchInterface.h"
#include "com/TypeInfo.h"

namespace quidlex {

struct BindingTable;

// The bindings of one of the four classes (null for any other ClassInfo).
const BindingTable* bindingsOf(const ClassInfo& cls) noexcept;

// A new object of the class with one reference; null for an unknown class or when memory
// runs out.
DispatchInterface* createObject(const ClassInfo& cls);

}  // namespace quidlex
