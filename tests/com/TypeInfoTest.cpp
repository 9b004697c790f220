// The type information against the member tables of the four interfaces, and the bindings
// of the object classes against the type information.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "com/ClassBindings.h"
#include "com/DispatchObject.h"
#include "com/MemberTables.h"

using namespace quidlex;

namespace {

// One member per line: dispid, kind (method/get/put), name, parameters as name:type (s string,
// i int32, d date, v variant), "=>" and the result name:type ("-" for none).
const char* const kIQxString = R"(
1 get Str => pVal:s
1 put Str value:s => -
2 method Append inStr:s => -
3 method ReplaceFirst substr:s replacement:s => -
4 method LoadFile filename:s charset:s => success:i
5 method ReplaceAll substr:s replacement:s => -
6 method Trim => -
7 method Trim2 => -
8 method Prepend inStr:s => -
10 method Contains substr:s => pVal:i
14 method Clear => -
15 method Shorten numChars:i => -
16 method HtmlEntityEncode => -
17 method HtmlEntityDecode => -
18 method ReplaceAnsiChar c1:i c2:i => -
19 method LastAnsiChar => pVal:i
20 method Length => pVal:i
21 method RemoveAnsiChar ch:i => -
22 method AnsiCharAt index:i => ch:i
23 method SaveToFile filename:s charset:s => success:i
24 method AppendToFile filename:s charset:s => success:i
25 method TrimInside => -
26 method BeginsWith substr:s => pVal:i
28 method Matches pattern:s caseSensitive:i => result:i
29 get NumAscii => pVal:i
30 get NumLatin => pVal:i
31 get NumCentralEuro => pVal:i
32 get NumGreek => pVal:i
33 get NumHebrew => pVal:i
34 get NumArabic => pVal:i
35 get NumJapanese => pVal:i
36 get NumKorean => pVal:i
37 get NumChinese => pVal:i
38 get NumThai => pVal:i
39 get NumCyrillic => pVal:i
40 method AppendMultibyte mbtext:v charset:s => -
41 method EmitMultibyte charset:s => mbtext:v
42 method Left numChars:i => Str:s
43 method Right numChars:i => Str:s
44 method Mid idx:i numChars:i => Str:s
45 method StrComp inStr:s caseSensitive:i => retval:i
46 method ParseDateRfc3339 => dt:d
47 method ParseDateRfc822 => dt:d
48 method AppendDateRfc3339 dt:d => -
49 method AppendDateRfc822 dt:d => -
50 method AppendEncoded Str:s encoding:s charset:s => -
51 method GetEncoded encoding:s charset:s => Str:s
52 method ChopAfter findStr:s => -
53 method ChopBefore findStr:s => -
54 method EndsWith substr:s => retval:i
55 method Pluralize => -
56 method Unpluralize => -
57 method StripHtml => -
58 get Version => pVal:s
59 method LoadXmlDoc xmlDoc:v => -
60 get numChars => pVal:i
61 get SizeUtf8 => pVal:i
62 get SizeAnsi => pVal:i
63 method ToCRLF => -
64 method ToLF => -
)";

// Rows keep the names and dispids of the matching IQxString members, so the numbers have gaps:
// there is no 14 (Clear) or 20 (Length) here. Each row starts with inStr, the text to work on;
// where IQxString already uses that name for an argument, as in Append, the argument is called Str
// here.
const char* const kIStrFun = R"(
2 method Append inStr:s Str:s => outStr:s
3 method ReplaceFirst inStr:s substr:s replacement:s => outStr:s
5 method ReplaceAll inStr:s substr:s replacement:s => outStr:s
6 method Trim inStr:s => outStr:s
7 method Trim2 inStr:s => outStr:s
8 method Prepend inStr:s Str:s => outStr:s
10 method Contains inStr:s substr:s => pVal:i
15 method Shorten inStr:s numChars:i => outStr:s
16 method HtmlEntityEncode inStr:s => outStr:s
17 method HtmlEntityDecode inStr:s => outStr:s
18 method ReplaceAnsiChar inStr:s c1:i c2:i => outStr:s
19 method LastAnsiChar inStr:s => pVal:i
21 method RemoveAnsiChar inStr:s ch:i => outStr:s
22 method AnsiCharAt inStr:s index:i => ch:i
25 method TrimInside inStr:s => outStr:s
26 method BeginsWith inStr:s substr:s => pVal:i
28 method Matches inStr:s pattern:s caseSensitive:i => result:i
40 method AppendMultibyte inStr:s mbtext:v charset:s => outStr:s
41 method EmitMultibyte inStr:s charset:s => mbtext:v
42 method Left inStr:s numChars:i => Str:s
43 method Right inStr:s numChars:i => Str:s
44 method Mid inStr:s idx:i numChars:i => Str:s
45 method StrComp inStr:s Str:s caseSensitive:i => retval:i
46 method ParseDateRfc3339 inStr:s => dt:d
47 method ParseDateRfc822 inStr:s => dt:d
48 method AppendDateRfc3339 inStr:s dt:d => outStr:s
49 method AppendDateRfc822 inStr:s dt:d => outStr:s
50 method AppendEncoded inStr:s Str:s encoding:s charset:s => outStr:s
51 method GetEncoded inStr:s encoding:s charset:s => Str:s
52 method ChopAfter inStr:s Str:s => outStr:s
53 method ChopBefore inStr:s Str:s => outStr:s
54 method EndsWith inStr:s Str:s => retval:i
55 method Pluralize inStr:s => outStr:s
56 method Unpluralize inStr:s => outStr:s
57 method StripHtml inStr:s => outStr:s
)";

// Unix and DOS times travel as int32, the OLE form as a date. SetFromUnixTime takes two int32
// parameters, so swapping bLocal and t would not change the type letters; only the names in the
// row would show it.
const char* const kIQxDateTime = R"(
1 get IsDst => pVal:i
2 get UtcOffset => pVal:i
3 method SetFromCurrentSystemTime => -
4 method SetFromRfc822 rfc822Str:s => retval:i
5 method GetAsUnixTime bLocal:i => retval:i
6 method GetAsOleDate bLocal:i => retval:d
7 method GetAsDosDate bLocal:i => retval:i
8 method SetFromUnixTime bLocal:i t:i => -
9 method SetFromOleDate bLocal:i dt:d => -
10 method SetFromDosDate bLocal:i t:i => -
11 method Serialize => retval:s
12 method DeSerialize serializedDateTime:s => -
13 method AddDays numDays:i => retval:i
14 method GetAsRfc822 bLocal:i => retval:s
)";

// Nine properties take two rows each, a get and then a put with the same dispid, so a dispid alone
// does not identify a member. Rows are compared by position, so this order must match the member
// table.
const char* const kIDtObj = R"(
1 get Utc => pVal:i
1 put Utc newVal:i => -
2 get Year => pVal:i
2 put Year newVal:i => -
3 get Month => pVal:i
3 put Month newVal:i => -
4 get Day => pVal:i
4 put Day newVal:i => -
5 get Hour => pVal:i
5 put Hour newVal:i => -
6 get Minute => pVal:i
6 put Minute newVal:i => -
7 get Second => pVal:i
7 put Second newVal:i => -
8 get StructTmYear => pVal:i
8 put StructTmYear newVal:i => -
9 get StructTmMonth => pVal:i
9 put StructTmMonth newVal:i => -
10 method Serialize => retval:s
11 method DeSerialize serializedDtObj:s => -
)";

// No table row holds a question mark, so a type outside these four, such as none on a parameter,
// makes the row comparison fail and shows up in its message.
char typeLetter(ValueType t) {
    switch (t) {
        case ValueType::string: return 's';
        case ValueType::int32: return 'i';
        case ValueType::date: return 'd';
        case ValueType::variant: return 'v';
        default: return '?';
    }
}

const char* kindWord(MemberKind k) {
    return k == MemberKind::method ? "method" : k == MemberKind::propertyGet ? "get" : "put";
}

// Rebuilds one table row from the type information, so that a mismatch prints as two readable
// lines. The text must agree with the tables to the space: the separator goes in front of each
// parameter, and a member without parameters goes straight from its name to the arrow, as in "6
// method Trim => -".
std::string describe(const MemberInfo& m) {
    std::ostringstream o;
    o << m.dispId << ' ' << kindWord(m.kind) << ' ' << m.name;
    for (uint32_t i = 0; i < m.paramCount; ++i)
        o << ' ' << m.params[i].name << ':' << typeLetter(m.params[i].type);
    o << " => ";
    if (m.result.type == ValueType::none) o << '-';
    else o << m.result.name << ':' << typeLetter(m.result.type);
    return o.str();
}

// Splits a table into rows and drops empty lines. The raw strings begin with a line break right
// after the opening parenthesis; without the filter each table would gain an empty first row, and
// the count and the row positions would be off by one.
std::vector<std::string> lines(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

struct Expected {
    const ClassInfo* cls;
    const char* table;
    const char* className;
    const char* classHelp;
    const char* ifaceName;
    const char* ifaceHelp;
};

const Expected kExpected[] = {
    {&classQxString, kIQxString, "QxString", "QxString Class", "IQxString", "IQxString Interface"},
    {&classStrFun, kIStrFun, "StrFun", "StrFun Class", "IStrFun", "IStrFun Interface"},
    {&classQxDateTime, kIQxDateTime, "QxDateTime", "QxDateTime Class", "IQxDateTime",
     "IQxDateTime Interface"},
    {&classDtObj, kIDtObj, "DtObj", "DtObj Class", "IDtObj", "IDtObj Interface"},
};

}  // namespace

// Compares position by position, so the order of members is checked along with their content:
// member 0 of IQxString must be the get of Str and member 1 its put.
TEST(TypeInfo, MembersMatchTheInterfaceTables) {
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.ifaceName);
        const InterfaceInfo& info = *e.cls->iface;
        EXPECT_STREQ(e.cls->name, e.className);
        EXPECT_STREQ(e.cls->helpString, e.classHelp);
        EXPECT_STREQ(info.name, e.ifaceName);
        EXPECT_STREQ(info.helpString, e.ifaceHelp);
        const std::vector<std::string> want = lines(e.table);
        // An assertion, since the loop below indexes want by the member number and would run past
        // the end of a shorter table. A failure ends the whole test, so the interfaces after this
        // one are not compared.
        ASSERT_EQ(info.memberCount, want.size());
        for (uint32_t i = 0; i < info.memberCount; ++i) {
            const MemberInfo& m = info.members[i];
            EXPECT_EQ(describe(m), want[i]);
            // Help text is a kind word and the member name, as in "method Trim"; the get and put
            // of Str share "property Str". The exception is numChars, whose name begins in lower
            // case while its help text reads "property NumChars".
            std::string help = std::string(m.kind == MemberKind::method ? "method " : "property ") +
                               (std::string(m.name) == "numChars" ? "NumChars" : m.name);
            EXPECT_EQ(m.helpString, help);
        }
    }
    EXPECT_EQ(infoIQxString.memberCount, 60u);  // 59 names, Str with get and put
    EXPECT_EQ(infoIStrFun.memberCount, 35u);
    EXPECT_STREQ(typeLibrary.name, "QXSTRINGLib");
    EXPECT_EQ(typeLibrary.majorVersion, 1);
    EXPECT_EQ(typeLibrary.minorVersion, 0);
    EXPECT_STREQ(typeLibrary.helpString, "Quidlex String Component");
}

TEST(TypeInfo, NineDistinctFixedIdentifiers) {
    const Guid* all[] = {&libid,         &clsidQxString,   &iidIQxString,
                         &clsidStrFun,   &iidIStrFun,      &clsidQxDateTime,
                         &iidIQxDateTime, &clsidDtObj,     &iidIDtObj};
    // Duplicates collapse in a set, so nine texts remain only if no two identifiers are equal.
    std::set<std::string> texts;
    for (const Guid* g : all) texts.insert(g->toString());
    EXPECT_EQ(texts.size(), 9u);
    // Hosts find the classes by these values: they never change.
    EXPECT_EQ(clsidQxString.toString(), "{7EDB04C5-D690-4D50-B752-C20E3B9669C5}");
    EXPECT_EQ(libid.toString(), "{7622B719-7CF8-4E3E-BEFD-EE98F4165BD9}");
}

// Every member in the type information is bound, with the parameter and result types of the
// member function, and nothing else is bound.
TEST(TypeInfo, BindingsAgreeWithTypeInformation) {
    for (const ClassInfo* c : allClasses) {
        SCOPED_TRACE(c->name);
        const BindingTable* t = bindingsOf(*c);
        ASSERT_NE(t, nullptr);
        // Equal counts, plus a hit for each member in the loop below, rule out extra bindings,
        // because the members have distinct pairs of dispid and kind.
        ASSERT_EQ(t->count, c->iface->memberCount);
        for (uint32_t i = 0; i < c->iface->memberCount; ++i) {
            const MemberInfo& m = c->iface->members[i];
            // The kind is part of the key because a get and a put share a dispid: Year of IDtObj
            // is 2 for both.
            const MemberBinding* b = t->find(m.dispId, static_cast<uint16_t>(m.kind));
            ASSERT_NE(b, nullptr) << m.name;
            EXPECT_STREQ(b->name, m.name);
            EXPECT_EQ(b->kind, m.kind) << m.name;
            // Must hold before the loop indexes both parameter lists. The loop compares types
            // alone; parameter names are covered by the row comparison in
            // MembersMatchTheInterfaceTables.
            ASSERT_EQ(b->paramCount, m.paramCount) << m.name;
            for (uint32_t p = 0; p < m.paramCount; ++p)
                EXPECT_EQ(b->params[p], m.params[p].type) << m.name << " parameter " << p;
            EXPECT_EQ(b->result, m.result.type) << m.name;
        }
    }
}

// Case is ignored, but the name must be complete: numChar does not find numChars. A name that is
// not found gives dispUnknownName and sets the id to -1.
TEST(TypeInfo, NameLookupIgnoresCase) {
    struct Case {
        const char16_t* name;
        QxStatus st;
        int32_t id;
    };
    const Case cases[] = {
        {u"numChars", status::ok, 60}, {u"numchars", status::ok, 60},
        {u"NUMCHARS", status::ok, 60}, {u"str", status::ok, 1},
        {u"LENGTH", status::ok, 20},   {u"numChar", status::dispUnknownName, -1},
        {u"", status::dispUnknownName, -1},
        {u"num\0Chars", status::dispUnknownName, -1},
    };
    for (const Case& c : cases) {
        int32_t id = 0;
        // Built from a pointer, the view ends at the first NUL, so the last case in the list looks
        // up just "num". The call after the loop states the length 9 (3 + 1 + 5) and so passes the
        // embedded NUL on to the lookup.
        EXPECT_EQ(infoIQxString.idOfName(std::u16string_view(c.name), &id), c.st);
        EXPECT_EQ(id, c.id);
    }
    int32_t id = 0;
    EXPECT_EQ(infoIQxString.idOfName(std::u16string_view(u"num\0Chars", 9), &id),
              status::dispUnknownName);
    EXPECT_EQ(infoIQxString.idOfName(std::u16string_view(u"Length"), nullptr), status::pointer);
    EXPECT_EQ(infoIStrFun.idOfName(std::string_view("stripHTML"), &id), status::ok);
    EXPECT_EQ(id, 57);
}

// The committed tables are what the generator writes.
TEST(TypeInfo, GeneratedFilesAreCurrent) {
    if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
    // characters in place. From then on dir holds the real path used below.
    char dir[] = "/tmp/qxgenXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string cmd =
        std::string("python3 ") + QX_SOURCE_DIR + "/tools/gen_member_tables.py " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* name : {"MemberTables.cpp", "ClassBindings.cpp"}) {
        // Reads in binary so that line endings count in the comparison. A file that cannot be
        // opened reads as an empty string, so one the generator did not write differs from its
        // committed text.
        auto slurp = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string fresh = std::string(dir) + "/" + name;
        EXPECT_EQ(slurp(fresh), slurp(std::string(QX_SOURCE_DIR) + "/src/com/generated/" + name)) << name;
        std::remove(fresh.c_str());
    }
    // The README's member reference is the generator's table, between its two markers.
    std::ifstream readmeIn(std::string(QX_SOURCE_DIR) + "/README.md", std::ios::binary);
    const std::string readme(std::istreambuf_iterator<char>(readmeIn), {});
    // The begin marker includes its line break, so the compared text starts on the following line.
    const std::string begin = "<!-- member-reference:begin -->\n", end = "<!-- member-reference:end -->";
    const size_t b = readme.find(begin), e = readme.find(end);
    // Both markers must be present and in order: the length e - b - begin.size() below is unsigned
    // and would otherwise wrap to a huge number.
    ASSERT_TRUE(b != std::string::npos && e != std::string::npos && b < e);
    const std::string freshRef = std::string(dir) + "/members.md";
    std::ifstream refIn(freshRef, std::ios::binary);
    EXPECT_EQ(readme.substr(b + begin.size(), e - b - begin.size()),
              std::string(std::istreambuf_iterator<char>(refIn), {}));
    std::remove(freshRef.c_str());
    // A directory can only be removed when it is empty, which is why the generated files are
    // deleted first.
    std::remove(dir);
}
