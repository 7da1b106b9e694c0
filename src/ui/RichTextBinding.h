#pragma once
namespace tw {
// Registers the rich-text label UIRichText and its per-character flag record CharInfo.
void bindRichTextClasses();
}
