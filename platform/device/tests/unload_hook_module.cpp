/*
 * A module that runs a hook from its unload code, where the loader holds its lock: as a
 * driver library's unload does when it waits for its own threads to end.
 */
using UnloadHook = void (*)(void *context);

namespace {

UnloadHook g_hook = nullptr;
void *g_context = nullptr;

__attribute__((destructor)) void runUnloadHook()
{
    if (g_hook)
        g_hook(g_context);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void setUnloadHook(UnloadHook hook, void *context)
{
    g_hook = hook;
    g_context = context;
}
