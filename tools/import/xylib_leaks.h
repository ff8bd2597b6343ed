// xylib's powder-CIF reader leaves a metadata object of its own behind (one
// per file read, freed at the end of the process).  Under the leak checker
// those leaks, inside the library, are not counted against the program.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libxy.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
