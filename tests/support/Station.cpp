/*
 * Runs the game in this process for a test. The constructor writes fixture images and extra files
 * into a fresh scratch folder that becomes the working directory, brings up the headless OS layer
 * and either the recording device or offscreen GL, wraps the device with a present hook that moves
 * the virtual clock, and starts the game through MainStart. Each Pass runs one MainLoopPass,
 * stores the window title and, on the recording device, parses the call log into drawn images,
 * texts and clear colours. Input calls queue headless events for the next pass; the destructor
 * stops the game if needed and undoes the setup in reverse.
 */
#include "tests/support/Station.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/CountingDevice.h"
#include "app/DInputManager.h"
#include "render/Direct3D.h"
#include "app/GameMain.h"
#include "app/WinMain.h"
#include "net/NetworkMgr.h"
#include "platform/gfx/Offscreen.h"
#include "platform/gfx/Recording.h"
#include "platform/netkit/Discovery.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

namespace harness {

namespace fs = std::filesystem;

namespace {

// Every image the menus load, as the game names them, and the error texture.
const char* const kFixtures[] = {
    "Visuals/error.bmp",
    "Visuals\\QZ_KestrivalSPLASH.jpg",
    "Visuals\\QZ_Temp_Menu.jpg",
    "Visuals\\Lobby.Outline.jpg",
    "visuals\\Host.Pressed.jpg",
    "visuals\\Host.MouseOver.jpg",
    "visuals\\Join.Pressed.jpg",
    "visuals\\Join.MouseOver.jpg",
    "visuals\\Return.MouseOver.jpg",
    "visuals\\Sarn.On.jpg",
    "visuals\\Sarn.MouseOver.jpg",
    "visuals\\Sarn.Pressed.jpg",
    "visuals\\Kelv.On.jpg",
    "visuals\\Kelv.MouseOver.jpg",
    "visuals\\Kelv.Pressed.jpg",
    "visuals\\Play.On.jpg",
    "visuals\\Play.MouseOver.jpg",
    "Visuals\\ERROR_Screen.jpg",
    "Visuals\\QZ_Profile_Menu.jpg",
    "Visuals\\QZ_Credits.jpg",
    "Visuals\\Credits.Return.tga",
    "Visuals\\QZ_BattleInit.jpg",
    "Visuals\\QZ_BattleShutdown.jpg",
    "Visuals\\cursor.bmp",
};

// On disk under one "Visuals" folder; the game finds them whatever the case.
std::string DiskName(std::string name) {
    // Example: "visuals\\Host.Pressed.jpg" becomes "Visuals/Host.Pressed.jpg". Separators turn
    // into '/', and everything before the first one is replaced, so either spelling of the folder
    // ends up the same.
    std::replace(name.begin(), name.end(), '\\', '/');
    return "Visuals" + name.substr(name.find('/'));
}

// Compares disk names, so a game name that differs only in separator or folder case still finds
// its fixture; -1 when none matches.
int FixtureIndex(const std::string& gameName) {
    for (size_t i = 0; i < std::size(kFixtures); ++i)
        if (DiskName(kFixtures[i]) == DiskName(gameName)) return int(i);
    return -1;
}

// The integer right after key, such as 7 for " tex:" in "... tex:7 ..."; 0 when the key is absent.
int Field(const std::string& line, const std::string& key) {
    const size_t at = line.find(key);
    return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + key.size());
}

}  // namespace

uint16_t FreeLoopbackPort() { return netkit::FreeLoopbackPort(); }

uint32_t FixtureColour(const std::string& gameName) {
    // An unknown name gives -1 + 1 = 0. For error.bmp, i = 1: red 57, green 105, blue 213 & 0x7F =
    // 85, giving 0xFF396955. Blue is masked below 0x80, which is why no fixture is magenta.
    const uint32_t i = uint32_t(FixtureIndex(gameName) + 1);
    // Distinct, opaque, never the magenta colour key.
    return 0xFF000000u | ((i * 41u + 16u) & 0xFFu) << 16 | ((i * 97u + 8u) & 0xFFu) << 8 | ((i * 13u + 200u) & 0x7Fu);
}

// The recording device is used unless offscreen GL is asked for; the destructor uninstalls
// whichever one this chose.
Station::Station(const StationOptions& options) : m_recording(!options.offscreenGl) {
    m_scratch = std::make_unique<ScratchDir>();
    m_dir = m_scratch->Path().string();
    fs::create_directories("Visuals");
    for (const char* name : kFixtures) {
        if (std::find(options.missingImages.begin(), options.missingImages.end(), name) !=
            options.missingImages.end())
            continue;
        // Each fixture is a 16 x 16 BMP of its colour with alpha dropped, whatever extension its
        // name has.
        testfiles::WriteFile(DiskName(name), testfiles::SolidBmp(16, 16, FixtureColour(name) & 0xFFFFFF));
    }

    if (options.withContent && fs::exists(fs::path(KRV_RUN_DIR) / "Visuals")) {
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(KRV_RUN_DIR) / "Visuals")) {
            const fs::path link = fs::path("Visuals") / e.path().filename();
            // A fixture already written under the same name gives way to the link.
            fs::remove(link);
            fs::create_symlink(e.path(), link);
        }
    }
    // One link per sound, so a test's own copy of a file can take a link's
    // place without writing into the run directory.
    if (options.withSounds && fs::exists(fs::path(KRV_RUN_DIR) / "sounds")) {
        fs::create_directories("sounds");
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(KRV_RUN_DIR) / "sounds"))
            fs::create_symlink(e.path(), fs::path("sounds") / e.path().filename());
    }
    for (const auto& [path, bytes] : options.files) {
        // A link to the run directory's file is replaced, never written through.
        std::error_code ignored;
        fs::remove(path, ignored);
        testfiles::WriteFile(path, bytes);
    }
    // Sound through OpenAL's silent device: no sound hardware needed.
    setenv("ALSOFT_DRIVERS", "null", 0);

    // The headless backend is started and its scripted state reset before any device or window
    // exists.
    plat::OsStartup(plat::OsBackendKind::Headless);
    plat::headless::Reset();
    if (options.offscreenGl) {
        std::string why;
        // Without the offscreen context the constructor stops here, with no hook and no network
        // options, and Started() stays false.
        if (!plat::gfx::offscreen::Open(1024, 768, &why)) {
            ADD_FAILURE() << "no offscreen GL: " << why;
            return;
        }
        plat::gfx::offscreen::Install();
    } else {
        plat::gfx::recording::Install();
        // The recording device is told to fail one CreateSprite call: the one for that numbered
        // load.
        if (options.spriteFailsForLoad > 0)
            plat::gfx::recording::FailCalls("CreateSprite sprite:" + std::to_string(options.spriteFailsForLoad), 1);
    }
    // One frame of time passes at every present, also inside the pauses that
    // a single pass of the loop can hold.
    InstallPresentHook([this] {
        // present counts from 1 within this pass, since PresentCount already includes this
        // present. With DrawPresentsFrom(5), the hook after present 4 turns drawing on, so frame
        // 5's clears and draws reach the device. Only the device flag changes, so the end of Pass
        // turns drawing off again.
        plat::headless::AdvanceCounter(m_frameSeconds);
        const int present = PresentCount() - m_presentsBefore;
        if (!m_drawing && m_drawFrom > 0 && present + 1 >= m_drawFrom) harness::DrawFrames(true);
        // The action set by DuringNextPass; Pass drops it afterwards.
        if (m_duringPass) m_duringPass(present);
    });
    // Only offscreen GL reads frames back, so only it captures.
    CaptureFrames(options.offscreenGl);
    netkit::KitOptions kit;
    kit.loopbackOnly = true;
    // A port of its own unless the test shares one between stations.
    kit.discoveryPort = options.discoveryPort ? options.discoveryPort : FreeLoopbackPort();
    if (options.peerTimeoutMs) kit.peerTimeoutMs = options.peerTimeoutMs;
    // Only ends a join that hangs: over a lossy link the handshake is sent
    // again and again, and on a loaded machine each time takes long.
    kit.joinTimeoutMs = 20000;
    CNetworkMgr::SetKitOptions(kit);
    // Static, so the address handed to MainStart stays valid after the constructor returns.
    static int instance;
    m_started = MainStart(&instance, 1);
}

Station::~Station() {
    // Stops only a game that started and that the test did not already stop, so Stop never runs
    // twice.
    if (m_started && !m_stopped) Stop();
    // Undone in the reverse order of setup: the hook wrapped the device's factory, so it gives
    // that factory back before the device itself is uninstalled.
    UninstallPresentHook();
    if (m_recording) plat::gfx::recording::Uninstall();
    else plat::gfx::offscreen::Uninstall();
    plat::OsShutdown();
}

void Station::Cursor(int* x, int* y) const {
    // x and y are left as given when there is no input manager.
    if (CDInputManager* in = CDInputManager::Get()) in->GetMousePos(x, y);
}

void Station::MoveTo(int x, int y) {
    int cx = 0, cy = 0;
    Cursor(&cx, &cy);
    // Where the motion not yet read leaves the cursor.
    const plat::RawInputState& raw = plat::GetRawInput();
    int mx = raw.mouseDx, my = raw.mouseDy;
    for (int i = 0; i < raw.mouseChangeCount; ++i) {
        mx += raw.mouseChanges[i].dx;
        my += raw.mouseChanges[i].dy;
    }
    // The cursor moves two pixels per unit of motion. Example: a cursor at (100, 50) with 3 units
    // of x motion still pending will be at 106, so a target of 110 sends an x move of 2. An odd
    // distance fails the test and is cut toward zero.
    const int px = cx + 2 * mx, py = cy + 2 * my;
    if ((x - px) % 2 != 0 || (y - py) % 2 != 0) { ADD_FAILURE() << "the cursor moves two pixels a step: " << x << ", " << y; }
    plat::headless::MouseMove((x - px) / 2, (y - py) / 2);
}

void Station::ButtonDown() { plat::headless::MouseButton(0, true); }
void Station::ButtonUp() { plat::headless::MouseButton(0, false); }
void Station::TapKey(uint8_t scanCode) { plat::headless::KeyTap(scanCode); }
void Station::SetFocus(bool focus) { plat::headless::SetFocus(focus); }
void Station::HoldEscape(bool down) { plat::headless::SetAsyncKey(plat::kVkEscape, down); }
void Station::CloseWindow() { plat::headless::RequestClose(); }

bool Station::Pass() {
    // The present hook may have turned drawing on during the previous pass; each pass starts again
    // from the station's own setting.
    harness::DrawFrames(m_drawing);
    m_releasePending = false;
    // Cleared so that CollectDraws parses only this pass's calls.
    if (m_recording) plat::gfx::recording::ClearLog();
    m_presentsBefore = PresentCount();
    const bool go = MainLoopPass();
    m_presentsInPass = PresentCount() - m_presentsBefore;
    // DuringNextPass applies to one pass only.
    m_duringPass = nullptr;
    harness::DrawFrames(m_drawing);
    m_titles.push_back(Title());
    CollectDraws();
    return go;
}

void Station::DrawFrames(bool on) {
    m_drawing = on;
    harness::DrawFrames(on);
}

// Forces drawing for this pass, then restores the earlier setting through DrawFrames so later
// passes follow it again.
bool Station::DrawnPass() {
    const bool drawing = m_drawing;
    m_drawing = true;
    const bool go = Pass();
    DrawFrames(drawing);
    return go;
}

bool Station::Click() {
    // A button that went up after the last pass has to be seen up once
    // before it can go down again.
    if (m_releasePending) Pass();
    // Down for this pass, with up queued after it. m_releasePending makes the next Click first
    // spend a pass with the button up; any Pass in between clears it.
    ButtonDown();
    const bool go = Pass();
    ButtonUp();
    m_releasePending = true;
    return go;
}

int Station::Stop() {
    // Marked first, so the destructor does not stop the game again.
    m_stopped = true;
    return MainStop();
}

int Station::State() const {
    const CGameMain* game = CGameMain::Get();
    // -1 while there is no game object.
    return game ? game->GetState() : -1;
}

// Empty while there is no window.
std::string Station::Title() const { return g_hWnd ? plat::GetWindowTitle(g_hWnd) : std::string(); }

void Station::CollectDraws() {
    // Emptied on every pass, so on offscreen GL, or before the renderer exists, all three stay
    // empty.
    m_drawn.clear();
    m_clears.clear();
    m_texts.clear();
    const CDirect3D* renderer = CDirect3D::Get();
    if (!m_recording || !renderer) return;
    for (const std::string& line : plat::gfx::recording::Log()) {
        // "Clear flags colour", with the colour in hexadecimal.
        if (line.rfind("Clear ", 0) == 0) {
            std::istringstream in(line.substr(6));
            uint32_t flags = 0;
            std::string colour;
            in >> flags >> colour;
            m_clears.push_back(uint32_t(std::stoul(colour, nullptr, 16)));
            continue;
        }
        if (line.rfind("DrawText ", 0) == 0) {
            // DrawText font:N "text" left top right bottom format colour
            const size_t open = line.find('"'), close = line.rfind('"');
            DrawnText t;
            t.text = line.substr(open + 1, close - open - 1);
            std::istringstream in(line.substr(close + 1));
            int right = 0, bottom = 0;
            std::string format, colour;
            in >> t.x >> t.y >> right >> bottom >> format >> colour;
            t.colour = uint32_t(std::stoul(colour, nullptr, 16));
            m_texts.push_back(t);
            continue;
        }
        // Only sprite draws remain; every other logged call is skipped.
        if (line.rfind("SpriteDraw ", 0) != 0) continue;
        DrawnImage d;
        const int texture = Field(line, " tex:");
        // The log names a texture by id, and the renderer's texture table turns that id into the
        // name the game loaded. With no match the file stays empty; with several matches the last
        // one wins.
        for (int i = 0; i < renderer->GetTextureCount(); ++i) {
            const TextureEntry* e = renderer->GetTextureEntry(i);
            if (e && e->pTexture && e->pTexture->Id() == texture) d.file = e->szName;
        }
        // After " pos " come x and y as decimals, cut to int, then one word and the colour in
        // hexadecimal.
        std::istringstream pos(line.substr(line.find(" pos ") + 5));
        double x = 0, y = 0;
        std::string word, colour;
        pos >> x >> y >> word >> colour;
        d.x = int(x);
        d.y = int(y);
        d.colour = uint32_t(std::stoul(colour, nullptr, 16));
        // source is the text between " src " and " pos ".
        const size_t src = line.find(" src ") + 5;
        d.source = line.substr(src, line.find(" pos ") - src);
        m_drawn.push_back(d);
    }
}

bool Station::DrewImage(const std::string& gameName) const {
    for (const DrawnImage& d : m_drawn)
        if (d.file == gameName) return true;
    return false;
}

uint32_t Station::Pixel(int x, int y) const {
    const std::vector<uint32_t>& frame = LastFrame();
    // 0 unless a whole 1024 x 768 frame was captured. The recording device never captures, and an
    // undrawn or unreadable frame leaves the capture empty. Rows are stored top first, so (x, y)
    // is at y * 1024 + x.
    if (frame.size() != size_t(1024) * 768 || x < 0 || y < 0 || x >= 1024 || y >= 768) return 0;
    return frame[size_t(y) * 1024 + size_t(x)];
}

// Relative to the station's folder, whatever the working directory is at the time of the call.
std::vector<std::string> Station::Lines(const std::string& file) const { return testfiles::ReadLines(m_dir + "/" + file); }

std::vector<uint8_t> Station::Bytes(const std::string& file) const {
    const std::string bytes = ScratchDir::ReadFile(m_scratch->Path() / file);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool Station::Exists(const std::string& file) const { return fs::exists(m_dir + "/" + file); }

}  // namespace harness
