// Loads each DLL of its command line twice, unloading it after each load, and
// prints a line per load: the 32-bit word at GUARD_RVA in the DLL, in hex (the
// stack canary's guard, which dll_load_test.py finds in the DLL's symbols).
//   dll_load_probe DLL GUARD_RVA [DLL GUARD_RVA...]
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    uintptr_t guardRva = strtoul(argv[i + 1], nullptr, 16);
    for (int load = 0; load < 2; ++load) {
      HMODULE dll = LoadLibraryA(argv[i]);
      if (dll == nullptr) {
        fprintf(stderr, "cannot load %s (error %lu)\n", argv[i], GetLastError());
        return 1;
      }
      uint32_t guard;
      memcpy(&guard, reinterpret_cast<const char*>(dll) + guardRva, sizeof guard);
      printf("%08x\n", static_cast<unsigned>(guard));
      FreeLibrary(dll);
    }
  }
  return 0;
}
