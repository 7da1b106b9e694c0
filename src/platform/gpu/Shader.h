#pragma once
// Shaders: GLSL ES 3.0 programs found by name. ShaderProgram owns one linked program; ShaderLibrary
// owns the programs of every name it knows (built-in ones such as "UI/Default", and NAME.vert plus
// NAME.frag files of a shader folder), compiles each on first use and recompiles them all on reload.
// A compile or link error raises RenderError naming the shader and the stage, with the driver's log.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/GlContext.h"

namespace tw {

class ShaderProgram {
public:
    ShaderProgram(const GlContext& context, std::string name, const std::string& vertexSource, const std::string& fragmentSource);
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    const std::string& name() const { return name_; }
    unsigned id() const { return id_; }
    // The location of a uniform, -1 when the program has none of that name.
    int uniform(const char* name) const;
    // Whether it shades with the scene's lights (it declares `uniform int uLightCount`).
    bool lit() const { return lit_; }

private:
    ContextToken token_;
    std::string name_;
    unsigned id_ = 0;
    bool lit_ = false;
};

class ShaderLibrary {
public:
    // The built-in shaders. UI ones take UiRenderer's vertices; scene ones SceneRenderer's mesh
    // vertices and material properties (_MainTex, _Color, _Lightmap, _TintColor, _Tint).
    static constexpr const char* UiDefault = "UI/Default";
    static constexpr const char* UiHollow = "UI/Hollow";
    static constexpr const char* UnlitTexture = "Unlit/Texture";
    static constexpr const char* LightmappedTexture = "Lightmapped/Texture";
    // Lit by the scene's lights (Light.h) and RenderSettings' ambient light, per pixel; reads
    // _MainTex, _Color and _Glossiness (0..1, 0.5 when unset).
    static constexpr const char* Standard = "Standard";
    static constexpr const char* ParticlesAlphaBlended = "Particles/Alpha Blended";
    static constexpr const char* SkyboxPanoramic = "Skybox/Panoramic";
    // Knows the built-in shaders; with `folder`, also every NAME.vert/NAME.frag pair under it
    // (NAME may hold slashes: "UI/Hollow" is folder/UI/Hollow.vert and .frag).
    explicit ShaderLibrary(const GlContext& context, std::string folder = {});

    bool has(const std::string& name) const;
    std::vector<std::string> names() const;
    // The program of that name, compiled on first use. Throws RenderError for an unknown name.
    const ShaderProgram& get(const std::string& name);
    // The same shader drawing many copies of a mesh in one call: its `uniform mat4 uMVP;` becomes a
    // per-instance attribute at locations InstanceMvpLocation to +3, and its `uniform mat4 uModel;`
    // (the object-to-world matrix, when it declares one) one at InstanceModelLocation to +3. Nullptr
    // for a shader that does not declare uMVP so (it is drawn one copy at a time). Compiled on first
    // use; throws RenderError for an unknown name.
    static constexpr int InstanceMvpLocation = 5;
    static constexpr int InstanceModelLocation = 9;
    const ShaderProgram* instanced(const std::string& name);
    // Adds or replaces a shader's sources; it is compiled at its next use.
    void define(const std::string& name, std::string vertexSource, std::string fragmentSource);
    // Rereads the folder's files and recompiles every shader that was compiled. A shader that no
    // longer compiles raises RenderError and keeps its previous program.
    void reload();
    // Bumped by define() and reload(): programs handed out before may have been replaced.
    std::uint64_t version() const { return version_; }

private:
    struct Entry {
        std::string vertex, fragment;
        bool fromFolder = false;
        std::unique_ptr<ShaderProgram> program;
        std::unique_ptr<ShaderProgram> instanced;
        bool instancedTried = false;
        void forgetInstanced() {
            instanced.reset();
            instancedTried = false;
        }
    };
    void scanFolder();
    Entry& entry(const std::string& name);  // throws RenderError for an unknown name
    std::unique_ptr<ShaderProgram> build(const std::string& name, const Entry& e) const;
    // The vertex source with its per-instance matrices as attributes; nullopt when it has no
    // single uMVP uniform to turn.
    static std::optional<std::string> instancedVertex(const std::string& vertex);
    const GlContext& context_;
    std::string folder_;
    std::map<std::string, Entry> entries_;
    std::uint64_t version_ = 0;
};

}  // namespace tw
