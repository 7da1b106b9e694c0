// The controller's start, per-frame display, timing marks and pop-ups.
#include <algorithm>
#include <cctype>

#include "appcore/CFrameworkUtils.h"
#include "appcore/HostSettings.h"
#include "hotupdate/CHotUpdateManager.h"
#include "native/NativeSdk.h"
#include "platform/engine/Engine.h"
#include "script/CLuaManager.h"

namespace tw {

PrefsStore& CHotUpdateManager::prefs() { return engine().prefs(); }

// Made at the first call and then kept, so every step of the update works on the same staging
// object. Its folder lies apart from the live files, whose root is the second argument.
UpdateStaging& CHotUpdateManager::staging() {
    if (!staging_)
        staging_ = std::make_unique<UpdateStaging>(engine().application.persistentDataPath + "/tidewell-staging",
                                                   CFrameworkUtils::ExternalResPath(false));
    return *staging_;
}

UpdateRollback& CHotUpdateManager::rollback() {
    if (!rollback_)
        rollback_ = std::make_unique<UpdateRollback>(engine().application.persistentDataPath + "/tidewell-rollback",
                                                     CFrameworkUtils::ExternalResPath(false));
    return *rollback_;
}

void CHotUpdateManager::setStatus(const std::string& text) {
    if (auto* t = progressTxt.get()) t->text = text;
}

void CHotUpdateManager::Awake() {
    updateControlUrl = HostSettings::current().updateControlUrl;
    framesWaitForWork = HostSettings::current().fixedFrameTime;
    qzUpdateUrl = HostSettings::current().downloadPageUrl;
    const std::string& key = HostSettings::current().updatePublicKey;
    // An empty key leaves signing off. An unreadable one sets keyBroken_ instead, which keeps
    // signingOn() true with no key to verify against, so a bad setting refuses updates rather than
    // accepting unsigned ones.
    if (!key.empty()) {
        try {
            publicKey_ = UpdatePublicKey::fromBase64(key);
        } catch (const std::exception& e) {
            keyBroken_ = true;
            Log::error(std::string(e.what()) + "; no update is used");
        }
    }
}

void CHotUpdateManager::Start() {
    std::string model = engine().application.deviceModel;
    // The parameter is an unsigned char because std::tolower is undefined for negative values.
    // "iPad13,4" becomes "ipad13,4" and matches the search below.
    std::transform(model.begin(), model.end(), model.begin(), [](unsigned char c) { return std::tolower(c); });
    if (model.find("ipad") != std::string::npos)
        if (auto* scaler = canvasScaler.get()) scaler->matchWidthOrHeight = 1;
    sendAnalyticsEvent("200");
    curState = HotUpdateState::HUS_None;
    // Comes before the rollback steps, so that they see the finished set. Marking it unproven
    // makes the hand-over in BindPanelData count its launch.
    if (staging().completeInterruptedCommit()) {  // never throws
        Log::info("the interrupted update is complete");
        rollback().markUnproven();
    }
    // A set whose start raised, or that did not get through its start in MaxUnreturnedLaunches
    // launches, is replaced by the kept one before anything else. Rolling back runs whenever there
    // is something kept (it was kept under a key); keeping needs one.
    rollback().restoreIfNeeded();  // never throws
    if (signingOn()) staging().keepLastGoodIn(&rollback());
    CheckExtractResource();
}

// Called every frame by Update. The switch reads curState once, so a state set inside a case is
// acted on in the next frame.
void CHotUpdateManager::BindPanelData() {
    switch (curState) {
        case HotUpdateState::HUS_Finished:
            if (auto* bar = progressBar.get()) bar->sceneObject().setActive(false);
            setStatus("Finished Hotupdate");
            // The game's start returning proves an unproven set, its raising condemns it; each
            // hand-over is counted first, so that a start the process does not survive counts too.
            if (rollback().unproven()) {
                rollback().countLaunch();
                // The callbacks hold a copy of the rollback object, so they still work if this
                // controller is gone when the game's start returns or raises.
                CLuaManager::Inst().startReturned = [kept = rollback()]() mutable { kept.prove(); };
                CLuaManager::Inst().startRaised = [kept = rollback()]() mutable { kept.markRaised(); };
            } else {
                // Clears callbacks left by an earlier hand-over, which would otherwise judge a set
                // that is not on trial.
                CLuaManager::Inst().startReturned = nullptr;
                CLuaManager::Inst().startRaised = nullptr;
            }
            if (auto* app = AppObject.get()) app->setActive(true);
            sceneObject().setActive(false);
            break;
        case HotUpdateState::HUS_Checking:
            if (auto* bar = progressBar.get()) {
                bar->minValue = 0;
                bar->maxValue = 1;
                bar->setValue(0);
            }
            setStatus("Checking Version");
            timer += engine().time.deltaTime;
            // timer grows only in checking frames, and the flag lets the limit strike once. The
            // game then starts with the files already in storage.
            if (timer >= 5 && !hotUpdateOne) {
                hotUpdateOne = true;
                isBreakHotupdate = true;
                stopTask(hotIE);
                curState = HotUpdateState::HUS_Finished;
                sendAnalyticsEvent("1503");
            }
            // Still reached after the time limit struck above: if the first checking frame lasts 6
            // seconds, 1503, 1501 and 1502 are sent in that order within one call.
            if (timer >= 1 && !hotUpdateTwo) {
                hotUpdateTwo = true;
                sendAnalyticsEvent("1501");
            }
            if (timer >= 3 && !hotUpdateThree) {
                hotUpdateThree = true;
                sendAnalyticsEvent("1502");
            }
            break;
        case HotUpdateState::HUS_Extracting:
            if (auto* bar = progressBar.get()) {
                bar->minValue = 0;
                bar->maxValue = static_cast<float>(maxCopyNum);
                bar->setValue(static_cast<float>(curCopyNum));
            }
            setStatus("Decompression(" + std::to_string(curCopyNum) + "/" + std::to_string(maxCopyNum) + ")");
            break;
        case HotUpdateState::HUS_None:
        case HotUpdateState::HUS_Updating: break;
    }
}

void CHotUpdateManager::OpenPopPanel(int type) {
    std::string message;
    std::function<void()> action;
    // The button may outlive the controller: its actions hold the controller weakly.
    Ref<CHotUpdateManager> self(this);
    if (type == 1) {
        message = "Downloading file error, please check the network and try again";
        // The retry resumes at the first file not yet counted: with curHotUpdateNum at 12 it calls
        // StartDownLoad(12). The panel is hidden first, so the button cannot start a second
        // download.
        action = [self] {
            CHotUpdateManager* m = self.get();
            if (!m) return;
            if (auto* root = m->popPanel_root.get()) root->setActive(false);
            m->curState = HotUpdateState::HUS_Updating;
            m->startTask(m->StartDownLoad(m->curHotUpdateNum));
        };
    } else if (type == 2) {
        message = "New version is now available, please go to download";
        action = [self] {
            if (CHotUpdateManager* m = self.get()) m->engine().application.openURL(m->qzUpdateUrl);
        };
    } else {
        // An unknown type leaves before the panel is touched, so a pop-up already showing keeps
        // its text and action.
        return;
    }
    if (auto* button = popPanel_btn1.get()) {
        // The button is shared by both pop-ups. Without removing the old action, a second download
        // error would make one click start two downloads.
        button->onClick.RemoveAllListeners();
        button->onClick.AddListener(action);
        button->sceneObject().setActive(true);
    }
    if (auto* root = popPanel_root.get()) root->setActive(true);
    if (auto* content = popPanel_content.get()) content->text = message;
}

}  // namespace tw
