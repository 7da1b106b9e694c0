#pragma once
// Registers the engine's script-visible types: the value types (Vector2, Vector3, Quaternion, Color),
// SceneObject, SceneComponent, FrameTask, ObjectTemplate, Time, Application, Screen, Input, Touch,
// WebRequest, StringDictionary, PrefsStore and Debug.
namespace tw {
void bindEngineTypes();
// The value types alone (ValueTypesBinding.cpp); bindEngineTypes includes them.
void bindValueTypes();
}
