// Written by tools/gen_member_tables.py; edit the generator, not this file.
// The binding of every member of the four interfaces to its member function.
#include "com/ClassBindings.h"

#include "com/CDtObj.h"
#include "com/CQxDateTime.h"
#include "com/CQxString.h"
#include "com/CStrFun.h"
#include "com/DispatchObject.h"
#include "com/MemberTables.h"

namespace quidlex {

namespace {

// Rows follow kQxStringMembers in MemberTables.cpp one for one: 60 rows, with the same id, kind,
// name and order. The id alone is not a unique key, because the getter and putter of Str both
// carry 1; id and kind together are unique. Ids are sparse, with 9, 11 to 13 and 27 unused, so a
// row's position cannot stand in for its id: Contains has id 10 but sits at position 9, counting
// from 0. Each member function is a template argument, so a row that names a missing member fails
// to compile.
constexpr MemberBinding kQxStringBindings[] = {
    bindMember<&CQxString::get_Str>(1, MemberKind::propertyGet, "Str"),
    bindMember<&CQxString::put_Str>(1, MemberKind::propertyPut, "Str"),
    bindMember<&CQxString::Append>(2, MemberKind::method, "Append"),
    bindMember<&CQxString::ReplaceFirst>(3, MemberKind::method, "ReplaceFirst"),
    bindMember<&CQxString::LoadFile>(4, MemberKind::method, "LoadFile"),
    bindMember<&CQxString::ReplaceAll>(5, MemberKind::method, "ReplaceAll"),
    bindMember<&CQxString::Trim>(6, MemberKind::method, "Trim"),
    bindMember<&CQxString::Trim2>(7, MemberKind::method, "Trim2"),
    bindMember<&CQxString::Prepend>(8, MemberKind::method, "Prepend"),
    bindMember<&CQxString::Contains>(10, MemberKind::method, "Contains"),
    bindMember<&CQxString::Clear>(14, MemberKind::method, "Clear"),
    bindMember<&CQxString::Shorten>(15, MemberKind::method, "Shorten"),
    bindMember<&CQxString::HtmlEntityEncode>(16, MemberKind::method, "HtmlEntityEncode"),
    bindMember<&CQxString::HtmlEntityDecode>(17, MemberKind::method, "HtmlEntityDecode"),
    bindMember<&CQxString::ReplaceAnsiChar>(18, MemberKind::method, "ReplaceAnsiChar"),
    bindMember<&CQxString::LastAnsiChar>(19, MemberKind::method, "LastAnsiChar"),
    bindMember<&CQxString::Length>(20, MemberKind::method, "Length"),
    bindMember<&CQxString::RemoveAnsiChar>(21, MemberKind::method, "RemoveAnsiChar"),
    bindMember<&CQxString::AnsiCharAt>(22, MemberKind::method, "AnsiCharAt"),
    bindMember<&CQxString::SaveToFile>(23, MemberKind::method, "SaveToFile"),
    bindMember<&CQxString::AppendToFile>(24, MemberKind::method, "AppendToFile"),
    bindMember<&CQxString::TrimInside>(25, MemberKind::method, "TrimInside"),
    bindMember<&CQxString::BeginsWith>(26, MemberKind::method, "BeginsWith"),
    bindMember<&CQxString::Matches>(28, MemberKind::method, "Matches"),
    bindMember<&CQxString::get_NumAscii>(29, MemberKind::propertyGet, "NumAscii"),
    bindMember<&CQxString::get_NumLatin>(30, MemberKind::propertyGet, "NumLatin"),
    bindMember<&CQxString::get_NumCentralEuro>(31, MemberKind::propertyGet, "NumCentralEuro"),
    bindMember<&CQxString::get_NumGreek>(32, MemberKind::propertyGet, "NumGreek"),
    bindMember<&CQxString::get_NumHebrew>(33, MemberKind::propertyGet, "NumHebrew"),
    bindMember<&CQxString::get_NumArabic>(34, MemberKind::propertyGet, "NumArabic"),
    bindMember<&CQxString::get_NumJapanese>(35, MemberKind::propertyGet, "NumJapanese"),
    bindMember<&CQxString::get_NumKorean>(36, MemberKind::propertyGet, "NumKorean"),
    bindMember<&CQxString::get_NumChinese>(37, MemberKind::propertyGet, "NumChinese"),
    bindMember<&CQxString::get_NumThai>(38, MemberKind::propertyGet, "NumThai"),
    bindMember<&CQxString::get_NumCyrillic>(39, MemberKind::propertyGet, "NumCyrillic"),
    bindMember<&CQxString::AppendMultibyte>(40, MemberKind::method, "AppendMultibyte"),
    bindMember<&CQxString::EmitMultibyte>(41, MemberKind::method, "EmitMultibyte"),
    bindMember<&CQxString::Left>(42, MemberKind::method, "Left"),
    bindMember<&CQxString::Right>(43, MemberKind::method, "Right"),
    bindMember<&CQxString::Mid>(44, MemberKind::method, "Mid"),
    bindMember<&CQxString::StrComp>(45, MemberKind::method, "StrComp"),
    bindMember<&CQxString::ParseDateRfc3339>(46, MemberKind::method, "ParseDateRfc3339"),
    bindMember<&CQxString::ParseDateRfc822>(47, MemberKind::method, "ParseDateRfc822"),
    bindMember<&CQxString::AppendDateRfc3339>(48, MemberKind::method, "AppendDateRfc3339"),
    bindMember<&CQxString::AppendDateRfc822>(49, MemberKind::method, "AppendDateRfc822"),
    bindMember<&CQxString::AppendEncoded>(50, MemberKind::method, "AppendEncoded"),
    bindMember<&CQxString::GetEncoded>(51, MemberKind::method, "GetEncoded"),
    bindMember<&CQxString::ChopAfter>(52, MemberKind::method, "ChopAfter"),
    bindMember<&CQxString::ChopBefore>(53, MemberKind::method, "ChopBefore"),
    bindMember<&CQxString::EndsWith>(54, MemberKind::method, "EndsWith"),
    bindMember<&CQxString::Pluralize>(55, MemberKind::method, "Pluralize"),
    bindMember<&CQxString::Unpluralize>(56, MemberKind::method, "Unpluralize"),
    bindMember<&CQxString::StripHtml>(57, MemberKind::method, "StripHtml"),
    bindMember<&CQxString::get_Version>(58, MemberKind::propertyGet, "Version"),
    bindMember<&CQxString::LoadXmlDoc>(59, MemberKind::method, "LoadXmlDoc"),
    bindMember<&CQxString::get_numChars>(60, MemberKind::propertyGet, "numChars"),
    bindMember<&CQxString::get_SizeUtf8>(61, MemberKind::propertyGet, "SizeUtf8"),
    bindMember<&CQxString::get_SizeAnsi>(62, MemberKind::propertyGet, "SizeAnsi"),
    bindMember<&CQxString::ToCRLF>(63, MemberKind::method, "ToCRLF"),
    bindMember<&CQxString::ToLF>(64, MemberKind::method, "ToLF"),
};
// Being constexpr, the index is computed from the rows above during compilation, so it needs no
// start-up code and is ready before any object is created. It reflects the array as compiled, so
// rows and index cannot drift apart.
constexpr DispatchIndex kQxStringIndex = makeDispatchIndex(kQxStringBindings);
// Ties together the rows, their count and their index, which must all come from the same array.
// Dividing the two sizeof values gives the number of rows, here 60, and follows the array when
// rows are added. That works only while kQxStringBindings is a real array; on a pointer the
// division would compile and give a wrong count.
constexpr BindingTable kQxStringTable = {kQxStringBindings, sizeof(kQxStringBindings) / sizeof(MemberBinding),
                                  &kQxStringIndex};

// CStrFun reuses the ids of CQxString for members of the same name, so Append is 2 and StripHtml
// is 57 in both. Ids with no counterpart here are left as gaps instead of being renumbered: 1, 4,
// 14, 20, 23, 24, 29 to 39 and 58 to 64 are absent, which leaves 35 rows. The functions are
// separate ones with their own parameter lists, so a row cannot be copied over from the other
// table. There are no properties here, and each id occurs once.
constexpr MemberBinding kStrFunBindings[] = {
    bindMember<&CStrFun::Append>(2, MemberKind::method, "Append"),
    bindMember<&CStrFun::ReplaceFirst>(3, MemberKind::method, "ReplaceFirst"),
    bindMember<&CStrFun::ReplaceAll>(5, MemberKind::method, "ReplaceAll"),
    bindMember<&CStrFun::Trim>(6, MemberKind::method, "Trim"),
    bindMember<&CStrFun::Trim2>(7, MemberKind::method, "Trim2"),
    bindMember<&CStrFun::Prepend>(8, MemberKind::method, "Prepend"),
    bindMember<&CStrFun::Contains>(10, MemberKind::method, "Contains"),
    bindMember<&CStrFun::Shorten>(15, MemberKind::method, "Shorten"),
    bindMember<&CStrFun::HtmlEntityEncode>(16, MemberKind::method, "HtmlEntityEncode"),
    bindMember<&CStrFun::HtmlEntityDecode>(17, MemberKind::method, "HtmlEntityDecode"),
    bindMember<&CStrFun::ReplaceAnsiChar>(18, MemberKind::method, "ReplaceAnsiChar"),
    bindMember<&CStrFun::LastAnsiChar>(19, MemberKind::method, "LastAnsiChar"),
    bindMember<&CStrFun::RemoveAnsiChar>(21, MemberKind::method, "RemoveAnsiChar"),
    bindMember<&CStrFun::AnsiCharAt>(22, MemberKind::method, "AnsiCharAt"),
    bindMember<&CStrFun::TrimInside>(25, MemberKind::method, "TrimInside"),
    bindMember<&CStrFun::BeginsWith>(26, MemberKind::method, "BeginsWith"),
    bindMember<&CStrFun::Matches>(28, MemberKind::method, "Matches"),
    bindMember<&CStrFun::AppendMultibyte>(40, MemberKind::method, "AppendMultibyte"),
    bindMember<&CStrFun::EmitMultibyte>(41, MemberKind::method, "EmitMultibyte"),
    bindMember<&CStrFun::Left>(42, MemberKind::method, "Left"),
    bindMember<&CStrFun::Right>(43, MemberKind::method, "Right"),
    bindMember<&CStrFun::Mid>(44, MemberKind::method, "Mid"),
    bindMember<&CStrFun::StrComp>(45, MemberKind::method, "StrComp"),
    bindMember<&CStrFun::ParseDateRfc3339>(46, MemberKind::method, "ParseDateRfc3339"),
    bindMember<&CStrFun::ParseDateRfc822>(47, MemberKind::method, "ParseDateRfc822"),
    bindMember<&CStrFun::AppendDateRfc3339>(48, MemberKind::method, "AppendDateRfc3339"),
    bindMember<&CStrFun::AppendDateRfc822>(49, MemberKind::method, "AppendDateRfc822"),
    bindMember<&CStrFun::AppendEncoded>(50, MemberKind::method, "AppendEncoded"),
    bindMember<&CStrFun::GetEncoded>(51, MemberKind::method, "GetEncoded"),
    bindMember<&CStrFun::ChopAfter>(52, MemberKind::method, "ChopAfter"),
    bindMember<&CStrFun::ChopBefore>(53, MemberKind::method, "ChopBefore"),
    bindMember<&CStrFun::EndsWith>(54, MemberKind::method, "EndsWith"),
    bindMember<&CStrFun::Pluralize>(55, MemberKind::method, "Pluralize"),
    bindMember<&CStrFun::Unpluralize>(56, MemberKind::method, "Unpluralize"),
    bindMember<&CStrFun::StripHtml>(57, MemberKind::method, "StripHtml"),
};
// Built from this class's own rows, since the same id leads to a different member function than in
// kQxStringBindings.
constexpr DispatchIndex kStrFunIndex = makeDispatchIndex(kStrFunBindings);
constexpr BindingTable kStrFunTable = {kStrFunBindings, sizeof(kStrFunBindings) / sizeof(MemberBinding),
                                  &kStrFunIndex};

// Ids run from 1 to 14 without a gap and none repeats: both properties, IsDst and UtcOffset, have
// a getter but no putter row. The numbering is private to this class, so id 2 is UtcOffset here
// and Append in the two string classes.
constexpr MemberBinding kQxDateTimeBindings[] = {
    bindMember<&CQxDateTime::get_IsDst>(1, MemberKind::propertyGet, "IsDst"),
    bindMember<&CQxDateTime::get_UtcOffset>(2, MemberKind::propertyGet, "UtcOffset"),
    bindMember<&CQxDateTime::SetFromCurrentSystemTime>(3, MemberKind::method, "SetFromCurrentSystemTime"),
    bindMember<&CQxDateTime::SetFromRfc822>(4, MemberKind::method, "SetFromRfc822"),
    bindMember<&CQxDateTime::GetAsUnixTime>(5, MemberKind::method, "GetAsUnixTime"),
    bindMember<&CQxDateTime::GetAsOleDate>(6, MemberKind::method, "GetAsOleDate"),
    bindMember<&CQxDateTime::GetAsDosDate>(7, MemberKind::method, "GetAsDosDate"),
    bindMember<&CQxDateTime::SetFromUnixTime>(8, MemberKind::method, "SetFromUnixTime"),
    bindMember<&CQxDateTime::SetFromOleDate>(9, MemberKind::method, "SetFromOleDate"),
    bindMember<&CQxDateTime::SetFromDosDate>(10, MemberKind::method, "SetFromDosDate"),
    bindMember<&CQxDateTime::Serialize>(11, MemberKind::method, "Serialize"),
    bindMember<&CQxDateTime::DeSerialize>(12, MemberKind::method, "DeSerialize"),
    bindMember<&CQxDateTime::AddDays>(13, MemberKind::method, "AddDays"),
    bindMember<&CQxDateTime::GetAsRfc822>(14, MemberKind::method, "GetAsRfc822"),
};
constexpr DispatchIndex kQxDateTimeIndex = makeDispatchIndex(kQxDateTimeBindings);
// The count comes to 14, and the index address refers to an object with static storage, so the
// table can be handed out by pointer for the life of the program.
constexpr BindingTable kQxDateTimeTable = {kQxDateTimeBindings, sizeof(kQxDateTimeBindings) / sizeof(MemberBinding),
                                  &kQxDateTimeIndex};

// Ids 1 to 9 are read-write properties, each taking two adjacent rows with the getter first, and
// 10 and 11 are methods. That makes 9 * 2 + 2 = 20 rows for 11 ids, so a lookup must compare the
// kind as well: id 2 with propertyGet is get_Year, while id 2 with propertyPut is put_Year.
constexpr MemberBinding kDtObjBindings[] = {
    bindMember<&CDtObj::get_Utc>(1, MemberKind::propertyGet, "Utc"),
    bindMember<&CDtObj::put_Utc>(1, MemberKind::propertyPut, "Utc"),
    bindMember<&CDtObj::get_Year>(2, MemberKind::propertyGet, "Year"),
    bindMember<&CDtObj::put_Year>(2, MemberKind::propertyPut, "Year"),
    bindMember<&CDtObj::get_Month>(3, MemberKind::propertyGet, "Month"),
    bindMember<&CDtObj::put_Month>(3, MemberKind::propertyPut, "Month"),
    bindMember<&CDtObj::get_Day>(4, MemberKind::propertyGet, "Day"),
    bindMember<&CDtObj::put_Day>(4, MemberKind::propertyPut, "Day"),
    bindMember<&CDtObj::get_Hour>(5, MemberKind::propertyGet, "Hour"),
    bindMember<&CDtObj::put_Hour>(5, MemberKind::propertyPut, "Hour"),
    bindMember<&CDtObj::get_Minute>(6, MemberKind::propertyGet, "Minute"),
    bindMember<&CDtObj::put_Minute>(6, MemberKind::propertyPut, "Minute"),
    bindMember<&CDtObj::get_Second>(7, MemberKind::propertyGet, "Second"),
    bindMember<&CDtObj::put_Second>(7, MemberKind::propertyPut, "Second"),
    bindMember<&CDtObj::get_StructTmYear>(8, MemberKind::propertyGet, "StructTmYear"),
    bindMember<&CDtObj::put_StructTmYear>(8, MemberKind::propertyPut, "StructTmYear"),
    bindMember<&CDtObj::get_StructTmMonth>(9, MemberKind::propertyGet, "StructTmMonth"),
    bindMember<&CDtObj::put_StructTmMonth>(9, MemberKind::propertyPut, "StructTmMonth"),
    bindMember<&CDtObj::Serialize>(10, MemberKind::method, "Serialize"),
    bindMember<&CDtObj::DeSerialize>(11, MemberKind::method, "DeSerialize"),
};
// Here the number of rows and the highest id differ, 20 against 11, because of the paired property
// rows.
constexpr DispatchIndex kDtObjIndex = makeDispatchIndex(kDtObjBindings);
constexpr BindingTable kDtObjTable = {kDtObjBindings, sizeof(kDtObjBindings) / sizeof(MemberBinding),
                                  &kDtObjIndex};

}  // namespace

// Finds the table by the address of the class record, not by its contents, so a caller must pass
// one of the four global objects itself; a copy with equal fields matches nothing. Since cls is
// never read, the answer does not depend on whether the record has been initialised yet. For
// example, *allClasses[2] is classQxDateTime, so the first two tests fail and the third returns
// kQxDateTimeTable. The result points to static data and must not be freed.
const BindingTable* bindingsOf(const ClassInfo& cls) noexcept {
    if (&cls == &classQxString) return &kQxStringTable;
    if (&cls == &classStrFun) return &kStrFunTable;
    if (&cls == &classQxDateTime) return &kQxDateTimeTable;
    if (&cls == &classDtObj) return &kDtObjTable;
    // An unknown class gives null, so the caller has to test the result before using it.
    return nullptr;
}

// Makes an object by the same address test as bindingsOf, and the two chains must stay in step: a
// new class needs a branch in both. In each branch the template argument and the table have to
// name the same class, because the rows hold member functions of that class. For classDtObj three
// tests fail and the fourth creates a DispatchObject<CDtObj> with kDtObjTable. The pointer from
// create is returned unchanged, with no reference counting done here. Unlike bindingsOf this is
// not noexcept, so an exception from create reaches the caller.
DispatchInterface* createObject(const ClassInfo& cls) {
    if (&cls == &classQxString) return DispatchObject<CQxString>::create(cls, kQxStringTable);
    if (&cls == &classStrFun) return DispatchObject<CStrFun>::create(cls, kStrFunTable);
    if (&cls == &classQxDateTime) return DispatchObject<CQxDateTime>::create(cls, kQxDateTimeTable);
    if (&cls == &classDtObj) return DispatchObject<CDtObj>::create(cls, kDtObjTable);
    // Null here means that cls is none of the four records; nothing has been created at this
    // point.
    return nullptr;
}

}  // namespace quidlex
