package com.example.tidewell;

// The test entries of libtidewell_jvm_probe.so (tests/JvmHostProbe.cpp): start a host around an
// entry script, step a frame (on the calling thread or a new native one), run a Lua function body and return tostring of its result.
public final class HostProbe {
    public static native void start(String persistentDir, String entryScript);
    public static native void step();
    public static native void stepOnNativeThread();
    public static native String eval(String luaBody);
    public static native void stop();
}
