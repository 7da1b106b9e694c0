#pragma once
// RenderError: every failure of the renderer (no EGL display, a context that cannot be made or was
// lost, a shader that does not compile, a bad image or texture size) is raised as this type with a
// message naming what failed and why.
#include <stdexcept>
#include <string>

namespace tw {

class RenderError : public std::runtime_error {
public:
    explicit RenderError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace tw
