#pragma once

// Include from exactly one source of a test executable that draws text.
// Cairo's text drawing loads fontconfig, which keeps its caches until exit by
// design; under LeakSanitizer (the asan preset) those are not our leaks.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
