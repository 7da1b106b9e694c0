#pragma once
// The script API reference, generated from the one declaration of each registered class and enum
// (TypeInfo): annotation files for the Lua language server, so that an editor completes and checks
// game scripts, and a Markdown reference of every class. Both list the types they are given in the
// order given; the caller registers the classes first.
#include <map>
#include <string>
#include <vector>

#include "platform/binding/ScriptObjects.h"

namespace tw::api {

// Every registered class and enum, by name.
std::vector<const TypeInfo*> registeredTypes();

// One LuaLS annotation file ("---@meta") per type: file name -> text.
std::map<std::string, std::string> luaLsAnnotations(const std::vector<const TypeInfo*>& types);

// The Markdown reference of the types: static and instance members with their types, properties,
// and the fields scene files may author with their JSON form and enum members by name.
std::string markdownReference(const std::vector<const TypeInfo*>& types);

}  // namespace tw::api
