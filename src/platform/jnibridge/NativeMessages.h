#pragma once
// NativeMessages: messages from the Android side to a named scene object's method ("AndroidCallLua"
// of CApp's object, "ListenCallBack" of CSDKManager's). The Java side may send from any thread;
// messages wait in a queue and the main thread delivers them, in order, through the handler the
// host installs.
#include <functional>
#include <string>

namespace tw::NativeMessages {

using Handler = std::function<void(const std::string& object, const std::string& method, const std::string& message)>;

void post(std::string object, std::string method, std::string message);  // any thread
void setHandler(Handler handler);                                         // main thread
// Delivers every queued message; returns how many. Main thread.
int deliverPending();

}  // namespace tw::NativeMessages
