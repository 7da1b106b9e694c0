/*
 * Converts strings between UTF-8 and UTF-16 by going through one code point at a time. Each
 * direction pairs a decoding step with one of the append helpers, and ill-formed input turns into
 * the replacement character there, so the helpers receive only encodable values. No state is kept
 * between calls.
 */
#include "platform/jnibridge/Utf16.h"

namespace tw {
namespace {

constexpr char32_t Replacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Above U+FFFF the value less 0x10000 is split into two ten-bit halves: U+1F600 leaves 0xF600,
// giving 0xD83D and 0xDE00.
void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

// Decodes the character at `i` and advances `i` past it; an ill-formed sequence yields U+FFFD and
// advances past its maximal subpart only, so the byte that broke it starts the next character.
// The second byte's range excludes overlong forms, UTF-16 surrogates and values above U+10FFFF.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    // Needs i below s.size(); the lead byte is consumed even when it proves invalid, which
    // guarantees progress.
    const auto lead = static_cast<unsigned char>(s[i++]);
    if (lead < 0x80) return lead;
    int continuation = 0;
    char32_t c = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte, 0xC0, 0xC1 or anything from 0xF5 up cannot start a character.
        return Replacement;
    }
    for (int k = 0; k < continuation; ++k) {
        if (i >= s.size()) return Replacement;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < low || b > high) return Replacement;
        // Only the second byte has a narrowed range; later ones take the full 0x80 to 0xBF.
        low = 0x80;
        high = 0xBF;
        c = (c << 6) | (b & 0x3F);
        ++i;
    }
    return c;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since no UTF-8 sequence yields more units than it has bytes.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) appendUtf16(out, decodeUtf8(utf8, i));
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            // The low surrogate is already merged into c, so it must not be visited again.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = Replacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

}  // namespace tw
