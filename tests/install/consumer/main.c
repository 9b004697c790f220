/* Appends to a String object through the C interface and prints its length and text. */
#include <qxstring/qxstring.h>
#include <stdio.h>

int main(void) {
    qx_object* s = NULL;
    qx_variant* a = qx_variant_new();
    qx_variant* r = qx_variant_new();
    int32_t n = 0;
    char* text = NULL;
    uint32_t bytes = 0;
    /* Exit codes 1 to 3 tell which of the checked calls failed. */
    if (qx_create("QxString.QxString", &s) != QX_OK) return 1;
    /* The é takes two bytes in UTF-8, so five characters are passed as 6 bytes. */
    qx_variant_set_utf8(a, "h\xc3\xa9llo", 6);
    if (qx_call(s, "Append", QX_INVOKE_METHOD, &a, 1, NULL, NULL) != QX_OK) return 2;
    if (qx_call(s, "Length", QX_INVOKE_METHOD, NULL, 0, r, NULL) != QX_OK) return 3;
    /* Read now, because r also receives the next result. */
    qx_variant_get_int32(r, &n);
    qx_call(s, "Str", QX_INVOKE_PROPERTYGET, NULL, 0, r, NULL);
    qx_variant_get_utf8(r, &text, &bytes);
    printf("%d %s %s\n", (int)n, text, qx_status_name(QX_E_TYPEMISMATCH));
    /* The caller owns this text. */
    qx_free(text);
    qx_variant_free(a);
    qx_variant_free(r);
    qx_release(s);
    return 0;
}
