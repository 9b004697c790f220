"""Python client of libqxstring, the text and charset component library.

    import qxstring
    with qxstring.create("QxString") as s:
        s.Str = "h\u00e9llo"
        s.Append(" world")
        print(s.Str, s.Length(), s.numChars)

Objects are created by program identifier, class identifier or class name; their members are
attributes (methods are callable, properties are read and assigned), found by name without
regard to case; help(obj) and help(obj.Member) say what each does. Failures raise
qxstring.Error with the library's status code, the member name and the argument index.
The library is found through QXSTRING_LIBRARY, else the release build of the source tree
(build/release/libqxstring.so), else the system loader.
"""

from ._client import (ClassInfo, Error, LibraryInfo, Member, Param, ProgId, QxError, QxObject,
                      UnknownMemberError, ansi_code_page, classes, create, library_info,
                      prog_ids, set_ansi_code_page, status_message, status_name)
from ._native import (E_BADINDEX, E_BADPARAMCOUNT, E_BADVARTYPE, E_CLASSNOTAVAILABLE, E_FAIL,
                      E_INVALIDARG, E_MEMBERNOTFOUND, E_NOINTERFACE, E_NOTIMPL, E_OUTOFMEMORY,
                      E_OVERFLOW, E_POINTER, E_TYPEMISMATCH, E_UNKNOWNNAME, load as load_library,
                      loaded_path as library_path)

__all__ = [
    "ClassInfo", "Error", "LibraryInfo", "Member", "Param", "ProgId", "QxError", "QxObject",
    "UnknownMemberError", "ansi_code_page", "classes", "create", "library_info", "prog_ids",
    "set_ansi_code_page", "status_message", "status_name", "load_library", "library_path",
    "E_BADINDEX", "E_BADPARAMCOUNT", "E_BADVARTYPE", "E_CLASSNOTAVAILABLE", "E_FAIL",
    "E_INVALIDARG", "E_MEMBERNOTFOUND", "E_NOINTERFACE", "E_NOTIMPL", "E_OUTOFMEMORY",
    "E_OVERFLOW", "E_POINTER", "E_TYPEMISMATCH", "E_UNKNOWNNAME",
]
