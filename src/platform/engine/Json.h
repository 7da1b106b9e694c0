#pragma once
// The JSON document type of the whole program, nlohmann::json, with its members compiled once:
// Json.cpp instantiates the class, and every file that includes this header calls those copies
// instead of compiling and optimising its own (about a megabyte of duplicate code across the
// program's objects otherwise). Include this header, not <nlohmann/json.hpp>.
// Member templates (get<T>, parse, value) are still made where they are used.
#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
