#include "ui/richtext/RichTextMarkup.h"

namespace tw {

bool RichTextMarkup::parse(std::string_view text) {
    tp_.reset(text);
    effects_.clear();
    es_.clear();
    parsedText_.clear();
    scratch_ = Effect{};
    bool handled = false;
    bool ret = false;
    while (tp_.parseEffect(es_, scratch_, ret)) {
        handled = true;
        if (ret) effects_.push_back(scratch_);
    }
    if (!handled) return false;
    parsedText_.assign(tp_.toString());
    // Tags left open: the parsed text stands, the effects go.
    if (!es_.empty()) tp_.close(true);
    if (tp_.isError()) effects_.clear();
    return true;
}

}  // namespace tw
