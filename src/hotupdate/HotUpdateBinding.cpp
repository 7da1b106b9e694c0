#include "hotupdate/HotUpdateBinding.h"

#include "hotupdate/CHotUpdateManager.h"
#include "hotupdate/TerminalProgress.h"
#include "platform/engine/ComponentTypes.h"
#include "platform/script/ClassBinder.h"

namespace tw {

void bindHotUpdateClasses() {
    ComponentTypes::define<CHotUpdateManager>("CHotUpdateManager")
        .field("AppObject", &CHotUpdateManager::AppObject)
        .field("progressBar", &CHotUpdateManager::progressBar)
        .field("progressTxt", &CHotUpdateManager::progressTxt)
        .field("popPanel_root", &CHotUpdateManager::popPanel_root)
        .field("popPanel_content", &CHotUpdateManager::popPanel_content)
        .field("popPanel_btn1", &CHotUpdateManager::popPanel_btn1)
        .field("canvasScaler", &CHotUpdateManager::canvasScaler);
    ComponentTypes::define<TerminalProgress>("TerminalProgress")
        .field("progressBar", &TerminalProgress::progressBar)
        .field("progressTxt", &TerminalProgress::progressTxt)
        .field("popPanel_root", &TerminalProgress::popPanel_root)
        .field("popPanel_content", &TerminalProgress::popPanel_content)
        .field("popPanel_btn1", &TerminalProgress::popPanel_btn1);
    defineEnum<HotUpdateState>("HotUpdateState")
        .value("HUS_None", HotUpdateState::HUS_None)
        .value("HUS_Extracting", HotUpdateState::HUS_Extracting)
        .value("HUS_Checking", HotUpdateState::HUS_Checking)
        .value("HUS_Updating", HotUpdateState::HUS_Updating)
        .value("HUS_Finished", HotUpdateState::HUS_Finished);
    defineClass<CHotUpdateManager>("CHotUpdateManager", false)
        .base<SceneComponent>()
        .property("curState", [](CHotUpdateManager& m) { return m.curState; })
        .property("curCopyNum", [](CHotUpdateManager& m) { return m.curCopyNum; })
        .property("maxCopyNum", [](CHotUpdateManager& m) { return m.maxCopyNum; });
}

}  // namespace tw
