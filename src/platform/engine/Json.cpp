#include "platform/engine/Json.h"

// Every non-template member of nlohmann::json, compiled here once for the whole program.
template class nlohmann::basic_json<>;
