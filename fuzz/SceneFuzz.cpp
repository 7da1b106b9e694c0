// Fuzzes the scene loader: a stored object file read from the input and, when it is accepted,
// instantiated with every component type the host registers, once as scene roots and once as a
// clone under an object. A malformed file is a StoredObjectError; an accepted one builds or throws
// StoredObjectError building nothing. No frame is stepped: components are built and awoken only.
#include "FuzzSupport.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/ObjectTemplate.h"
#include "app/ExposedClasses.h"

using namespace tw;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Log::setStderrEnabled(false);
    registerExposedClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::asText(data, size);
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
