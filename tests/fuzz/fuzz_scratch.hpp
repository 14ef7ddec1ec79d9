// A fuzz target's scratch directory: on tmpfs where there is one (the
// writers sync their files), made at the first call, and removed at exit
// with the files it may hold. Kept in plain storage: the exit handler runs
// after static strings are gone.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace fuzz_scratch {

inline char g_dir[64];
inline const char* const* g_names = nullptr;
inline int g_count = 0;

// The directory (fuzz-TAG-XXXXXX); names are the files ("/out.edf") that
// the exit handler removes before the directory itself.
inline const char* dir(const char* tag, const char* const* names, int count) {
    if (g_dir[0] == '\0') {
        std::snprintf(g_dir, sizeof g_dir, "%s/fuzz-%s-XXXXXX",
                      ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp", tag);
        if (!::mkdtemp(g_dir)) std::abort();
        g_names = names;
        g_count = count;
        std::atexit([] {
            char path[96];
            for (int i = 0; i < g_count; ++i) {
                std::snprintf(path, sizeof path, "%s%s", g_dir, g_names[i]);
                ::unlink(path);
            }
            ::rmdir(g_dir);
        });
    }
    return g_dir;
}

} // namespace fuzz_scratch
