// A library that defines none of the four calls but needs the stand-in maker's
// library, which does: its calls are found through it, yet are not its own.
#ifdef _WIN32
#define EXPORTED extern "C" __declspec(dllexport)
#else
#define EXPORTED extern "C" __attribute__((visibility("default")))
#endif

extern "C" unsigned GetDevices(void);

EXPORTED unsigned ShimDevices(void)
{
    return GetDevices();
}
