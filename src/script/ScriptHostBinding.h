#pragma once
// Script bindings of the script host itself: ScriptState, CLuaManager and the ScriptLooper component.
// Called by the composition root's registerExposedClasses.
namespace tw {
void bindScriptHostClasses();
}
