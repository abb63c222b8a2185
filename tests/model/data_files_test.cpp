// Every data reader opens only regular files: a FIFO or a directory where a
// data file should be is refused with a log line, without waiting for a
// writer (which would hold up the start for ever).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/ScriptParser.h"
#include "platform/audio/Audio.h"
#include "platform/audio/Internal.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Recording.h"
#include "platform/mesh/XFile.h"
#include "platform/os/Paths.h"
#include "render/Model.h"
#include "render/ModelMgr.h"
#include "tests/model/ModelTestUtil.h"
#include "world/LevelManager.h"

namespace {

// Runs the reader on `path`. A reader that is still busy after two seconds is
// taken to wait on the FIFO: a watcher then checks whether anyone holds it
// open for reading (a write end then opens without blocking) and, if so, lets
// that reader go with an empty stream. True when nobody did. (A refusing
// reader may hold the FIFO open for a moment without blocking; the grace
// keeps that from counting.)
bool ReadsWithoutOpening(const char* fifo, const std::function<void()>& reader) {
    std::atomic<bool> done{false}, opened{false};
    std::thread watcher([&] {
        const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done && std::chrono::steady_clock::now() < grace)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!done) {
            const int fd = ::open(fifo, O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    reader();
    done = true;
    watcher.join();
    return !opened;
}

TEST(DataFiles, ReadersRefuseFifosAndDirectories) {
    ScratchDir dir;
    testutil::StartClock();
    ASSERT_EQ(::mkfifo("fifo.dat", 0600), 0);
    std::filesystem::create_directory("dir.dat");

    plat::gfx::recording::Install();
    plat::gfx::System* system = plat::gfx::CreateSystem(31);
    ASSERT_NE(system, nullptr);
    plat::gfx::Device* device = nullptr;
    plat::gfx::PresentParameters pp;
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    ASSERT_EQ(system->CreateDevice(pp, &device), plat::gfx::kOk);
    mpg123_init();

    struct Reader {
        const char* name;
        std::function<bool(const char*)> read;  // true: the reader got nothing
    } readers[] = {
        {"image", [&](const char* p) {
             plat::gfx::Texture* t = nullptr;
             return plat::gfx::CreateTextureFromFile(device, p, &t) != plat::gfx::kOk && !t;
         }},
        {".x file", [](const char* p) { plat::XFile f; return !f.Open(p); }},
        {"wave", [](const char* p) {
             plat::audio::Loader* loader = nullptr;
             if (plat::audio::Failed(plat::audio::CreateLoader(&loader))) return false;
             const std::wstring wide(p, p + std::strlen(p));
             plat::audio::Segment* segment = nullptr;
             const bool refused = plat::audio::Failed(loader->LoadSegmentFromFile(wide.c_str(), &segment));
             if (segment) segment->Release();
             loader->Release();
             return refused;
         }},
        {"mp3", [](const char* p) {
             mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
             plat::audio::detail::Mp3Source source;
             const bool refused = plat::audio::Failed(plat::audio::detail::OpenMp3(decoder, p, &source));
             plat::audio::detail::CloseMp3(&source);
             mpg123_delete(decoder);
             return refused;
         }},
        {"key tracks", [](const char* p) {
             CModel model;
             model.LoadKeyTracks(p);
             for (int s = 0; s < CModel::kAnimSlots; ++s)
                 if (model.m_pAnimSlots[s].nTracks) return false;
             return true;
         }},
        {"part list", [](const char* p) {
             CModel model;
             return !CModelMgr::GetInstance()->LoadModel(&model, p);
         }},
        {"item list", [](const char* p) {
             CLevelManager* level = CLevelManager::GetInstance();
             level->LoadItems(p);
             const bool none = level->GetItemCount() == 0;
             CLevelManager::Release();
             return none;
         }},
        {"tokenizer", [](const char* p) {
             char* text = CScriptParser::LoadFile(p);
             const bool empty = text && text[0] == '\0';
             ModelFree(text);
             return empty;
         }},
    };
    for (const Reader& r : readers) {
        for (const char* path : {"fifo.dat", "dir.dat"}) {
            testing::internal::CaptureStderr();
            bool refused = false;
            const bool unopened = ReadsWithoutOpening("fifo.dat", [&] { refused = r.read(path); });
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(refused) << r.name << " on " << path;
            EXPECT_TRUE(unopened) << r.name << " opened " << path << " and waited for a writer";
            EXPECT_NE(log.find(std::string(path) + ": not a regular file"), std::string::npos)
                << r.name << " on " << path << " logged: " << log;
        }
    }
    device->Release();
    system->Release();
    plat::gfx::recording::Uninstall();
}

}  // namespace
