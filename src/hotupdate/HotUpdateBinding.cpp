/*
 * Makes the update controller, its state enum and the terminal progress component known to the
 * class binder under string names. Stored scenes use those names, so the type and field strings
 * here must match the ones in the default start-up scene. Renaming a C++ member is harmless as
 * long as its string stays the same.
 */
#include "hotupdate/HotUpdateBinding.h"

#include "hotupdate/CHotUpdateManager.h"
#include "hotupdate/TerminalProgress.h"
#include "platform/binding/ClassBinder.h"

namespace tw {

void bindHotUpdateClasses() {
    // curState below returns this enum, so a state added to HotUpdateState needs a value here to
    // have a name in the binding.
    defineEnum<HotUpdateState>("HotUpdateState")
        .value("HUS_None", HotUpdateState::HUS_None)
        .value("HUS_Extracting", HotUpdateState::HUS_Extracting)
        .value("HUS_Checking", HotUpdateState::HUS_Checking)
        .value("HUS_Updating", HotUpdateState::HUS_Updating)
        .value("HUS_Finished", HotUpdateState::HUS_Finished);
    // The authored fields take the references a scene supplies. The three properties are given
    // only a getter, which reads the current value at the time of the call.
    defineClass<CHotUpdateManager>("CHotUpdateManager", false)
        .base<SceneComponent>()
        .component()
        .field("AppObject", &CHotUpdateManager::AppObject, authored)
        .field("progressBar", &CHotUpdateManager::progressBar, authored)
        .field("progressTxt", &CHotUpdateManager::progressTxt, authored)
        .field("popPanel_root", &CHotUpdateManager::popPanel_root, authored)
        .field("popPanel_content", &CHotUpdateManager::popPanel_content, authored)
        .field("popPanel_btn1", &CHotUpdateManager::popPanel_btn1, authored)
        .field("canvasScaler", &CHotUpdateManager::canvasScaler, authored)
        .property("curState", [](CHotUpdateManager& m) { return m.curState; })
        .property("curCopyNum", [](CHotUpdateManager& m) { return m.curCopyNum; })
        .property("maxCopyNum", [](CHotUpdateManager& m) { return m.maxCopyNum; })
        .describe("The start-up screen's controller: package extraction, version check and download.");
    // These five field names are the same as the controller's, so a scene can point both
    // components at the same objects.
    defineClass<TerminalProgress>("TerminalProgress", false)
        .base<SceneComponent>()
        .component()
        .field("progressBar", &TerminalProgress::progressBar, authored)
        .field("progressTxt", &TerminalProgress::progressTxt, authored)
        .field("popPanel_root", &TerminalProgress::popPanel_root, authored)
        .field("popPanel_content", &TerminalProgress::popPanel_content, authored)
        .field("popPanel_btn1", &TerminalProgress::popPanel_btn1, authored)
        .describe("Mirrors the start-up screen's progress on the terminal.");
}

}  // namespace tw
