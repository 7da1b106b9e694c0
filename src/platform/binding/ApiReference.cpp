#include "platform/binding/ApiReference.h"

#include <algorithm>
#include <sstream>

#include "platform/binding/ScriptTypeName.h"

namespace tw::detail {

std::string registeredNameOr(const std::type_info& type, const char* fallback) {
    const TypeInfo* info = TypeRegistry::findCpp(type);
    return info && info->registered() ? info->name : fallback;
}

std::string arrayOf(const std::string& element) {
    return element.find('|') == std::string::npos ? element + "[]" : "(" + element + ")[]";
}

}  // namespace tw::detail

namespace tw::api {
namespace {

std::string typeOf(TypeNamer namer) { return namer ? namer() : "any"; }

// A callable as the reference shows it: parameter names and types after the receiver, whether
// each may be left out, the result type if any.
struct Signature {
    struct Param {
        std::string name, type;
        bool optional = false;
    };
    std::vector<Param> params;
    bool variadic = false;
    std::string result;  // empty: no result
};

Signature signatureOf(const Operation& op, bool hasSelf) {
    Signature s;
    std::size_t first = hasSelf ? 1 : 0;
    for (std::size_t i = first; i < op.params.size(); ++i) {
        std::size_t n = i - first;
        Signature::Param p;
        p.name = n < op.paramNames.size() && !op.paramNames[n].empty() ? op.paramNames[n] : "arg" + std::to_string(n + 1);
        p.type = typeOf(op.params[i]);
        p.optional = static_cast<int>(i) >= op.minArgs;
        s.params.push_back(std::move(p));
    }
    s.variadic = op.variadic;
    if (op.result) s.result = op.result();
    return s;
}

// "fun(a: number, b?: string): R", the LuaLS form of an overload.
std::string funType(const Signature& s) {
    std::string out = "fun(";
    for (std::size_t i = 0; i < s.params.size(); ++i) {
        if (i) out += ", ";
        out += s.params[i].name + (s.params[i].optional ? "?" : "") + ": " + s.params[i].type;
    }
    if (s.variadic) out += std::string(s.params.empty() ? "" : ", ") + "...: any";
    out += ")";
    if (!s.result.empty()) out += ": " + s.result;
    return out;
}

std::string paramList(const Signature& s) {
    std::string out;
    for (std::size_t i = 0; i < s.params.size(); ++i) out += (i ? ", " : "") + s.params[i].name;
    if (s.variadic) out += std::string(s.params.empty() ? "" : ", ") + "...";
    return out;
}

std::string propertyType(const Property& p) {
    if (p.get && p.get->result) return p.get->result();
    if (p.set && !p.set->params.empty()) return p.set->params.back()();
    return "any";
}

const char* accessOf(const Property& p) { return p.set ? (p.get ? "read/write" : "write") : "read"; }

const std::string* descriptionOf(const Member& m) {
    for (const auto& op : m.overloads)
        if (!op->description.empty()) return &op->description;
    return nullptr;
}

// ---- LuaLS ----

void writeComment(std::ostringstream& out, const std::string& text) {
    if (!text.empty()) out << "---" << text << "\n";
}

void writeFunction(std::ostringstream& out, const std::string& owner, const std::string& name, const Member& member,
                   bool instance, bool constructor) {
    const Operation& main = *member.overloads.front();
    Signature s = signatureOf(main, instance);
    if (constructor) s.result = owner;
    if (const std::string* d = descriptionOf(member)) writeComment(out, *d);
    for (const auto& p : s.params) out << "---@param " << p.name << (p.optional ? "? " : " ") << p.type << "\n";
    if (s.variadic) out << "---@param ... any\n";
    if (!s.result.empty()) out << "---@return " << s.result << "\n";
    for (std::size_t i = 1; i < member.overloads.size(); ++i) {
        Signature o = signatureOf(*member.overloads[i], instance);
        if (constructor) o.result = owner;
        out << "---@overload " << funType(o) << "\n";
    }
    out << "function " << owner << (instance ? ":" : ".") << name << "(" << paramList(s) << ") end\n\n";
}

std::string luaLsFile(const TypeInfo& type) {
    std::ostringstream out;
    out << "---@meta\n\n";
    if (type.isEnum) {
        writeComment(out, type.description);
        out << "---@enum " << type.name << "\n" << type.name << " = {\n";
        for (const auto& [name, value] : type.enumMembers) out << "    " << name << " = " << value << ",\n";
        out << "}\n";
        return out.str();
    }
    writeComment(out, type.description);
    out << "---@class " << type.name;
    if (type.base && type.base->registered()) out << ": " << type.base->name;
    out << "\n";
    auto writeField = [&](const std::string& name, const Property& p, bool isStatic) {
        std::string note;
        if (isStatic) note = "(static) ";
        if (!p.set) note += "(read-only) ";
        note += p.description;
        while (!note.empty() && note.back() == ' ') note.pop_back();
        out << "---@field " << name << " " << propertyType(p) << (note.empty() ? "" : " " + note) << "\n";
    };
    for (const auto& [name, p] : type.properties) writeField(name, p, false);
    for (const auto& [name, p] : type.staticProperties) writeField(name, p, true);
    // A class without a global table is reached through objects and reflection only.
    out << (type.exported ? "" : "local ") << type.name << " = {}\n\n";
    if (!type.constructors.overloads.empty()) writeFunction(out, type.name, "New", type.constructors, false, true);
    for (const auto& [name, m] : type.statics)
        if (!m.overloads.empty()) writeFunction(out, type.name, name, m, false, false);
    for (const auto& [name, m] : type.methods)
        if (!m.overloads.empty()) writeFunction(out, type.name, name, m, true, false);
    std::string text = out.str();
    while (text.size() > 1 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') text.pop_back();
    return text;
}

// ---- Markdown ----

std::string anchor(const std::string& name) {
    std::string out;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A table cell: pipes would end the cell.
std::string cell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

std::string typeLink(const std::string& luaType) {
    const TypeInfo* t = TypeRegistry::find(luaType);
    return t ? "[" + luaType + "](#" + anchor(luaType) + ")" : "`" + cell(luaType) + "`";
}

std::string signatureText(const std::string& call, const Signature& s) {
    std::string out = call + "(";
    for (std::size_t i = 0; i < s.params.size(); ++i)
        out += (i ? ", " : "") + s.params[i].name + (s.params[i].optional ? "?" : "") + ": " + s.params[i].type;
    if (s.variadic) out += std::string(s.params.empty() ? "" : ", ") + "...";
    out += ")";
    if (!s.result.empty()) out += ": " + s.result;
    return out;
}

void writeCallables(std::ostringstream& out, const std::string& heading, const std::string& prefix,
                    const std::map<std::string, Member, std::less<>>& members, bool instance) {
    bool any = false;
    for (const auto& [name, m] : members) {
        if (m.overloads.empty()) continue;
        if (!any) out << "\n**" << heading << "**\n\n| Call | Description |\n| --- | --- |\n";
        any = true;
        for (const auto& op : m.overloads)
            out << "| `" << cell(signatureText(prefix + name, signatureOf(*op, instance))) << "` | " << cell(op->description)
                << " |\n";
    }
}

void writeProperties(std::ostringstream& out, const std::string& heading,
                     const std::map<std::string, Property, std::less<>>& properties) {
    if (properties.empty()) return;
    out << "\n**" << heading << "**\n\n| Name | Type | Access | Description |\n| --- | --- | --- | --- |\n";
    for (const auto& [name, p] : properties)
        out << "| `" << name << "` | " << typeLink(propertyType(p)) << " | " << accessOf(p) << " | " << cell(p.description)
            << " |\n";
}

std::string enumValues(const std::string& luaType) {
    const TypeInfo* t = TypeRegistry::find(luaType);
    if (!t || !t->isEnum) return "";
    std::string out;
    for (const auto& [name, value] : t->enumMembers) out += (out.empty() ? "" : ", ") + std::to_string(value) + " " + name;
    return out;
}

void writeClass(std::ostringstream& out, const TypeInfo& type) {
    out << "\n## " << type.name << "\n\n";
    std::vector<std::string> facts;
    facts.push_back(type.isEnum ? "Enum" : "Class");
    if (type.base && type.base->registered()) facts.push_back("base " + typeLink(type.base->name));
    if (!type.isEnum && !type.exported) facts.push_back("no global table (reached through objects and reflection)");
    if (type.component) facts.push_back("scene component");
    for (std::size_t i = 0; i < facts.size(); ++i) out << (i ? " · " : "") << facts[i];
    out << "\n";
    if (!type.description.empty()) out << "\n" << type.description << "\n";
    if (type.isEnum) {
        out << "\n| Member | Value |\n| --- | --- |\n";
        for (const auto& [name, value] : type.enumMembers) out << "| `" << name << "` | " << value << " |\n";
        return;
    }
    if (!type.constructors.overloads.empty()) {
        out << "\n**Constructors**\n\n| Call | Description |\n| --- | --- |\n";
        for (const auto& op : type.constructors.overloads) {
            Signature s = signatureOf(*op, false);
            s.result = type.name;
            out << "| `" << cell(signatureText(type.name + ".New", s)) << "` | " << cell(op->description) << " |\n";
        }
    }
    writeCallables(out, "Static functions", type.name + ".", type.statics, false);
    writeProperties(out, "Static properties", type.staticProperties);
    writeProperties(out, "Properties", type.properties);
    writeCallables(out, "Methods", "obj:", type.methods, true);
    if (!type.authored.empty()) {
        out << "\n**Authored fields** (scene files: `\"fields\": {\"name\": value}`)\n\n"
               "| JSON name | Written as | Values |\n| --- | --- | --- |\n";
        for (const auto& field : type.authored) {
            const Property* p = type.findProperty(field.name);
            out << "| `" << field.name << "` | " << cell(field.form) << " | " << cell(p ? enumValues(propertyType(*p)) : "")
                << " |\n";
        }
    }
    std::vector<std::string> inherited;
    for (const TypeInfo* t = type.base; t; t = t->base)
        if (!t->authored.empty()) inherited.push_back(typeLink(t->name));
    if (type.component && !inherited.empty()) {
        out << "\nAlso authors the fields of ";
        for (std::size_t i = 0; i < inherited.size(); ++i) out << (i ? ", " : "") << inherited[i];
        out << ".\n";
    }
}

}  // namespace

std::vector<const TypeInfo*> registeredTypes() {
    std::vector<const TypeInfo*> out;
    for (const TypeInfo* t : TypeRegistry::all()) out.push_back(t);
    return out;
}

std::map<std::string, std::string> luaLsAnnotations(const std::vector<const TypeInfo*>& types) {
    std::map<std::string, std::string> files;
    for (const TypeInfo* t : types) files[t->name + ".lua"] = luaLsFile(*t);
    return files;
}

std::string markdownReference(const std::vector<const TypeInfo*>& types) {
    std::ostringstream out;
    out << "# Script API reference\n\n"
           "Every class and enum the scripts can reach, generated from the classes' declarations by\n"
           "`tidewell api --markdown docs/api.md`; do not edit by hand. Instance methods are called with `:`,\n"
           "static functions with `.`; properties read and write like fields. Types are written as the Lua\n"
           "language server writes them (`tidewell api --luals DIR` makes its annotation files). A parameter\n"
           "marked `?` may be left out.\n\n";
    for (const TypeInfo* t : types) {
        out << "- [" << t->name << "](#" << anchor(t->name) << ")";
        if (!t->description.empty()) out << ": " << t->description;
        out << "\n";
    }
    for (const TypeInfo* t : types) writeClass(out, *t);
    return out.str();
}

}  // namespace tw::api
