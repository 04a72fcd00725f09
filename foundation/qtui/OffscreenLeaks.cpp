/*
 * Qt's offscreen platform plug-in never frees its screen, so LeakSanitizer would fail every Qt
 * program that runs on it (the GUI tests, the Qt programs under the sanitizer builds). Linked
 * into those programs only; outside a sanitizer build the runtime never asks for it.
 */
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
