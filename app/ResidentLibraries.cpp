// Sanitizer builds only: no shared library is unloaded before the process ends.
//
// The leak check at exit names the library of every allocation it reports, and
// tests/lsan.supp matches the GL driver's own leftovers by that name. The driver is
// unloaded when the last GL object goes (a message box closing before an early exit),
// which leaves those allocations to an unknown module that no suppression matches. Taking
// the place of dlclose keeps every library loaded; a later dlopen of the same library
// finds it still there.
extern "C" int dlclose(void*)
{
    return 0;
}
