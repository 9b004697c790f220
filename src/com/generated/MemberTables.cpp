// Written by tools/gen_member_tables.py; edit the generator, not this file.
// The member tables of the four dual interfaces, the four classes with their program
// identifiers, and the type library identity.
#include "com/MemberTables.h"

namespace quidlex {

namespace {

// Each row gives id, kind, name, description, parameter count, parameters in call order, and the
// result. The count is written by hand beside the list, so both must change together: ReplaceFirst
// has 2 and lists substr and replacement. An empty last pair of braces means the member has no
// result, as with Append. Id 1 appears twice, the getter with a string result and no parameters,
// the putter with one string parameter and no result. Names are data as spelled, so numChars keeps
// its small n although its description reads NumChars. Flags and success values are int32.
const MemberInfo kQxStringMembers[] = {
    {1, MemberKind::propertyGet, "Str", "property Str", 0, {}, {"pVal", ValueType::string}},
    {1, MemberKind::propertyPut, "Str", "property Str", 1, {{"value", ValueType::string}}, {}},
    {2, MemberKind::method, "Append", "method Append", 1, {{"inStr", ValueType::string}}, {}},
    {3, MemberKind::method, "ReplaceFirst", "method ReplaceFirst", 2, {{"substr", ValueType::string}, {"replacement", ValueType::string}}, {}},
    {4, MemberKind::method, "LoadFile", "method LoadFile", 2, {{"filename", ValueType::string}, {"charset", ValueType::string}}, {"success", ValueType::int32}},
    {5, MemberKind::method, "ReplaceAll", "method ReplaceAll", 2, {{"substr", ValueType::string}, {"replacement", ValueType::string}}, {}},
    {6, MemberKind::method, "Trim", "method Trim", 0, {}, {}},
    {7, MemberKind::method, "Trim2", "method Trim2", 0, {}, {}},
    {8, MemberKind::method, "Prepend", "method Prepend", 1, {{"inStr", ValueType::string}}, {}},
    {10, MemberKind::method, "Contains", "method Contains", 1, {{"substr", ValueType::string}}, {"pVal", ValueType::int32}},
    {14, MemberKind::method, "Clear", "method Clear", 0, {}, {}},
    {15, MemberKind::method, "Shorten", "method Shorten", 1, {{"numChars", ValueType::int32}}, {}},
    {16, MemberKind::method, "HtmlEntityEncode", "method HtmlEntityEncode", 0, {}, {}},
    {17, MemberKind::method, "HtmlEntityDecode", "method HtmlEntityDecode", 0, {}, {}},
    {18, MemberKind::method, "ReplaceAnsiChar", "method ReplaceAnsiChar", 2, {{"c1", ValueType::int32}, {"c2", ValueType::int32}}, {}},
    {19, MemberKind::method, "LastAnsiChar", "method LastAnsiChar", 0, {}, {"pVal", ValueType::int32}},
    {20, MemberKind::method, "Length", "method Length", 0, {}, {"pVal", ValueType::int32}},
    {21, MemberKind::method, "RemoveAnsiChar", "method RemoveAnsiChar", 1, {{"ch", ValueType::int32}}, {}},
    {22, MemberKind::method, "AnsiCharAt", "method AnsiCharAt", 1, {{"index", ValueType::int32}}, {"ch", ValueType::int32}},
    {23, MemberKind::method, "SaveToFile", "method SaveToFile", 2, {{"filename", ValueType::string}, {"charset", ValueType::string}}, {"success", ValueType::int32}},
    {24, MemberKind::method, "AppendToFile", "method AppendToFile", 2, {{"filename", ValueType::string}, {"charset", ValueType::string}}, {"success", ValueType::int32}},
    {25, MemberKind::method, "TrimInside", "method TrimInside", 0, {}, {}},
    {26, MemberKind::method, "BeginsWith", "method BeginsWith", 1, {{"substr", ValueType::string}}, {"pVal", ValueType::int32}},
    {28, MemberKind::method, "Matches", "method Matches", 2, {{"pattern", ValueType::string}, {"caseSensitive", ValueType::int32}}, {"result", ValueType::int32}},
    {29, MemberKind::propertyGet, "NumAscii", "property NumAscii", 0, {}, {"pVal", ValueType::int32}},
    {30, MemberKind::propertyGet, "NumLatin", "property NumLatin", 0, {}, {"pVal", ValueType::int32}},
    {31, MemberKind::propertyGet, "NumCentralEuro", "property NumCentralEuro", 0, {}, {"pVal", ValueType::int32}},
    {32, MemberKind::propertyGet, "NumGreek", "property NumGreek", 0, {}, {"pVal", ValueType::int32}},
    {33, MemberKind::propertyGet, "NumHebrew", "property NumHebrew", 0, {}, {"pVal", ValueType::int32}},
    {34, MemberKind::propertyGet, "NumArabic", "property NumArabic", 0, {}, {"pVal", ValueType::int32}},
    {35, MemberKind::propertyGet, "NumJapanese", "property NumJapanese", 0, {}, {"pVal", ValueType::int32}},
    {36, MemberKind::propertyGet, "NumKorean", "property NumKorean", 0, {}, {"pVal", ValueType::int32}},
    {37, MemberKind::propertyGet, "NumChinese", "property NumChinese", 0, {}, {"pVal", ValueType::int32}},
    {38, MemberKind::propertyGet, "NumThai", "property NumThai", 0, {}, {"pVal", ValueType::int32}},
    {39, MemberKind::propertyGet, "NumCyrillic", "property NumCyrillic", 0, {}, {"pVal", ValueType::int32}},
    {40, MemberKind::method, "AppendMultibyte", "method AppendMultibyte", 2, {{"mbtext", ValueType::variant}, {"charset", ValueType::string}}, {}},
    {41, MemberKind::method, "EmitMultibyte", "method EmitMultibyte", 1, {{"charset", ValueType::string}}, {"mbtext", ValueType::variant}},
    {42, MemberKind::method, "Left", "method Left", 1, {{"numChars", ValueType::int32}}, {"Str", ValueType::string}},
    {43, MemberKind::method, "Right", "method Right", 1, {{"numChars", ValueType::int32}}, {"Str", ValueType::string}},
    {44, MemberKind::method, "Mid", "method Mid", 2, {{"idx", ValueType::int32}, {"numChars", ValueType::int32}}, {"Str", ValueType::string}},
    {45, MemberKind::method, "StrComp", "method StrComp", 2, {{"inStr", ValueType::string}, {"caseSensitive", ValueType::int32}}, {"retval", ValueType::int32}},
    {46, MemberKind::method, "ParseDateRfc3339", "method ParseDateRfc3339", 0, {}, {"dt", ValueType::date}},
    {47, MemberKind::method, "ParseDateRfc822", "method ParseDateRfc822", 0, {}, {"dt", ValueType::date}},
    {48, MemberKind::method, "AppendDateRfc3339", "method AppendDateRfc3339", 1, {{"dt", ValueType::date}}, {}},
    {49, MemberKind::method, "AppendDateRfc822", "method AppendDateRfc822", 1, {{"dt", ValueType::date}}, {}},
    {50, MemberKind::method, "AppendEncoded", "method AppendEncoded", 3, {{"Str", ValueType::string}, {"encoding", ValueType::string}, {"charset", ValueType::string}}, {}},
    {51, MemberKind::method, "GetEncoded", "method GetEncoded", 2, {{"encoding", ValueType::string}, {"charset", ValueType::string}}, {"Str", ValueType::string}},
    {52, MemberKind::method, "ChopAfter", "method ChopAfter", 1, {{"findStr", ValueType::string}}, {}},
    {53, MemberKind::method, "ChopBefore", "method ChopBefore", 1, {{"findStr", ValueType::string}}, {}},
    {54, MemberKind::method, "EndsWith", "method EndsWith", 1, {{"substr", ValueType::string}}, {"retval", ValueType::int32}},
    {55, MemberKind::method, "Pluralize", "method Pluralize", 0, {}, {}},
    {56, MemberKind::method, "Unpluralize", "method Unpluralize", 0, {}, {}},
    {57, MemberKind::method, "StripHtml", "method StripHtml", 0, {}, {}},
    {58, MemberKind::propertyGet, "Version", "property Version", 0, {}, {"pVal", ValueType::string}},
    {59, MemberKind::method, "LoadXmlDoc", "method LoadXmlDoc", 1, {{"xmlDoc", ValueType::variant}}, {}},
    {60, MemberKind::propertyGet, "numChars", "property NumChars", 0, {}, {"pVal", ValueType::int32}},
    {61, MemberKind::propertyGet, "SizeUtf8", "property SizeUtf8", 0, {}, {"pVal", ValueType::int32}},
    {62, MemberKind::propertyGet, "SizeAnsi", "property SizeAnsi", 0, {}, {"pVal", ValueType::int32}},
    {63, MemberKind::method, "ToCRLF", "method ToCRLF", 0, {}, {}},
    {64, MemberKind::method, "ToLF", "method ToLF", 0, {}, {}},
};

// Each member has the signature of its IQxString namesake with a string parameter, inStr, put in
// front, so the count is one higher: Mid goes from 2 to 3 and AppendEncoded from 3 to 4, the
// longest list in these tables. Where the namesake has no result, the row here has a string result
// called outStr, as with Trim; where it has one, the type stays the same, as with Contains and its
// int32. Mind the name inStr: in IQxString it is the only parameter of Append, here it is the
// first of two.
const MemberInfo kStrFunMembers[] = {
    {2, MemberKind::method, "Append", "method Append", 2, {{"inStr", ValueType::string}, {"Str", ValueType::string}}, {"outStr", ValueType::string}},
    {3, MemberKind::method, "ReplaceFirst", "method ReplaceFirst", 3, {{"inStr", ValueType::string}, {"substr", ValueType::string}, {"replacement", ValueType::string}}, {"outStr", ValueType::string}},
    {5, MemberKind::method, "ReplaceAll", "method ReplaceAll", 3, {{"inStr", ValueType::string}, {"substr", ValueType::string}, {"replacement", ValueType::string}}, {"outStr", ValueType::string}},
    {6, MemberKind::method, "Trim", "method Trim", 1, {{"inStr", ValueType::string}}, {"outStr", ValueType::string}},
    {7, MemberKind::method, "Trim2", "method Trim2", 1, {{"inStr", ValueType::string}}, {"outStr", ValueType::string}},
    {8, MemberKind::method, "Prepend", "method Prepend", 2, {{"inStr", ValueType::string}, {"Str", ValueType::string}}, {"outStr", ValueType::string}},
    {10, MemberKind::method, "Contains", "method Contains", 2, {{"inStr", ValueType::string}, {"substr", ValueType::string}}, {"pVal", ValueType::int32}},
    {15, MemberKind::method, "Shorten", "method Shorten", 2, {{"inStr", ValueType::string}, {"numChars", ValueType::int32}}, {"outStr", ValueType::string}},
    {16, MemberKind::method, "HtmlEntityEncode", "method HtmlEntityEncode", 1, {{"inStr", ValueType::string}}, {"outStr", ValueType::string}},
    {17, MemberKind::method, "HtmlEntityDecode", "method HtmlEntityDecode", 1, {{"inStr", ValueType::string}}, {"outStr", ValueType::string}},
    {18, MemberKind::method, "ReplaceAnsiChar", "method ReplaceAnsiChar", 3, {{"inStr", ValueType::string}, {"c1", ValueType::int32}, {"c2", ValueType::int32}}, {"outStr", ValueType::string}},
    {19, MemberKind::method, "LastAnsiChar", "method LastAnsiChar", 1, {{"inStr", ValueType::string}}, {"pVal", ValueType::int32}},
    {21, MemberKind::method, "RemoveAnsiChar", "method RemoveAnsiChar", 2, {{"inStr", ValueType::string}, {"ch", ValueType::int32}}, {"outStr", ValueType::string}},
    {22, MemberKind::method, "AnsiCharAt", "method AnsiCharAt", 2, {{"inStr", ValueType::string}, {"index", ValueType::int32}}, {"ch", ValueType::int32}},
    {25, MemberKind::method, "TrimInside", "method TrimInside", 1, {{"inStr", ValueType::string}}, {"outStr", ValueType::string}},
    {26, MemberKind::method, "BeginsWith", "method BeginsWith", 2, {{"inStr", ValueType::string}, {"substr", ValueType::string}}, {"pVal", ValueType::int32}},
    {28, MemberKind::method, "Matches", "method Matches", 3, {{"inStr", ValueType::string}, {"pattern", ValueType::string}, {"caseSensitive", ValueType::int32}}, {"result", ValueType::int32}},
    {40, MemberKind::method, "AppendMultibyte", "method AppendMultibyte", 3, {{"inStr", ValueType::string}, {"mbtext", ValueType::variant}, {"charset", ValueType::string}}, {"outStr", ValueType::string}},
    {41, MemberKind::method, "EmitMultibyte", "method EmitMultibyte", 2, {{"inStr", ValueType::string}, {"charset", ValueType::string}}, {"mbtext", ValueType::variant}},
    {42, MemberKind::method, "Left", "method Left", 2, {{"inStr", ValueType::string}, {"numChars", ValueType::int32}}, {"Str", ValueType::string}},
    {43, MemberKind::method, "Right", "method Right", 2, {{"inStr", ValueType::string}, {"numChars", ValueType::int32}}, {"Str", ValueType::string}},
    {44, MemberKind::method, "Mid", "method Mid", 3, {{"inStr", ValueType::string}, {"idx", ValueType::int32}, {"numChars", ValueType::int32}}, {"Str", ValueType::string}},
    {45, MemberKind::method, "StrComp", "method StrComp", 3, {{"inStr", ValueType::string}, {"Str", ValueType::string}, {"caseSensitive", ValueType::int32}}, {"retval", ValueType::int32}},
    {46, MemberKind::method, "ParseDateRfc3339", "method ParseDateRfc3339", 1, {{"inStr", ValueType::string}}, {"dt", ValueType::date}},
    {47, MemberKind::method, "ParseDateRfc822", "method ParseDateRfc822", 1, {{"inStr", ValueType::string}}, {"dt", ValueType::date}},
    {48, MemberKind::method, "AppendDateRfc3339", "method AppendDateRfc3339", 2, {{"inStr", ValueType::string}, {"dt", ValueType::date}}, {"outStr", ValueType::string}},
    {49, MemberKind::method, "AppendDateRfc822", "method AppendDateRfc822", 2, {{"inStr", ValueType::string}, {"dt", ValueType::date}}, {"outStr", ValueType::string}},
    {50, MemberKind::method, "AppendEncoded", "method AppendEncoded", 4, {{"inStr", ValueType::string}, {"Str", ValueType::string}, {"encoding", ValueType::string}, {"charset", ValueType::string}}, {"outStr", ValueType::string}},
    {51, MemberKind::method, "GetEncoded", "method GetEncoded", 3, {{"inStr", ValueType::string}, {"encoding", ValueType::string}, {"charset", ValueType::string}}, {"Str", ValueType::string}},
    {52, MemberKind::method, "ChopAfter", "method ChopAfter", 2, {{"inStr", ValueType::string}, {"Str", ValueType::string}}, {"outStr", ValueType::string}},
    {53, MemberKind::method, "ChopBefore", "method ChopBefore", 2, {{"inStr", ValueType::string}, {"Str", ValueType::string}}, {"outStr", ValueType::string}},
    {54, MemberKind::method, "EndsWith", "method EndsWith", 2, {{"inStr", ValueType::string}, {"Str", ValueType::string}}, {"retval", ValueType::int32}},
    {55, MemberKind::method, "Pluralize", "method Pluralize", 1, {{"inStr", ValueType::string}}, {"outStr", ValueType::string}},
    {56, MemberKind::method, "Unpluralize", "method Unpluralize", 1, {{"inStr", ValueType::string}}, {"outStr", ValueType::string}},
    {57, MemberKind::method, "StripHtml", "method StripHtml", 1, {{"inStr", ValueType::string}}, {"outStr", ValueType::string}},
};

// The flag bLocal comes first wherever it occurs, ahead of the value in the SetFrom members that
// take both. In SetFromUnixTime and SetFromDosDate both parameters are int32, so their types
// cannot reveal a swapped pair; only the order listed here tells them apart. The OLE pair uses the
// date type instead: GetAsOleDate returns it and SetFromOleDate takes it second. The setters
// differ in their results too: SetFromRfc822 returns an int32, while those for Unix, OLE and DOS
// values return nothing.
const MemberInfo kQxDateTimeMembers[] = {
    {1, MemberKind::propertyGet, "IsDst", "property IsDst", 0, {}, {"pVal", ValueType::int32}},
    {2, MemberKind::propertyGet, "UtcOffset", "property UtcOffset", 0, {}, {"pVal", ValueType::int32}},
    {3, MemberKind::method, "SetFromCurrentSystemTime", "method SetFromCurrentSystemTime", 0, {}, {}},
    {4, MemberKind::method, "SetFromRfc822", "method SetFromRfc822", 1, {{"rfc822Str", ValueType::string}}, {"retval", ValueType::int32}},
    {5, MemberKind::method, "GetAsUnixTime", "method GetAsUnixTime", 1, {{"bLocal", ValueType::int32}}, {"retval", ValueType::int32}},
    {6, MemberKind::method, "GetAsOleDate", "method GetAsOleDate", 1, {{"bLocal", ValueType::int32}}, {"retval", ValueType::date}},
    {7, MemberKind::method, "GetAsDosDate", "method GetAsDosDate", 1, {{"bLocal", ValueType::int32}}, {"retval", ValueType::int32}},
    {8, MemberKind::method, "SetFromUnixTime", "method SetFromUnixTime", 2, {{"bLocal", ValueType::int32}, {"t", ValueType::int32}}, {}},
    {9, MemberKind::method, "SetFromOleDate", "method SetFromOleDate", 2, {{"bLocal", ValueType::int32}, {"dt", ValueType::date}}, {}},
    {10, MemberKind::method, "SetFromDosDate", "method SetFromDosDate", 2, {{"bLocal", ValueType::int32}, {"t", ValueType::int32}}, {}},
    {11, MemberKind::method, "Serialize", "method Serialize", 0, {}, {"retval", ValueType::string}},
    {12, MemberKind::method, "DeSerialize", "method DeSerialize", 1, {{"serializedDateTime", ValueType::string}}, {}},
    {13, MemberKind::method, "AddDays", "method AddDays", 1, {{"numDays", ValueType::int32}}, {"retval", ValueType::int32}},
    {14, MemberKind::method, "GetAsRfc822", "method GetAsRfc822", 1, {{"bLocal", ValueType::int32}}, {"retval", ValueType::string}},
};

// Every property is an int32 and takes two rows, a getter with the result pVal and a putter with
// the parameter newVal, so 9 properties and 2 methods fill 20 rows. The two rows of a pair must
// keep the same id, name and type. Ids hold only within one interface: Serialize is 10 here but 11
// in kQxDateTimeMembers, where 10 is SetFromDosDate. Year and StructTmYear are separate members
// with ids 2 and 8, as are Month and StructTmMonth with 3 and 9.
const MemberInfo kDtObjMembers[] = {
    {1, MemberKind::propertyGet, "Utc", "property Utc", 0, {}, {"pVal", ValueType::int32}},
    {1, MemberKind::propertyPut, "Utc", "property Utc", 1, {{"newVal", ValueType::int32}}, {}},
    {2, MemberKind::propertyGet, "Year", "property Year", 0, {}, {"pVal", ValueType::int32}},
    {2, MemberKind::propertyPut, "Year", "property Year", 1, {{"newVal", ValueType::int32}}, {}},
    {3, MemberKind::propertyGet, "Month", "property Month", 0, {}, {"pVal", ValueType::int32}},
    {3, MemberKind::propertyPut, "Month", "property Month", 1, {{"newVal", ValueType::int32}}, {}},
    {4, MemberKind::propertyGet, "Day", "property Day", 0, {}, {"pVal", ValueType::int32}},
    {4, MemberKind::propertyPut, "Day", "property Day", 1, {{"newVal", ValueType::int32}}, {}},
    {5, MemberKind::propertyGet, "Hour", "property Hour", 0, {}, {"pVal", ValueType::int32}},
    {5, MemberKind::propertyPut, "Hour", "property Hour", 1, {{"newVal", ValueType::int32}}, {}},
    {6, MemberKind::propertyGet, "Minute", "property Minute", 0, {}, {"pVal", ValueType::int32}},
    {6, MemberKind::propertyPut, "Minute", "property Minute", 1, {{"newVal", ValueType::int32}}, {}},
    {7, MemberKind::propertyGet, "Second", "property Second", 0, {}, {"pVal", ValueType::int32}},
    {7, MemberKind::propertyPut, "Second", "property Second", 1, {{"newVal", ValueType::int32}}, {}},
    {8, MemberKind::propertyGet, "StructTmYear", "property StructTmYear", 0, {}, {"pVal", ValueType::int32}},
    {8, MemberKind::propertyPut, "StructTmYear", "property StructTmYear", 1, {{"newVal", ValueType::int32}}, {}},
    {9, MemberKind::propertyGet, "StructTmMonth", "property StructTmMonth", 0, {}, {"pVal", ValueType::int32}},
    {9, MemberKind::propertyPut, "StructTmMonth", "property StructTmMonth", 1, {{"newVal", ValueType::int32}}, {}},
    {10, MemberKind::method, "Serialize", "method Serialize", 0, {}, {"retval", ValueType::string}},
    {11, MemberKind::method, "DeSerialize", "method DeSerialize", 1, {{"serializedDtObj", ValueType::string}}, {}},
};

}  // namespace

// Constants at namespace scope are private to their file by default in C++; the extern
// declarations seen through the header make the ones below visible elsewhere, which
// ClassBindings.cpp needs to compare class addresses. The member tables above stay private and are
// reached through the interface records. The guids stand before the records that use them, so that
// initialisation in order of definition has them ready. This first one identifies the type
// library, not a class or an interface.
const Guid libid = {0x7622B719, 0x7CF8, 0x4E3E, {0xBE, 0xFD, 0xEE, 0x98, 0xF4, 0x16, 0x5B, 0xD9}};
// From here the guids come in pairs, the class id and then the id of the interface that the class
// implements. They are the published identity of the component: COM clients store them in compiled
// code and in the registry, so changing one breaks existing clients even though everything here
// still builds.
const Guid clsidQxString = {0x7EDB04C5, 0xD690, 0x4D50, {0xB7, 0x52, 0xC2, 0x0E, 0x3B, 0x96, 0x69, 0xC5}};
// An interface id also stands for the exact member list. In COM a published interface keeps its
// members and signatures under the same id; an incompatible change calls for a new one.
const Guid iidIQxString = {0x999CCAD6, 0x51F7, 0x40C1, {0x87, 0xA5, 0x0E, 0x49, 0xBF, 0x38, 0x0E, 0xFA}};
const Guid clsidStrFun = {0xE138D39E, 0x4F30, 0x4458, {0x98, 0x16, 0x95, 0x56, 0x46, 0xD9, 0xFA, 0xAD}};
const Guid iidIStrFun = {0x518F68D7, 0xF572, 0x4076, {0x84, 0xD3, 0x40, 0x09, 0x49, 0x57, 0xE5, 0x26}};
const Guid clsidQxDateTime = {0x819EF026, 0xE128, 0x4263, {0xAC, 0xCA, 0x1B, 0x3F, 0xC2, 0xC6, 0xA7, 0xD0}};
const Guid iidIQxDateTime = {0x76862654, 0x2BE7, 0x43C4, {0xAF, 0x33, 0xD9, 0xF2, 0x47, 0x54, 0xF5, 0x53}};
const Guid clsidDtObj = {0x180C40EE, 0xC33E, 0x4A42, {0xB1, 0xBB, 0xC7, 0xD9, 0xF1, 0x97, 0x45, 0x1D}};
const Guid iidIDtObj = {0xD1C4DA01, 0x085A, 0x45BD, {0xA4, 0x4D, 0xAA, 0xFC, 0xAC, 0x54, 0x6C, 0x21}};

// Connects the private member table to its public description: name, interface id, help text,
// first row and row count. The count counts rows, not distinct ids, so it is 60 here although
// IQxString has 59 ids, the getter and putter of Str sharing one. Table and sizeof must name the
// same array, or a reader walking the rows would stop early or run past the end.
const InterfaceInfo infoIQxString = {"IQxString", iidIQxString, "IQxString Interface", kQxStringMembers,
                                 sizeof(kQxStringMembers) / sizeof(MemberInfo)};
const InterfaceInfo infoIStrFun = {"IStrFun", iidIStrFun, "IStrFun Interface", kStrFunMembers,
                                 sizeof(kStrFunMembers) / sizeof(MemberInfo)};
const InterfaceInfo infoIQxDateTime = {"IQxDateTime", iidIQxDateTime, "IQxDateTime Interface", kQxDateTimeMembers,
                                 sizeof(kQxDateTimeMembers) / sizeof(MemberInfo)};
// The gap between rows and ids is widest here: 20 rows for 11 ids.
const InterfaceInfo infoIDtObj = {"IDtObj", iidIDtObj, "IDtObj Interface", kDtObjMembers,
                                 sizeof(kDtObjMembers) / sizeof(MemberInfo)};

// Joins one class to its interface through the address of the record above, so nothing is
// duplicated between them. The two program identifiers are the versioned one, ending in .1, and
// the one without a version, and both must match rows of allProgIds that point back to this class.
// The object's address matters as well: bindingsOf and createObject recognise the class by it, so
// pass it by reference or pointer and never by copy. This is the only class whose two descriptive
// texts differ.
const ClassInfo classQxString = {"QxString", "CQxString", clsidQxString, "QxString Class", "Quidlex String",
                            "QxString.QxString.1", "QxString.QxString", "202", &infoIQxString, true};
// The string 202 is also used by classQxString, so that field cannot serve as a key for a class.
const ClassInfo classStrFun = {"StrFun", "CStrFun", clsidStrFun, "StrFun Class", "StrFun Class",
                            "QxString.StrFun.1", "QxString.StrFun", "202", &infoIStrFun, true};
// Its program identifiers begin with QxString, the component's name, not with the name of the
// class. The further names beginning with Quidlex appear only in allProgIds, so a search through
// the class records alone would miss them.
const ClassInfo classQxDateTime = {"QxDateTime", "CQxDateTime", clsidQxDateTime, "QxDateTime Class", "QxDateTime Class",
                            "QxString.QxDateTime.1", "QxString.QxDateTime", "105", &infoIQxDateTime, false};
// The final flag is false here and for classQxDateTime, and true for the two string classes.
const ClassInfo classDtObj = {"DtObj", "CDtObj", clsidDtObj, "DtObj Class", "DtObj Class",
                            "QxString.DtObj.1", "QxString.DtObj", "107", &infoIDtObj, false};

const LibraryInfo typeLibrary = {"QXSTRINGLib", libid, 1, 0, "Quidlex String Component"};

// Holds addresses of the records themselves, so an element can be dereferenced and passed straight
// to bindingsOf or createObject. The size is fixed at 4: a fifth entry without a larger bound
// fails to compile, while a removed entry would leave a null pointer at the end for loops to trip
// over.
const ClassInfo* const allClasses[4] = {&classQxString, &classStrFun, &classQxDateTime,
                                        &classDtObj};

// Rows come in pairs: a versioned name with a null third field, then the name without a version,
// whose third field repeats the versioned one. So Quidlex.DateTime leads to Quidlex.DateTime.1,
// and both rows point to classQxDateTime. Three classes have two such pairs and StrFun has one,
// which gives 3 * 4 + 2 = 14 rows. The bound must follow that number, since missing rows would be
// filled with null names and classes. The flag is true on versioned rows except the two of
// classQxString, and false on every row without a version.
const ProgIdInfo allProgIds[14] = {
    {"QxString.QxString.1", "Quidlex String", nullptr, false, &classQxString},
    {"QxString.QxString", "Quidlex String", "QxString.QxString.1", false, &classQxString},
    {"Quidlex.String.1", "Quidlex String", nullptr, false, &classQxString},
    {"Quidlex.String", "Quidlex String", "Quidlex.String.1", false, &classQxString},
    {"QxString.StrFun.1", "StrFun Class", nullptr, true, &classStrFun},
    {"QxString.StrFun", "StrFun Class", "QxString.StrFun.1", false, &classStrFun},
    {"QxString.QxDateTime.1", "QxDateTime Class", nullptr, true, &classQxDateTime},
    {"QxString.QxDateTime", "QxDateTime Class", "QxString.QxDateTime.1", false, &classQxDateTime},
    {"Quidlex.DateTime.1", "Quidlex DateTime", nullptr, true, &classQxDateTime},
    {"Quidlex.DateTime", "Quidlex DateTime", "Quidlex.DateTime.1", false, &classQxDateTime},
    {"QxString.DtObj.1", "DtObj Class", nullptr, true, &classDtObj},
    {"QxString.DtObj", "DtObj Class", "QxString.DtObj.1", false, &classDtObj},
    {"Quidlex.DtObj.1", "Quidlex DtObj", nullptr, true, &classDtObj},
    {"Quidlex.DtObj", "Quidlex DtObj", "Quidlex.DtObj.1", false, &classDtObj},
};

}  // namespace quidlex
