#pragma once
// Script bindings of the resource manager, its load records and the platform's resource bundles.
namespace tw {
void bindResourceClasses();
}
