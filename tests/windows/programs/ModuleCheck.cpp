// Loads a VST3 module as a Windows host does, with LoadLibrary, and calls its load and unload
// entry points several times, nested and in turn, printing every answer:
//
//   velmora-module-check MODULE
//
// prints "InitDll true" / "ExitDll true" (or false) per call, then "unloaded"; exit code 0 when
// the module loaded and both entry points exist.
#include <windows.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: velmora-module-check MODULE\n");
        return 2;
    }

    const auto module = LoadLibraryA (argv[1]);

    if (module == nullptr)
    {
        std::printf ("cannot load %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }

    using EntryPoint = bool (*)();
    const auto initDll = reinterpret_cast<EntryPoint> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
    const auto exitDll = reinterpret_cast<EntryPoint> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll")));

    if (initDll == nullptr || exitDll == nullptr)
    {
        std::printf ("missing entry point: InitDll %s, ExitDll %s\n", initDll ? "found" : "missing", exitDll ? "found" : "missing");
        FreeLibrary (module);
        return 1;
    }

    const auto call = [] (const char* name, EntryPoint entry) { std::printf ("%s %s\n", name, entry() ? "true" : "false"); };

    // Three rounds of a nested pair: hosts may load a module twice before unloading it.
    for (int round = 0; round < 3; ++round)
    {
        call ("InitDll", initDll);
        call ("InitDll", initDll);
        call ("ExitDll", exitDll);
        call ("ExitDll", exitDll);
    }

    std::printf ("%s\n", FreeLibrary (module) ? "unloaded" : "not unloaded");
    return 0;
}
