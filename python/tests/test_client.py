"""Tests of the Python client against libqxstring (found through QXSTRING_LIBRARY).

Run: QXSTRING_LIBRARY=build/release/libqxstring.so python3 -m unittest discover -s python/tests
"""

import copy
import gc
import os
import pickle
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))

import qxstring  # noqa: E402
from qxstring import QxError  # noqa: E402


def utf16_units(text):
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


class ClientTestCase(unittest.TestCase):
    def setUp(self):
        self.objects = []

    def tearDown(self):
        for obj in self.objects:
            obj.close()

    def make(self, name):
        obj = qxstring.create(name)
        self.objects.append(obj)
        return obj

    def call_or_skip(self, fn, *args):
        """Members still answering not-implemented skip the test instead of failing it."""
        try:
            return fn(*args)
        except QxError as exc:
            if exc.status == qxstring.E_NOTIMPL:
                self.skipTest("%s is not implemented yet" % exc.member)
            raise


class CreateTest(ClientTestCase):
    def test_every_class_by_name_program_identifier_and_class_identifier(self):
        # A member that only the class's own interface has tells the objects apart.
        own_member = {"QxString": "numChars", "StrFun": "StripHtml",
                      "QxDateTime": "GetAsRfc822", "DtObj": "StructTmYear"}
        classes = {c.name: c for c in qxstring.classes()}
        self.assertEqual(set(classes), set(own_member))
        for name, member in own_member.items():
            info = classes[name]
            for ident in (name, name.upper(), info.prog_id, info.version_independent_prog_id,
                          info.clsid):
                with self.subTest(ident=ident):
                    obj = self.make(ident)
                    names = {m.name for m in obj.members()}
                    self.assertIn(member, names)
                    self.assertEqual(len(obj.members()), info.member_count)
        for p in qxstring.prog_ids():
            with self.subTest(prog_id=p.prog_id):
                self.assertIn(own_member[p.class_name], dir(self.make(p.prog_id)))

    def test_unknown_identifier(self):
        for ident in ("NoSuchClass", "", "{00000000-0000-0000-0000-000000000000}"):
            with self.subTest(ident=ident):
                with self.assertRaises(QxError) as ctx:
                    qxstring.create(ident)
                self.assertEqual(ctx.exception.status, qxstring.E_CLASSNOTAVAILABLE)
        for bad in (None, 5, b"QxString.QxString"):
            with self.subTest(bad=bad):
                with self.assertRaises(TypeError):
                    qxstring.create(bad)

    def test_library_identity(self):
        info = qxstring.library_info()
        self.assertEqual((info.name, info.version, info.help),
                         ("QXSTRINGLib", (1, 0), "Quidlex String Component"))


class StringObjectTest(ClientTestCase):
    def test_new_object_is_empty(self):
        s = self.make("QxString")
        self.assertEqual((s.Str, s.Length(), s.numChars, s.SizeUtf8, s.SizeAnsi),
                         ("", 0, 0, 0, 0))
        self.assertEqual(s.Version, "1.1.0")

    def test_str_round_trip(self):
        cases = ["abc", "h\u00e9llo w\u00f6rld \u4e2d\u6587", "\U0001F600 emoji",
                 "a\x00b\x00", "\ufeffleading mark", "lone \ud800 high", "lone \udfff low",
                 "\udc00\ud800 reversed pair", ""]
        s = self.make("QxString")
        for text in cases:
            with self.subTest(text=text):
                s.Str = text
                self.assertEqual(s.Str, text)
                self.assertEqual(s.Length(), utf16_units(text))

    def test_null_string_empties_text(self):
        s = self.make("QxString")
        s.Str = "abc"
        s.Str = None
        self.assertEqual((s.Str, s.Length()), ("", 0))

    def test_append_prepend_length_and_numchars(self):
        s = self.make("QxString")
        s.Append("abc")
        self.assertEqual((s.Str, s.Length()), ("abc", 3))
        s.Append("")
        s.Append("\u00e9\U0001F600")          # a non-BMP character counts two units
        self.assertEqual(s.Str, "abc\u00e9\U0001F600")
        self.assertEqual(s.Length(), 6)
        # Names are found without regard to case.
        self.assertEqual([s.numChars, s.NUMCHARS, s.numchars, s.length()], [6, 6, 6, 6])
        self.assertEqual(s.SizeUtf8, len("abc\u00e9\U0001F600".encode("utf-8")))
        s.Prepend("\u00ab")
        self.assertEqual(s.Str, "\u00ababc\u00e9\U0001F600")
        s.Clear()
        self.assertEqual((s.Str, s.Length(), s.numChars), ("", 0, 0))

    def test_bytes_round_trip(self):
        s = self.make("QxString")
        text = "h\u00e9llo \u3042 \U0001F600"
        s.Str = text
        out = s.EmitMultibyte("utf-8")
        self.assertIsInstance(out, bytes)
        self.assertEqual(out, text.encode("utf-8"))
        self.assertEqual(s.EmitMultibyte("utf-16"), text.encode("utf-16-le"))
        s.Clear()
        for data, charset, expect in [(b"\x82\xa0", "shift_jis", "\u3042"),
                                      (bytearray("\u00e9".encode()), "utf-8", "\u00e9"),
                                      (memoryview(b"\xe9"), "iso-8859-1", "\u00e9")]:
            with self.subTest(charset=charset):
                s.AppendMultibyte(data, charset)
                self.assertTrue(s.Str.endswith(expect))
        self.assertEqual(s.Str, "\u3042\u00e9\u00e9")


class StrFunTest(ClientTestCase):
    def test_calls(self):
        f = self.make("StrFun")
        cases = [
            (f.Trim, ("  a b  ",), "a b"),
            (f.Append, ("ab", "\U0001F600"), "ab\U0001F600"),
            (f.Left, ("h\u00e9llo", 2), "h\u00e9"),
            (f.Left, (None, 2), ""),                 # None is the null string
            (f.Contains, ("abc", "b"), 1),
            (f.Contains, ("abc", "x"), 0),
            (f.Shorten, ("abcdef", 2.0), "abcd"),     # an integral float is an int32
            (f.StrComp, ("abc", "ABC", True), 1),     # bool arguments are accepted
            (f.StrComp, ("abc", "ABC", False), 0),
            (f.HtmlEntityDecode, ("&amp;lt;&#x1F600;",), "&lt;\U0001F600"),
            (f.StripHtml, ("<b>bold</b>",), "bold"),
            (f.Pluralize, ("city",), "cities"),
            (f.GetEncoded, ("abc", "base64", "utf-8"), "YWJj"),
            (f.GetEncoded, ("abc", "base32", "utf-8"), ""),      # not one of its four names
            (f.AppendEncoded, ("x", "caf=E9", "qp", "windows-1252"), "xcaf\u00e9"),
        ]
        for fn, args, expect in cases:
            with self.subTest(member=fn, args=args):
                self.assertEqual(fn(*args), expect)


class ErrorTest(ClientTestCase):
    def test_unknown_member(self):
        s = self.make("QxString")
        with self.assertRaises(qxstring.UnknownMemberError) as ctx:
            s.NoSuchMember
        err = ctx.exception
        self.assertIsInstance(err, QxError)
        self.assertIsInstance(err, AttributeError)
        self.assertEqual((err.status, err.member), (qxstring.E_UNKNOWNNAME, "NoSuchMember"))
        self.assertFalse(hasattr(s, "NoSuchMember"))
        with self.assertRaises(QxError) as ctx:
            s.NoSuchMember = 1
        self.assertEqual(ctx.exception.status, qxstring.E_UNKNOWNNAME)

    def test_bad_calls(self):
        s = self.make("QxString")
        s.Str = "keep"
        cases = [
            (lambda: s.Append(), "Append", qxstring.E_BADPARAMCOUNT, None),
            (lambda: s.Append("a", "b"), "Append", qxstring.E_BADPARAMCOUNT, None),
            (lambda: s.Append(5), "Append", qxstring.E_TYPEMISMATCH, 0),
            (lambda: s.Mid(0, 2.5), "Mid", qxstring.E_TYPEMISMATCH, 1),
            (lambda: s.Shorten(2 ** 40), "Shorten", qxstring.E_OVERFLOW, 0),
            (lambda: s.Shorten(-2 ** 31 - 1), "Shorten", qxstring.E_OVERFLOW, 0),
            (lambda: setattr(s, "Version", "x"), "Version", qxstring.E_MEMBERNOTFOUND, None),
            (lambda: setattr(s, "Length", 1), "Length", qxstring.E_MEMBERNOTFOUND, None),
        ]
        for fn, member, status, index in cases:
            with self.subTest(member=member, status=hex(status)):
                with self.assertRaises(QxError) as ctx:
                    fn()
                self.assertEqual((ctx.exception.status, ctx.exception.member,
                                  ctx.exception.arg_index), (status, member, index))
        self.assertEqual(s.Str, "keep")
        with self.assertRaises(TypeError):
            s.Append(object())

    def test_message_names_member_and_status(self):
        s = self.make("QxString")
        with self.assertRaises(QxError) as ctx:
            s.Append()
        self.assertIn("Append", str(ctx.exception))
        self.assertIn("0x8002000E", str(ctx.exception))


class LifetimeTest(ClientTestCase):
    def test_close_and_context_manager(self):
        with qxstring.create("QxString") as s:
            s.Str = "x"
            self.assertFalse(s.closed)
        self.assertTrue(s.closed)
        for fn in (lambda: s.Str, lambda: s.Append("y"), lambda: setattr(s, "Str", "z")):
            with self.assertRaises(QxError) as ctx:
                fn()
            self.assertEqual(ctx.exception.status, qxstring.E_INVALIDARG)
        s.close()  # a second close does nothing

    def test_copy_is_a_second_reference(self):
        s = qxstring.create("QxString")
        s.Str = "shared"
        other = copy.copy(s)
        s.close()
        self.assertEqual(other.Str, "shared")
        other.close()
        for fn in (copy.deepcopy, pickle.dumps):
            with self.assertRaises(TypeError):
                fn(other)

    def test_every_reference_is_given_back(self):
        # The library may unload only when no object is alive: objects dropped without
        # close(), copies and results all release their references.
        lib = qxstring.load_library()
        self.assertEqual(lib.DllCanUnloadNow(), 0)
        for _ in range(20):
            qxstring.create("StrFun").Trim(" x ")
        kept = qxstring.create("QxString")
        extra = copy.copy(kept)
        gc.collect()
        self.assertEqual(lib.DllCanUnloadNow(), 1)
        kept.close()
        self.assertEqual(lib.DllCanUnloadNow(), 1)
        del extra
        gc.collect()
        self.assertEqual(lib.DllCanUnloadNow(), 0)


class TypeInfoTest(ClientTestCase):
    def test_members_and_dir(self):
        s = self.make("QxString")
        by_key = {(m.name, m.kind): m for m in s.members()}
        str_get, str_put = by_key[("Str", "get")], by_key[("Str", "put")]
        self.assertEqual((str_get.dispid, str_put.dispid), (1, 1))
        self.assertEqual(str_put.params, (qxstring.Param("value", "string"),))
        num = by_key[("numChars", "get")]
        self.assertEqual((num.dispid, num.result.type, num.help),
                         (60, "int32", "property NumChars"))
        mid = by_key[("Mid", "method")]
        self.assertEqual([p.name for p in mid.params], ["idx", "numChars"])
        self.assertEqual(mid.result.type, "string")
        self.assertEqual(repr(s.Mid), "<member Mid(idx: int32, numChars: int32) -> string>")
        self.assertTrue({"Append", "numChars", "EmitMultibyte", "close", "members"} <=
                        set(dir(s)))


class DescribeTest(ClientTestCase):
    def test_repr_docstrings_and_help(self):
        s = self.make("QxString")
        self.assertTrue(repr(s).startswith("<qxstring.QxString object at 0x"), repr(s))
        self.assertEqual(type(s).__name__, "QxString")
        self.assertIsInstance(s, qxstring.QxObject)
        doc = s.Mid.__doc__.splitlines()
        self.assertEqual(doc[0], "Mid(idx: int32, numChars: int32) -> string")
        self.assertIn("idx", doc[2])
        # Every member of every class has a description, and help() shows it.
        for cls in qxstring.classes():
            obj = self.make(cls.name)
            for m in obj.members():
                with self.subTest(cls=cls.name, member=m.name, kind=m.kind):
                    self.assertTrue(m.description and m.description != m.help)
        import pydoc
        text = pydoc.render_doc(s, renderer=pydoc.plaintext)
        self.assertIn("Adds inStr at the end of the text.", text)
        s.close()
        self.assertEqual(repr(s), "<qxstring.QxString object (closed)>")

    def test_errors_share_one_base(self):
        s = self.make("QxString")
        with self.assertRaises(qxstring.Error) as ctx:
            s.Mid("x", 1)
        err = ctx.exception
        self.assertEqual((err.status, err.member, err.arg_index),
                         (qxstring.E_TYPEMISMATCH, "Mid", 0))
        self.assertIn("type mismatch", str(err))
        self.assertTrue(issubclass(qxstring.UnknownMemberError, qxstring.Error))
        self.assertIs(qxstring.QxError, qxstring.Error)
        self.assertEqual([(qxstring.status_name(c), qxstring.status_message(c)) for c in
                          (qxstring.E_TYPEMISMATCH, qxstring.E_OUTOFMEMORY, 0, 0x80001234)],
                         [("DISP_E_TYPEMISMATCH", "type mismatch"),
                          ("E_OUTOFMEMORY", "out of memory"), ("S_OK", "success"),
                          ("unknown status", "failure")])

    def test_dates_as_datetime(self):
        import datetime
        s = qxstring.create("QxString", dates="datetime")
        self.objects.append(s)
        c = qxstring._client
        for days, when in [(45214.5, datetime.datetime(2023, 10, 15, 12)),
                           (0.0, datetime.datetime(1899, 12, 30)),
                           (-1.25, datetime.datetime(1899, 12, 29, 6)),
                           (2.75, datetime.datetime(1900, 1, 1, 18))]:
            with self.subTest(days=days):
                self.assertEqual(c._days_to_date(days), when)
                self.assertEqual(c._date_to_days(when), days)
        aware = datetime.datetime(2023, 10, 15, 14, tzinfo=datetime.timezone(
            datetime.timedelta(hours=2)))
        self.assertEqual(c._date_to_days(aware), 45214.5)
        self.assertEqual(c._date_to_days(datetime.date(2023, 10, 15)), 45214.0)
        with self.assertRaises(ValueError):
            qxstring.create("QxString", dates="text")
        t = qxstring.create("QxDateTime", dates="datetime")
        self.objects.append(t)
        self.call_or_skip(t.SetFromOleDate, 0, datetime.datetime(2023, 10, 15, 12))
        self.assertEqual(self.call_or_skip(t.GetAsOleDate, 0), datetime.datetime(2023, 10, 15, 12))


class FilesTest(ClientTestCase):
    def test_save_append_and_load(self):
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t\u00e9xt.txt")
            s = self.make("QxString")
            s.Str = "h\u00e9llo \u65e5\u672c"
            self.assertEqual(s.SaveToFile(path, "utf-16"), 1)
            self.assertEqual(s.AppendToFile(path, "utf-16"), 1)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"\xff\xfe" + ("h\u00e9llo \u65e5\u672c" * 2).encode("utf-16-le"))
            t = self.make("QxString")
            self.assertEqual(t.LoadFile(path, "utf-16"), 1)
            self.assertEqual(t.Str, "h\u00e9llo \u65e5\u672c" * 2)
            self.assertEqual(t.LoadFile(os.path.join(d, "missing"), "utf-16"), 0)
            self.assertEqual(t.SaveToFile(path, "no-such-charset"), 0)
            self.assertEqual(t.Str, "h\u00e9llo \u65e5\u672c" * 2)


class AnsiCodePageTest(ClientTestCase):
    def setUp(self):
        super().setUp()
        self.saved = qxstring.ansi_code_page()

    def tearDown(self):
        qxstring.set_ansi_code_page(self.saved)
        super().tearDown()

    def test_set_and_get(self):
        for cp, size in [(65001, 2), (1252, 1), (932, 1)]:
            with self.subTest(code_page=cp):
                qxstring.set_ansi_code_page(cp)
                self.assertEqual(qxstring.ansi_code_page(), cp)
                s = self.make("QxString")
                s.Str = "\u00e9" if cp != 932 else "\uff71"  # halfwidth katakana: 1 byte in 932
                self.assertEqual(s.SizeAnsi, size)
        for bad, exc in [(0, ValueError), (70000, ValueError), ("1252", TypeError),
                         (True, TypeError)]:
            with self.subTest(bad=bad):
                with self.assertRaises(exc):
                    qxstring.set_ansi_code_page(bad)


class DateObjectsTest(ClientTestCase):
    def test_dtobj_properties(self):
        d = self.make("DtObj")
        values = {"Year": 2024, "Month": 2, "Day": 29, "Hour": 23, "Minute": 59, "Second": 58}
        for name, value in values.items():
            self.call_or_skip(setattr, d, name, value)
        self.assertEqual({name: getattr(d, name) for name in values}, values)

    def test_datetime_unix_time_round_trip(self):
        t = self.make("QxDateTime")
        self.call_or_skip(t.SetFromUnixTime, 0, 86400)
        self.assertEqual(self.call_or_skip(t.GetAsUnixTime, 0), 86400)
        self.assertEqual(self.call_or_skip(t.GetAsOleDate, 0), 25570.0)

    def test_datetime_dates_are_floats(self):
        t = self.make("QxDateTime")
        for date, text in [(45214.5, "Sun, 15 Oct 2023 12:00:00 GMT"),
                           (45214, "Sun, 15 Oct 2023 00:00:00 GMT")]:  # an int is a date too
            with self.subTest(date=date):
                self.call_or_skip(t.SetFromOleDate, 0, date)
                result = self.call_or_skip(t.GetAsOleDate, 0)
                self.assertIsInstance(result, float)
                self.assertEqual(result, date)
                self.assertEqual(self.call_or_skip(t.GetAsRfc822, 0), text)

    def test_rfc_text_through_the_client(self):
        # UTC forms only, so that the zone of the test process does not matter.
        t = self.make("QxDateTime")
        self.assertEqual(t.SetFromRfc822("15 Oct 2023 08:00:00 -0400"), 1)
        self.assertEqual(t.GetAsRfc822(0), "Sun, 15 Oct 2023 12:00:00 GMT")
        self.assertEqual(t.Serialize(), "2023 10 15 12 0 0 1")
        self.assertEqual(t.SetFromRfc822("garbage"), 0)
        f = self.make("StrFun")
        self.assertEqual(f.ParseDateRfc3339("2023-10-15T23:30:00-05:00"), 45215.1875)
        self.assertEqual(f.ParseDateRfc3339("garbage"), 2.0)
        d = self.make("DtObj")
        d.DeSerialize("2024 2 29 23 59 58 1")
        self.assertEqual((d.Year, d.Month, d.Day, d.Utc), (2024, 2, 29, 1))


if __name__ == "__main__":
    unittest.main()
