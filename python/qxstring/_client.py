"""Objects of libqxstring as Python objects: members by name, values converted both ways."""

import collections
import ctypes
import datetime
import inspect

from . import _native as N

def _signed(status):
    code = N.status_code(status)
    return code - (1 << 32) if code & 0x80000000 else code


def _status_text(status):
    """The library's few words for a status ("type mismatch")."""
    try:
        return N.load().qx_status_message(_signed(status)).decode("ascii")
    except OSError:
        return "failed"


def status_name(status):
    """The symbolic name of a status code ("DISP_E_TYPEMISMATCH", "E_OUTOFMEMORY")."""
    return N.load().qx_status_name(_signed(status)).decode("ascii")


def status_message(status):
    """What a status code means, in a few words ("type mismatch")."""
    return _status_text(status)

_TYPE_NAMES = {N.TYPE_NONE: None, N.TYPE_STRING: "string", N.TYPE_INT32: "int32",
               N.TYPE_DATE: "date", N.TYPE_VARIANT: "variant"}
_KIND_NAMES = {N.INVOKE_METHOD: "method", N.INVOKE_PROPERTYGET: "get",
               N.INVOKE_PROPERTYPUT: "put"}

_INT32_MIN, _INT32_MAX = -(1 << 31), (1 << 31) - 1

# Automation dates count days from this midnight; the fraction is the time of day.
_DATE_EPOCH = datetime.datetime(1899, 12, 30)


def _date_to_days(value):
    """An automation date from a datetime (an aware one is taken in UTC) or a date."""
    if isinstance(value, datetime.datetime):
        if value.tzinfo is not None:
            value = value.astimezone(datetime.timezone.utc).replace(tzinfo=None)
    else:
        value = datetime.datetime(value.year, value.month, value.day)
    delta = value - _DATE_EPOCH
    days = delta.days
    fraction = (delta.seconds + delta.microseconds / 1e6) / 86400.0
    # Before the epoch the day counts down while the time of day still counts up: -1.25 is
    # 1899-12-29 06:00, day -1 and a quarter of a day.
    return days + fraction if days >= 0 else days - fraction


def _days_to_date(days):
    """A naive datetime from an automation date, to the millisecond."""
    whole = int(days)  # towards zero: the sign belongs to the day, not to the time of day
    fraction = abs(days - whole)
    ms = round(fraction * 86400000.0)
    return _DATE_EPOCH + datetime.timedelta(days=whole, milliseconds=ms)


class Error(Exception):
    """Every failure the library reports. `status` is the unsigned 32-bit status code,
    `member` the member name (None outside a member call), `arg_index` the 0-based index of
    the argument the library could not use (type mismatch or overflow), else None."""

    def __init__(self, status, member=None, message=None, arg_index=None):
        self.status = N.status_code(status)
        self.member = member
        self.arg_index = arg_index
        text = message or _status_text(status)
        if arg_index is not None:
            text += " (argument %d)" % arg_index
        if member:
            text = "%s: %s" % (member, text)
        super().__init__("%s [0x%08X]" % (text, self.status))


QxError = Error  # the name of the error class in earlier versions


class UnknownMemberError(Error, AttributeError):
    """The object has no member of that name; also an AttributeError, so hasattr() and
    getattr() with a default work as usual."""


def _failed(status):
    return bool(N.status_code(status) & 0x80000000)


def _check(status, member=None, message=None):
    if _failed(status):
        raise QxError(status, member, message)


Param = collections.namedtuple("Param", "name type")
Member = collections.namedtuple("Member", "name dispid kind params result help description",
                                defaults=(None,))
Member.__doc__ = ("One entry of an interface's type information. kind is 'method', 'get' or "
                  "'put'; params a tuple of Param(name, type) with type 'string', 'int32', "
                  "'date' or 'variant'; result a Param or None; help the type library's help "
                  "string; description one line on what the member does and returns.")
ClassInfo = collections.namedtuple(
    "ClassInfo", "name clsid prog_id version_independent_prog_id display_name help "
                 "interface_name interface_iid interface_help member_count")
ProgId = collections.namedtuple("ProgId", "prog_id display_name current_version insertable "
                                          "class_name")
LibraryInfo = collections.namedtuple("LibraryInfo", "name libid version help")


def _text(raw):
    return raw.decode("utf-8") if raw is not None else None


def _member(info):
    params = tuple(Param(_text(info.param_names[i]), _TYPE_NAMES.get(info.param_types[i]))
                   for i in range(min(info.param_count, 4)))
    result = None
    if info.result_type != N.TYPE_NONE:
        result = Param(_text(info.result_name), _TYPE_NAMES.get(info.result_type))
    return Member(_text(info.name), info.dispid, _KIND_NAMES.get(info.kind, info.kind), params,
                  result, _text(info.help), _text(info.description))


def _signature_text(member):
    params = ", ".join("%s: %s" % p for p in member.params)
    result = " -> %s" % member.result.type if member.result else ""
    return "%s(%s)%s" % (member.name, params, result)


def _doc(member):
    """A member's docstring: its parameters and kinds, then what it does and returns."""
    return "%s\n\n%s" % (_signature_text(member), member.description or member.help or "")


def _signature(member):
    return inspect.Signature([inspect.Parameter(p.name, inspect.Parameter.POSITIONAL_ONLY)
                              for p in member.params])


class _Interface:
    """The members of one interface, indexed for dispatch."""

    def __init__(self, members):
        self.members = tuple(members)
        self.by_name = {}   # lower-case name -> {kind: Member}
        for m in self.members:
            self.by_name.setdefault(m.name.lower(), {})[m.kind] = m

    def find(self, name, kind):
        return self.by_name.get(name.lower(), {}).get(kind)


_interfaces = {}  # (count, first name, last name) -> _Interface


def _interface_of(lib, handle):
    count = ctypes.c_uint32(0)
    _check(lib.qx_object_member_count(handle, ctypes.byref(count)))
    if count.value == 0:
        return _Interface(())

    def at(i):
        info = N.MemberInfoStruct()
        _check(lib.qx_object_member_at(handle, i, ctypes.byref(info)))
        return _member(info)

    first, last = at(0), at(count.value - 1)
    key = (count.value, first, last)
    iface = _interfaces.get(key)
    if iface is None:
        iface = _Interface([first] + [at(i) for i in range(1, count.value - 1)] +
                           ([last] if count.value > 1 else []))
        _interfaces[key] = iface
    return iface


# ---- values ----

def _set_variant(lib, var, value, param_type):
    """Stores a Python value in a variant; returns the status."""
    if value is None:
        return lib.qx_variant_set_null_string(var) if param_type == "string" else N.OK
    if isinstance(value, bool):
        return lib.qx_variant_set_bool(var, 1 if value else 0)
    if isinstance(value, int):
        if _INT32_MIN <= value <= _INT32_MAX:
            return lib.qx_variant_set_int32(var, value)
        # Out of the int32 range: passed as a double so the library reports the overflow.
        try:
            wide = float(value)
        except OverflowError:
            wide = float("inf") if value > 0 else float("-inf")
        return lib.qx_variant_set_double(var, wide)
    if isinstance(value, float):
        return lib.qx_variant_set_double(var, value)
    if isinstance(value, datetime.date):
        return lib.qx_variant_set_date(var, _date_to_days(value))
    if isinstance(value, str):
        units = value.encode("utf-16-le", "surrogatepass")
        if len(units) // 2 > 0xFFFFFFFF:
            return N.E_OUTOFMEMORY
        return lib.qx_variant_set_utf16(var, units, len(units) // 2)
    if isinstance(value, (bytes, bytearray, memoryview)):
        data = bytes(value)
        if len(data) > 0xFFFFFFFF:
            return N.E_OUTOFMEMORY
        return lib.qx_variant_set_bytes(var, data, len(data))
    if isinstance(value, QxObject):
        return lib.qx_variant_set_object(var, value._live_handle())
    raise TypeError("cannot pass a %s to the library" % type(value).__name__)


def _bstr_text(lib, bstr):
    if not bstr:
        return ""
    try:
        units = lib.qx_bstr_length(bstr)
        return ctypes.string_at(bstr, 2 * units).decode("utf-16-le", "surrogatepass")
    finally:
        lib.qx_bstr_free(bstr)


def _get_variant(lib, var, member, dates="float"):
    """The Python value of a variant the library filled in; dates as floats, or as datetime
    when dates is "datetime"."""
    vt = lib.qx_variant_type(var)
    if vt in (N.VT_EMPTY, N.VT_NULL):
        return None
    if vt == N.VT_BSTR:
        out = ctypes.c_void_p()
        _check(lib.qx_variant_get_utf16(var, ctypes.byref(out)), member)
        return _bstr_text(lib, out.value)
    if vt in (N.VT_I1, N.VT_I2, N.VT_I4, N.VT_UI1, N.VT_UI2, N.VT_UI4, N.VT_BOOL):
        out = ctypes.c_int32()
        _check(lib.qx_variant_get_int32(var, ctypes.byref(out)), member)
        return bool(out.value) if vt == N.VT_BOOL else out.value
    if vt in (N.VT_R8, N.VT_DATE):
        out = ctypes.c_double()
        _check(lib.qx_variant_get_double(var, ctypes.byref(out)), member)
        if vt == N.VT_DATE and dates == "datetime":
            try:
                return _days_to_date(out.value)
            except (OverflowError, ValueError):
                raise Error(N.E_OVERFLOW, member, "date %r outside the datetime range" % out.value)
        return out.value
    if vt == N.VT_BYTE_ARRAY:
        count = ctypes.c_uint32(0)
        _check(lib.qx_variant_get_bytes(var, None, 0, ctypes.byref(count)), member)
        buf = ctypes.create_string_buffer(count.value)
        _check(lib.qx_variant_get_bytes(var, buf, count.value, ctypes.byref(count)), member)
        return buf.raw[:count.value]
    if vt == N.VT_DISPATCH:
        out = ctypes.c_void_p()
        _check(lib.qx_variant_get_object(var, ctypes.byref(out)), member)
        return QxObject(out.value, dates)
    raise QxError(N.E_BADVARTYPE, member, "result of variant type 0x%04X" % vt)


# ---- objects ----

class _BoundMethod:
    """A method member bound to its object; calling it invokes the member."""

    __slots__ = ("_obj", "_member")

    def __init__(self, obj, member):
        self._obj = obj
        self._member = member

    def __call__(self, *args):
        return self._obj._invoke(self._member.name, self._member.dispid, N.INVOKE_METHOD, args,
                                 self._member)

    @property
    def __doc__(self):
        return _doc(self._member)

    @property
    def __name__(self):
        return self._member.name

    @property
    def __signature__(self):
        return _signature(self._member)

    def __repr__(self):
        return "<member %s>" % _signature_text(self._member)


class _MemberAttribute:
    """A member as an attribute of an object's class, so that help() and dir() show it with
    its parameters and description; reading it goes through the object's dispatch."""

    def __init__(self, name, doc, signature):
        self.__name__ = name
        self.__doc__ = doc
        self.__signature__ = signature

    def __get__(self, obj, owner=None):
        if obj is None:
            return self
        return obj._member_attribute(self.__name__)


_classes = {}  # (class name, interface key) -> subclass of QxObject


def _class_for(name, iface):
    """The subclass of QxObject named after the object's class, with one documented attribute
    per member name."""
    key = (name, iface.members)
    cls = _classes.get(key)
    if cls is None:
        attrs = {"__doc__": "An object of the library's %s class; its members follow." % name,
                 "__module__": "qxstring"}
        for kinds in iface.by_name.values():
            member = kinds.get("method") or kinds.get("get") or kinds.get("put")
            doc = "\n".join(_doc(m) for m in kinds.values())
            attrs[member.name] = _MemberAttribute(member.name, doc, _signature(member))
        cls = type(name, (QxObject,), attrs)
        _classes[key] = cls
    return cls


class QxObject:
    """One reference to an object of the library. Members are attributes: methods are
    callable, properties are read and assigned. close() (or leaving a `with` block, or
    garbage collection) gives the reference back."""

    def __init__(self, handle, dates="float"):
        if dates not in ("float", "datetime"):
            raise ValueError("dates must be 'float' or 'datetime', not %r" % (dates,))
        object.__setattr__(self, "_lib", N.load())
        object.__setattr__(self, "_handle", handle)
        object.__setattr__(self, "_iface", None)
        object.__setattr__(self, "_ids", {})
        object.__setattr__(self, "_dates", dates)
        if handle and type(self) is QxObject:
            iface = self._interface()
            name = _class_names().get(iface.members)
            if name:
                object.__setattr__(self, "__class__", _class_for(name, iface))

    # lifetime

    def close(self):
        """Releases the reference; further member calls raise QxError. Safe to repeat."""
        handle = self._handle
        if handle:
            object.__setattr__(self, "_handle", None)
            self._lib.qx_release(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:  # interpreter shutdown: the library may be gone already
            pass

    @property
    def closed(self):
        return not self._handle

    def _live_handle(self, member=None):
        if not self._handle:
            raise QxError(N.E_INVALIDARG, member, "object is closed")
        return self._handle

    def __copy__(self):
        """Another reference to the same object (the library's object is not duplicated)."""
        handle = self._live_handle()
        _check(self._lib.qx_addref(handle))
        return QxObject(handle)

    def __reduce_ex__(self, protocol):
        raise TypeError("a qxstring object cannot be pickled or deep-copied")

    # type information

    def _interface(self):
        if self._iface is None:
            object.__setattr__(self, "_iface", _interface_of(self._lib, self._live_handle()))
        return self._iface

    def members(self):
        """The type information of the object's interface, as a list of Member tuples."""
        return list(self._interface().members)

    def __dir__(self):
        names = {m.name for m in self._interface().members} if self._handle else set()
        return sorted(names | set(super().__dir__()))

    # dispatch

    def _dispid(self, name):
        dispid = self._ids.get(name)
        if dispid is None:
            units = name.encode("utf-16-le", "surrogatepass")
            out = ctypes.c_int32(-1)
            status = self._lib.qx_get_dispid16(self._live_handle(name), units, len(units) // 2,
                                                ctypes.byref(out))
            if _failed(status):
                cls = UnknownMemberError if N.status_code(status) == N.E_UNKNOWNNAME else QxError
                raise cls(status, name)
            dispid = out.value
            self._ids[name] = dispid
        return dispid

    def _invoke(self, name, dispid, flags, args, member=None):
        lib = self._lib
        handle = self._live_handle(name)
        types = [p.type for p in member.params] if member else []
        variants = []
        try:
            for i, value in enumerate(args):
                var = lib.qx_variant_new()
                if not var:
                    raise MemoryError()
                variants.append(var)
                status = _set_variant(lib, var, value, types[i] if i < len(types) else None)
                if _failed(status):
                    raise QxError(status, name, arg_index=i)
            result = lib.qx_variant_new()
            if not result:
                raise MemoryError()
            variants.append(result)
            array = (ctypes.c_void_p * max(len(args), 1))(*variants[:len(args)])
            arg_err = ctypes.c_uint32(0xFFFFFFFF)
            status = lib.qx_invoke(handle, dispid, flags, array, len(args), result,
                                   ctypes.byref(arg_err))
            if _failed(status):
                code = N.status_code(status)
                index = None
                if code in (N.E_TYPEMISMATCH, N.E_OVERFLOW) and arg_err.value < len(args):
                    index = arg_err.value
                raise QxError(status, name, arg_index=index)
            return _get_variant(lib, result, name, self._dates)
        finally:
            for var in variants:
                lib.qx_variant_free(var)

    def invoke(self, name, *args, kind="method"):
        """Calls a member explicitly: kind is 'method', 'get' or 'put' (the value to store is
        the last argument). Useful where a member name is also a Python attribute."""
        flags = {"method": N.INVOKE_METHOD, "get": N.INVOKE_PROPERTYGET,
                 "put": N.INVOKE_PROPERTYPUT}.get(kind)
        if flags is None:
            raise ValueError("kind must be 'method', 'get' or 'put', not %r" % (kind,))
        dispid = self._dispid(name)
        member = self._interface().find(name, kind)
        return self._invoke(member.name if member else name, dispid, flags, args, member)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        return self._member_attribute(name)

    def _member_attribute(self, name):
        """A property's value or a callable method, as reading the attribute gives it."""
        dispid = self._dispid(name)
        iface = self._interface()
        method = iface.find(name, "method")
        getter = iface.find(name, "get")
        if method is None and getter is not None and not getter.params:
            return self._invoke(getter.name, dispid, N.INVOKE_PROPERTYGET, (), getter)
        if method is None:
            method = getter or Member(name, dispid, "method", (), None, None)
        return _BoundMethod(self, method)

    def __setattr__(self, name, value):
        if name.startswith("_"):
            object.__setattr__(self, name, value)
            return
        dispid = self._dispid(name)
        putter = self._interface().find(name, "put")
        self._invoke(putter.name if putter else name, dispid, N.INVOKE_PROPERTYPUT, (value,),
                     putter)

    def __repr__(self):
        name = type(self).__name__ if type(self) is not QxObject else "QxObject"
        state = " (closed)" if self.closed else " at 0x%x" % self._handle
        return "<qxstring.%s object%s>" % (name, state)


# ---- module functions ----

def create(name, dates="float"):
    """Creates an object from a program identifier ("QxString.QxString", "Quidlex.String.1",
    ...), a class identifier text ("{...}") or a class name ("QxString", "StrFun",
    "QxDateTime", "DtObj"; case-insensitive). Dates come back as floats (days since
    1899-12-30), or as naive datetime.datetime values with dates="datetime"; datetime and
    date arguments are accepted either way."""
    if dates not in ("float", "datetime"):
        raise ValueError("dates must be 'float' or 'datetime', not %r" % (dates,))
    if not isinstance(name, str):
        raise TypeError("create() takes a name as str, not %s" % type(name).__name__)
    lib = N.load()
    handle = ctypes.c_void_p()
    status = lib.qx_create(name.encode("utf-8"), ctypes.byref(handle))
    if N.status_code(status) == N.E_CLASSNOTAVAILABLE:
        for cls in classes():
            if cls.name.lower() == name.lower():
                status = lib.qx_create(cls.version_independent_prog_id.encode("utf-8"),
                                       ctypes.byref(handle))
                break
    _check(status, message="cannot create %r: %s" % (name, _status_text(status)))
    return QxObject(handle.value, dates)


_class_names_cache = None


def _class_names():
    """The registered class of each interface: {members tuple: class name}, built once."""
    global _class_names_cache
    if _class_names_cache is None:
        lib = N.load()
        found = {}
        for index, cls in enumerate(classes()):
            members = []
            for i in range(cls.member_count):
                info = N.MemberInfoStruct()
                _check(lib.qx_class_member_at(index, i, ctypes.byref(info)))
                members.append(_member(info))
            found[tuple(members)] = cls.name
        _class_names_cache = found
    return _class_names_cache


def classes():
    """The registered classes."""
    lib = N.load()
    out = []
    for i in range(lib.qx_class_count()):
        info = N.ClassInfoStruct()
        _check(lib.qx_class_info_at(i, ctypes.byref(info)))
        out.append(ClassInfo(_text(info.name), _text(info.clsid), _text(info.prog_id),
                             _text(info.version_independent_prog_id), _text(info.display_name),
                             _text(info.help), _text(info.interface_name),
                             _text(info.interface_iid), _text(info.interface_help),
                             info.member_count))
    return out


def prog_ids():
    """All program identifiers the library answers to."""
    lib = N.load()
    out = []
    for i in range(lib.qx_progid_count()):
        info = N.ProgIdInfoStruct()
        _check(lib.qx_progid_info_at(i, ctypes.byref(info)))
        out.append(ProgId(_text(info.prog_id), _text(info.display_name),
                          _text(info.current_version), bool(info.insertable),
                          _text(info.class_name)))
    return out


def library_info():
    """The identity of the type library."""
    info = N.LibraryInfoStruct()
    _check(N.load().qx_library_info_get(ctypes.byref(info)))
    return LibraryInfo(_text(info.name), _text(info.libid),
                       (info.major_version, info.minor_version), _text(info.help))


def ansi_code_page():
    """The process ANSI code page the library converts with."""
    return N.load().qx_ansi_code_page()


def set_ansi_code_page(code_page):
    """Sets the process ANSI code page (a code-page number such as 1252 or 932)."""
    if isinstance(code_page, bool) or not isinstance(code_page, int):
        raise TypeError("code page must be an int")
    if not 1 <= code_page <= 65535:
        raise ValueError("code page out of range: %d" % code_page)
    N.load().qx_set_ansi_code_page(code_page)
