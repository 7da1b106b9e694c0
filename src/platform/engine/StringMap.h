#pragma once
// StringMap: text keys to text values, ordered by key (request headers, string tables a script
// passes to the host). A plain value type; whoever holds it owns it.
#include <map>
#include <string>

namespace tw {

using StringMap = std::map<std::string, std::string>;

}  // namespace tw
