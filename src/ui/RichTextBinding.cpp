// Script bindings of the rich-text label. UIRichText.chars hands the scripts a copy of the shared
// per-character flags; assigning an array replaces the cache (it grows again as labels need).
#include "ui/RichTextBinding.h"

#include "platform/binding/ClassBinder.h"
#include "ui/UIRichText.h"

namespace tw {

// Both statics of UIRichText work on the one cache behind all labels, so a script that assigns
// chars or calls adjustCharsCacheSize affects every label, not just its own. The getter returns by
// value: setting a flag on an entry of the returned array changes nothing in the cache until the
// array is assigned back.
void bindRichTextClasses() {
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    // Set before the registrations, so if one of them throws, a later call returns at once instead
    // of registering CharInfo a second time.
    bound = true;

    // Registered ahead of UIRichText, whose chars property exchanges arrays of this type.
    defineClass<CharInfo>("CharInfo")
        .constructor<>()
        .field("visible", &CharInfo::visible, doc("Drawn with its colour; false makes its quads transparent."))
        .field("outlineDeep", &CharInfo::outlineDeep, doc("Depth of the outline covering it."))
        .field("gradientDeep", &CharInfo::gradientDeep, doc("Depth of the gradient covering it (0 also without one)."))
        .field("shadowDeep", &CharInfo::shadowDeep, doc("Depth of the shadow range covering it."))
        .field("underlineDeep", &CharInfo::underlineDeep, doc("Depth of the underline range covering it."))
        .field("clickDeep", &CharInfo::clickDeep, doc("Depth of the click range covering it."))
        .field("line", &CharInfo::line, doc("The generated line it is on."))
        .describe("The flags of one character of a rich-text label's parsed text.");

    // charsCacheStep and parsedText are given a getter only, so scripts can read them but not
    // assign them.
    defineClass<UIRichText>("UIRichText")
        .base<Text>()
        .component()
        .staticProperty("charsCacheStep", [] { return UIRichText::charsCacheStep; }, doc("Growth step of chars."))
        .staticProperty("chars", [] { return UIRichText::chars().chars(); },
                        [](std::vector<CharInfo> chars) { UIRichText::chars().replace(std::move(chars)); },
                        doc("The per-character flags shared by every rich-text label."))
        .staticMethod("adjustCharsCacheSize", &UIRichText::adjustCharsCacheSize,
                      doc("Grows chars to at least cacheSize entries in steps of charsCacheStep and resets every entry's flags.",
                          {"cacheSize"}))
        .property("parsedText", [](UIRichText& t) { return t.parsedText(); }, doc("The text of the last mesh build with its own tags removed."))
        .describe("A text label with outlines, vertical gradients and recorded shadow, underline and click ranges in its markup.");
}

}  // namespace tw
