// The constant type information of the library: the member tables of the four dual
// interfaces, the four classes, the fourteen program identifiers and the type library.
// The data are written by tools/gen_member_tables.py into generated/MemberTables.cpp.
#pragma once

#include "com/TypeInfo.h"

namespace quidlex {

extern const Guid libid;
extern const Guid clsidQxString;
extern const Guid iidIQxString;
extern const Guid clsidStrFun;
extern const Guid iidIStrFun;
extern const Guid clsidQxDateTime;
extern const Guid iidIQxDateTime;
extern const Guid clsidDtObj;
extern const Guid iidIDtObj;

extern const InterfaceInfo infoIQxString;
extern const InterfaceInfo infoIStrFun;
extern const InterfaceInfo infoIQxDateTime;
extern const InterfaceInfo infoIDtObj;

extern const ClassInfo classQxString;
extern const ClassInfo classStrFun;
extern const ClassInfo classQxDateTime;
extern const ClassInfo classDtObj;

extern const LibraryInfo typeLibrary;

extern const ClassInfo* const allClasses[4];
extern const ProgIdInfo allProgIds[14];

}  // namespace quidlex
