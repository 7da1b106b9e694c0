package com.example.zorvandroidutils;

public final class ZorvAndroidUtils {
    public static String last = "";
    public static void SetVibrator(String s) { last = s; }
    public static String lastVibration(String unused) { return last; }
}
