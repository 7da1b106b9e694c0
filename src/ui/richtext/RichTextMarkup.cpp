#include "ui/richtext/RichTextMarkup.h"

#include <algorithm>

namespace tw {

void RichTextMarkup::clear() {
    effects_.clear();
    es_.clear();
    parsedText_.clear();
}

bool RichTextMarkup::parse(std::string_view text) {
    tp_.reset(text);
    clear();
    scratch_ = Effect{};
    bool handled = false;
    bool ret = false;
    while (tp_.parseEffect(es_, scratch_, ret)) {
        handled = true;
        if (ret) effects_.push_back(scratch_);
    }
    if (!handled) return false;
    parsedText_.assign(tp_.toString());
    // Tags left open: the parsed text stands without the openings of engine tags still open (an
    // engine tag reaches the text only with its closing tag), and the effects go.
    if (!es_.empty()) {
        if (!tp_.isError()) dropOpenEngineTags();
        tp_.close(true);
    }
    if (tp_.isError()) effects_.clear();
    return true;
}

void RichTextMarkup::dropOpenEngineTags() {
    // The open records lie in the order they opened, so their spans ascend and never overlap:
    // one pass moves everything else down over them.
    auto out = parsedText_.begin();
    auto keep = parsedText_.begin();
    for (const Effect& e : es_) {
        if (!isEngineTag(e.tag)) continue;
        out = std::copy(keep, parsedText_.begin() + e.ia, out);
        keep = parsedText_.begin() + e.ib;
    }
    out = std::copy(keep, parsedText_.end(), out);
    parsedText_.erase(out, parsedText_.end());
}

}  // namespace tw
