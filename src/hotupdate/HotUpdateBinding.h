#pragma once
namespace tw {
// Registers CHotUpdateManager, HotUpdateState and TerminalProgress (component types whose scene
// references are authored fields) for stored scenes and the scripts.
void bindHotUpdateClasses();
}
