#pragma once
// Conversion between the host's UTF-8 strings and the UTF-16 code units of Java strings. Both ways
// keep every character, including NUL and characters outside the basic plane (a surrogate pair in
// UTF-16, four bytes in UTF-8). Text that is not well-formed gets a defined result instead of an
// error: each ill-formed UTF-8 sequence (a maximal subpart, so "\xF0\x9F" is one) and each lone
// surrogate becomes U+FFFD.
#include <string>
#include <string_view>

namespace tw {

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

}  // namespace tw
