#pragma once
// CHotUpdateManager: the start-up screen's controller. It makes sure the writable storage holds the
// installed version's files (extraction from the package on the first start of a version), checks
// the update server and downloads changed files, shows its progress on a bar and a status text and
// pop-ups when the user must act, and finally activates AppObject (which carries CApp) and
// deactivates itself. Checking is limited to 5 seconds of frame time; downloading is not.
// Its files: CHotUpdateManager.cpp (the states and the hand-over), CHotUpdateManagerExtraction.cpp
// (the first-start copy), CHotUpdateManagerVersionCheck.cpp (the control file, the manifests, the
// checks before a commit) and CHotUpdateManagerDownload.cpp (the download and its verification).
//
// Extraction copies each file through a temporary file renamed into place, on a thread of its own;
// each frame waits up to extractFrameBudget for it and shows its count in steps of copyStep. A
// failed copy is logged (by the frame, in order) and counted as finished, and the storage is recorded as filled ("shouldCopyPersistent") only when every copy
// succeeded, after the copied files have been flushed to disk (off the frame, while the check and
// the game go on: see StorageFillRecord).
// Downloads keep a window of requests in flight (at most MaxFilesInFlight files and
// MaxBytesInFlight announced bytes) over the web pump's pool of keep-alive connections; each body
// streams into the staging area and its md5 is computed on the way, on the pump's thread; a
// finished body is checked and put in its staged place on an I/O pool. The frame only starts
// requests and logs and counts (curHotUpdateNum) the finished files in manifest order, for
// downloadFrameBudget of each frame: the first failure in that order opens the download-error
// pop-up, and its retry resumes there, reusing what was already staged. Files are verified against
// the server manifest's md5 and staged outside the live files, then committed together with the
// fetched server manifest as the new local files.txt (see UpdateStaging), off the frame while the
// task waits; a commit that cannot finish is logged and never stops the start. Manifest names that
// would leave the storage root are refused with an error log; names are percent-encoded in URLs. A
// server manifest naming a file twice is not used; a local one that does is read without that name,
// so the file is downloaded again and the next update's manifest replaces it.
//
// Every request of the check and the download is bounded (WebRequestOptions): the control file and
// the manifest by ControlFileCap and ManifestCap, each file by its manifest size; fewer than
// LowSpeedBytes per second for downloadStallSeconds fail the request (for a file: the download
// error with its retry); at most MaxRedirects redirects. A check stopped at the time limit cancels
// its request.
//
// With an update public key (HostSettings::updatePublicKey) the control file and the server
// manifest are used only when their signatures (NAME.sig beside each, fetched under the control
// file's bounds) verify; a missing or wrong one is logged naming the file and the check ends as if
// the file had not been fetched. The staged set is committed only when its version.txt is the
// version the signed control file names and a newer revision than the local one. Every commit also
// keeps the replaced files as the last good set; each hand-over of the unproven set to the game is
// counted, the game's start returning proves it, and a start whose start raised, or after two
// launches that died before it returned, rolls it back first (UpdateRollback). While a set is
// unproven no check runs. Without a key none of this happens.
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hotupdate/Manifest.h"
#include "hotupdate/UpdateRollback.h"
#include "appcore/UpdateSignature.h"
#include "hotupdate/UpdateStaging.h"
#include "platform/engine/PrefsStore.h"
#include "platform/engine/SceneComponent.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/WebRequest.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/Widgets.h"

namespace tw {

enum class HotUpdateState { HUS_None = 0, HUS_Extracting = 1, HUS_Checking = 2, HUS_Updating = 3, HUS_Finished = 4 };

class CHotUpdateManager : public SceneComponent {
public:
    static constexpr int copyStep = 15;
    static constexpr const char* PrefsKey = "shouldCopyPersistent";
    static constexpr std::int64_t ControlFileCap = std::int64_t{1} << 20;  // 1 MiB
    static constexpr std::int64_t ManifestCap = std::int64_t{16} << 20;    // 16 MiB
    static constexpr long LowSpeedBytes = 64;
    static constexpr long MaxRedirects = 5;
    // The download keeps up to MaxFilesInFlight files and MaxBytesInFlight announced bytes in flight
    // (a larger file goes alone).
    static constexpr std::size_t MaxFilesInFlight = 512;
    static constexpr std::int64_t MaxBytesInFlight = std::int64_t{8} << 20;

    // Scene references.
    Ref<SceneObject> AppObject;
    Ref<Slider> progressBar;
    Ref<Text> progressTxt;
    Ref<SceneObject> popPanel_root;
    Ref<Text> popPanel_content;
    Ref<Button> popPanel_btn1;
    Ref<CanvasScaler> canvasScaler;

    // Run-time state.
    HotUpdateState curState = HotUpdateState::HUS_None;
    double timer = 0;
    bool hotUpdateOne = false, hotUpdateTwo = false, hotUpdateThree = false;
    bool isBreakHotupdate = false;
    TaskId hotIE = 0;
    std::string qzUpdateUrl;

    // Extraction.
    std::vector<std::string> filesNeedToCopy;
    int curCopyNum = 0;
    int maxCopyNum = 0;

    // Check and download.
    std::string serverVersionCode;
    std::string hotResUrl;
    std::string hotResVersionUrl;
    std::vector<std::string> serverFileInfos;
    std::vector<std::string> needUpdateList;
    std::int64_t hotResSize = 0;
    int curHotUpdateNum = 0;
    int maxHotUpdateNum = 0;

    void Awake() override;
    void Start() override;
    void Update() override { BindPanelData(); }

    void BindPanelData();
    void OpenPopPanel(int type);

    void CheckExtractResource();
    FrameTask OnExtractResource();
    // Starts copying filesNeedToCopy, the package's list as OnExtractResource read it.
    void CopyInfoFileFinished();
    void CopyMultipleFiles();
    // Copies the next file (filesNeedToCopy[curCopyNum]) and counts it.
    void CopyNextFile();
    void Copy1File(const std::string& infile, const std::string& outfile);
    void CopyFileFinished();
    void InitCopyData(int copyNum);
    void CopyFinished();

    FrameTask CheckUpdate();
    void ResolveServerInfo(const std::string& info);
    void InitHotUpdate();
    void OnHotUpdateOkBtnClick();
    FrameTask StartDownLoad(int startIndex);
    // Prepares the staging area for serverVersionCode, then starts the download from the first file.
    FrameTask PrepareAndDownload();
    void HotUpdateFinish() { curState = HotUpdateState::HUS_Finished; }

    // Where the update-control file lies (a setting).
    std::string updateControlUrl;
    // Seconds below LowSpeedBytes per second after which an update request fails.
    long downloadStallSeconds = 20;
    // Seconds of each frame spent handling finished downloads (and waiting for more), and waiting
    // for the extraction's copies; with an extractFrameBudget of 0 one batch of copyStep files is
    // copied per frame.
    double downloadFrameBudget = 0.004;
    double extractFrameBudget = 0.004;
    // Each frame waits for the work it hands off the frame instead of keeping to the budgets: a whole
    // batch of copyStep files of the extraction, and each job run off the frame (clearing the
    // storage, comparing manifests, preparing the staging area, the commit): set for runs with a
    // fixed frame time, whose frames must not depend on the disk's pace.
    bool framesWaitForWork = false;

private:
    PrefsStore& prefs();
    UpdateStaging& staging();
    UpdateRollback& rollback();
    bool signingOn() const { return publicKey_.has_value() || keyBroken_; }
    // Whether `signature` (the finished request for URL.sig) signs `bytes`; logs why not.
    bool signatureHolds(const std::string& url, const std::string& bytes, const WebRequest& signature) const;
    // Whether the staged set may be committed: its manifest names every file once and, with a key,
    // its staged version.txt is the version update_control.txt names and a newer revision than the
    // local one. Logs why not. Runs on the commit's thread, while the frame only waits for it: it
    // reads the check's results and the staging area, which nothing changes meanwhile.
    bool stagedSetHolds();
    // The bounds of one request of the check or the download.
    static WebRequestOptions updateRequest(std::int64_t cap, long stallSeconds);
    void startCheck();
    // Copies every file on a thread of its own while the frames show the count, then flushes the
    // copies and records the storage as filled.
    FrameTask CopyAtDiskPace();
    bool packageInArchive() const;
    void setStatus(const std::string& text);

    std::unique_ptr<UpdateStaging> staging_;
    std::unique_ptr<UpdateRollback> rollback_;
    std::optional<UpdatePublicKey> publicKey_;
    bool keyBroken_ = false;  // a key is configured but unusable: nothing verifies
    bool copyFailed_ = false;
    std::string serverManifest_;
    std::map<std::string, ManifestEntry> serverFiles_;
    // The commit that ends a download runs here, off the frame, while the task waits frame by frame. Declared last: it is waited for before the
    // members it uses go away.
    std::future<void> background_;
    // Asked once a frame, it waits for the work up to `patience` (a frame budget): a frame with
    // nothing else to do is not spun through.
    struct BackgroundDone {
        const std::future<void>* work;
        double patience;  // below 0: until the work is done
        bool isDone() const {
            if (!work->valid()) return true;
            if (patience < 0) {
                work->wait();
                return true;
            }
            return work->wait_for(std::chrono::duration<double>(patience)) == std::future_status::ready;
        }
    };
    // The patience of a frame waiting for a job run off the frame, given the frame's budget.
    double patience(double budget) const { return framesWaitForWork ? -1.0 : budget; }
};

}  // namespace tw
