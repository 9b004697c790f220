// The same through the C++ header.
#include <qxstring/qxstring.hpp>

#include <cstdio>

int main() {
    qx::Object s = qx::Object::create("QxString.QxString");
    // In UTF-16 the é is one code unit, so five are appended; toUtf8 below turns the text into
    // bytes for printf.
    s.call("Append", {qx::Value(u"h\u00e9llo")});
    const int32_t n = s.call("Length").toInt32();
    std::printf("%d %s %s\n", static_cast<int>(n), s.get("Str").toUtf8().c_str(),
                qx_status_name(QX_E_TYPEMISMATCH));
    return 0;
}
