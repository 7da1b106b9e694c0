// `tidewell api`: the Lua language server annotations and the Markdown reference, generated from
// the classes' declarations, agree with the registry; the committed docs/api.md is current.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/binding/ScriptObjects.h"
#include "app/ExposedClasses.h"
#include "support/HostBinary.h"
#include "support/Pattern.h"
#include "support/TempDir.h"

namespace tw {
namespace {

// Runs the host program's `api` command as a child process, lets it write into a temporary folder
// and checks the files it leaves there. Annotation files are held against the type registry of the
// test process: parse() reduces each to a Declared, whose names are then compared with the
// registry's. A few annotation files are also compared with literal text, and the Markdown output
// with the committed copy. The two processes fill their registries separately, so a test that
// looks up types must call registerExposedClasses() itself.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ASSERT ends only this helper, so after a failed command the caller carries on with whatever
// files exist. The arguments reach the shell unquoted, so a path in them must not contain spaces.
void runApi(const std::string& arguments) {
    std::string command = tw::test::hostCommand() + " api " + arguments + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// What one annotation file declares.
struct Declared {
    // `base` stays empty for a class without a parent, the same value the registry side of the
    // comparison uses.
    std::string name, base;
    bool isEnum = false;
    // Sets, because neither the order of declaration nor a repeat matters here: a method written
    // twice counts once.
    std::set<std::string> fields, methods, statics;
    // A vector, because the order of enum members is part of the comparison.
    std::vector<std::pair<std::string, long long>> members;
    std::vector<std::string> types;  // every type written in a @field, @param, @return or @overload
};

// Tries the patterns on each line in turn and the first match decides. Lines that match none, such
// as descriptions or `Slider = {}`, are passed over.
Declared parse(const std::string& text) {
    Declared d;
    std::istringstream lines(text);
    std::string line;
    // The type of a @field is its first run without spaces: `UiRect|nil The rectangle` yields
    // `UiRect|nil`. An @overload is kept to the end of the line, because its parameter list
    // contains spaces. The @param and @return patterns end right after the type, so such a line
    // with trailing text would go unread.
    const test::Pattern classLine(R"(^---@class ([\w.]+)(?:: ([\w.]+))?$)"), enumLine(R"(^---@enum ([\w.]+)$)"),
        field(R"(^---@field (\w+) (\S+).*$)"), param(R"(^---@param (\w+|\.\.\.)\?? (\S+)$)"), ret(R"(^---@return (\S+)$)"),
        overload(R"(^---@overload (fun\(.*)$)"), function(R"(^function ([\w.]+)([:.])(\w+)\(([\w, .]*)\) end$)"),
        member(R"(^    (\w+) = (-?\d+),$)");
    std::optional<test::Pattern::Match> m;
    while (std::getline(lines, line)) {
        if ((m = classLine.match(line))) {
            d.name = (*m)[1];
            d.base = (*m)[2];
        } else if ((m = enumLine.match(line))) {
            d.name = (*m)[1];
            d.isEnum = true;
        } else if ((m = field.match(line))) {
            d.fields.insert((*m)[1]);
            d.types.push_back((*m)[2]);
        } else if ((m = param.match(line))) {
            d.types.push_back((*m)[2]);
        } else if ((m = ret.match(line)) || (m = overload.match(line))) {
            // Both patterns hold the type in group 1. When the first one matches, the second is
            // not tried and cannot overwrite `m`.
            d.types.push_back((*m)[1]);
        } else if ((m = function.match(line))) {
            // Relies on the class line standing above its functions, since `d.name` is still empty
            // until that line is read.
            EXPECT_EQ((*m)[1], d.name) << line;
            ((*m)[2] == ":" ? d.methods : d.statics).insert((*m)[3]);
        } else if ((m = member.match(line))) {
            d.members.emplace_back((*m)[1], std::stoll((*m)[2]));
        }
    }
    return d;
}

// Leaves out members without overloads: they have no signature to declare, so the annotations are
// expected not to list them.
std::set<std::string> namesOf(const std::map<std::string, Member, std::less<>>& members) {
    std::set<std::string> out;
    for (const auto& [name, member] : members)
        if (!member.overloads.empty()) out.insert(name);
    return out;
}

TEST(ApiReference, LuaLsAnnotationsDeclareWhatTheRegistryHolds) {
    registerExposedClasses();
    test::TempDir dir;
    runApi("--luals " + dir.str() + "/luals");
    std::set<std::string> seen;
    // Splits a written type into names: `UiRect|nil` gives `UiRect` and `nil`. The dot belongs to
    // a word, so a dotted name is looked up whole.
    const test::Pattern word(R"([A-Za-z_][\w.]*)"), parameterName(R"(arg\d+)");
    const std::set<std::string> builtin = {"boolean", "integer", "number", "string", "function", "table", "any", "nil", "fun"};
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "luals")) {
        std::string text = readFile(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(text.rfind("---@meta\n", 0), 0u);
        Declared d = parse(text);
        EXPECT_EQ(d.name + ".lua", entry.path().filename().string());
        const TypeInfo* type = TypeRegistry::find(d.name);
        // An ASSERT, because `type` is dereferenced below; an unknown name ends the test here.
        ASSERT_NE(type, nullptr) << d.name;
        seen.insert(d.name);
        EXPECT_EQ(d.isEnum, type->isEnum);
        if (type->isEnum) {
            EXPECT_EQ(d.members, type->enumMembers);
            // Enums are compared by their members alone; the checks below concern classes.
            continue;
        }
        EXPECT_EQ(d.base, type->base ? type->base->name : "");
        // Instance and static properties are both written as @field, so their names are merged
        // before comparing.
        std::set<std::string> fields;
        for (const auto& [name, p] : type->properties) fields.insert(name);
        for (const auto& [name, p] : type->staticProperties) fields.insert(name);
        EXPECT_EQ(d.fields, fields);
        EXPECT_EQ(d.methods, namesOf(type->methods));
        std::set<std::string> statics = namesOf(type->statics);
        // Constructors are declared as a static function called New, which the registry keeps
        // apart from its statics.
        if (!type->constructors.overloads.empty()) statics.insert("New");
        EXPECT_EQ(d.statics, statics);
        // Every type named is a Lua type or a class or enum of the reference.
        for (const auto& t : d.types)
            for (const auto& w : word.searchAll(t)) {
                const std::string& name = w[0];
                if (builtin.count(name) || parameterName.match(name)) continue;
                // In `fun(name: string, action: fun())` the words `name` and `action` are followed
                // by a colon and skipped, while `string` and `fun` have already passed as
                // built-in.
                if (t.find(name + ":") != std::string::npos || t.find(name + "?:") != std::string::npos) continue;  // a fun() parameter
                EXPECT_NE(TypeRegistry::find(name), nullptr) << name << " in " << t;
            }
    }
    // The loop above checks nothing if the folder is empty, so these names make sure that the
    // expected classes were really written.
    for (const char* name : {"SceneObject", "SceneComponent", "Slider", "Text", "TextAnchor", "ByteBuffer", "CNetworkManager",
                             "EProtocolType", "CApp", "CFrameworkUtils", "CLuaManager", "CUIBase", "Proxy", "Pool",
                             "CHotUpdateManager", "HotUpdateState", "CGameUtils", "CUMengSDK", "WebRequest"})
        EXPECT_TRUE(seen.count(name)) << name;
}

TEST(ApiReference, LuaLsAnnotationsOfAFewClassesReadAsExpected) {
    test::TempDir dir;
    runApi("--luals " + dir.str());
    struct Case {
        const char* file;
        const char* text;
    };
    // Slider covers nullable and read-only fields, HotUpdateState the enum form, and Proxy
    // variable arguments, an array parameter and an overload. The comparison is exact, down to the
    // blank lines and the final newline.
    const Case cases[] = {
        {"Slider.lua", R"(---@meta

---A draggable value between minValue and maxValue.
---@class Slider: Selectable
---@field fillRect UiRect|nil The rectangle that shows the value: its horizontal anchors run from 0 to normalizedValue.
---@field maxValue number
---@field minValue number
---@field normalizedValue number The value mapped to 0..1.
---@field onValueChanged UiEventFloat (read-only)
---@field value number
---@field wholeNumbers boolean Whether the value is rounded to whole numbers.
Slider = {}

---Sets the value without firing onValueChanged.
---@param value number
function Slider:SetValueWithoutNotify(value) end
)"},
        {"HotUpdateState.lua", R"(---@meta

---@enum HotUpdateState
HotUpdateState = {
    HUS_None = 0,
    HUS_Extracting = 1,
    HUS_Checking = 2,
    HUS_Updating = 3,
    HUS_Finished = 4,
}
)"},
        {"Proxy.lua", R"(---@meta

---A widget's named callbacks: scripts bind a name to a function, the widget fires it.
---@class Proxy: EventSender
Proxy = {}

---Declares the event names.
---@param ... any
function Proxy:initProxy(...) end

---Fires the event name with a data object and extra arguments.
---@param name string
---@param data any
---@param args any[]
function Proxy:invokeProxy(name, data, args) end

---Binds the event name to fn, called with tbl first.
---@param tbl table
---@param name string
---@param fn function
---@overload fun(name: string, action: fun())
function Proxy:setProxy(tbl, name, fn) end
)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(readFile(dir.path() / c.file), c.text);
    }
}

TEST(ApiReference, TheCommittedMarkdownReferenceIsCurrent) {
    test::TempDir dir;
    runApi("--markdown " + dir.str() + "/api.md");
    std::string generated = readFile(dir.path() / "api.md");
    // readFile() gives an empty string for a file it cannot open, so without this check a missing
    // output and a missing reference would compare as equal.
    ASSERT_FALSE(generated.empty());
    // Compared inside EXPECT_TRUE so that a failure prints the advice below and not both documents
    // in full.
    EXPECT_TRUE(generated == readFile(std::filesystem::path(TIDEWELL_SOURCE_DIR) / "docs/api.md"))
        << "docs/api.md is out of date with the classes' declarations; regenerate it from the source folder with\n"
           "    build/src/tidewell api --markdown docs/api.md\n"
           "(build/ being the build folder) and commit it.";
}

TEST(ApiReference, TheCommandNeedsAnOutput) {
    std::string command = tw::test::hostCommand() + " api >/dev/null 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace tw
