#pragma once
// Registers every host class the scripts can see, and the component types stored object files can
// name. Idempotent. Every path that starts the script manager (the runner, CApp, the Android entry,
// the tests' fixtures) calls it first: CLuaManager::InitStart exports only what is registered.
namespace tw {
void registerExposedClasses();
}
