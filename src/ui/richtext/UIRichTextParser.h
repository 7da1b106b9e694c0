#pragma once
// The scanner of rich-text markup. Each parseEffect call handles the next tag of the source text:
// engine tags ("color", "b", "i", "size") are copied to the output where they stand, as written;
// the label's own tags are removed and each closed pair becomes an Effect over a range of the
// output. Every source character reaches the output at most once, so a scan is linear in the
// text's length however deep its tags nest. Tag names match by prefix in table order ("<bold>" reads as "b"). A markup error replaces
// the whole output by "[Rich text error]". The caller owns the stack of open tags and the scratch
// record passed to every call; the parser owns only its copy of the source and the output.
// One parser per label, reused: reset starts each scan and keeps the buffers' capacity.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ui/richtext/RichTextEffect.h"

namespace tw {

class UIRichTextParser {
public:
    // The tag table, in matching order.
    static constexpr std::array<TagPattern, 11> patterns{{
        {"i", Tags::I},
        {"b", Tags::B},
        {"size", Tags::Size},
        {"color", Tags::Color},
        {"image", Tags::Image},
        {"shadow", Tags::Shadow},
        {"outline", Tags::Outline},
        {"text", Tags::Text},
        {"gradient", Tags::Gradient},
        {"underline", Tags::Underline},
        {"click", Tags::Click},
    }};
    static constexpr std::string_view errorText = "[Rich text error]";

    void reset(std::string_view text);
    // Handles the next tag. True while scanning goes on; `ret` is set when the tag closed an own
    // effect, whose completed record is then in `eff`. False once the scan has ended.
    bool parseEffect(std::vector<Effect>& es, Effect& eff, bool& ret);
    // Ends the scan: copies the rest of the source, or on `error` replaces the output by the error
    // text. Always false, so a step can end with `return close(...)`.
    bool close(bool error);
    const std::string& toString() const { return sb; }
    bool isError() const { return error; }

private:
    void addString(int a, int b);
    // The source character at `at`; reading past the end is a markup error (MarkupError).
    unsigned char charAt(int at) const;
    int parseInt();
    EffectColor parseColor();
    int parseHex(bool isDouble);
    int parseHex4();
    bool matchesAt(int at, std::string_view name) const;
    bool closesEngineTagAtEnd(int tagStart) const;

    std::string sb;
    std::string src;
    int i = 0;
    int iend = 0;
    int ilast = 0;
    bool error = false;
};

}  // namespace tw
