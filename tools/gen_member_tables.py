#!/usr/bin/env python3
"""Writes src/com/generated/MemberTables.cpp and src/com/generated/ClassBindings.cpp: the member tables of the
four dual interfaces, the classes, program identifiers and the type library identity, and the
binding of every member to its member function. The output is committed.
Usage: gen_member_tables.py [output directory]. The identifiers below were generated once and
must never change."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from member_descriptions import DESC  # noqa: E402

GUIDS = {
    'libid': '7622B719-7CF8-4E3E-BEFD-EE98F4165BD9',
    'clsidQxString': '7EDB04C5-D690-4D50-B752-C20E3B9669C5',
    'iidIQxString': '999CCAD6-51F7-40C1-87A5-0E49BF380EFA',
    'clsidStrFun': 'E138D39E-4F30-4458-9816-955646D9FAAD',
    'iidIStrFun': '518F68D7-F572-4076-84D3-40094957E526',
    'clsidQxDateTime': '819EF026-E128-4263-ACCA-1B3FC2C6A7D0',
    'iidIQxDateTime': '76862654-2BE7-43C4-AF33-D9F24754F553',
    'clsidDtObj': '180C40EE-C33E-4A42-B1BB-C7D9F197451D',
    'iidIDtObj': 'D1C4DA01-085A-45BD-A44D-AAFCAC546C21',
}

# Member lines: dispid kind name params -> result. Params "name:type", type s (string, default),
# i (int32), d (date), v (variant). Kind m (method), g (property get), p (property put).
QXSTRING = """
1 g Str -> pVal
1 p Str value
2 m Append inStr
3 m ReplaceFirst substr replacement
4 m LoadFile filename charset -> success:i
5 m ReplaceAll substr replacement
6 m Trim
7 m Trim2
8 m Prepend inStr
10 m Contains substr -> pVal:i
14 m Clear
15 m Shorten numChars:i
16 m HtmlEntityEncode
17 m HtmlEntityDecode
18 m ReplaceAnsiChar c1:i c2:i
19 m LastAnsiChar -> pVal:i
20 m Length -> pVal:i
21 m RemoveAnsiChar ch:i
22 m AnsiCharAt index:i -> ch:i
23 m SaveToFile filename charset -> success:i
24 m AppendToFile filename charset -> success:i
25 m TrimInside
26 m BeginsWith substr -> pVal:i
28 m Matches pattern caseSensitive:i -> result:i
29 g NumAscii -> pVal:i
30 g NumLatin -> pVal:i
31 g NumCentralEuro -> pVal:i
32 g NumGreek -> pVal:i
33 g NumHebrew -> pVal:i
34 g NumArabic -> pVal:i
35 g NumJapanese -> pVal:i
36 g NumKorean -> pVal:i
37 g NumChinese -> pVal:i
38 g NumThai -> pVal:i
39 g NumCyrillic -> pVal:i
40 m AppendMultibyte mbtext:v charset
41 m EmitMultibyte charset -> mbtext:v
42 m Left numChars:i -> Str
43 m Right numChars:i -> Str
44 m Mid idx:i numChars:i -> Str
45 m StrComp inStr caseSensitive:i -> retval:i
46 m ParseDateRfc3339 -> dt:d
47 m ParseDateRfc822 -> dt:d
48 m AppendDateRfc3339 dt:d
49 m AppendDateRfc822 dt:d
50 m AppendEncoded Str encoding charset
51 m GetEncoded encoding charset -> Str
52 m ChopAfter findStr
53 m ChopBefore findStr
54 m EndsWith substr -> retval:i
55 m Pluralize
56 m Unpluralize
57 m StripHtml
58 g Version -> pVal
59 m LoadXmlDoc xmlDoc:v
60 g numChars -> pVal:i
61 g SizeUtf8 -> pVal:i
62 g SizeAnsi -> pVal:i
63 m ToCRLF
64 m ToLF
"""

STRFUN = """
2 m Append inStr Str -> outStr
3 m ReplaceFirst inStr substr replacement -> outStr
5 m ReplaceAll inStr substr replacement -> outStr
6 m Trim inStr -> outStr
7 m Trim2 inStr -> outStr
8 m Prepend inStr Str -> outStr
10 m Contains inStr substr -> pVal:i
15 m Shorten inStr numChars:i -> outStr
16 m HtmlEntityEncode inStr -> outStr
17 m HtmlEntityDecode inStr -> outStr
18 m ReplaceAnsiChar inStr c1:i c2:i -> outStr
19 m LastAnsiChar inStr -> pVal:i
21 m RemoveAnsiChar inStr ch:i -> outStr
22 m AnsiCharAt inStr index:i -> ch:i
25 m TrimInside inStr -> outStr
26 m BeginsWith inStr substr -> pVal:i
28 m Matches inStr pattern caseSensitive:i -> result:i
40 m AppendMultibyte inStr mbtext:v charset -> outStr
41 m EmitMultibyte inStr charset -> mbtext:v
42 m Left inStr numChars:i -> Str
43 m Right inStr numChars:i -> Str
44 m Mid inStr idx:i numChars:i -> Str
45 m StrComp inStr Str caseSensitive:i -> retval:i
46 m ParseDateRfc3339 inStr -> dt:d
47 m ParseDateRfc822 inStr -> dt:d
48 m AppendDateRfc3339 inStr dt:d -> outStr
49 m AppendDateRfc822 inStr dt:d -> outStr
50 m AppendEncoded inStr Str encoding charset -> outStr
51 m GetEncoded inStr encoding charset -> Str
52 m ChopAfter inStr Str -> outStr
53 m ChopBefore inStr Str -> outStr
54 m EndsWith inStr Str -> retval:i
55 m Pluralize inStr -> outStr
56 m Unpluralize inStr -> outStr
57 m StripHtml inStr -> outStr
"""

QXDATETIME = """
1 g IsDst -> pVal:i
2 g UtcOffset -> pVal:i
3 m SetFromCurrentSystemTime
4 m SetFromRfc822 rfc822Str -> retval:i
5 m GetAsUnixTime bLocal:i -> retval:i
6 m GetAsOleDate bLocal:i -> retval:d
7 m GetAsDosDate bLocal:i -> retval:i
8 m SetFromUnixTime bLocal:i t:i
9 m SetFromOleDate bLocal:i dt:d
10 m SetFromDosDate bLocal:i t:i
11 m Serialize -> retval
12 m DeSerialize serializedDateTime
13 m AddDays numDays:i -> retval:i
14 m GetAsRfc822 bLocal:i -> retval
"""

DTOBJ_PROPS = ['Utc', 'Year', 'Month', 'Day', 'Hour', 'Minute', 'Second', 'StructTmYear',
               'StructTmMonth']
DTOBJ = ''.join(f"{i} g {n} -> pVal:i\n{i} p {n} newVal:i\n" for i, n in enumerate(DTOBJ_PROPS, 1))
DTOBJ += "10 m Serialize -> retval\n11 m DeSerialize serializedDtObj\n"

CLASS_TABLES = (('QxString', QXSTRING), ('StrFun', STRFUN), ('QxDateTime', QXDATETIME),
                ('DtObj', DTOBJ))

TYPES = {'s': 'ValueType::string', 'i': 'ValueType::int32', 'd': 'ValueType::date',
         'v': 'ValueType::variant'}
KINDS = {'m': 'MemberKind::method', 'g': 'MemberKind::propertyGet', 'p': 'MemberKind::propertyPut'}


def param(text):
    name, _, t = text.partition(':')
    return '{"%s", %s}' % (name, TYPES[t or 's'])


def description(cls, name, kind):
    """The one-line description of a member; a property's get and put each have their own."""
    entry = DESC[cls].get(name)
    if entry is None:
        sys.exit('gen_member_tables.py: %s.%s has no line in member_descriptions.py' % (cls, name))
    if isinstance(entry, tuple):
        return entry[0] if kind == 'g' else entry[1]
    return entry


def check_descriptions():
    for cls, table in CLASS_TABLES:
        names = {line.split()[2] for line in table.strip().splitlines()}
        extra = set(DESC[cls]) - names
        if extra:
            sys.exit('gen_member_tables.py: member_descriptions.py describes unknown members of %s: %s'
                     % (cls, ', '.join(sorted(extra))))


def c_string(text):
    return '"%s"' % text.replace('\\', '\\\\').replace('"', '\\"')


def parse(table):
    """(dispid, kind, name, params, result) of each member line."""
    for line in table.strip().splitlines():
        left, _, right = line.partition('->')
        words = left.split()
        yield words[0], words[1], words[2], words[3:], right.strip()


def members(cls, table):
    out = []
    for dispid, kind, name, params, right in parse(table):
        help_name = 'NumChars' if name == 'numChars' else name
        help_text = ('method ' if kind == 'm' else 'property ') + help_name
        result = param(right) if right else '{}'
        plist = ', '.join(param(p) for p in params)
        out.append('    {%s, %s, "%s", "%s", %d, {%s}, %s,' % (
            dispid, KINDS[kind], name, help_text, len(params), plist, result))
        out.append('     %s},' % c_string(description(cls, name, kind)))
    return '\n'.join(out)


TYPE_WORDS = {'s': 'string', 'i': 'int32', 'd': 'date', 'v': 'variant'}
KIND_WORDS = {'m': 'method', 'g': 'get', 'p': 'put'}


def member_reference():
    """The Markdown reference of every member: name, kind, parameters, result, one line."""
    o = ['<!-- Written by tools/gen_member_tables.py; edit the generator, not this text. -->', '']
    for cls, table in CLASS_TABLES:
        o.append('### %s' % cls)
        o.append('')
        o.append('| member | kind | parameters | result | what it does |')
        o.append('|---|---|---|---|---|')
        for dispid, kind, name, params, right in parse(table):
            plist = ', '.join('%s: %s' % (p.partition(':')[0], TYPE_WORDS[p.partition(':')[2] or 's'])
                              for p in params) or '—'
            res = TYPE_WORDS[right.partition(':')[2] or 's'] if right else '—'
            o.append('| `%s` | %s | %s | %s | %s |' % (name, KIND_WORDS[kind], plist, res,
                                                        description(cls, name, kind)))
        o.append('')
    return '\n'.join(o)


def guid(text):
    p = text.split('-')
    d4 = p[3] + p[4]
    bytes_ = ', '.join('0x' + d4[i:i + 2] for i in range(0, 16, 2))
    return '{0x%s, 0x%s, 0x%s, {%s}}' % (p[0], p[1], p[2], bytes_)


def bindings():
    o = []
    o.append('// Generated by tools/regenerate.py member-tables (tools/gen_member_tables.py); do not edit.')
    o.append('// The binding of every member of the four interfaces to its member function.')
    o.append('#include "com/ClassBindings.h"')
    o.append('')
    o.append('#include "com/CDtObj.h"')
    o.append('#include "com/CQxDateTime.h"')
    o.append('#include "com/CQxString.h"')
    o.append('#include "com/CStrFun.h"')
    o.append('#include "com/DispatchObject.h"')
    o.append('#include "com/MemberTables.h"')
    o.append('')
    o.append('namespace quidlex {')
    o.append('')
    o.append('namespace {')
    for cls, var, table in (('CQxString', 'kQxString', QXSTRING), ('CStrFun', 'kStrFun', STRFUN),
                            ('CQxDateTime', 'kQxDateTime', QXDATETIME), ('CDtObj', 'kDtObj', DTOBJ)):
        o.append('')
        o.append('constexpr MemberBinding %sBindings[] = {' % var)
        for line in table.strip().splitlines():
            words = line.partition('->')[0].split()
            dispid, kind, name = words[0], words[1], words[2]
            fn = {'m': name, 'g': 'get_' + name, 'p': 'put_' + name}[kind]
            o.append('    bindMember<&%s::%s>(%s, %s, "%s"),' % (cls, fn, dispid, KINDS[kind], name))
        o.append('};')
        o.append('constexpr DispatchIndex %sIndex = makeDispatchIndex(%sBindings);' % (var, var))
        o.append('constexpr BindingTable %sTable = {%sBindings, sizeof(%sBindings) / sizeof(MemberBinding),'
                 % (var, var, var))
        o.append('                                  &%sIndex};' % var)
    o.append('')
    o.append('}  // namespace')
    o.append('')
    o.append('const BindingTable* bindingsOf(const ClassInfo& cls) noexcept {')
    for name, var in (('QxString', 'kQxString'), ('StrFun', 'kStrFun'), ('QxDateTime', 'kQxDateTime'),
                      ('DtObj', 'kDtObj')):
        o.append('    if (&cls == &class%s) return &%sTable;' % (name, var))
    o.append('    return nullptr;')
    o.append('}')
    o.append('')
    o.append('DispatchInterface* createObject(const ClassInfo& cls) {')
    for name, impl, var in (('QxString', 'CQxString', 'kQxString'), ('StrFun', 'CStrFun', 'kStrFun'),
                            ('QxDateTime', 'CQxDateTime', 'kQxDateTime'), ('DtObj', 'CDtObj', 'kDtObj')):
        o.append('    if (&cls == &class%s) return DispatchObject<%s>::create(cls, %sTable);'
                 % (name, impl, var))
    o.append('    return nullptr;')
    o.append('}')
    o.append('')
    o.append('}  // namespace quidlex')
    return '\n'.join(o) + '\n'


README_BEGIN = '<!-- member-reference:begin -->'
README_END = '<!-- member-reference:end -->'


def update_readme(path):
    """Puts the member reference between the README's two markers."""
    with open(path) as f:
        text = f.read()
    head, sep, rest = text.partition(README_BEGIN)
    _, sep2, tail = rest.partition(README_END)
    if not sep or not sep2:
        sys.exit('gen_member_tables.py: %s lacks the member-reference markers' % path)
    with open(path, 'w') as f:
        f.write(head + README_BEGIN + '\n' + member_reference() + README_END + tail)


def main():
    # Output directory: src/com/generated of the repository (and the README's member reference
    # in place), or the first argument (there the reference goes to members.md).
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, 'src', 'com', 'generated')
    check_descriptions()
    with open(os.path.join(out_dir, 'ClassBindings.cpp'), 'w') as f:
        f.write(bindings())
    if len(sys.argv) > 1:
        with open(os.path.join(out_dir, 'members.md'), 'w') as f:
            f.write(member_reference())
    else:
        update_readme(os.path.join(top, 'README.md'))
    o = []
    o.append('// Generated by tools/regenerate.py member-tables (tools/gen_member_tables.py); do not edit.')
    o.append('// The member tables of the four dual interfaces, the four classes with their program')
    o.append('// identifiers, and the type library identity.')
    o.append('#include "com/MemberTables.h"')
    o.append('')
    o.append('namespace quidlex {')
    o.append('')
    o.append('namespace {')
    for cls, table in CLASS_TABLES:
        var = 'k' + cls
        o.append('')
        o.append('const MemberInfo %sMembers[] = {' % var)
        o.append(members(cls, table))
        o.append('};')
    o.append('')
    o.append('}  // namespace')
    o.append('')
    for n in ('libid', 'clsidQxString', 'iidIQxString', 'clsidStrFun', 'iidIStrFun',
              'clsidQxDateTime', 'iidIQxDateTime', 'clsidDtObj', 'iidIDtObj'):
        o.append('const Guid %s = %s;' % (n, guid(GUIDS[n])))
    o.append('')
    for iface, var, help_ in (('IQxString', 'kQxString', 'IQxString Interface'),
                              ('IStrFun', 'kStrFun', 'IStrFun Interface'),
                              ('IQxDateTime', 'kQxDateTime', 'IQxDateTime Interface'),
                              ('IDtObj', 'kDtObj', 'IDtObj Interface')):
        o.append('const InterfaceInfo info%s = {"%s", iid%s, "%s", %sMembers,' % (
            iface, iface, iface, help_, var))
        o.append('                                 sizeof(%sMembers) / sizeof(MemberInfo)};' % var)
    o.append('')
    classes = (
        ('QxString', 'CQxString', 'Quidlex String', '202', 'true'),
        ('StrFun', 'CStrFun', 'StrFun Class', '202', 'true'),
        ('QxDateTime', 'CQxDateTime', 'QxDateTime Class', '105', 'false'),
        ('DtObj', 'CDtObj', 'DtObj Class', '107', 'false'),
    )
    for name, impl, display, bmp, safe in classes:
        o.append('const ClassInfo class%s = {"%s", "%s", clsid%s, "%s Class", "%s",' % (
            name, name, impl, name, name, display))
        o.append('                            "QxString.%s.1", "QxString.%s", "%s", &infoI%s, %s};'
                 % (name, name, bmp, name, safe))
    o.append('')
    o.append('const LibraryInfo typeLibrary = {"QXSTRINGLib", libid, 1, 0, "Quidlex String Component"};')
    o.append('')
    o.append('const ClassInfo* const allClasses[4] = {&classQxString, &classStrFun, &classQxDateTime,')
    o.append('                                        &classDtObj};')
    o.append('')
    progids = (
        ('QxString.QxString.1', 'Quidlex String', None, False, 'QxString'),
        ('QxString.QxString', 'Quidlex String', 'QxString.QxString.1', False, 'QxString'),
        ('Quidlex.String.1', 'Quidlex String', None, False, 'QxString'),
        ('Quidlex.String', 'Quidlex String', 'Quidlex.String.1', False, 'QxString'),
        ('QxString.StrFun.1', 'StrFun Class', None, True, 'StrFun'),
        ('QxString.StrFun', 'StrFun Class', 'QxString.StrFun.1', False, 'StrFun'),
        ('QxString.QxDateTime.1', 'QxDateTime Class', None, True, 'QxDateTime'),
        ('QxString.QxDateTime', 'QxDateTime Class', 'QxString.QxDateTime.1', False, 'QxDateTime'),
        ('Quidlex.DateTime.1', 'Quidlex DateTime', None, True, 'QxDateTime'),
        ('Quidlex.DateTime', 'Quidlex DateTime', 'Quidlex.DateTime.1', False, 'QxDateTime'),
        ('QxString.DtObj.1', 'DtObj Class', None, True, 'DtObj'),
        ('QxString.DtObj', 'DtObj Class', 'QxString.DtObj.1', False, 'DtObj'),
        ('Quidlex.DtObj.1', 'Quidlex DtObj', None, True, 'DtObj'),
        ('Quidlex.DtObj', 'Quidlex DtObj', 'Quidlex.DtObj.1', False, 'DtObj'),
    )
    o.append('const ProgIdInfo allProgIds[14] = {')
    for pid, disp, cur, ins, cls in progids:
        o.append('    {"%s", "%s", %s, %s, &class%s},' % (
            pid, disp, '"%s"' % cur if cur else 'nullptr', 'true' if ins else 'false', cls))
    o.append('};')
    o.append('')
    o.append('}  // namespace quidlex')
    text = '\n'.join(o) + '\n'
    with open(os.path.join(out_dir, 'MemberTables.cpp'), 'w') as f:
        f.write(text)


if __name__ == '__main__':
    main()
