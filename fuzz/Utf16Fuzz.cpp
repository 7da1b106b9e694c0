// Fuzzes the Android bridge's conversion between UTF-8 and Java's UTF-16. The input is read both as
// UTF-8 and as UTF-16 code units (little-endian pairs). Whatever the input: a conversion gives
// well-formed output, converting that output back and forth again changes nothing, well-formed
// UTF-8 comes back byte for byte, and UTF-16 without lone surrogates comes back unit for unit.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/jnibridge/Utf16.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "UTF-16 fuzz: %s\n", what);
    std::abort();
}

// Strict UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool wellFormedUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        auto c = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
        for (std::size_t k = 1; k < n; ++k)
            if ((c(k) & 0xC0) != 0x80) return false;
        if (n == 3 && ((b == 0xE0 && c(1) < 0xA0) || (b == 0xED && c(1) >= 0xA0))) return false;
        if (n == 4 && ((b == 0xF0 && c(1) < 0x90) || (b == 0xF4 && c(1) >= 0x90))) return false;
        i += n;
    }
    return true;
}

bool wellFormedUtf16(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view utf8 = tw::fuzz::asText(data, size);
    const std::u16string wide = tw::utf8ToUtf16(utf8);
    if (!wellFormedUtf16(wide)) fail("UTF-8 to UTF-16 gave a lone surrogate");
    const std::string narrow = tw::utf16ToUtf8(wide);
    if (!wellFormedUtf8(narrow)) fail("UTF-16 to UTF-8 gave ill-formed UTF-8");
    if (wellFormedUtf8(utf8) && narrow != utf8) fail("well-formed UTF-8 did not come back");
    if (tw::utf16ToUtf8(tw::utf8ToUtf16(narrow)) != narrow) fail("a converted text changed on a second round");
    if (wide.size() > size) fail("more UTF-16 units than UTF-8 bytes");

    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const std::string fromUnits = tw::utf16ToUtf8(units);
    if (!wellFormedUtf8(fromUnits)) fail("UTF-16 input gave ill-formed UTF-8");
    const std::u16string back = tw::utf8ToUtf16(fromUnits);
    if (wellFormedUtf16(units) && back != units) fail("well-formed UTF-16 did not come back");
    if (back.size() != units.size()) fail("a lone surrogate did not become exactly one replacement");
    return 0;
}
