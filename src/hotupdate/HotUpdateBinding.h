#pragma once
namespace tw {
// Registers CHotUpdateManager, HotUpdateState and TerminalProgress (component types with their
// scene references) for stored scenes and the scripts.
void bindHotUpdateClasses();
}
