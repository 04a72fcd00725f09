/*
 * A library without Emit, for the sink tests.
 */
extern "C" __attribute__((visibility("default"))) int NotAnEmitter()
{
    return 0;
}
