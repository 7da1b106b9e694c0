#include "platform/gpu/Shader.h"

#include <epoxy/gl.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/graphics/RenderError.h"

namespace tw {
namespace {

const char* uiVertex = R"(#version 300 es
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUv;
uniform vec2 uCanvasSize;
out vec4 vColor;
out vec2 vUv;
void main() {
    gl_Position = vec4(aPosition / uCanvasSize * 2.0 - 1.0, 0.0, 1.0);
    vColor = aColor;
    vUv = aUv;
}
)";

const char* uiFragment = R"(#version 300 es
precision mediump float;
in vec4 vColor;
in vec2 vUv;
uniform sampler2D uMainTex;
out vec4 fragColor;
void main() {
    fragColor = texture(uMainTex, vUv) * vColor;
}
)";

// The UI shader that cuts holes: the alpha of _HollowTex, sampled at the graphic's own 0..1
// coordinates (aUv1, not the sprite's region), multiplies the colour's.
const char* uiHollowVertex = R"(#version 300 es
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec2 aUv1;
uniform vec2 uCanvasSize;
out vec4 vColor;
out vec2 vUv;
out vec2 vUv1;
void main() {
    gl_Position = vec4(aPosition / uCanvasSize * 2.0 - 1.0, 0.0, 1.0);
    vColor = aColor;
    vUv = aUv;
    vUv1 = aUv1;
}
)";

const char* uiHollowFragment = R"(#version 300 es
precision mediump float;
in vec4 vColor;
in vec2 vUv;
in vec2 vUv1;
uniform sampler2D uMainTex;
uniform sampler2D _HollowTex;
out vec4 fragColor;
void main() {
    fragColor = texture(uMainTex, vUv) * vColor;
    fragColor.a *= texture(_HollowTex, vUv1).a;
}
)";

// Scene meshes: positions, normals, uv and uv2 (the lightmap coordinates) at locations 0..3 and a
// vertex colour at 4 (opaque white when the mesh has none).
const char* meshVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec2 aUv2;
layout(location = 4) in vec4 aColor;
uniform mat4 uMVP;
uniform vec4 _MainTex_ST;
uniform vec4 _LightmapST;
out vec2 vUv;
out vec2 vLightmapUv;
out vec4 vColor;
void main() {
    gl_Position = uMVP * vec4(aPosition, 1.0);
    vUv = aUv * _MainTex_ST.xy + _MainTex_ST.zw;
    vLightmapUv = aUv2 * _LightmapST.xy + _LightmapST.zw;
    vColor = aColor;
}
)";

const char* unlitFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec2 vLightmapUv;
in vec4 vColor;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 fragColor;
void main() {
    fragColor = texture(_MainTex, vUv) * _Color;
}
)";

// The lightmap's colour multiplies the texture's: a white lightmap texel leaves it as it is.
const char* lightmappedFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec2 vLightmapUv;
in vec4 vColor;
uniform sampler2D _MainTex;
uniform sampler2D _Lightmap;
uniform vec4 _Color;
out vec4 fragColor;
void main() {
    vec4 base = texture(_MainTex, vUv) * _Color;
    fragColor = vec4(base.rgb * texture(_Lightmap, vLightmapUv).rgb, base.a);
}
)";

const char* particleFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec2 vLightmapUv;
in vec4 vColor;
uniform sampler2D _MainTex;
uniform vec4 _TintColor;
out vec4 fragColor;
void main() {
    fragColor = texture(_MainTex, vUv) * vColor * _TintColor;
}
)";

// The sky box: a triangle over the whole view at the far plane; each pixel looks up the panorama
// (_MainTex, an equirectangular image) in its view direction, times _Tint.
const char* skyboxVertex = R"(#version 300 es
layout(location = 0) in vec2 aCorner;
uniform mat4 uInverseViewProjection;
uniform vec3 uCameraPosition;
out vec3 vDirection;
void main() {
    vec4 far = uInverseViewProjection * vec4(aCorner, 1.0, 1.0);
    vDirection = far.xyz / far.w - uCameraPosition;
    gl_Position = vec4(aCorner, 1.0, 1.0);
}
)";

const char* skyboxFragment = R"(#version 300 es
precision highp float;
in vec3 vDirection;
uniform sampler2D _MainTex;
uniform vec4 _Tint;
out vec4 fragColor;
void main() {
    vec3 d = normalize(vDirection);
    vec2 uv = vec2(atan(d.x, d.z) / 6.2831853 + 0.5, asin(clamp(d.y, -1.0, 1.0)) / 3.1415927 + 0.5);
    fragColor = vec4((texture(_MainTex, uv) * _Tint).rgb, 1.0);
}
)";

std::string infoLog(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    if (program)
        glGetProgramInfoLog(object, length, nullptr, log.data());
    else
        glGetShaderInfoLog(object, length, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

GLuint compile(const std::string& name, GLenum stage, const std::string& source) {
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::string log = infoLog(shader, false);
        glDeleteShader(shader);
        throw RenderError("shader " + name + ": the " + (stage == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                          " stage does not compile: " + log);
    }
    return shader;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw RenderError("cannot read shader file " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

ShaderProgram::ShaderProgram(const GlContext& context, std::string name, const std::string& vertexSource,
                             const std::string& fragmentSource)
    : token_(context.token()), name_(std::move(name)) {
    GLuint vs = compile(name_, GL_VERTEX_SHADER, vertexSource);
    GLuint fs = 0;
    try {
        fs = compile(name_, GL_FRAGMENT_SHADER, fragmentSource);
    } catch (...) {
        glDeleteShader(vs);
        throw;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        std::string log = infoLog(program, true);
        glDeleteProgram(program);
        throw RenderError("shader " + name_ + ": the program does not link: " + log);
    }
    id_ = program;
}

ShaderProgram::~ShaderProgram() {
    if (id_ && !token_.expired()) glDeleteProgram(id_);
}

int ShaderProgram::uniform(const char* name) const { return glGetUniformLocation(id_, name); }

ShaderLibrary::ShaderLibrary(const GlContext& context, std::string folder) : context_(context), folder_(std::move(folder)) {
    define(UiDefault, uiVertex, uiFragment);
    define(UiHollow, uiHollowVertex, uiHollowFragment);
    define(UnlitTexture, meshVertex, unlitFragment);
    define(LightmappedTexture, meshVertex, lightmappedFragment);
    define(ParticlesAlphaBlended, meshVertex, particleFragment);
    define(SkyboxPanoramic, skyboxVertex, skyboxFragment);
    scanFolder();
}

void ShaderLibrary::scanFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder_.empty() || !fs::is_directory(folder_, ec)) return;
    for (auto it = fs::recursive_directory_iterator(folder_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".vert") continue;
        fs::path frag = it->path();
        frag.replace_extension(".frag");
        if (!fs::exists(frag)) continue;
        fs::path rel = fs::relative(it->path(), folder_);
        rel.replace_extension();
        Entry& e = entries_[rel.generic_string()];
        e.vertex = readFile(it->path());
        e.fragment = readFile(frag);
        e.fromFolder = true;
    }
}

bool ShaderLibrary::has(const std::string& name) const { return entries_.count(name) != 0; }

void ShaderLibrary::define(const std::string& name, std::string vertexSource, std::string fragmentSource) {
    ++version_;
    Entry& e = entries_[name];
    e.vertex = std::move(vertexSource);
    e.fragment = std::move(fragmentSource);
    e.program.reset();
    e.instanced.reset();
    e.instancedTried = false;
}

const ShaderProgram& ShaderLibrary::get(const std::string& name) {
    auto it = entries_.find(name);
    if (it == entries_.end()) throw RenderError("no shader named " + name);
    if (!it->second.program) it->second.program = std::make_unique<ShaderProgram>(context_, name, it->second.vertex, it->second.fragment);
    return *it->second.program;
}

const ShaderProgram* ShaderLibrary::instanced(const std::string& name) {
    auto it = entries_.find(name);
    if (it == entries_.end()) throw RenderError("no shader named " + name);
    Entry& e = it->second;
    if (e.instancedTried) return e.instanced.get();
    e.instancedTried = true;
    static const std::string uniformMvp = "uniform mat4 uMVP;";
    std::string vertex = e.vertex;
    std::size_t at = vertex.find(uniformMvp);
    if (at == std::string::npos || vertex.find(uniformMvp, at + 1) != std::string::npos) return nullptr;
    vertex.replace(at, uniformMvp.size(), "layout(location = " + std::to_string(InstanceMvpLocation) + ") in mat4 uMVP;");
    try {
        e.instanced = std::make_unique<ShaderProgram>(context_, name, vertex, e.fragment);
    } catch (const RenderError&) {
        return nullptr;  // drawn one copy at a time with the plain program
    }
    return e.instanced.get();
}

void ShaderLibrary::reload() {
    ++version_;
    scanFolder();
    std::string failures;
    for (auto& [name, e] : entries_) {
        e.instanced.reset();
        e.instancedTried = false;
        if (!e.program) continue;
        try {
            e.program = std::make_unique<ShaderProgram>(context_, name, e.vertex, e.fragment);
        } catch (const RenderError& error) {
            failures += (failures.empty() ? "" : "; ") + std::string(error.what());
        }
    }
    if (!failures.empty()) throw RenderError("shader reload: " + failures);
}

}  // namespace tw
