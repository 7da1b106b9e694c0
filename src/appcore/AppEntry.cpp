#include "appcore/AppEntry.h"

namespace tw {
namespace {

FrameTask postTask(std::string url, std::string jsonData, StringMap headers, ScriptFunction luaFunc, bool callOnFailure) {
    // The text is already UTF-8: its bytes are the request body, and having a body makes it a POST.
    WebRequest request = WebRequest::post(url, std::move(jsonData), headers);
    co_await request;
    if (request.error().empty())
        luaFunc.call(request.text());
    else if (callOnFailure)
        luaFunc.call(std::string());
}

}  // namespace

Ref<AppEntry> AppEntry::running_;

FrameTask AppEntry::GetServerTime(std::string url, std::string jsonData, StringMap headers, ScriptFunction luaFunc) {
    return postTask(std::move(url), std::move(jsonData), std::move(headers), std::move(luaFunc), true);
}

FrameTask AppEntry::DownloadGlobalCfg(std::string url, std::string jsonData, StringMap headers, ScriptFunction luaFunc) {
    return postTask(std::move(url), std::move(jsonData), std::move(headers), std::move(luaFunc), false);
}

}  // namespace tw
