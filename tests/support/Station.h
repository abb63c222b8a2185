// One game station in this process: the real game from its entry to its
// stop, on the headless window layer with scripted focus, keys and mouse, a
// virtual clock that moves one frame at every present, and the recording
// device (or real GL drawing offscreen). The station runs in a scratch
// folder of its own with small image fixtures for every menu image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ScratchDir;

namespace harness {

struct StationOptions {
    // Real GL drawing into a hidden window instead of the recording device.
    bool offscreenGl = false;
    // Menu images, as the game names them, whose files are not written.
    std::vector<std::string> missingImages;
    // The run directory's generated sounds and music, when the build made them.
    bool withSounds = false;
    // The run directory's generated data files (levels, item list, models,
    // images) in place of the menu fixtures: what a battle needs.
    bool withContent = false;
    // The n-th image the game loads (from 1) gets no sprite, so it cannot be drawn.
    int spriteFailsForLoad = 0;
    // Further files written into the station's folder before the game starts:
    // path (with '/') and bytes.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // The network kit stays on loopback. The discovery port where a hosting
    // station answers (0: a free one of its own, so stations of separate
    // tests never meet) and the silence after which the other station counts
    // as gone (0: the game's own). A loaded machine can hold a station still
    // for seconds, and a short limit then ends a session that was never
    // lost: only a test that waits for a loss sets one, for the station that
    // waits.
    uint16_t discoveryPort = 0;
    uint32_t peerTimeoutMs = 0;
};

// A UDP port on 127.0.0.1 that nobody uses at the moment.
uint16_t FreeLoopbackPort();

// One image drawn in a pass, as the recording device saw it.
struct DrawnImage {
    std::string file;  // the name the game loaded it by
    int x = 0, y = 0;
    uint32_t colour = 0;
    std::string source;  // "left top right bottom", or "null"
};

// One text drawn in a pass.
struct DrawnText {
    std::string text;
    int x = 0, y = 0;
    uint32_t colour = 0;
};

// The colour of the fixture image the game loads by this name (0xAARRGGBB).
uint32_t FixtureColour(const std::string& gameName);

class Station {
public:
    explicit Station(const StationOptions& options = {});
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // The game started: window, managers, game object.
    bool Started() const { return m_started; }
    const std::string& Folder() const { return m_dir; }

    // Input for the next pass.
    void MoveTo(int x, int y);  // cursor target in back-buffer pixels; even, as the mouse moves two at a time
    void ButtonDown();
    void ButtonUp();
    void TapKey(uint8_t scanCode);
    void SetFocus(bool focus);
    void HoldEscape(bool down);
    void CloseWindow();
    // Seconds the clock moves at each present (one frame); 1/60 at start.
    void SetFrameSeconds(double seconds) { m_frameSeconds = seconds; }

    // Runs during the next pass at each present, with its number in the pass
    // (from 1): input that arrives while one pass holds a pause.
    void DuringNextPass(std::function<void(int present)> action) { m_duringPass = std::move(action); }

    // One pass of the main loop; false when the loop is to be left.
    bool Pass();
    // Whether later passes draw (the default) or only run: the game makes
    // every device call, but nothing is drawn or presented and Drawn(),
    // Texts(), Clears() and Pixel() come back empty. For long runs on the
    // software renderer that look at few frames.
    void DrawFrames(bool on);
    // While frames are undrawn, a pass that holds a pause of many presents
    // draws those from the n-th on (0: none): the end of a pause that a test
    // looks at after the pass.
    void DrawPresentsFrom(int present) { m_drawFrom = present; }
    // One pass drawn whatever the setting, for a frame the test looks at.
    bool DrawnPass();
    // A left click: the button goes down for the next pass and up after it.
    bool Click();
    bool ClickAt(int x, int y) {
        MoveTo(x, y);
        return Click();
    }
    // The stop sequence; the exit code.
    int Stop();

    // What the game shows.
    int State() const;
    void Cursor(int* x, int* y) const;
    std::string Title() const;
    // Titles after each pass so far.
    const std::vector<std::string>& Titles() const { return m_titles; }
    // Images drawn and clear colours in the last pass (recording device).
    const std::vector<DrawnImage>& Drawn() const { return m_drawn; }
    bool DrewImage(const std::string& gameName) const;
    const std::vector<DrawnText>& Texts() const { return m_texts; }
    const std::vector<uint32_t>& Clears() const { return m_clears; }
    // Presents in the last pass.
    int PresentsInPass() const { return m_presentsInPass; }
    // The last presented frame (offscreen GL only); 0 outside.
    uint32_t Pixel(int x, int y) const;

    // Files in the station's folder.
    std::vector<std::string> Lines(const std::string& file) const;
    std::vector<uint8_t> Bytes(const std::string& file) const;
    bool Exists(const std::string& file) const;

private:
    void CollectDraws();

    // The station's folder and working directory; it goes last.
    std::unique_ptr<ScratchDir> m_scratch;
    std::string m_dir;
    bool m_started = false;
    bool m_stopped = false;
    bool m_recording = true;
    bool m_releasePending = false;
    double m_frameSeconds = 1.0 / 60.0;
    bool m_drawing = true;
    int m_drawFrom = 0;
    int m_presentsBefore = 0;
    int m_presentsInPass = 0;
    std::vector<std::string> m_titles;
    std::vector<DrawnImage> m_drawn;
    std::vector<uint32_t> m_clears;
    std::vector<DrawnText> m_texts;
    std::function<void(int)> m_duringPass;
};

}  // namespace harness
