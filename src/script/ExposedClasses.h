#pragma once
// Registers every host class the scripts can see, and the component types stored object files can
// name. Idempotent; called by CLuaManager before it exports the classes into a new state.
namespace tw {
void registerExposedClasses();
}
