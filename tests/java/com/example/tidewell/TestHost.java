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

    // What the scripts sent to `got`, in order, unchanged.
    private static final java.util.List<String> received = new java.util.ArrayList<>();
    public static void got(String s) { received.add(s); }
    public static java.util.List<String> takeReceived() {
        java.util.List<String> out = new java.util.ArrayList<>(received);
        received.clear();
        return out;
    }

    // The code points of `s` as upper-case hex numbers separated by spaces ("61 1F600").
    public static String codePoints(String s) {
        StringBuilder out = new StringBuilder();
        s.codePoints().forEach(c -> {
            if (out.length() > 0) out.append(' ');
            out.append(Integer.toHexString(c).toUpperCase());
        });
        return out.toString();
    }

    // A string made of UTF-16 code units given as hex numbers separated by spaces; lone surrogates allowed.
    public static String fromUnits(String hex) {
        StringBuilder out = new StringBuilder();
        for (String unit : hex.trim().split(" +")) out.append((char) Integer.parseInt(unit, 16));
        return out.toString();
    }

    // Sends `message` to the method of the object, from a thread of its own.
    public static void send(String object, String method, String message) throws InterruptedException {
        Thread t = new Thread(() -> HostBridge.sendMessage(object, method, message));
        t.start();
        t.join();
    }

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
