#include "platform/gpu/Shader.h"

#include <epoxy/gl.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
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

// The lit shader's vertices: besides the clip position, the world position and normal that the
// lights are computed from. Normals go through the cofactor of the model matrix's 3x3 part (the
// inverse transpose up to a scale, which the normalize takes away), so they stay at right angles
// to surfaces stretched unevenly; a mirroring scale turns them back outward.
const char* litVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec2 aUv2;
layout(location = 4) in vec4 aColor;
uniform mat4 uMVP;
uniform mat4 uModel;
uniform vec4 _MainTex_ST;
out vec2 vUv;
out vec3 vWorldPosition;
out vec3 vNormal;
void main() {
    gl_Position = uMVP * vec4(aPosition, 1.0);
    vUv = aUv * _MainTex_ST.xy + _MainTex_ST.zw;
    vWorldPosition = (uModel * vec4(aPosition, 1.0)).xyz;
    mat3 m = mat3(uModel);
    mat3 cofactor = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
    vNormal = cofactor * aNormal * (dot(m[0], cofactor[0]) < 0.0 ? -1.0 : 1.0);
}
)";

// Per-pixel Blinn-Phong for up to four lights over the ambient light. Each light: its colour
// (times its intensity), where it is (point, spot) and where it shines (directional, spot), and
// uLightParams: x = 1 / range^2 (the fall-off (1 - d^2 / range^2)^2 ends at the range), y = the
// cosine of the cone's half angle and z = 1 / the width of its soft edge in cosines (a point light
// has a cone that never limits), w = 1 for a directional light. _Glossiness (0..1) sharpens and
// strengthens the highlight.
const char* litFragment = R"(#version 300 es
precision highp float;
in vec2 vUv;
in vec3 vWorldPosition;
in vec3 vNormal;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform float _Glossiness;
uniform vec3 uAmbient;
uniform vec3 uCameraPosition;
uniform int uLightCount;
uniform vec3 uLightPosition[4];
uniform vec3 uLightDirection[4];
uniform vec3 uLightColor[4];
uniform vec4 uLightParams[4];
out vec4 fragColor;
void main() {
    vec4 base = texture(_MainTex, vUv) * _Color;
    vec3 n = normalize(vNormal);
    vec3 v = normalize(uCameraPosition - vWorldPosition);
    float shininess = exp2(10.0 * _Glossiness + 1.0);
    vec3 diffuse = uAmbient;
    vec3 specular = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        if (i >= uLightCount) break;
        vec3 l = -uLightDirection[i];
        float attenuation = 1.0;
        if (uLightParams[i].w < 0.5) {
            vec3 toLight = uLightPosition[i] - vWorldPosition;
            float d2 = dot(toLight, toLight);
            l = toLight * inversesqrt(max(d2, 1e-8));
            float t = clamp(1.0 - d2 * uLightParams[i].x, 0.0, 1.0);
            attenuation = t * t * clamp((dot(-l, uLightDirection[i]) - uLightParams[i].y) * uLightParams[i].z, 0.0, 1.0);
        }
        float ndl = max(dot(n, l), 0.0);
        diffuse += uLightColor[i] * (ndl * attenuation);
        if (ndl > 0.0) specular += uLightColor[i] * (pow(max(dot(n, normalize(l + v)), 0.0), shininess) * attenuation);
    }
    fragColor = vec4(base.rgb * diffuse + specular * _Glossiness, base.a);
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
    GLuint program = glCreateProgram();
    for (auto [stage, source] : {std::pair{GL_VERTEX_SHADER, &vertexSource}, std::pair{GL_FRAGMENT_SHADER, &fragmentSource}}) {
        GLuint shader = 0;
        try {
            shader = compile(name_, stage, *source);
        } catch (...) {
            glDeleteProgram(program);
            throw;
        }
        glAttachShader(program, shader);
        glDeleteShader(shader);  // freed with the program it is attached to
    }
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        std::string log = infoLog(program, true);
        glDeleteProgram(program);
        throw RenderError("shader " + name_ + ": the program does not link: " + log);
    }
    id_ = program;
    lit_ = uniform("uLightCount") >= 0;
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
    define(Standard, litVertex, litFragment);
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

std::vector<std::string> ShaderLibrary::names() const {
    std::vector<std::string> out;
    for (const auto& [name, e] : entries_) out.push_back(name);
    return out;
}

void ShaderLibrary::define(const std::string& name, std::string vertexSource, std::string fragmentSource) {
    ++version_;
    Entry& e = entries_[name];
    e.vertex = std::move(vertexSource);
    e.fragment = std::move(fragmentSource);
    e.program.reset();
    e.forgetInstanced();
}

ShaderLibrary::Entry& ShaderLibrary::entry(const std::string& name) {
    auto it = entries_.find(name);
    if (it == entries_.end()) throw RenderError("no shader named " + name);
    return it->second;
}

std::unique_ptr<ShaderProgram> ShaderLibrary::build(const std::string& name, const Entry& e) const {
    return std::make_unique<ShaderProgram>(context_, name, e.vertex, e.fragment);
}

const ShaderProgram& ShaderLibrary::get(const std::string& name) {
    Entry& e = entry(name);
    if (!e.program) e.program = build(name, e);
    return *e.program;
}

std::optional<std::string> ShaderLibrary::instancedVertex(const std::string& vertex) {
    // Each per-instance matrix, when the shader declares it once, becomes four attribute columns.
    std::string out = vertex;
    bool any = false;
    for (auto [declaration, location] : {std::pair{"uniform mat4 uMVP;", InstanceMvpLocation}, std::pair{"uniform mat4 uModel;", InstanceModelLocation}}) {
        const std::string uniform = declaration;
        std::size_t at = out.find(uniform);
        if (at == std::string::npos) continue;
        if (out.find(uniform, at + 1) != std::string::npos) return std::nullopt;
        out.replace(at, uniform.size(), "layout(location = " + std::to_string(location) + ") in mat4 " + uniform.substr(13));
        any = any || location == InstanceMvpLocation;
    }
    if (!any) return std::nullopt;
    return out;
}

const ShaderProgram* ShaderLibrary::instanced(const std::string& name) {
    Entry& e = entry(name);
    if (e.instancedTried) return e.instanced.get();
    e.instancedTried = true;
    auto vertex = instancedVertex(e.vertex);
    if (!vertex) return nullptr;
    try {
        e.instanced = std::make_unique<ShaderProgram>(context_, name, *vertex, e.fragment);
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
        e.forgetInstanced();
        if (!e.program) continue;
        try {
            e.program = build(name, e);
        } catch (const RenderError& error) {
            failures += (failures.empty() ? "" : "; ") + std::string(error.what());
        }
    }
    if (!failures.empty()) throw RenderError("shader reload: " + failures);
}

}  // namespace tw
