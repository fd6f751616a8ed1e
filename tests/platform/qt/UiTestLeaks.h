// For the leak checker of sanitized test runs: the system's font library keeps caches for the
// whole process once the window layer has drawn text; they are not ours to free.
#pragma once

extern "C" __attribute__((used)) inline const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
