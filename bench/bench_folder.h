// A scratch folder for a benchmark run, made in the current folder on first
// use, set as the Windows directory (where backing files go) and removed
// when the program exits.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "win/kernel/kernel.h"

namespace orv::bench {

inline const std::filesystem::path& benchFolder(const std::string& name)
{
    static const std::filesystem::path dir = [&] {
        std::filesystem::path d = std::filesystem::current_path() / name;
        std::filesystem::create_directories(d);
        orv::win::SetWindowsDirectory(d);
        // Removed at exit, from a copy that outlives the static path.
        static char removeAtExit[4096];
        std::snprintf(removeAtExit, sizeof removeAtExit, "%s", d.c_str());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return d;
    }();
    return dir;
}

}  // namespace orv::bench
