// Linked into a test build of the program: its own calls of free and g_free
// (and only its own: -Wl,--wrap leaves the libraries' calls alone) do
// nothing, so every block it releases leaks, and the leak check must say so.
extern "C" void __wrap_free(void*) {}
extern "C" void __wrap_g_free(void*) {}
