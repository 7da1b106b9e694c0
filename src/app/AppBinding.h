#pragma once
namespace tw {
// Registers CApp (also as a component type), CAppConst and CFrameworkUtils for the scripts.
void bindAppClasses();
}
