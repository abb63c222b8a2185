// Process entry: opens the window system and hands over to the game's own
// entry point. The game takes no command line and reads no environment.
#include <cstdio>
#include <string>

#include "WinMain.h"

int main() {
    std::string error;
    if (!plat::OsStartup(plat::OsBackendKind::Sdl, &error)) {
        std::fprintf(stderr, "kestrival: %s\n", error.c_str());
        return 1;
    }
    static int instance;  // stands for the process instance handle
    const int code = WinMain(&instance, nullptr, "", 1);
    plat::OsShutdown();
    return code;
}
