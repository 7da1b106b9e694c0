package com.example.tidewell;

// The application's entry to the host: messages to a named scene object's method.
public final class HostBridge {
    public static native void sendMessage(String object, String method, String message);
}
