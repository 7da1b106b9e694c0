// Fuzzes the scene loader: a stored object file read from the input and, when it is accepted,
// instantiated with every component type the host registers, once as scene roots and once as a
// clone under an object. A malformed file is a StoredObjectError; an accepted one builds or throws
// StoredObjectError building nothing. No frame is stepped: components are built and awoken only.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/ObjectTemplate.h"
#include "script/ExposedClasses.h"

namespace {

using namespace tw;

// The deepest nesting of arrays and objects, outside strings.
int nesting(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Whether every number is one an int holds (fields of every arithmetic type read them).
bool numbersInRange(const nlohmann::json& doc) {
    std::vector<const nlohmann::json*> todo{&doc};
    while (!todo.empty()) {
        const nlohmann::json* j = todo.back();
        todo.pop_back();
        if (j->is_number_float()) {
            double v = j->get<double>();
            if (!(std::fabs(v) < 2147483647.0)) return false;
        } else if (j->is_number_unsigned()) {
            if (j->get<std::uint64_t>() > 2147483647u) return false;
        } else if (j->is_number_integer()) {
            auto v = j->get<std::int64_t>();
            if (v > 2147483647 || v < -2147483647) return false;
        } else if (j->is_structured()) {
            for (const auto& e : *j) todo.push_back(&e);
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Log::setStderrEnabled(false);
    registerExposedClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::asText(data, size);
    // Deep nesting and numbers beyond int (or beyond double) are the loader's own limits, tested on their own.
    if (!fuzz::unguarded()) {
        if (nesting(text) > 48) return 0;
        auto doc = nlohmann::json::parse(text, nullptr, false);
        if (!doc.is_discarded() && !numbersInRange(doc)) return 0;
        if (doc.is_discarded()) {
            try {
                (void)nlohmann::json::parse(text);
            } catch (const nlohmann::json::out_of_range&) {
                return 0;  // a number beyond double
            } catch (const nlohmann::json::exception&) {
            }
        }
    }

    std::shared_ptr<const ObjectTemplate> stored;
    try {
        stored = ObjectTemplate::fromJson(std::string(text), "fuzz");
    } catch (const StoredObjectError&) {
        return 0;
    }
    Engine engine;
    for (bool clone : {false, true}) {
        SceneObject* parent = clone ? &engine.createObject("parent") : nullptr;
        const std::size_t before = engine.roots().size();
        try {
            auto roots = stored->instantiate(engine, parent, clone);
            if (!clone && engine.roots().size() != before + roots.size()) std::abort();
        } catch (const StoredObjectError&) {
            if (engine.roots().size() != before) {
                std::fprintf(stderr, "scene fuzz: a failed instantiation left objects behind\n");
                std::abort();
            }
        }
    }
    return 0;
}
