#pragma once
// Registers the UI toolkit for the scripts and for stored object files: rectangles, canvases,
// graphics, effects, widgets with their events, the scroll view and the event system.
namespace tw {
void bindUiTypes();
// The masking component (RectMask.h), bound on its own; bindUiTypes calls it.
void bindRectMask();
}
