// Process entry: checks that the data is there, opens the window system and
// hands over to the game's own entry point. The game takes no command line
// and reads no environment.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/WinMain.h"
#include "platform/os/Paths.h"

namespace {

// Exit codes besides the game's own.
constexpr int kExitNoDisplay = 1;
constexpr int kExitNoData = 2;

// The folders the game reads its data from, relative to the working directory.
bool DataFoldersPresent() {
    for (const char* folder : {"Visuals", "sounds"}) {
        struct stat st;
        if (stat(plat::ResolvePath(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        char cwd[4096];
        const char* where = getcwd(cwd, sizeof cwd) ? cwd : "the working directory";
        std::fprintf(stderr,
                     "kestrival: the data folder \"%s\" is missing from %s. Start the game from the folder that "
                     "holds its data (\"Visuals\" and \"sounds\").\n",
                     folder, where);
        return false;
    }
    return true;
}

}  // namespace

int main() {
    if (!DataFoldersPresent()) return kExitNoData;
    std::string error;
    if (!plat::OsStartup(plat::OsBackendKind::Sdl, &error)) {
        std::fprintf(stderr, "kestrival: %s\n", error.c_str());
        return kExitNoDisplay;
    }
    static int instance;  // stands for the process instance handle
    const int code = WinMain(&instance, nullptr, "", 1);
    // The game has shut down in order, every thread included, before this.
    if (plat::DisplayLost()) {
        plat::NoteShutdownDone();
        // Closing the window system would talk to a display that is gone.
        std::fprintf(stderr, "kestrival: the connection to the display was lost; the game has ended.\n");
        return plat::kExitDisplayLost;
    }
    plat::OsShutdown();
    return code;
}
