"""Loading libqxstring and declaring the C functions the client uses."""

import ctypes
import ctypes.util
import glob
import os
import threading


def status_code(value):
    """A status as the C functions return it (signed 32-bit) in its usual unsigned form."""
    return value & 0xFFFFFFFF


# Status codes of the C interface, unsigned.
OK = 0
E_NOTIMPL = 0x80004001
E_NOINTERFACE = 0x80004002
E_POINTER = 0x80004003
E_FAIL = 0x80004005
E_OUTOFMEMORY = 0x8007000E
E_INVALIDARG = 0x80070057
E_CLASSNOTAVAILABLE = 0x80040111
E_MEMBERNOTFOUND = 0x80020003
E_TYPEMISMATCH = 0x80020005
E_UNKNOWNNAME = 0x80020006
E_BADVARTYPE = 0x80020008
E_OVERFLOW = 0x8002000A
E_BADINDEX = 0x8002000B
E_BADPARAMCOUNT = 0x8002000E

INVOKE_METHOD = 1
INVOKE_PROPERTYGET = 2
INVOKE_PROPERTYPUT = 4

VT_EMPTY = 0
VT_NULL = 1
VT_I2 = 2
VT_I4 = 3
VT_R8 = 5
VT_DATE = 7
VT_BSTR = 8
VT_DISPATCH = 9
VT_BOOL = 11
VT_I1 = 16
VT_UI1 = 17
VT_UI2 = 18
VT_UI4 = 19
VT_BYTE_ARRAY = 0x2011

TYPE_NONE = 0
TYPE_STRING = 1
TYPE_INT32 = 2
TYPE_DATE = 3
TYPE_VARIANT = 4


class MemberInfoStruct(ctypes.Structure):
    _fields_ = [
        ("dispid", ctypes.c_int32),
        ("kind", ctypes.c_uint16),
        ("name", ctypes.c_char_p),
        ("help", ctypes.c_char_p),
        ("param_count", ctypes.c_uint32),
        ("param_names", ctypes.c_char_p * 4),
        ("param_types", ctypes.c_uint16 * 4),
        ("result_name", ctypes.c_char_p),
        ("result_type", ctypes.c_uint16),
        ("description", ctypes.c_char_p),
    ]


class ClassInfoStruct(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("clsid", ctypes.c_char_p),
        ("prog_id", ctypes.c_char_p),
        ("version_independent_prog_id", ctypes.c_char_p),
        ("display_name", ctypes.c_char_p),
        ("help", ctypes.c_char_p),
        ("interface_name", ctypes.c_char_p),
        ("interface_iid", ctypes.c_char_p),
        ("interface_help", ctypes.c_char_p),
        ("member_count", ctypes.c_uint32),
        ("interface_flags", ctypes.c_uint32),
        ("class_flags", ctypes.c_uint32),
    ]


class ProgIdInfoStruct(ctypes.Structure):
    _fields_ = [
        ("prog_id", ctypes.c_char_p),
        ("display_name", ctypes.c_char_p),
        ("current_version", ctypes.c_char_p),
        ("insertable", ctypes.c_int),
        ("class_name", ctypes.c_char_p),
    ]


class LibraryInfoStruct(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("libid", ctypes.c_char_p),
        ("major_version", ctypes.c_uint16),
        ("minor_version", ctypes.c_uint16),
        ("help", ctypes.c_char_p),
    ]


_V = ctypes.c_void_p  # qx_variant*, qx_object*, qx_bstr: opaque to Python
_S = ctypes.c_int32   # qx_status
_U32 = ctypes.c_uint32
_P = ctypes.POINTER

# name: (result type, argument types)
_PROTOTYPES = {
    "qx_bstr_length": (_U32, [_V]),
    "qx_bstr_free": (None, [_V]),
    "qx_free": (None, [_V]),
    "qx_variant_new": (_V, []),
    "qx_variant_free": (None, [_V]),
    "qx_variant_type": (ctypes.c_uint16, [_V]),
    "qx_variant_set_int32": (_S, [_V, ctypes.c_int32]),
    "qx_variant_set_bool": (_S, [_V, ctypes.c_int]),
    "qx_variant_set_double": (_S, [_V, ctypes.c_double]),
    "qx_variant_set_date": (_S, [_V, ctypes.c_double]),
    "qx_variant_set_utf16": (_S, [_V, ctypes.c_char_p, _U32]),
    "qx_variant_set_null_string": (_S, [_V]),
    "qx_variant_set_bytes": (_S, [_V, ctypes.c_char_p, _U32]),
    "qx_variant_set_object": (_S, [_V, _V]),
    "qx_variant_get_int32": (_S, [_V, _P(ctypes.c_int32)]),
    "qx_variant_get_double": (_S, [_V, _P(ctypes.c_double)]),
    "qx_variant_get_utf16": (_S, [_V, _P(_V)]),
    "qx_variant_get_bytes": (_S, [_V, ctypes.c_char_p, _U32, _P(_U32)]),
    "qx_variant_get_object": (_S, [_V, _P(_V)]),
    "qx_create": (_S, [ctypes.c_char_p, _P(_V)]),
    "qx_addref": (_S, [_V]),
    "qx_release": (_S, [_V]),
    "qx_get_dispid16": (_S, [_V, ctypes.c_char_p, _U32, _P(ctypes.c_int32)]),
    "qx_invoke": (_S, [_V, ctypes.c_int32, ctypes.c_uint16, _P(_V), _U32, _V, _P(_U32)]),
    "qx_class_count": (_U32, []),
    "qx_class_info_at": (_S, [_U32, _P(ClassInfoStruct)]),
    "qx_class_member_at": (_S, [_U32, _U32, _P(MemberInfoStruct)]),
    "qx_progid_count": (_U32, []),
    "qx_progid_info_at": (_S, [_U32, _P(ProgIdInfoStruct)]),
    "qx_library_info_get": (_S, [_P(LibraryInfoStruct)]),
    "qx_object_member_count": (_S, [_V, _P(_U32)]),
    "qx_object_member_at": (_S, [_V, _U32, _P(MemberInfoStruct)]),
    "qx_ansi_code_page": (ctypes.c_int, []),
    "qx_set_ansi_code_page": (None, [ctypes.c_int]),
    "qx_module_path": (ctypes.c_char_p, []),
    "qx_status_name": (ctypes.c_char_p, [_S]),
    "qx_status_message": (ctypes.c_char_p, [_S]),
    "DllCanUnloadNow": (_S, []),
}

_lock = threading.Lock()
_lib = None
_lib_path = None


def _candidates():
    """Library files in the order they are tried after QXSTRING_LIBRARY."""
    here = os.path.dirname(os.path.abspath(__file__))
    found = []
    # The release build of the source tree this package sits in (python/qxstring -> build/release).
    for base in (os.path.join(here, os.pardir, "build", "release"),
                 os.path.join(here, os.pardir, os.pardir, "build", "release")):
        base = os.path.normpath(base)
        exact = os.path.join(base, "libqxstring.so")
        if os.path.exists(exact):
            found.append(exact)
        found.extend(sorted(p for p in glob.glob(os.path.join(base, "libqxstring.so.*"))
                            if p not in found))
    return found


def _declare(lib):
    for name, (restype, argtypes) in _PROTOTYPES.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
    return lib


def load(path=None):
    """Loads the library once and returns it; a path given on the first call wins.

    Order: the path argument, the QXSTRING_LIBRARY environment variable (which must name an
    existing file), the release build next to the package, the system loader.
    """
    global _lib, _lib_path
    with _lock:
        if _lib is not None:
            return _lib
        explicit = path or os.environ.get("QXSTRING_LIBRARY")
        if explicit:
            if not os.path.exists(explicit):
                raise OSError("qxstring library not found: %s" % explicit)
            tries = [explicit]
        else:
            tries = _candidates()
            system = ctypes.util.find_library("qxstring")
            tries += [system] if system else []
            tries += ["libqxstring.so.9", "libqxstring.so"]
        errors = []
        for candidate in tries:
            try:
                lib = ctypes.CDLL(candidate)
            except OSError as exc:
                errors.append(str(exc))
                continue
            _lib = _declare(lib)
            _lib_path = candidate
            return _lib
        raise OSError("cannot load the qxstring library; set QXSTRING_LIBRARY (%s)"
                      % "; ".join(errors))


def loaded_path():
    """The file the library was loaded from, or None before the first load."""
    return _lib_path
