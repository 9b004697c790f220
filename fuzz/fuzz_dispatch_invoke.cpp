// Invokes random members of the four objects through the C host interface with random
// argument counts, kinds and variant values, so that argument coercion, the members' own
// argument handling and the result conversion meet every combination a host can send.
// Members that touch files are left out: their arguments are paths.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzReader.h"
#include "qxstring/qxstring.h"

namespace {

class Reader : public FuzzReader {
public:
    using FuzzReader::FuzzReader;
    // A run of up to 63 bytes taken from the input.
    std::string bytes() {
        size_t n = byte() & 0x3F;
        std::string s;
        for (size_t i = 0; i < n && !empty(); ++i) s.push_back(static_cast<char>(byte()));
        return s;
    }
};

void setArgument(Reader& in, qx_variant* v, qx_object* self) {
    switch (in.byte() % 10) {
        case 0: qx_variant_set_int32(v, in.int32()); break;
        case 1: qx_variant_set_bool(v, in.byte() & 1); break;
        case 2: {
            double d;
            int32_t hi = in.int32(), lo = in.int32();
            uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | static_cast<uint32_t>(lo);
            std::memcpy(&d, &bits, sizeof d);
            qx_variant_set_double(v, d);
            break;
        }
        case 3: qx_variant_set_double(v, static_cast<double>(in.int32() % 100000)); break;
        case 4: {
            std::string s = in.bytes();
            qx_variant_set_utf8(v, s.data(), static_cast<uint32_t>(s.size()));
            break;
        }
        case 5: {
            // Raw UTF-16 units: lone surrogates and zero units included.
            std::string s = in.bytes();
            std::vector<qx_char16> units(s.size() / 2);
            if (!units.empty()) std::memcpy(units.data(), s.data(), units.size() * 2);
            qx_variant_set_utf16(v, units.data(), static_cast<uint32_t>(units.size()));
            break;
        }
        case 6: qx_variant_set_null_string(v); break;
        case 7: {
            std::string s = in.bytes();
            qx_variant_set_bytes(v, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
            break;
        }
        case 8: qx_variant_set_object(v, self); break;
        default: qx_variant_set_date(v, static_cast<double>(in.int32()) / 1000.0); break;
    }
}

bool touchesFiles(const char* name) { return name != nullptr && std::strstr(name, "File") != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    uint32_t classCount = qx_class_count();
    if (classCount == 0) return 0;
    qx_class_info cls;
    if (qx_class_info_at(in.byte() % classCount, &cls) != QX_OK) return 0;
    qx_object* obj = nullptr;
    if (qx_create(cls.prog_id, &obj) != QX_OK) return 0;

    for (int call = 0; call < 8 && !in.empty(); ++call) {
        uint32_t count = 0;
        qx_object_member_count(obj, &count);
        int32_t dispid;
        uint16_t flags;
        uint8_t how = in.byte();
        if (count > 0 && (how & 0x80) == 0) {
            qx_member_info info;
            if (qx_object_member_at(obj, in.byte() % count, &info) != QX_OK) continue;
            if (touchesFiles(info.name)) continue;
            dispid = info.dispid;
            flags = (how & 0x40) ? static_cast<uint16_t>(1u << (how % 3)) : info.kind;
        } else {
            dispid = in.int32();  // unknown identifiers must be refused cleanly
            flags = static_cast<uint16_t>(in.byte() & 7);
            if (dispid >= 0 && dispid < 200) continue;  // could name a file member
        }
        uint32_t argc = in.byte() % 5;
        std::vector<qx_variant*> args;
        for (uint32_t i = 0; i < argc; ++i) {
            qx_variant* v = qx_variant_new();
            if (v == nullptr) break;
            setArgument(in, v, obj);
            args.push_back(v);
        }
        qx_variant* result = qx_variant_new();
        uint32_t argErr = 0;
        qx_invoke(obj, dispid, flags, args.data(), static_cast<uint32_t>(args.size()), result, &argErr);
        char* text = nullptr;
        uint32_t bytes = 0;
        if (qx_variant_get_utf8(result, &text, &bytes) == QX_OK) qx_free(text);
        qx_variant_free(result);
        for (qx_variant* v : args) qx_variant_free(v);
    }
    qx_release(obj);
    return 0;
}
