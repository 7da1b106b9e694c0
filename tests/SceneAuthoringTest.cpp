// Scene files and scripts share one declaration per class: every authored field of every component
// type loads from a scene file and reads back through the scripts under the same name; base-class
// fields are inherited; fields load bases first, in declaration order, and widget values load
// through the quiet setters, notifying no listeners.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/graphics/PixelImage.h"
#include "platform/binding/ClassBinder.h"
#include "platform/binding/ScriptState.h"
#include "platform/uikit/Widgets.h"
#include "app/ExposedClasses.h"
#include "support/TempDir.h"

namespace tw {
namespace {

// Prints a script value the same way for every type: numbers with %g, value types as their
// components, arrays in braces, objects as @name (components as @name:Type).
constexpr const char* Formatter = R"(
function fmt(v)
  local t = type(v)
  if t == "number" then return string.format("%g", v) end
  if t == "table" then
    local parts = {}
    for i, e in ipairs(v) do parts[i] = fmt(e) end
    return "{" .. table.concat(parts, ",") .. "}"
  end
  if t ~= "userdata" then return tostring(v) end
  local kind = reflection.typeOf(v).Name
  if kind == "Vector2" then return fmt(v.x) .. "," .. fmt(v.y) end
  if kind == "Vector3" then return fmt(v.x) .. "," .. fmt(v.y) .. "," .. fmt(v.z) end
  if kind == "RectOffset" then return fmt(v.left) .. "," .. fmt(v.right) .. "," .. fmt(v.top) .. "," .. fmt(v.bottom) end
  if kind == "Color" then return fmt(v.r) .. "," .. fmt(v.g) .. "," .. fmt(v.b) .. "," .. fmt(v.a) end
  if kind == "SceneObject" then return "@" .. v.name end
  if kind == "Gradient" then
    local keys = {}
    for i = 0, v.keyCount - 1 do keys[#keys + 1] = fmt(v:GetKeyTime(i)) .. ":" .. fmt(v:GetKeyColor(i)) end
    return "[" .. table.concat(keys, ";") .. "]"
  end
  if kind == "Material" then return v.shader end
  if kind == "AnimationClip" or kind == "AnimatorController" then return v.name:match("([^/]*)%.json$") or v.name end
  if kind == "Texture2D" then return v.name:match("([^/]*)%.png$") or v.name end
  if kind == "Rect" then return fmt(v.x) .. "," .. fmt(v.y) .. "," .. fmt(v.width) .. "," .. fmt(v.height) end
  if kind == "Vector4" then return fmt(v.x) .. "," .. fmt(v.y) .. "," .. fmt(v.z) .. "," .. fmt(v.w) end
  if kind == "RendererInfo" then return fmt(v.renderer) .. "#" .. fmt(v.lightmapIndex) .. "#" .. fmt(v.lightmapOffsetScale) end
  if kind == "ParticleBurst" then return fmt(v.time) .. "x" .. fmt(v.count) end
  if kind == "UILoopEffectConfig" then return fmt(v.type) .. "/" .. fmt(v.a) .. "/" .. fmt(v.b) .. "/" .. fmt(v.time) end
  return "@" .. v.sceneObject.name .. ":" .. kind
end
)";

// Gives every test its own engine, script state and temporary directory, so script globals such as
// `root` and `__r` do not carry over from one test to the next. The type registry is different: it
// belongs to the process, so a class that a test defines stays registered for the tests that run
// after it. A typical test writes a scene with load(), which leaves the root object in a script
// global, then reads fields through eval(), with fmt turning the value into comparable text.
class SceneAuthoring : public ::testing::Test {
protected:
    // Runs before each test, so registerExposedClasses() has to bear being called again in the
    // same process. The classes are registered before exportTypes(), so that they exist when the
    // script state receives its types. The formatter comes last; it only defines fmt, whose uses
    // of `reflection` are looked up when fmt is called.
    void SetUp() override {
        registerExposedClasses();
        state.exportTypes();
        state.doString(Formatter, "=fmt");
    }
    // Evaluates one script expression and returns its value as text. The value goes through the
    // global `__r`, so each call overwrites the result of the previous one, and an expression that
    // yields several values keeps only the first. A script error is not caught here and ends the
    // calling test unless the test catches it.
    std::string eval(const std::string& expr) {
        state.doString("__r = " + expr, "=eval");
        state.pushGlobal("__r");
        // lua_tostring gives null for anything but a string or a number, so a bare boolean, table
        // or object would come back as "nil". This is why callers wrap the expression in fmt(),
        // which returns a string for each of these: false becomes "false", not "nil".
        std::string out = lua_tostring(state.L(), -1) ? lua_tostring(state.L(), -1) : "nil";
        // Popped only after the text has been copied into `out`, because the pointer from
        // lua_tostring belongs to the value on the Lua stack. The pop also leaves the stack as it
        // was before the call.
        lua_pop(state.L(), 1);
        return out;
    }
    // Loads `scene` through ObjectTemplate.Load from the scripts; the root is the global `root`.
    void load(const std::string& scene) {
        // The file name is fixed, so a second load() in the same test overwrites the first scene's
        // file. The path is then pasted into a single-quoted Lua string and must therefore hold no
        // quote or backslash.
        std::string path = dir.write("scene.json", scene);
        // If loading or instantiating fails, the error leaves here as a ScriptError and the
        // assignment does not happen, so `root` keeps the value it had before.
        state.doString("root = ObjectTemplate.Load('" + path + "'):Instantiate()", "=load");
    }
    // Members are destroyed in reverse order of declaration, so the script state goes away while
    // the engine still exists. Keep the engine declared ahead of the state.
    Engine engine;
    ScriptState state;
    test::TempDir dir;
};

// One authored field with the value to load and the text expected back. All rows of one type are
// loaded into a single component, so their values have to make sense together: Slider.value 4 lies
// within the 1 to 10 set by its neighbours, Dropdown.value 2 needs the three options, and
// Animation.clips reads back as {wave,hop,spin} because `clip` has already contributed wave.
struct Row {
    // Serves as the component type in the scene, as the name of the object that carries it and as
    // the argument of GetComponent, so it must be the registered name exactly.
    const char* type;
    const char* field;
    // Raw JSON text, pasted unchanged into the scene apart from the file markers, so a string
    // value needs its own escaped quotes. Parts left out of the JSON show up in the expected text
    // with their defaults: the colour [0, 1, 0] reads back as 0,1,0,1, and a UILoopEffect entry
    // without a time reads back with 1.
    const char* json;
    // The output of fmt, not JSON. Enum values come back as numbers even when loaded by name, so
    // "MiddleCenter" is expected as 4, and nested arrays of vectors are flattened by commas, so
    // [[0, 0], [1, 0]] would print as {0,0,1,0}.
    const char* readBack;
};

// One row per authored field, inherited ones included. Reference targets live under "refs".
const Row rows[] = {
    {"UiRect", "anchorMin", "[0.25, 0.75]", "0.25,0.75"},
    {"UiRect", "anchorMax", "[0.5, 1]", "0.5,1"},
    {"UiRect", "pivot", "[0, 0.25]", "0,0.25"},
    {"UiRect", "anchoredPosition", "[-3, 4]", "-3,4"},
    {"UiRect", "sizeDelta", "[30, 20]", "30,20"},
    {"Canvas", "sortingOrder", "7", "7"},
    {"Canvas", "renderMode", "1", "1"},
    {"Camera", "clearFlags", "3", "3"},
    {"Camera", "backgroundColor", "[0, 0.5, 1, 0]", "0,0.5,1,0"},
    {"Camera", "orthographic", "true", "true"},
    {"Camera", "orthographicSize", "2.5", "2.5"},
    {"Camera", "fieldOfView", "45", "45"},
    {"Camera", "nearClipPlane", "0.5", "0.5"},
    {"Camera", "farClipPlane", "50", "50"},
    {"Camera", "cullingMask", "5", "5"},
    {"Camera", "depth", "-1", "-1"},
    {"Light", "type", "1", "1"},
    {"Light", "color", "[1, 0.5, 0, 1]", "1,0.5,0,1"},
    {"Light", "intensity", "1.5", "1.5"},
    {"Light", "range", "4", "4"},
    {"Light", "spotAngle", "45", "45"},
    {"Light", "cullingMask", "6", "6"},
    {"CanvasScaler", "referenceResolution", "[640, 480]", "640,480"},
    {"CanvasScaler", "matchWidthOrHeight", "0.5", "0.5"},
    {"CanvasGroup", "alpha", "0.25", "0.25"},
    {"CanvasGroup", "blocksRaycasts", "false", "false"},
    {"CanvasGroup", "interactable", "false", "false"},
    {"Image", "color", "[1, 0, 0, 0.5]", "1,0,0,0.5"},
    {"Image", "raycastTarget", "false", "false"},
    {"Image", "sprite", "\"icon\"", "icon"},
    {"Image", "material", "\"glow\"", "glow"},
    {"RawImage", "color", "[0, 1, 0]", "0,1,0,1"},
    {"RawImage", "raycastTarget", "false", "false"},
    {"RawImage", "texture", "\"photo\"", "photo"},
    {"RawImage", "uvMin", "[0.25, 0]", "0.25,0"},
    {"RawImage", "uvMax", "[0.75, 0.5]", "0.75,0.5"},
    {"Text", "color", "[0, 0, 1, 1]", "0,0,1,1"},
    {"Text", "raycastTarget", "true", "true"},
    {"Text", "text", "\"hello\"", "hello"},
    {"Text", "fontSize", "22", "22"},
    {"Text", "alignment", "4", "4"},
    {"Text", "supportRichText", "false", "false"},
    {"Text", "font", "\"Noto Sans CJK SC\"", "Noto Sans CJK SC"},
    {"Text", "lineSpacing", "1.5", "1.5"},
    {"Text", "horizontalOverflow", "\"Overflow\"", "1"},
    {"Text", "verticalOverflow", "1", "1"},
    {"Text", "resizeTextForBestFit", "true", "true"},
    {"Text", "resizeTextMinSize", "8", "8"},
    {"Text", "resizeTextMaxSize", "60", "60"},
    {"Text", "ellipsis", "true", "true"},
    {"UIRichText", "color", "[1, 0.5, 0, 0.5]", "1,0.5,0,0.5"},
    {"UIRichText", "raycastTarget", "true", "true"},
    {"UIRichText", "text", "\"a<outline=1,0,#000>b</outline>\"", "a<outline=1,0,#000>b</outline>"},
    {"UIRichText", "fontSize", "30", "30"},
    {"UIRichText", "alignment", "\"MiddleCenter\"", "4"},
    {"UIRichText", "supportRichText", "false", "false"},
    {"UIRichText", "font", "\"fonts/title.ttf\"", "fonts/title.ttf"},
    {"UIRichText", "lineSpacing", "2", "2"},
    {"UIRichText", "horizontalOverflow", "1", "1"},
    {"UIRichText", "verticalOverflow", "\"Overflow\"", "1"},
    {"UIRichText", "resizeTextForBestFit", "true", "true"},
    {"UIRichText", "resizeTextMinSize", "12", "12"},
    {"UIRichText", "resizeTextMaxSize", "24", "24"},
    {"UIRichText", "ellipsis", "true", "true"},
    {"Shadow", "effectColor", "[0.5, 0.5, 0.5, 1]", "0.5,0.5,0.5,1"},
    {"Shadow", "effectDistance", "[2, -2]", "2,-2"},
    {"Shadow", "useGraphicAlpha", "false", "false"},
    {"Outline", "effectColor", "[1, 1, 1, 0.25]", "1,1,1,0.25"},
    {"Outline", "effectDistance", "[3, 3]", "3,3"},
    {"Outline", "useGraphicAlpha", "false", "false"},
    {"Button", "interactable", "false", "false"},
    {"Toggle", "interactable", "false", "false"},
    {"Toggle", "isOn", "true", "true"},
    {"Slider", "interactable", "false", "false"},
    {"Slider", "minValue", "1", "1"},
    {"Slider", "maxValue", "10", "10"},
    {"Slider", "wholeNumbers", "true", "true"},
    {"Slider", "value", "4", "4"},
    {"Slider", "fillRect", "{\"ref\": \"content\"}", "@content:UiRect"},
    {"Dropdown", "interactable", "false", "false"},
    {"Dropdown", "options", "[\"a\", \"b\", \"c\"]", "{a,b,c}"},
    {"Dropdown", "value", "2", "2"},
    {"InputField", "interactable", "false", "false"},
    {"InputField", "text", "\"typed\"", "typed"},
    {"InputField", "textComponent", "{\"ref\": \"label\"}", "@label:Text"},
    {"ScrollRect", "content", "{\"ref\": \"content\"}", "@content:UiRect"},
    {"ScrollRect", "viewport", "{\"ref\": \"viewport\"}", "@viewport:UiRect"},
    {"ScrollRect", "horizontal", "false", "false"},
    {"ScrollRect", "vertical", "false", "false"},
    {"ScrollRect", "inertia", "false", "false"},
    {"ScrollRect", "decelerationRate", "0.5", "0.5"},
    {"ScrollRect", "scrollSensitivity", "35", "35"},
    {"CHotUpdateManager", "AppObject", "{\"ref\": \"app\"}", "@app"},
    {"CHotUpdateManager", "progressBar", "{\"ref\": \"bar\"}", "@bar:Slider"},
    {"CHotUpdateManager", "progressTxt", "{\"ref\": \"label\"}", "@label:Text"},
    {"CHotUpdateManager", "popPanel_root", "{\"ref\": \"app\"}", "@app"},
    {"CHotUpdateManager", "popPanel_content", "{\"ref\": \"label\"}", "@label:Text"},
    {"CHotUpdateManager", "popPanel_btn1", "{\"ref\": \"button\"}", "@button:Button"},
    {"CHotUpdateManager", "canvasScaler", "{\"ref\": \"scaler\"}", "@scaler:CanvasScaler"},
    {"TerminalProgress", "progressBar", "{\"ref\": \"bar\"}", "@bar:Slider"},
    {"TerminalProgress", "progressTxt", "{\"ref\": \"label\"}", "@label:Text"},
    {"TerminalProgress", "popPanel_root", "{\"ref\": \"app\"}", "@app"},
    {"TerminalProgress", "popPanel_content", "{\"ref\": \"label\"}", "@label:Text"},
    {"TerminalProgress", "popPanel_btn1", "{\"ref\": \"button\"}", "@button:Button"},
    {"UIMoney", "moneyText", "{\"ref\": \"label\"}", "@label:Text"},
    {"UIMoney", "addMoney", "6", "6"},
    {"UIMoney", "startMoney", "100", "100"},
    {"UIMoney", "cdTime", "0.5", "0.5"},
    {"UIMoney", "isStart", "true", "true"},
    {"UIMoney", "index", "3", "3"},
    {"UIMoney", "maxTimes", "4", "4"},
    {"UILoopEffect", "configs", "[{\"type\": 2, \"a\": 5, \"b\": 10}, {\"type\": 3, \"a\": 1, \"b\": 1.5, \"time\": 0.5}]",
     "{2/5/10/1,3/1/1.5/0.5}"},
    {"UILoopEffect", "valid", "false", "false"},
    {"ClickEffect", "type", "2", "2"},
    {"ClickEffect", "scaleTo", "0.8", "0.8"},
    {"ClickEffect", "scaleDownTime", "0.25", "0.25"},
    {"ClickEffect", "scaleUpTime", "0.125", "0.125"},
    {"ClickEffect", "flashStartColor", "[1, 1, 0]", "1,1,0,1"},
    {"ClickEffect", "flashEndColor", "[0, 0, 0, 0.5]", "0,0,0,0.5"},
    {"ClickEffect", "flashBackgroundView", "{\"ref\": \"scroll\", \"component\": \"ScrollRect\"}", "@scroll:ScrollRect"},
    {"ClickEffect", "flashTime", "2", "2"},
    {"UIGradient", "GradientType", "1", "1"},
    {"UIGradient", "Offset", "0.25", "0.25"},
    {"UIGradient", "gradient", "[{\"time\": 0, \"color\": [1, 0, 0]}, {\"time\": 1, \"color\": [0, 0, 1, 0.5]}]",
     "[0:1,0,0,1;1:0,0,1,0.5]"},
    {"UIList", "direction", "1", "1"},
    {"UIList", "align", "2", "2"},
    {"UIList", "padding", "[1, 2, 3, 4]", "1,2,3,4"},
    {"HorizontalLayoutGroup", "padding", "[1, 2, 3, 4]", "1,2,3,4"},
    {"HorizontalLayoutGroup", "childAlignment", "4", "4"},
    {"HorizontalLayoutGroup", "spacing", "12", "12"},
    {"HorizontalLayoutGroup", "childControlWidth", "true", "true"},
    {"HorizontalLayoutGroup", "childControlHeight", "true", "true"},
    {"HorizontalLayoutGroup", "childForceExpandWidth", "true", "true"},
    {"HorizontalLayoutGroup", "childForceExpandHeight", "true", "true"},
    {"VerticalLayoutGroup", "padding", "[1, 2, 3, 4]", "1,2,3,4"},
    {"VerticalLayoutGroup", "childAlignment", "4", "4"},
    {"VerticalLayoutGroup", "spacing", "12", "12"},
    {"VerticalLayoutGroup", "childControlWidth", "true", "true"},
    {"VerticalLayoutGroup", "childControlHeight", "true", "true"},
    {"VerticalLayoutGroup", "childForceExpandWidth", "true", "true"},
    {"VerticalLayoutGroup", "childForceExpandHeight", "true", "true"},
    {"GridLayoutGroup", "padding", "[1, 2, 3, 4]", "1,2,3,4"},
    {"GridLayoutGroup", "childAlignment", "8", "8"},
    {"GridLayoutGroup", "cellSize", "[64, 32]", "64,32"},
    {"GridLayoutGroup", "spacing", "[4, 6]", "4,6"},
    {"GridLayoutGroup", "constraint", "1", "1"},
    {"GridLayoutGroup", "constraintCount", "3", "3"},
    {"ContentSizeFitter", "horizontalFit", "2", "2"},
    {"ContentSizeFitter", "verticalFit", "2", "2"},
    {"LayoutElement", "ignoreLayout", "true", "true"},
    {"LayoutElement", "preferredWidth", "48", "48"},
    {"LayoutElement", "preferredHeight", "24", "24"},
    {"UIList", "spacing", "[20, 10]", "20,10"},
    {"UIList", "poolSize", "12", "12"},
    {"UIList", "maxSize", "50", "50"},
    {"UIList", "refreshThreshold", "0.25", "0.25"},
    {"UIList", "debugSize", "3", "3"},
    {"UIList", "itemTemplate", "{\"ref\": \"app\"}", "@app"},
    {"UIList", "view", "{\"ref\": \"app\"}", "@app"},
    {"UIList", "content", "{\"ref\": \"app\"}", "@app"},
    {"TerminalProgress", "popPanel_btn1", "{\"ref\": \"button\"}", "@button:Button"},    {"BoxCollider", "isTrigger", "true", "true"},
    {"BoxCollider", "layer", "9", "9"},
    {"SphereCollider", "isTrigger", "true", "true"},
    {"SphereCollider", "layer", "9", "9"},
    {"CapsuleCollider", "isTrigger", "true", "true"},
    {"CapsuleCollider", "layer", "9", "9"},
    {"MeshCollider", "isTrigger", "true", "true"},
    {"MeshCollider", "layer", "9", "9"},
    {"BoxCollider", "center", "[0, 1, 2]", "0,1,2"},
    {"BoxCollider", "size", "[2, 3, 4]", "2,3,4"},
    {"SphereCollider", "center", "[1, 0, 0]", "1,0,0"},
    {"SphereCollider", "radius", "2.5", "2.5"},
    {"CapsuleCollider", "center", "[0, 0.5, 0]", "0,0.5,0"},
    {"CapsuleCollider", "radius", "0.25", "0.25"},
    {"CapsuleCollider", "height", "3", "3"},
    {"CapsuleCollider", "direction", "2", "2"},
    {"MeshFilter", "vertices", "[[0, 0, 0], [1, 0, 0], [0, 1, 0]]", "{0,0,0,1,0,0,0,1,0}"},
    {"MeshFilter", "normals", "[[0, 0, 1], [0, 0, 1], [0, 0, 1]]", "{0,0,1,0,0,1,0,0,1}"},
    {"MeshFilter", "uv", "[[0, 0], [1, 0], [0, 1]]", "{0,0,1,0,0,1}"},
    {"MeshFilter", "uv2", "[[0.5, 0.5], [1, 0.5], [0.5, 1]]", "{0.5,0.5,1,0.5,0.5,1}"},
    {"MeshFilter", "triangles", "[0, 1, 2]", "{0,1,2}"},
    {"Rigidbody", "mass", "2", "2"},
    {"Rigidbody", "isKinematic", "true", "true"},
    {"Rigidbody", "useGravity", "false", "false"},
    {"PolygonCollider2D", "points", "[[0, 0], [1, 0], [1, 1]]", "{0,0,1,0,1,1}"},
    {"AudioSource", "volume", "0.5", "0.5"},
    {"AudioSource", "pitch", "1.5", "1.5"},
    {"AudioSource", "loop", "true", "true"},
    {"AudioSource", "mute", "true", "true"},
    {"AudioSource", "playOnAwake", "false", "false"},
    {"AudioSource", "spatialBlend", "0.25", "0.25"},
    {"AudioSource", "minDistance", "2", "2"},
    {"AudioSource", "maxDistance", "50", "50"},
    // "anim:NAME" and "ctl:NAME": the paths of a clip and of a controller file the test writes.
    {"Animation", "clip", "\"anim:wave\"", "wave"},
    {"Animation", "clips", "[\"anim:hop\", \"anim:spin\"]", "{wave,hop,spin}"},
    {"Animation", "playAutomatically", "false", "false"},
    {"Animation", "wrapMode", "2", "2"},
    {"Animator", "runtimeAnimatorController", "\"ctl:hero\"", "hero"},
    {"Animator", "speed", "1.5", "1.5"},
    {"UITab", "active", "{\"ref\": \"app\"}", "@app"},
    {"UITab", "inactive", "{\"ref\": \"label\"}", "@label"},
    {"UITab", "content", "{\"ref\": \"bar\"}", "@bar"},
    {"UITabs", "tabs", "[{\"ref\": \"tab\", \"component\": \"UITab\"}, {\"ref\": \"tab\"}, null]", "{@tab:UITab,@tab:UITab}"},
    {"CLihuaItemEffect", "minDuration", "0.5", "0.5"},
    {"CLihuaItemEffect", "maxDuration", "1.5", "1.5"},
    {"CLihuaItemEffect", "leftDir", "[-2, -1, 0]", "-2,-1,0"},
    {"CLihuaItemEffect", "rightDir", "[2, 3, 0.5]", "2,3,0.5"},
    {"CLihuaItemEffect", "minCastSpeed", "100", "100"},
    {"CLihuaItemEffect", "maxCastSpeed", "200", "200"},
    {"CLihuaItemEffect", "minRotateSpeed", "1", "1"},
    {"CLihuaItemEffect", "maxRotateSpeed", "6", "6"},
    {"CLihuaItemEffect", "minGravity", "20", "20"},
    {"CLihuaItemEffect", "maxGravity", "40", "40"},
    {"CLihuaItemEffect", "minSpawnDistance", "-10", "-10"},
    {"CLihuaItemEffect", "maxSpawnDistance", "10", "10"},
    {"CLihuaItemEffect", "drag", "150", "150"},
    {"CFlashStar", "minDelayTime", "0.25", "0.25"},
    {"CFlashStar", "maxDelayTime", "0.75", "0.75"},
    {"CFlashStar", "minDuration", "0.5", "0.5"},
    {"CFlashStar", "maxDuration", "1.5", "1.5"},
    {"CFlashStar", "minScaleSpeed", "-0.5", "-0.5"},
    {"CFlashStar", "maxScaleSpeed", "0.5", "0.5"},
    {"CFlashStar", "minInitScale", "0.8", "0.8"},
    {"CFlashStar", "maxInitScale", "1.2", "1.2"},
    {"CFlashStar", "minRotateSpeed", "-90", "-90"},
    {"CFlashStar", "maxRotateSpeed", "90", "90"},
    {"ParticleSystem", "duration", "2.5", "2.5"},
    {"ParticleSystem", "looping", "false", "false"},
    {"ParticleSystem", "playOnAwake", "false", "false"},
    {"ParticleSystem", "maxParticles", "64", "64"},
    {"ParticleSystem", "emissionRate", "12", "12"},
    {"ParticleSystem", "bursts", "[{\"time\": 0, \"count\": 8}, {\"time\": 0.5, \"count\": 3}]", "{0x8,0.5x3}"},
    {"ParticleSystem", "minStartLifetime", "0.5", "0.5"},
    {"ParticleSystem", "maxStartLifetime", "1.5", "1.5"},
    {"ParticleSystem", "minStartSpeed", "2", "2"},
    {"ParticleSystem", "maxStartSpeed", "4", "4"},
    {"ParticleSystem", "minStartSize", "0.25", "0.25"},
    {"ParticleSystem", "maxStartSize", "0.75", "0.75"},
    {"ParticleSystem", "minStartColor", "[1, 0.5, 0]", "1,0.5,0,1"},
    {"ParticleSystem", "maxStartColor", "[0, 0.5, 1, 0.5]", "0,0.5,1,0.5"},
    {"ParticleSystem", "gravity", "[0, -9, 0]", "0,-9,0"},
    {"ParticleSystem", "colorOverLifetime", "[{\"time\": 0, \"color\": [1, 1, 1]}, {\"time\": 1, \"color\": [1, 1, 1, 0]}]",
     "[0:1,1,1,1;1:1,1,1,0]"},
    {"ParticleSystem", "simulationSpace", "\"World\"", "1"},
    {"ParticleSystem", "shapeRadius", "0.5", "0.5"},
    {"ParticleSystem", "texture", "\"spark\"", "spark"},
    {"ParticleSystem", "material", "\"additive\"", "additive"},
    {"UIImage", "color", "[1, 1, 1, 0.5]", "1,1,1,0.5"},
    {"UIImage", "raycastTarget", "false", "false"},
    {"UIImage", "sprite", "\"frame\"", "frame"},
    {"UIImage", "material", "\"hollow\"", "hollow"},
    {"UIImage", "hollows", "[[0, 0, 10, 20], [-5, 5, 1, 2]]", "{0,0,10,20,-5,5,1,2}"},
    {"MeshRenderer", "material", "\"baked\"", "baked"},
    {"MeshRenderer", "lightmapIndex", "2", "2"},
    {"MeshRenderer", "lightmapScale", "[0.5, 0.25]", "0.5,0.25"},
    {"MeshRenderer", "lightmapOffset", "[0.125, 0.5]", "0.125,0.5"},
    {"MeshRenderer", "lightmapScaleOffset", "[0.5, 0.25, 0.125, 0.5]", "0.5,0.25,0.125,0.5"},
    {"SkinnedMeshRenderer", "material", "\"baked\"", "baked"},
    {"SkinnedMeshRenderer", "lightmapIndex", "2", "2"},
    {"SkinnedMeshRenderer", "lightmapScale", "[0.5, 0.25]", "0.5,0.25"},
    {"SkinnedMeshRenderer", "lightmapOffset", "[0.125, 0.5]", "0.125,0.5"},
    {"SkinnedMeshRenderer", "lightmapScaleOffset", "[0.5, 0.25, 0.125, 0.5]", "0.5,0.25,0.125,0.5"},
    {"ParticleSystemRenderer", "material", "\"baked\"", "baked"},
    {"ParticleSystemRenderer", "lightmapIndex", "2", "2"},
    {"ParticleSystemRenderer", "lightmapScale", "[0.5, 0.25]", "0.5,0.25"},
    {"ParticleSystemRenderer", "lightmapOffset", "[0.125, 0.5]", "0.125,0.5"},
    {"ParticleSystemRenderer", "lightmapScaleOffset", "[0.5, 0.25, 0.125, 0.5]", "0.5,0.25,0.125,0.5"},
    // "tex:NAME": the path of NAME.png, an image the test writes.
    {"CPrefabLightmapData", "lightmapTexs", "[\"tex:bake-0\", \"tex:bake-1\"]", "{bake-0,bake-1}"},
    {"CPrefabLightmapData", "mRendererInfoList", "[{\"renderer\": {\"ref\": \"hull\"}, \"lightmapIndex\": 1, \"lightmapOffsetScale\": [1, 1, 0.5, 0]}]", "{@hull:MeshRenderer#1#1,1,0.5,0}"},
    {"CUIReloadingShader", "ps", "{\"ref\": \"ps\"}", "@ps:ParticleSystem"},
};

// Works in three stages: compare the table with the registry, build one scene out of all the rows,
// then read every row back from that scene. A new authored field needs a row in the table, and a
// row that refers to a new target also needs an object with that id under "refs".
TEST_F(SceneAuthoring, EveryAuthoredFieldLoadsAndReadsBackThroughTheScripts) {
    // The table covers every authored field of every component type, inherited ones included.
    std::set<std::pair<std::string, std::string>> listed;
    for (const auto& r : rows) listed.insert({r.type, r.field});
    std::set<std::pair<std::string, std::string>> declared;
    // Types that are not components are passed over, since a scene file cannot name them. Their
    // authored fields still count, because the walk below collects them for every component type
    // derived from them.
    for (const TypeInfo* type : TypeRegistry::all()) {
        if (!type->component) continue;
        // Classes defined inside a test remain in the registry, so whether these two are present
        // depends on which tests have already run in this process. Without the exclusion the
        // comparison would depend on test order.
        if (type->name == "Mover" || type->name == "Layered") continue;  // other tests' own types
        // Follows the chain of bases up to the root and files each field under the name of the
        // starting type, not of the class that declares it. Layered, if it were not excluded,
        // would give both (Layered, tag) and (Layered, level).
        for (const TypeInfo* t = type; t; t = t->base)
            for (const auto& field : t->authored) declared.insert({type->name, field.name});
    }
    // Set equality catches both directions: a declared field that has no row, and a row whose type
    // or field is no longer declared. The check is non-fatal, so the loading part below still runs
    // and reports its own results.
    EXPECT_EQ(listed, declared);

    // One inactive object per component type, so that no hook runs, holding all of its fields.
    std::map<std::string, std::string> fieldsByType;
    for (const auto& r : rows) {
        // The first row of a type creates an empty entry; later rows append to the same text.
        std::string& fields = fieldsByType[r.type];
        std::string json = r.json;
        // Replaces each marker with the path of an image written on the spot, searching from the
        // start again after each replacement. The loop ends because the inserted path no longer
        // holds the marker, so the temporary directory's path must not contain "tex:" itself. In
        // ["tex:bake-0", "tex:bake-1"] the first pass finds the marker at 2 and the closing quote
        // at 12, and takes the 6 characters from 6 on, bake-0.
        for (std::size_t at; (at = json.find("tex:")) != std::string::npos;) {
            std::size_t end = json.find('"', at);
            std::string name = json.substr(at + 4, end - at - 4);
            // A single pixel is enough, since the test reads back only the texture's name, from
            // which fmt strips the directory and the .png ending.
            PixelImage image = PixelImage::make(1, 1);
            writePng(image, (dir.path() / (name + ".png")).string());
            // `end` is the position of the closing quote, which stays outside the replaced range,
            // so the result is still a quoted JSON string.
            json.replace(at, end - at, (dir.path() / (name + ".png")).string());
        }
        for (const char* prefix : {"anim:", "ctl:"})
            for (std::size_t at; (at = json.find(prefix)) != std::string::npos;) {
                // The prefix length does two jobs: it skips the marker, and it tells the two kinds
                // apart below, since "anim:" has 5 characters and "ctl:" has 4. A further prefix
                // of 5 characters would be given a clip file.
                std::size_t skip = std::string(prefix).size(), end = json.find('"', at);
                std::string name = json.substr(at + skip, end - at - skip);
                // Writes a minimal file of the right kind: "anim:wave" produces wave.json with one
                // alpha curve, and "ctl:hero" produces hero.json with a single Idle state whose
                // clip has no curves. The base name matters, because fmt reduces the loaded
                // object's name to it.
                std::string file = dir.write(name + ".json", skip == 5 ? R"({"curves": [{"property": "alpha", "keys": [[0, 1]]}]})"
                                                                      : R"({"states": [{"name": "Idle", "clip": {"curves": []}}]})");
                json.replace(at, end - at, file);
            }
        // Builds the inside of a JSON object, with a separator before every entry but the first.
        // CanvasGroup ends up as "alpha": 0.25, "blocksRaycasts": false, "interactable": false.
        // The entries stand in table order, which need not be the order in which the loader
        // applies them.
        fields += (fields.empty() ? "" : ", ") + std::string("\"") + r.field + "\": " + json;
    }
    std::string children;
    // Names each object after its component type, so that the read-back can find it with
    // FindChild. Every entry ends in a comma, the last one too; this is valid JSON only because
    // the "refs" object always follows the list.
    for (const auto& [type, fields] : fieldsByType)
        children += R"({"name": ")" + type + R"(", "active": false, "components": [{"type": ")" + type +
                    R"(", "fields": {)" + fields + "}}]},\n";
    // The targets come after the objects that refer to them, so the references can only be
    // resolved once the whole tree is known. The field decides what a bare id means: "label" gives
    // the Text component to a progressTxt and the scene object itself to UITab.inactive. "refs" is
    // inactive as well, which keeps its components from running hooks.
    load(R"({"objects": [{"name": "Scene", "children": [)" + children + R"(
        {"name": "refs", "active": false, "children": [
            {"name": "content", "id": "content", "components": [{"type": "UiRect"}]},
            {"name": "viewport", "id": "viewport", "components": [{"type": "UiRect"}]},
            {"name": "bar", "id": "bar", "components": [{"type": "Slider"}]},
            {"name": "label", "id": "label", "components": [{"type": "Text"}]},
            {"name": "button", "id": "button", "components": [{"type": "Button"}]},
            {"name": "scaler", "id": "scaler", "components": [{"type": "CanvasScaler"}]},
            {"name": "scroll", "id": "scroll", "components": [{"type": "ScrollRect"}]},
            {"name": "tab", "id": "tab", "components": [{"type": "UITab"}]},
            {"name": "hull", "id": "hull", "components": [{"type": "MeshRenderer"}]},
            {"name": "ps", "id": "ps", "components": [{"type": "ParticleSystem"}]},
            {"name": "app", "id": "app"}]}]}]})");
    for (const auto& r : rows) {
        // Names the row in any failure below, since all rows share the same assertion.
        SCOPED_TRACE(std::string(r.type) + "." + r.field);
        // For the row Slider.maxValue this evaluates
        // fmt(root:FindChild('Slider'):GetComponent('Slider').maxValue) and expects "10". A wrong
        // value does not stop the loop, so one run lists all mismatching rows; a script error does
        // stop it, as nothing here catches it.
        EXPECT_EQ(eval(std::string("fmt(root:FindChild('") + r.type + "'):GetComponent('" + r.type + "')." + r.field + ")"),
                  r.readBack);
    }
}

// Each slider and the dropdown has its value written ahead of the fields that limit it, so
// applying the fields in file order would process the value under the wrong limits.
TEST_F(SceneAuthoring, LoadingSetsBaseFieldsFirstAndThroughTheSetters) {
    // Declaration order: the range and the rounding apply before the value is set, whatever the
    // order in the file; values outside the range are clamped by the setter.
    load(R"({"objects": [{"name": "Scene", "children": [
        {"name": "a", "components": [{"type": "Slider",
            "fields": {"value": 2.6, "wholeNumbers": true, "maxValue": 10, "minValue": 0, "interactable": false}}]},
        {"name": "b", "components": [{"type": "Slider", "fields": {"value": 40, "maxValue": 5}}]},
        {"name": "c", "components": [{"type": "Dropdown", "fields": {"value": 9, "options": ["x", "y"]}}]}]}]})");
    // 2.6 lies within 0 to 10 and becomes 3 because wholeNumbers is already set when the value
    // arrives.
    EXPECT_EQ(eval("fmt(root:FindChild('a'):GetComponent('Slider').value)"), "3");
    EXPECT_EQ(eval("fmt(root:FindChild('a'):GetComponent('Slider').interactable)"), "false");
    // 40 is cut to the maximum of 5, which the file mentions only after the value.
    EXPECT_EQ(eval("fmt(root:FindChild('b'):GetComponent('Slider').value)"), "5");
    // With two options the last valid index is 1, so 9 becomes 1. The options must be in place
    // before the value for this limit to exist.
    EXPECT_EQ(eval("fmt(root:FindChild('c'):GetComponent('Dropdown').value)"), "1");
}

// 1e300 is a valid JSON number but far beyond what an integer field can hold. Loading has to fail
// with a message that leads to the object, the component and the field, not store a converted
// value.
TEST_F(SceneAuthoring, AnOutOfRangeNumberNamesTheField) {
    try {
        load(R"({"objects": [{"name": "Scene", "components": [{"type": "Canvas", "fields": {"sortingOrder": 1e300}}]}]})");
        // Reached only if load() did not throw. FAIL records the failure and returns from the
        // test; it does not throw, so the handler below is not involved.
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        // Looks for a substring, so whatever the script layer puts around the message does not
        // matter. The number is expected in its shortened form, 1e+300, not as the file spells it.
        EXPECT_NE(e.message().find("object Scene: Canvas.sortingOrder: number 1e+300 is out of range"), std::string::npos)
            << e.message();
    }
}

// Covers accepted values first, then refusals from a script and from scene files. Scripts see the
// number in either case: LowerRight reads back as 8.
TEST_F(SceneAuthoring, EnumFieldsTakeAMemberNameOrNumber) {
    load(R"({"objects": [{"name": "Scene", "children": [
        {"name": "a", "components": [{"type": "Text", "fields": {"alignment": "LowerRight"}}]},
        {"name": "b", "components": [{"type": "Text", "fields": {"alignment": 3}}]}]}]})");
    EXPECT_EQ(eval("fmt(root:FindChild('a'):GetComponent('Text').alignment)"), "8");
    EXPECT_EQ(eval("fmt(root:FindChild('b'):GetComponent('Text').alignment)"), "3");
    try {
        // The chunk name "=set" makes Lua report the position as "set:1:", which the expected
        // message includes. The check therefore also shows that the error points at the script
        // line making the assignment.
        state.doString("root:FindChild('b'):GetComponent('Text').alignment = 42", "=set");
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_NE(e.message().find("set:1: cannot set Text.alignment: no member 42 in enum TextAnchor"), std::string::npos)
            << e.message();
    }
    // A name or a number that is not a member is refused, from a scene file and from a script alike.
    struct Refused {
        // JSON text placed directly into the scene, so the name case carries its own quotes while
        // the numbers have none.
        const char* value;
        // Part of the expected message. For an unknown name it stops after the second suggestion,
        // so the test does not depend on the full list of members.
        const char* error;
    };
    // The three cases are an unknown name, a whole number without a member and a fraction. 2.5 has
    // to be refused as it stands; cutting it to 2 would silently pick a valid member.
    for (const Refused& c : {Refused{"\"Middle\"", "Text.alignment: no enum member named Middle (UpperLeft, UpperCenter"},
                             Refused{"99", "Text.alignment: no member 99 in enum TextAnchor"},
                             Refused{"2.5", "Text.alignment: no member 2.5 in enum TextAnchor"}}) {
        SCOPED_TRACE(c.value);
        try {
            // The scene goes through the scripts like any other, so the refusal arrives as a
            // ScriptError here too.
            load(std::string(R"({"objects": [{"name": "Scene", "components": [{"type": "Text", "fields": {"alignment": )") +
                 c.value + "}}]}]}");
            FAIL() << "no error";
        } catch (const ScriptError& e) {
            EXPECT_NE(e.message().find(c.error), std::string::npos) << e.message();
        }
    }
}

// Builds the widgets in C++ instead of from a scene, because the listeners must be attached before
// any value is loaded; otherwise a notification during loading would go unseen.
TEST_F(SceneAuthoring, WidgetValuesLoadWithoutNotifyingListeners) {
    auto& o = engine.createObject("w");
    auto& toggle = o.addComponent<Toggle>();
    auto& slider = o.addComponent<Slider>();
    auto& dropdown = o.addComponent<Dropdown>();
    auto& field = o.addComponent<InputField>();
    // One counter serves all four listeners. They hold a reference to this local variable while
    // the widgets belong to the longer-lived engine, so no widget value may change after the test
    // body returns.
    int fired = 0;
    toggle.onValueChanged.AddListener([&](bool) { ++fired; });
    slider.onValueChanged.AddListener([&](float) { ++fired; });
    dropdown.onValueChanged.AddListener([&](int) { ++fired; });
    field.onValueChanged.AddListener([&](std::string) { ++fired; });
    // The dropdown needs these entries before its value is loaded, since the value is limited to
    // the existing options; index 1 is the last valid one here.
    dropdown.options = {"a", "b"};
    // Hides the fixture's load() inside this test. It applies a single field the way authored data
    // is applied: find the field by name, let the component entry turn the base reference into the
    // object the field works on, and hand over the JSON value. The last argument is empty, as none
    // of these values refers to another object.
    auto load = [](SceneComponent& c, const TypeInfo& type, const char* name, const nlohmann::json& value) {
        const AuthoredField* f = type.findAuthored(name);
        // Inside a lambda the fatal assertion returns from the lambda only. The test carries on,
        // and the value checks further down then run against a widget that was not loaded.
        ASSERT_NE(f, nullptr) << name;
        f->load(type.component->self(c), value, {});
    };
    load(toggle, TypeRegistry::of<Toggle>(), "isOn", true);
    load(slider, TypeRegistry::of<Slider>(), "value", 0.5);
    load(dropdown, TypeRegistry::of<Dropdown>(), "value", 1);
    load(field, TypeRegistry::of<InputField>(), "text", "typed");
    EXPECT_TRUE(toggle.isOn());
    // 0.5 has an exact binary representation, so comparing floats for equality is sound here.
    EXPECT_EQ(slider.value(), 0.5f);
    EXPECT_EQ(dropdown.value(), 1);
    EXPECT_EQ(field.text(), "typed");
    // Proves silence for all four widgets at once, and for the assignment of the dropdown's
    // options, which also happened after the listeners were attached.
    EXPECT_EQ(fired, 0);
    // The scripts' setters do notify.
    state.doString("w = SceneObject.Find('w') w:GetComponent('Toggle').isOn = false w:GetComponent('Slider').value = 1", "=set");
    // Both script assignments change what was loaded, the toggle from true to false and the slider
    // from 0.5 to 1, so each notifies once. The dropdown and the input field are left alone and
    // add nothing.
    EXPECT_EQ(fired, 2);
}

// A base that is registered without being made a component, used to show that its authored field
// reaches a derived type.
struct Layer : SceneComponent {
    int level = 0;
};
// Records the order of loading: the setter of its own field notes what the inherited field held at
// that moment.
struct Layered : Layer {
    std::string tag;
    // The starting value tells the failures apart: -1 means the setter never ran, 0 that it ran
    // before `level` was loaded, and 3 in the test below that the base field came first.
    int levelSeenBySetter = -1;
    void setTag(const std::string& t) {
        tag = t;
        levelSeenBySetter = level;
    }
};

// Defines a small class pair of its own and loads it through the C++ interface, without the
// scripts.
TEST_F(SceneAuthoring, BaseClassAuthoredFieldsAreInherited) {
    // The registry outlives the test, so the classes must be defined only once per process even if
    // the test is repeated.
    static bool defined = false;
    if (!defined) {
        defined = true;
        // There is no component() call here, unlike for Layered below, and that alone keeps
        // "Layer" from being used as a component type in a scene. `tag` is authored through its
        // setter, while levelSeenBySetter has neither a setter nor the authored mark, so a scene
        // file cannot set it.
        defineClass<Layer>("Layer").base<SceneComponent>().field("level", &Layer::level, authored);
        defineClass<Layered>("Layered")
            .base<Layer>()
            .component()
            .property("tag", [](Layered& l) { return l.tag; }, &Layered::setTag, authored)
            .property("levelSeenBySetter", [](Layered& l) { return l.levelSeenBySetter; });
    }
    // The file gives `tag` before `level` on purpose: loading in file order would call setTag
    // while `level` is still 0.
    std::string path = dir.write("layered.json", R"({"objects": [{"name": "L", "components": [
        {"type": "Layered", "fields": {"tag": "top", "level": 3}}]}]})");
    auto roots = ObjectTemplate::fromFile(path)->instantiate(engine, nullptr);
    auto* layered = roots.at(0)->getComponent<Layered>();
    // Fatal, because the checks that follow dereference the pointer.
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(layered->level, 3);
    EXPECT_EQ(layered->tag, "top");
    EXPECT_EQ(layered->levelSeenBySetter, 3);  // the base's field was set first
    // A base type is not itself a nameable component, and its fields are not the derived type's own.
    EXPECT_EQ(TypeRegistry::findComponent("Layer"), nullptr);
    // The refusal comes from fromJson itself, before anything is instantiated. Called directly
    // from C++, it surfaces as StoredObjectError, not as the ScriptError that the tests going
    // through the scripts catch.
    EXPECT_THROW(ObjectTemplate::fromJson(R"({"objects": [{"name": "L", "components": [{"type": "Layer"}]}]})", "x.json"),
                 StoredObjectError);
}

}  // namespace
}  // namespace tw
