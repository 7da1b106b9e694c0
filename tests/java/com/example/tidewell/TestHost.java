package com.example.tidewell;

// The host activity as the tests see it: records every call, answers, fails, and sends messages back.
public final class TestHost {
    private static final StringBuilder calls = new StringBuilder();

    private static void note(String method, String arg) {
        if (calls.length() > 0) calls.append(';');
        calls.append(method).append('(').append(arg).append(')');
    }

    public static void umCustomEvent(String s) { note("umCustomEvent", s); }
    public static void fbCustomEvent(String s) { note("fbCustomEvent", s); }
    public static void showAd(String s) { note("showAd", s); }
    public static void showInterstitialAd(String s) { note("showInterstitialAd", s); }
    public static String echo(String s) { return "echo:" + s + ":\u00e9"; }
    public static void boom(String s) { throw new IllegalStateException("boom " + s); }

    public static String takeCalls(String unused) {
        String out = calls.toString();
        calls.setLength(0);
        return out;
    }

    // Sends a message to the host from a thread of its own, as SDK callbacks do.
    public static void reply(String message) throws InterruptedException {
        String[] parts = message.split(",", 3);
        Thread t = new Thread(() -> HostBridge.sendMessage(parts[0], parts[1], parts[2]));
        t.start();
        t.join();
    }
}
