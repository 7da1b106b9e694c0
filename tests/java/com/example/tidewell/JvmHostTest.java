package com.example.tidewell;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;

// The host library loaded as a device loads it: System.loadLibrary("tidewell") runs its JNI_OnLoad,
// which installs the JNI bridge on HostBridge. The test then drives the host through HostProbe and
// talks to it the way the application's Java code does. One case per run, named by the argument;
// a failed check ends the run with an AssertionError (exit status 1).
public final class JvmHostTest {
    private static final String ENTRY = String.join("\n",
        "luaMain = {}",
        "last = nil",
        "Keys = {}",
        "function Keys:bonus(v) last = v; CGameUtils.CallNativeFunction('com.example.tidewell.TestHost', 'got', v) end",
        "CSDKManager.Init(Keys)",
        "CAdTimingSDK.InitSDK(Keys, function(self, kind, param) CGameUtils.CallNativeFunction('com.example.tidewell.TestHost', 'got', kind .. '=' .. param) end)",
        "function hex(s) local t = {} for i = 1, #s do t[#t + 1] = string.format('%02X', s:byte(i)) end return table.concat(t, ' ') end",
        "");

    // Cases run with the test's classes in a class loader of their own, as an application's are:
    // the system class loader holds other copies of them.
    private static final Set<String> ISOLATED = Set.of("CallsFromANativeThreadReachTheApplicationsClasses");

    public static void main(String[] args) throws Throwable {
        if (ISOLATED.contains(args[0]) && JvmHostTest.class.getClassLoader() == ClassLoader.getSystemClassLoader()) {
            URL classes = JvmHostTest.class.getProtectionDomain().getCodeSource().getLocation();
            try (URLClassLoader loader = new URLClassLoader(new URL[] {classes}, ClassLoader.getPlatformClassLoader())) {
                Method main = loader.loadClass(JvmHostTest.class.getName()).getMethod("main", String[].class);
                try {
                    main.invoke(null, (Object) args);
                } catch (InvocationTargetException e) {
                    throw e.getCause();
                }
            }
            return;
        }
        System.loadLibrary("tidewell");
        System.loadLibrary("tidewell_jvm_probe");
        Path dir = Files.createTempDirectory("tidewell-jvm");
        try {
            HostProbe.start(dir.toString(), ENTRY);
            switch (args[0]) {
                case "LoadingTheLibraryInstallsTheJniBridge" -> loadingTheLibraryInstallsTheJniBridge();
                case "KeyedMessagesReachTheRegisteredScriptFunction" -> keyedMessagesReachTheRegisteredScriptFunction();
                case "AdvertisingMessagesReachTheInitSdkFunction" -> advertisingMessagesReachTheInitSdkFunction();
                case "CallsFromANativeThreadReachTheApplicationsClasses" -> callsFromANativeThreadReachTheApplicationsClasses();
                case "StringsCrossUnchangedBothWays" -> stringsCrossUnchangedBothWays();
                case "IllFormedTextBecomesReplacementCharacters" -> illFormedTextBecomesReplacementCharacters();
                default -> throw new IllegalArgumentException("no case " + args[0]);
            }
        } finally {
            HostProbe.stop();
            try (Stream<Path> files = Files.walk(dir)) {
                files.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
        System.out.println("passed: " + args[0]);
    }

    private static void check(String what, Object expected, Object actual) {
        if (!expected.equals(actual))
            throw new AssertionError(what + ": expected <" + expected + "> but was <" + actual + ">");
    }

    // A keyed callback, as the Android side sends it, then one frame of the host.
    private static void sendKeyed(String message) throws InterruptedException {
        TestHost.send("AppObject", "ListenCallBack", message);
        HostProbe.step();
    }

    private static void loadingTheLibraryInstallsTheJniBridge() {
        TestHost.takeCalls("");
        HostProbe.eval("CUMengSDK.CustomEvent('200') CAdTimingSDK.OpenAd(3)");
        check("calls that reached Java", "umCustomEvent(200);showAd(1)", TestHost.takeCalls(""));
        check("a String result", "echo:x:\u00e9",
              HostProbe.eval("return CGameUtils.CallNativeFunction2('com.example.tidewell.TestHost', 'echo', 'x')"));
    }

    private static void keyedMessagesReachTheRegisteredScriptFunction() throws InterruptedException {
        sendKeyed("bonus|gold 5");
        check("registered with CSDKManager.Init", List.of("gold 5"), TestHost.takeReceived());
        check("the table read back", "true", HostProbe.eval(
            "Other = {} function Other:bonus(v) CGameUtils.CallNativeFunction('com.example.tidewell.TestHost', 'got', 'other:' .. v) end "
            + "CSDKManager.luaTable = Other return CSDKManager.luaTable == Other"));
        sendKeyed("bonus|");
        sendKeyed("nothing|1");
        sendKeyed("bonus|x|y");
        check("registered by assigning CSDKManager.luaTable", List.of("other:", "other:x"), TestHost.takeReceived());
    }

    private static void advertisingMessagesReachTheInitSdkFunction() throws InterruptedException {
        TestHost.send("AppObject", "AndroidCallLua", "closed|banner|extra");
        TestHost.send("AppObject", "AndroidCallLua", "shown|");
        HostProbe.step();
        check("advertising events in order", List.of("closed=banner", "shown="), TestHost.takeReceived());
    }

    // The frame runs on a thread the host made: the bridge attaches it, finds TestHost through the
    // application's class loader (not the system one, which has another TestHost), and detaches it
    // when it ends, so the JVM can shut down.
    private static void callsFromANativeThreadReachTheApplicationsClasses() throws InterruptedException {
        TestHost.send("AppObject", "ListenCallBack", "bonus|from a native thread");
        HostProbe.stepOnNativeThread();
        check("the call reached this loader's TestHost", List.of("from a native thread"), TestHost.takeReceived());
    }

    private static void stringsCrossUnchangedBothWays() throws InterruptedException {
        String text = "e\ud83d\ude00\u0000b\u00e9";
        sendKeyed("bonus|" + text);
        check("the bytes the script got", "65 F0 9F 98 80 00 62 C3 A9", HostProbe.eval("return hex(last)"));
        check("the string back in Java", List.of(text), TestHost.takeReceived());
        check("script text in Java", "65 1F600 61 0 62",
              HostProbe.eval("return CGameUtils.CallNativeFunction2('com.example.tidewell.TestHost', 'codePoints', 'e\\240\\159\\152\\128a\\0b')"));
        check("a Java result in the script", "F0 9F 98 80 00 62", HostProbe.eval(
            "return hex(CGameUtils.CallNativeFunction2('com.example.tidewell.TestHost', 'fromUnits', 'D83D DE00 0 62'))"));
    }

    private static void illFormedTextBecomesReplacementCharacters() throws InterruptedException {
        check("invalid UTF-8 from a script", "61 FFFD 62 FFFD",
              HostProbe.eval("return CGameUtils.CallNativeFunction2('com.example.tidewell.TestHost', 'codePoints', 'a\\255b\\240\\159')"));
        sendKeyed("bonus|x\ud800y\udc00");
        check("a lone surrogate from Java", "78 EF BF BD 79 EF BF BD", HostProbe.eval("return hex(last)"));
        check("and back in Java", List.of("x\ufffdy\ufffd"), TestHost.takeReceived());
    }
}
