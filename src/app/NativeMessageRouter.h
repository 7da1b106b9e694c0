#pragma once
// Routes messages from the Android side to their receivers: "AndroidCallLua" to the CApp on the
// named object, "ListenCallBack" to its CSDKManager. Installed by the host at start-up.
namespace tw {
void installNativeMessageRouter();
}
