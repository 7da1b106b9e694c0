#pragma once
// Registers the engine's script-visible types: Vector3, SceneObject, SceneComponent, FrameTask,
// ObjectTemplate, Time, Application, Screen, Input, Touch, WebRequest, StringDictionary and Debug.
namespace tw {
void bindEngineTypes();
}
