#pragma once
// Script bindings of the renderers and their lightmap fields.
namespace tw {
void bindRendererTypes();
}
