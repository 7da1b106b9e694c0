#include "ui/richtext/UIRichTextParser.h"

#include <cstdint>
#include <cstring>

namespace tw {

namespace {
// Raised by the attribute readers when they run past the end of the source; parseEffect turns it
// into a markup error, so it never leaves the parser.
struct MarkupError {};
}  // namespace

void UIRichTextParser::reset(std::string_view text) {
    sb.clear();
    src.assign(text);
    i = 0;
    ilast = 0;
    error = false;
    iend = static_cast<int>(src.size());
}

bool UIRichTextParser::close(bool isError) {
    if (isError) {
        sb.assign(errorText);
        error = true;
    } else {
        addString(ilast, iend);
    }
    return false;
}

void UIRichTextParser::addString(int a, int b) {
    if (a < b) sb.append(src, static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
}

unsigned char UIRichTextParser::charAt(int at) const {
    if (at < 0 || at >= iend) throw MarkupError{};
    return static_cast<unsigned char>(src[static_cast<std::size_t>(at)]);
}

bool UIRichTextParser::closesEngineTagAtEnd(int tagStart) const {
    return iend - tagStart == 4 && (matchesAt(tagStart, "</b>") || matchesAt(tagStart, "</i>"));
}

bool UIRichTextParser::matchesAt(int at, std::string_view name) const {
    return at >= 0 && static_cast<std::size_t>(at) + name.size() <= src.size() &&
           std::memcmp(src.data() + at, name.data(), name.size()) == 0;
}

bool UIRichTextParser::parseEffect(std::vector<Effect>& es, Effect& eff, bool& ret) {
    ret = false;
    std::size_t lt = src.find('<', static_cast<std::size_t>(i));
    if (lt == std::string::npos) return close(false);
    int tagStart = static_cast<int>(lt);
    i = tagStart + 1;
    std::size_t gt = src.find('>', static_cast<std::size_t>(i));
    if (gt == std::string::npos) return close(false);
    int end = static_cast<int>(gt) + 1;
    // Fewer than four characters after the "<": not a tag; it stays text with the rest. The one
    // exception is a closing "</b>" or "</i>" that ends the text, which is read as the tag it is.
    if (i + 3 >= iend && !closesEngineTagAtEnd(tagStart)) return close(false);

    bool closing = src[static_cast<std::size_t>(i)] == '/';
    if (closing) ++i;

    // One walk of the table; a later entry is compared where the previous match ended.
    Tags tag = Tags::Unknown;
    for (const TagPattern& p : patterns) {
        if (matchesAt(i, p.name)) {
            tag = p.tag;
            i += static_cast<int>(p.name.size());
        }
    }
    if (tag == Tags::Unknown) return close(false);

    if (closing) {
        if (es.empty()) return close(true);
        eff = es.back();
        es.pop_back();
        if (eff.tag != tag) return close(true);
        if (isEngineTag(tag)) {
            // The opening tag and the text since the last tag are already out: add the rest and
            // the closing tag, so the enclosed text reaches the output once, in place.
            addString(ilast, end);
        } else {
            addString(ilast, tagStart);
            eff.ib = static_cast<int>(sb.size());
            ret = true;
        }
    } else {
        eff.tag = tag;
        eff.deep = static_cast<std::uint8_t>(es.size());
        addString(ilast, tagStart);
        eff.ia = static_cast<int>(sb.size());
        if (isEngineTag(tag)) {
            // Copied through as written; [ia, ib) is where it stands in the output, so that an
            // opening left unclosed at the end can be taken out again.
            addString(tagStart, end);
            eff.ib = static_cast<int>(sb.size());
        }
        try {
            if (charAt(i) == '=') {
                ++i;
                if (tag == Tags::Outline) {
                    eff.size = static_cast<float>(parseInt());
                    eff.precision = parseInt();
                    eff.color = parseColor();
                } else if (tag == Tags::Gradient) {
                    eff.color = parseColor();
                    eff.color2 = parseColor();
                }
            }
        } catch (const MarkupError&) {
            return close(true);
        }
        es.push_back(eff);
    }
    ilast = end;
    i = end;
    return true;
}

int UIRichTextParser::parseInt() {
    if (i >= iend) {
        ++i;
        return 0;
    }
    // Digits are not checked and there is no sign; the value wraps like a 32-bit int.
    std::uint32_t value = 0;
    while (i < iend) {
        unsigned char c = static_cast<unsigned char>(src[static_cast<std::size_t>(i)]);
        if (c == ',' || c == '>') break;
        value = value * 10u + static_cast<std::uint32_t>(static_cast<int>(c) - '0');
        ++i;
    }
    ++i;
    return static_cast<int>(value);
}

EffectColor UIRichTextParser::parseColor() {
    EffectColor c{0, 0, 0, 1};
    unsigned char first = charAt(i);
    ++i;
    if (first != '#') return c;
    unsigned char probe = charAt(i + 3);
    bool isDouble = !(probe == ',' || probe == '>');
    c.r = static_cast<float>(parseHex(isDouble)) / 255.0f;
    c.g = static_cast<float>(parseHex(isDouble)) / 255.0f;
    c.b = static_cast<float>(parseHex(isDouble)) / 255.0f;
    unsigned char next = charAt(i);
    if (next != ',' && next != '>') c.a = static_cast<float>(parseHex(isDouble)) / 255.0f;
    ++i;
    return c;
}

int UIRichTextParser::parseHex(bool isDouble) {
    int h = parseHex4();
    if (isDouble) {
        int l = parseHex4();
        return h * 16 + l;
    }
    return h * 16 + h;
}

int UIRichTextParser::parseHex4() {
    int c = charAt(i);
    ++i;
    if (c >= '0' && c <= '9') return c - 48;
    if (c >= 'A' && c <= 'Z') return c - 55;
    return c - 87;
}

}  // namespace tw
