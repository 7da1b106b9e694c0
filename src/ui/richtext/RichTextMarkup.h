#pragma once
// One label's parse of its rich text: drives UIRichTextParser over the whole text and collects the
// effect records in the order they closed (an inner effect before the one enclosing it). One
// scratch Effect is passed to every tag of a parse, so a tag written without attributes carries the
// attribute values of the previous tag handled in the same parse. Owns its parser, stack, effect
// list and parsed text; all are reused from parse to parse, so a warm parse allocates nothing.
#include <string>
#include <string_view>
#include <vector>

#include "ui/richtext/RichTextEffect.h"
#include "ui/richtext/UIRichTextParser.h"

namespace tw {

class RichTextMarkup {
public:
    // False when no tag was handled (no markup, or the first tag is unknown or wrong): the label is
    // then drawn as plain text from its unparsed string. True otherwise; the parsed text is then
    // "[Rich text error]" with no effects after a markup error, and keeps no effects when tags were
    // left open.
    bool parse(std::string_view text);
    // Forgets the last parse: no parsed text, no effects.
    void clear();

    const std::string& parsedText() const { return parsedText_; }
    const std::vector<Effect>& effects() const { return effects_; }
    std::vector<Effect>& effects() { return effects_; }

private:
    void dropOpenEngineTags();

    UIRichTextParser tp_;
    std::vector<Effect> es_;
    std::vector<Effect> effects_;
    std::string parsedText_;
    Effect scratch_;
};

}  // namespace tw
