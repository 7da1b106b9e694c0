#pragma once
// What the host knows of a class, free of any script language: its script-visible name, base class,
// enum members, the fields scene files may author, how scene files make it as a component, and
// (declared here, defined by the script binding) its operations, properties and constructors. This one
// declaration serves the script binding's metatables, reflection, scene files and the generated API
// reference. Types are registered once per process (TypeRegistry).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tw {

class SceneComponent;
class SceneObject;
// Objects of one stored file by their "id", for resolving references (StoredValue.h).
struct StoredObjectIds;

// A bound callable and how objects stored inside script values are handled: defined by the script
// binding (platform/engine/TypeInfo.h).
class Operation;
struct InlineOps;

// A class's registrations are final: a second registration of a name with the same argument counts
// is refused, so no binding silently replaces another and every state's closures stay valid.
struct RegistrationError : std::logic_error {
    using std::logic_error::logic_error;
};

struct Member {
    std::vector<std::shared_ptr<Operation>> overloads;
    // Adds an overload; throws RegistrationError when one takes the same argument counts.
    void add(std::shared_ptr<Operation> op);
    const Operation* pick(int argc) const;
};

struct Property {
    std::shared_ptr<Operation> get;
    std::shared_ptr<Operation> set;
    std::string description;
    // Each throws RegistrationError when the accessor is already set.
    void setGetter(std::shared_ptr<Operation> op);
    void setSetter(std::shared_ptr<Operation> op);
};

// A property that scene files may author under its own name. `load` decodes the JSON value and
// sets it on `self`, an object of the declaring type, through the property's setter (or its quiet
// form, which notifies no listeners).
struct AuthoredField {
    std::string name;
    std::string form;  // how the value is written in JSON, e.g. "[x, y]"
    std::function<void(void* self, const nlohmann::json& value, const StoredObjectIds& ids)> load;
};

// How scene files and SceneObject:AddComponent build a component type named by its script name.
struct ComponentFactory {
    std::unique_ptr<SceneComponent> (*make)() = nullptr;
    unsigned hooks = 0;
    void* (*self)(SceneComponent&) = nullptr;  // the component as a pointer to its declared type
    SceneComponent* (*findOn)(const SceneObject&) = nullptr;
};

struct TypeInfo {
    std::string name;  // as scripts see it; "Outer.Inner" for nested types
    const std::type_info* cppType = nullptr;
    std::uint32_t id = 0;  // this type's number, from 1 (TypeRegistry::byId)
    const TypeInfo* base = nullptr;
    void* (*toBase)(void*) = nullptr;
    bool exported = false;  // has a class table among the script globals
    bool isEnum = false;
    std::string description;
    std::map<std::string, Member, std::less<>> methods;
    std::map<std::string, Member, std::less<>> statics;
    std::map<std::string, Property, std::less<>> properties;
    std::map<std::string, Property, std::less<>> staticProperties;
    Member constructors;
    // Operators and other metamethods of the instances ("__add", "__eq", "__tostring"...).
    std::map<std::string, Member, std::less<>> metamethods;
    std::vector<std::pair<std::string, long long>> enumMembers;
    std::vector<AuthoredField> authored;      // in declaration order, which is the order of loading
    std::shared_ptr<const ComponentFactory> component;  // set for types scene files can name
    const InlineOps* inlineOps = nullptr;  // set where objects made by scripts live in their userdata
    bool finiteNumbers = false;  // its operations refuse NaN and infinities (ClassBinder::finiteNumbers)

    bool registered() const { return !name.empty(); }
    // `ptr`, an object of this type, as a pointer to `target` (this type or a base), or nullptr.
    void* castTo(void* ptr, const TypeInfo* target) const;
    const Member* findMethod(std::string_view member) const;
    const Property* findProperty(std::string_view member) const;
    // The authored field `member` of this type or a base, or nullptr.
    const AuthoredField* findAuthored(std::string_view member) const;
};

// The one enum conversion, used by the script stack and by stored values: a name or a number that is
// not a member of the enum is refused with the same words wherever it comes from.
// The member of enum `type` named `name`, or nullptr.
const long long* enumMemberNamed(const TypeInfo& type, std::string_view name);
// Whether `value` is the number of a member of enum `type`.
bool isEnumMember(const TypeInfo& type, double value);
// The refusal of `shown` (a name, or a number as text) for enum `type`: "no member 42 in enum TextAnchor".
std::string noEnumMember(const TypeInfo& type, std::string_view shown);
// A number as the refusal shows it ("42", "2.5").
std::string enumNumberText(double value);

class TypeRegistry {
public:
    static TypeInfo& of(const std::type_info& type);
    template <class T>
    static TypeInfo& of() {
        static TypeInfo& info = of(typeid(T));
        return info;
    }
    static TypeInfo* find(std::string_view name);
    // The component type scene files name `name`, or nullptr.
    static const TypeInfo* findComponent(std::string_view name);
    static const TypeInfo* findCpp(const std::type_info& type);
    static std::vector<TypeInfo*> all();
    // The type numbered `id`, or nullptr.
    static const TypeInfo* byId(std::uint32_t id) {
        const auto& types = numbered();
        return id < types.size() ? types[id] : nullptr;
    }

private:
    static std::vector<const TypeInfo*>& numbered();
};

}  // namespace tw
