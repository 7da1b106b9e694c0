/*
 * Supplies the built-in start-up screen as JSON text: a canvas with a progress bar, a status text
 * and a hidden pop-up, plus the object that runs the update. Objects carry an "id", and component
 * fields point to them by "ref", with "component" naming the component wanted. CHotUpdateManager
 * and TerminalProgress refer to the same bar, texts, panel and button, so what one changes the
 * other can observe.
 */
#include "hotupdate/StartupScene.h"

namespace tw {

// The "app" object with CApp and CSDKManager is stored inactive and handed to the controller as
// AppObject. It is declared after the controller, so whatever reads the scene has to resolve
// references to later objects.
const std::string& defaultStartupScene() {
    // The string is built once, at the first call, and later calls return the same object. A raw
    // literal ends at the first closing parenthesis followed by a quote, so the JSON must not
    // contain that pair, and a C++ comment inside it would become part of the text.
    static const std::string scene = R"({"objects": [
  {"name": "EventSystem", "components": [{"type": "EventSystem"}]},
  {"name": "StartupCanvas", "id": "canvas", "components": [
      {"type": "Canvas"},
      {"type": "CanvasScaler", "fields": {"referenceResolution": [1280, 720], "matchWidthOrHeight": 0}}],
   "children": [
      {"name": "ProgressBar", "id": "bar", "components": [
          {"type": "UiRect", "fields": {"anchorMin": [0.1, 0.1], "anchorMax": [0.9, 0.1], "sizeDelta": [0, 24]}},
          {"type": "Image", "fields": {"color": [0.25, 0.25, 0.28, 1]}},
          {"type": "Slider", "fields": {"minValue": 0, "maxValue": 1, "value": 0,
                                        "fillRect": {"ref": "fill", "component": "UiRect"}}}],
       "children": [
          {"name": "Fill", "id": "fill", "components": [
              {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 1], "sizeDelta": [0, 0]}},
              {"type": "Image", "fields": {"raycastTarget": false}}]}]},
      {"name": "ProgressText", "id": "status", "components": [
          {"type": "UiRect", "fields": {"anchorMin": [0.1, 0.15], "anchorMax": [0.9, 0.15], "sizeDelta": [0, 30]}},
          {"type": "Text", "fields": {"fontSize": 22, "alignment": 4}}]},
      {"name": "PopPanel", "id": "pop", "active": false, "components": [
          {"type": "UiRect", "fields": {"sizeDelta": [600, 300]}},
          {"type": "Image"}],
       "children": [
          {"name": "Content", "id": "popText", "components": [
              {"type": "UiRect", "fields": {"anchoredPosition": [0, 40], "sizeDelta": [560, 120]}},
              {"type": "Text", "fields": {"fontSize": 24, "alignment": 4}}]},
          {"name": "Button", "id": "popButton", "components": [
              {"type": "UiRect", "fields": {"anchoredPosition": [0, -90], "sizeDelta": [200, 60]}},
              {"type": "Image"},
              {"type": "Button"}]}]}]},
  {"name": "HotUpdate", "components": [
      {"type": "CHotUpdateManager", "fields": {
          "AppObject": {"ref": "app"},
          "progressBar": {"ref": "bar", "component": "Slider"},
          "progressTxt": {"ref": "status", "component": "Text"},
          "popPanel_root": {"ref": "pop"},
          "popPanel_content": {"ref": "popText", "component": "Text"},
          "popPanel_btn1": {"ref": "popButton", "component": "Button"},
          "canvasScaler": {"ref": "canvas", "component": "CanvasScaler"}}},
      {"type": "TerminalProgress", "fields": {
          "progressBar": {"ref": "bar", "component": "Slider"},
          "progressTxt": {"ref": "status", "component": "Text"},
          "popPanel_root": {"ref": "pop"},
          "popPanel_content": {"ref": "popText", "component": "Text"},
          "popPanel_btn1": {"ref": "popButton", "component": "Button"}}}]},
  {"name": "AppObject", "id": "app", "active": false, "components": [{"type": "CApp"}, {"type": "CSDKManager"}]}
]})";
    return scene;
}

}  // namespace tw
