// Menu screens, lobby buttons, cursor, error texture and particle textures.
// Every button is drawn exactly over the hot spot that the menus test, and
// every place where the game writes text is left clear.
#include <algorithm>
#include <cmath>

#include "content/src/Content.h"
#include "content/src/Theme.h"

namespace content {
namespace {

// Hot spots of the screens (x, y, width, height in back-buffer pixels).
constexpr Rect kMenuLobby{508, 335, 195, 120}, kMenuProfiles{614, 496, 150, 55}, kMenuCredits{755, 570, 140, 56},
               kMenuExit{880, 654, 96, 72};
// Lobby hot spots: Host, Join and Return stack in a column at x 60, the two fighter cards sit side
// by side (Sarn from x 60, Kelv from x 275, each 188 wide) and Play fills the lower right. The
// same rects are used to draw the outline screen and to crop each button image, so every crop
// lines up pixel for pixel with its place on the outline.
constexpr Rect kLobbyReturn{60, 360, 215, 140}, kLobbyHost{60, 44, 215, 140}, kLobbyJoin{60, 205, 215, 140},
               kLobbySarn{60, 528, 188, 198}, kLobbyKelv{275, 528, 188, 198}, kLobbyPlay{495, 568, 460, 115};
// Profile menu hot spots, a column at x 64, each 55 tall; the back button gets an arrow instead of
// a label.
constexpr Rect kProfNew{64, 260, 212, 55}, kProfPrev{64, 390, 220, 55}, kProfNext{64, 515, 290, 55},
               kProfBack{64, 645, 68, 55};
// The hot spot starts 7 rows above the y where the image is drawn, so the image is sized from the
// draw position to the hot spot's far edges.
constexpr Rect kCreditsReturn{493, 470, 75, 30};
constexpr float kCreditsReturnX = 485, kCreditsReturnY = 477;  // where the game draws the return button

// Every opaque screen and lobby piece is saved as JPEG at quality 92; the icon, cursor, error
// texture, particles and credits button use other encoders.
std::vector<uint8_t> Jpeg(const Image& img) { return EncodeJpeg(img, 92); }

// Crop truncates the float rect to whole pixels; every hot spot in this file is already integral,
// so nothing is lost.
Image Crop(const Image& img, const Rect& r) { return img.Crop(int(r.x), int(r.y), int(r.w), int(r.h)); }

void Splash(Output& out, const Theme& t) {
    // The seed picks this screen's light shafts and grain; each screen passes its own seed from 1
    // to 8, so no two backdrops repeat.
    Image img = t.Backdrop(1, 512, 330);
    Theme::Swords(img, 512, 235, 170, Hex(0xd8dee8), t.Gold());
    t.Title(img, 512, 500, 1.15f);
    t.heading.Draw(img, 512, 565, "A DUEL OF BLADES", Hex(0xc8d4e0), Align::Centre, 8);
    // The last argument of each Draw is the letter tracking in pixels.
    t.body.Draw(img, 512, 700, "Click to continue", Hex(0xe8d8b0, 0.85f), Align::Centre, 2);
    out.Write("Visuals/QZ_KestrivalSPLASH.jpg", Jpeg(img));
}

// Each button is drawn on the exact rect the menu tests for clicks, so a click anywhere on the art
// lands on the hot spot.
void MainMenu(Output& out, const Theme& t) {
    Image img = t.Backdrop(2, 300, 420);
    t.Title(img, 380, 190, 0.9f);
    t.heading.Draw(img, 380, 250, "duel in the warehouse", Hex(0xb8c4d0), Align::Centre, 3);
    Theme::Swords(img, 250, 480, 150, Hex(0xc8d0dc), t.Gold());
    t.small.Draw(img, 40, 740, "Two players on one network: host, join, choose Sarn or Kelv, and fight.",
                 Hex(0xb0b8c4, 0.8f));
    // The true flag starts the label at the big button font (34 px instead of 24).
    t.Button(img, kMenuLobby, "PLAY", ButtonState::Normal, true);
    t.Button(img, kMenuProfiles, "PROFILES", ButtonState::Normal);
    t.Button(img, kMenuCredits, "CREDITS", ButtonState::Normal);
    t.Button(img, kMenuExit, "EXIT", ButtonState::Normal);
    out.Write("Visuals/QZ_Temp_Menu.jpg", Jpeg(img));
}

// A fighter's portrait card for the lobby.
Image FighterCard(const Theme& t, const Image& bg, const Rect& r, bool sarn, ButtonState s) {
    // The card starts from the plain backdrop cropped to its rect, so its rounded corners blend
    // into the pixels the lobby shows behind it. Coordinates below are local to the card, with
    // most heights counted up from its bottom edge h.
    Image img = Crop(bg, r);
    const Rgba tunic = sarn ? Hex(0x2f6b8f) : Hex(0x8f2f28), skin = sarn ? Hex(0xd9a47e) : Hex(0xb98462);
    const Rgba hair = sarn ? Hex(0x3b2414) : Hex(0x7c828a);
    const float w = r.w, h = r.h;
    // The edge colour changes with each state, and the frame drawn at the end also thickens from 3
    // to 4.5 for hover and pressed.
    const Rgba edge = s == ButtonState::Normal ? Hex(0x8c6c30) : (s == ButtonState::Hover ? Theme::Gold() : Hex(0xffe08a));
    img.RoundRect(0, 0, w, h, 10, s == ButtonState::Pressed ? Hex(0x2a3a2a) : Hex(0x1c2430));
    img.VerticalGradient(8, 8, w - 8, h - 52, Scale(tunic, 0.55f), Hex(0x0c1018));
    // Bust: shoulders, neck, head and hair (Kelv in a helmet).
    const float cx = w / 2, broad = sarn ? 1.0f : 1.25f;
    // broad widens only the shoulders: Kelv's 1.25 gives a shoulder span of 2 × 62 × 1.25 = 155 px
    // against Sarn's 124, while the neck at ±18 stays the same.
    img.Polygon({{cx - 62 * broad, h - 52}, {cx - 50 * broad, h - 92}, {cx - 18, h - 104}, {cx + 18, h - 104},
                 {cx + 50 * broad, h - 92}, {cx + 62 * broad, h - 52}}, tunic);
    img.Line(cx - 30 * broad, h - 100, cx + 30 * broad, h - 100, 5, sarn ? Hex(0xd8b45a) : Hex(0x2b2b2b));
    img.FillRect(cx - 11, h - 118, cx + 11, h - 98, Scale(skin, 0.85f));
    img.Disc(cx, h - 138, 30, skin);
    if (sarn) {
        img.Polygon({{cx - 31, h - 140}, {cx - 28, h - 162}, {cx - 10, h - 172}, {cx + 14, h - 171}, {cx + 30, h - 158},
                     {cx + 31, h - 140}, {cx + 22, h - 150}, {cx - 20, h - 152}}, hair);
    } else {
        // Kelv's helmet covers the top of the head, and the strip below runs down from its brow to
        // h − 118 as a nose guard.
        img.Polygon({{cx - 33, h - 132}, {cx - 32, h - 158}, {cx - 12, h - 172}, {cx + 12, h - 172}, {cx + 32, h - 158},
                     {cx + 33, h - 132}, {cx + 24, h - 146}, {cx - 24, h - 146}}, hair);
        img.FillRect(cx - 3, h - 146, cx + 3, h - 118, Hex(0x5c626a));
    }
    img.Disc(cx - 10, h - 136, 3, Hex(0x202428));
    img.Disc(cx + 10, h - 136, 3, Hex(0x202428));
    img.Line(cx - 8, h - 120, cx + 8, h - 120, 2, Hex(0x7a3a30));
    // Sword over the shoulder.
    img.Line(cx + 44 * broad, h - 84, cx + 70, 14, 5, Hex(0xd0d6de));
    img.Line(cx + 34 * broad, h - 92, cx + 54 * broad, h - 76, 5, Theme::Gold());
    // Dark name plate along the bottom: the name is drawn inside it at h − 22 and the tagline just
    // above it at h − 56.
    img.FillRect(8, h - 50, w - 8, h - 8, Hex(0x0a0e14, 0.85f));
    t.button.Draw(img, w / 2, h - 22, sarn ? "SARN" : "KELV", s == ButtonState::Pressed ? Theme::Gold() : Hex(0xf0e2c0),
                  Align::Centre, 3);
    t.small.Draw(img, w / 2, h - 56, sarn ? "quick and lean" : "broad and tough", Hex(0xc8d0d8), Align::Centre);
    // The frame is drawn last so it lies over the bust and the plate.
    img.RoundFrame(0, 0, w, h, 10, s == ButtonState::Normal ? 3.0f : 4.5f, edge);
    // Only the pressed state carries the CHOSEN tag, right-aligned near the top right corner.
    if (s == ButtonState::Pressed) t.small.Draw(img, w - 14, 24, "CHOSEN", Theme::Gold(), Align::Right, 1);
    return img;
}

void Lobby(Output& out, const Theme& t) {
    Image bg = t.Backdrop(3, 760, 600);
    // Clear backdrop under the button images that the lobby draws itself.
    const Image plain = bg.Crop(0, 0, 1024, 768);
    t.heading.Draw(bg, 528, 66, "LOBBY", Hex(0xf2d08a), Align::Left, 4);
    t.small.Draw(bg, 1004, 66, "host a session or join one", Hex(0xb0bcc8), Align::Right);
    // Chat history (black text from (540, 95) down to (540, 375)) and the input line at (540, 465).
    bg.RoundRect(528, 84, 1004, 410, 8, Hex(0xe8e2d2));
    bg.RoundFrame(528, 84, 1004, 410, 8, 2, Theme::Gold());
    // Nine faint rules 35 px apart, from y 120 down to y 400, guide the chat lines.
    for (int i = 0; i < 9; ++i) bg.FillRect(536, float(120 + 35 * i), 996, float(121 + 35 * i), Hex(0xc8c0ac));
    t.small.Draw(bg, 530, 444, "Chat: type a line and press Enter", Hex(0xc8d0dc));
    // The input box sits under the game's input line at y 465.
    bg.RoundRect(528, 455, 1004, 497, 6, Hex(0xf4f0e6));
    bg.RoundFrame(528, 455, 1004, 497, 6, 2, Theme::Gold());
    t.Button(bg, kLobbyHost, "HOST", ButtonState::Normal, true);
    t.Button(bg, kLobbyJoin, "JOIN", ButtonState::Normal, true);
    t.Button(bg, kLobbyReturn, "RETURN", ButtonState::Normal, true);
    // Empty slots where the fighter and Play buttons appear once a session exists.
    for (const Rect& r : {kLobbySarn, kLobbyKelv, kLobbyPlay})
        bg.RoundFrame(r.x, r.y, r.x + r.w, r.y + r.h, 10, 1.5f, Hex(0x8c6c30, 0.45f));
    // The hint is centred in the Play slot, 64 px below its top.
    t.small.Draw(bg, kLobbyPlay.x + kLobbyPlay.w / 2, kLobbyPlay.y + 64, "host or join, choose a fighter, then press Play",
                 Hex(0xb0bcc8, 0.7f), Align::Centre);
    out.Write("Visuals/Lobby.Outline.jpg", Jpeg(bg));

    // Each image starts from a fresh copy of the plain backdrop, so states never pile up. The
    // button is drawn at its full-screen rect and then cropped back to it, which cuts off the drop
    // shadow and the hover glow outside the rect.
    auto button = [&](const Rect& r, const std::string& label, ButtonState s, bool big) {
        Image img = plain.Crop(0, 0, 1024, 768);
        t.Button(img, r, label, s, big);
        return Crop(img, r);
    };
    out.Write("Visuals/Host.Pressed.jpg", Jpeg(button(kLobbyHost, "HOSTING", ButtonState::Pressed, true)));
    out.Write("Visuals/Host.MouseOver.jpg", Jpeg(button(kLobbyHost, "HOST", ButtonState::Hover, true)));
    // The pressed Join image also shows in the Host button's place.
    out.Write("Visuals/Join.Pressed.jpg", Jpeg(button(kLobbyHost, "JOINED", ButtonState::Pressed, true)));
    out.Write("Visuals/Join.MouseOver.jpg", Jpeg(button(kLobbyJoin, "JOIN", ButtonState::Hover, true)));
    out.Write("Visuals/Return.MouseOver.jpg", Jpeg(button(kLobbyReturn, "RETURN", ButtonState::Hover, true)));
    // Three card states, written under the suffixes On, MouseOver and Pressed for each fighter:
    // six images in all.
    const std::pair<const char*, ButtonState> states[] = {
        {"On", ButtonState::Normal}, {"MouseOver", ButtonState::Hover}, {"Pressed", ButtonState::Pressed}};
    for (const auto& [suffix, s] : states) {
        out.Write(std::string("Visuals/Sarn.") + suffix + ".jpg", Jpeg(FighterCard(t, plain, kLobbySarn, true, s)));
        out.Write(std::string("Visuals/Kelv.") + suffix + ".jpg", Jpeg(FighterCard(t, plain, kLobbyKelv, false, s)));
    }
    // Play has a resting and a hover image but no pressed one.
    out.Write("Visuals/Play.On.jpg", Jpeg(button(kLobbyPlay, "PLAY", ButtonState::Normal, true)));
    out.Write("Visuals/Play.MouseOver.jpg", Jpeg(button(kLobbyPlay, "PLAY", ButtonState::Hover, true)));
}

void ProfileMenu(Output& out, const Theme& t) {
    Image img = t.Backdrop(4, 640, 330);
    t.heading.Draw(img, 64, 120, "PROFILES", Hex(0xf2d08a), Align::Left, 4);
    t.small.Draw(img, 66, 150, "Choose who is playing: wins and losses are kept per fighter.", Hex(0xb0bcc8));
    t.Button(img, kProfNew, "NEW PROFILE", ButtonState::Normal);
    t.Button(img, kProfPrev, "PREVIOUS", ButtonState::Normal);
    t.Button(img, kProfNext, "NEXT", ButtonState::Normal);
    t.Button(img, kProfBack, "", ButtonState::Normal);
    // Arrow centre for the back button: (64 + 34, 645 + 27.5) = (98, 672.5).
    const float ax = kProfBack.x + kProfBack.w / 2, ay = kProfBack.y + kProfBack.h / 2;
    // A left-pointing arrow: the tip is at ax − 16, and the 12 px thick shaft runs from ax + 2 to
    // ax + 16.
    img.Polygon({{ax - 16, ay}, {ax + 2, ay - 14}, {ax + 2, ay - 6}, {ax + 16, ay - 6}, {ax + 16, ay + 6},
                 {ax + 2, ay + 6}, {ax + 2, ay + 14}}, Hex(0xf0e2c0));
    // The profile's name and counters are written from (520, 250) to (520, 370), white.
    Theme::Panel(img, {320, 205, 600, 215});
    const char* labels[] = {"Name", "Wins as Sarn", "Losses as Sarn", "Wins as Kelv", "Losses as Kelv"};
    // Labels are right-aligned at x 500, 30 px apart from y 268 to 388, left of the divider at x
    // 510; the values start at x 520.
    for (int i = 0; i < 5; ++i)
        t.bodyBold.Draw(img, 500, float(268 + 30 * i), labels[i], Theme::Gold(), Align::Right);
    img.FillRect(510, 215, 511, 410, Hex(0x8c6c30, 0.6f));
    out.Write("Visuals/QZ_Profile_Menu.jpg", Jpeg(img));
}

void Credits(Output& out, const Theme& t) {
    Image img = t.Backdrop(5, 512, 300);
    t.Title(img, 512, 120, 0.7f);
    t.heading.Draw(img, 512, 185, "CREDITS", Hex(0xc8d4e0), Align::Centre, 6);
    const char* lines[][2] = {{"Game design and code", "the Kestrival team"},
                              {"Fighters", "Sarn and Kelv"},
                              {"Warehouse, music and sound", "made by the generator, note by note"},
                              {"Tested by", "everyone who ever lost a duel"}};
    // Each entry takes 56 px: the role at y and the name 26 px below it, so the four names land at
    // 266, 322, 378 and 434.
    float y = 240;
    for (const auto& l : lines) {
        t.small.Draw(img, 512, y, l[0], Theme::Gold(), Align::Centre, 2);
        t.bodyBold.Draw(img, 512, y + 26, l[1], Hex(0xeef0f4), Align::Centre);
        y += 56;
    }
    // No plate or frame here: the exit screen shows this background without
    // the return button.
    t.body.Draw(img, 512, 600, "Thank you for playing.", Hex(0xe8d8b0), Align::Centre, 1);
    Theme::Swords(img, 512, 680, 50, Hex(0xb8c0cc), t.Gold());
    out.Write("Visuals/QZ_Credits.jpg", Jpeg(img));

    // The return button, keyed by its alpha. The image is drawn at (485, 477)
    // and the hot spot is (493, 470, 75, 30): the art fills the part of the
    // hot spot the image reaches, so every pixel of the button takes a click.
    const float x0 = kCreditsReturn.x - kCreditsReturnX, x1 = x0 + kCreditsReturn.w;
    // Worked numbers: x0 = 493 − 485 = 8, x1 = 8 + 75 = 83 and y1 = 470 + 30 − 477 = 23, giving an
    // 83 × 23 image whose left 8 columns stay empty.
    const float y1 = kCreditsReturn.y + kCreditsReturn.h - kCreditsReturnY;
    // Starts fully transparent, so only the plate and the text carry alpha.
    Image btn(int(x1), int(y1), {0, 0, 0, 0});
    const Font f(FontPath("dejavu/DejaVuSans-Bold.ttf"), 11);
    btn.RoundRect(x0, 0, x1, y1, 6, Hex(0x2c3644));
    btn.RoundFrame(x0, 0, x1, y1, 6, 2, Hex(0x8c6c30));  // the edge of every resting button
    // Same vertical centring rule as Theme::Button: half the height plus 0.36 of the ascent.
    f.Draw(btn, (x0 + x1) / 2, y1 / 2 + float(f.Ascent()) * 0.36f, "RETURN", Hex(0xf0e2c0), Align::Centre, 0.5f);
    out.Write("Visuals/Credits.Return.tga", EncodeTga(btn, true));
}

void ErrorScreen(Output& out, const Theme& t) {
    Image img = t.Backdrop(6, 512, 380);
    // A translucent wash over the whole screen at alpha 0.35 sets the error screen apart from the
    // other backdrops.
    img.FillRect(0, 0, 1024, 768, Hex(0x400808, 0.35f));
    t.Title(img, 512, 150, 0.6f);
    t.heading.Draw(img, 512, 320, "UH OH! A CRITICAL ERROR", Hex(0xff6a50), Align::Centre, 3);
    t.body.Draw(img, 512, 380, "Something the game needs could not be started.", Hex(0xeef0f4), Align::Centre);
    t.body.Draw(img, 512, 412, "The log files in the game's folder say what went wrong:", Hex(0xeef0f4), Align::Centre);
    // The names of the log files the player is told to check, in one centred line.
    t.bodyBold.Draw(img, 512, 444, "NetLog.txt   event.log   KRV_Direct3D.log   KRV_Texture.log", Theme::Gold(),
                    Align::Centre);
    t.body.Draw(img, 512, 640, "Click anywhere to exit", Hex(0xe8d8b0), Align::Centre, 2);
    out.Write("Visuals/ERROR_Screen.jpg", Jpeg(img));
}

void BattleInit(Output& out, const Theme& t) {
    Image img = t.Backdrop(7, 512, 420);
    Theme::Swords(img, 512, 300, 120, Hex(0xc8d0dc), t.Gold());
    t.heading.Draw(img, 512, 470, "ENTERING THE WAREHOUSE", Hex(0xf2d08a), Align::Centre, 4);
    // A static loading bar: the track spans x 312 to 712 and the fill stops at x 650.
    img.RoundRect(312, 500, 712, 512, 6, Hex(0x000000, 0.5f));
    img.RoundRect(314, 502, 650, 510, 4, Hex(0xe0a040));
    // Control tips, drawn 30 px apart from y 580.
    const char* tips[] = {"Space, facing your opponent: enter the combat stance",
                          "In the stance, drag the mouse across the screen to strike: left swings, right thrusts",
                          "Outside the stance: left Ctrl kicks    G: attack grid    F1: controls    C: camera"};
    for (int i = 0; i < 3; ++i) t.small.Draw(img, 512, float(580 + 30 * i), tips[i], Hex(0xc8d0dc), Align::Centre);
    out.Write("Visuals/QZ_BattleInit.jpg", Jpeg(img));
}

void BattleShutdown(Output& out, const Theme& t) {
    Image img = t.Backdrop(8, 512, 380);
    t.heading.Draw(img, 512, 120, "BATTLE OVER", Hex(0xf2d08a), Align::Centre, 6);
    // The profile's name at (325, 220), total wins at (325, 350) and losses at (325, 475), white, 32 pixels.
    Theme::Panel(img, {295, 165, 434, 370});
    // Each label sits 12 px above where the game writes its value (220 − 208, 350 − 338, 475 −
    // 463), with a rule 54 px below the label.
    const std::pair<float, const char*> labels[] = {{208, "PLAYER"}, {338, "TOTAL VICTORIES"}, {463, "TOTAL DEFEATS"}};
    for (const auto& [y, label] : labels) {
        t.small.Draw(img, 327, y, label, Theme::Gold(), Align::Left, 3);
        img.FillRect(327, y + 54, 700, y + 55, Hex(0x8c6c30, 0.5f));
    }
    t.small.Draw(img, 512, 700, "Returning to the lobby...", Hex(0xc8d0dc), Align::Centre, 1);
    out.Write("Visuals/QZ_BattleShutdown.jpg", Jpeg(img));
}

// The window's icon: the crossed swords on a dark rounded tile.
void WindowIcon(Output& out, const Theme& t) {
    // The 64 × 64 icon starts transparent, so only the tile and the swords are opaque.
    Image img(64, 64, {0, 0, 0, 0});
    img.RoundRect(1, 1, 63, 63, 12, Hex(0x1c2430));
    img.RoundFrame(1, 1, 63, 63, 12, 2.5f, Theme::Gold());
    Theme::Swords(img, 32, 33, 30, Hex(0xd8dee8), t.Gold());
    out.Write("Visuals/Kestrival.Icon.png", EncodePng(img));
}

void Cursor(Output& out) {
    // The cursor point is the image's top-left pixel.
    Image img(32, 32, {0, 0, 0, 0});
    const std::vector<std::pair<float, float>> arrow = {{0, 0}, {0, 24}, {6.5f, 18}, {11, 28}, {15.5f, 26},
                                                        {11, 16.5f}, {19, 16.5f}};
    std::vector<std::pair<float, float>> shadow;
    // The shadow is the same arrow shifted 1.5 px right and down.
    for (auto [x, y] : arrow) shadow.push_back({x + 1.5f, y + 1.5f});
    img.Polygon(shadow, Hex(0x101010));
    img.Polygon(arrow, Hex(0x1a1208));
    std::vector<std::pair<float, float>> inner;
    // The inner fill is the arrow scaled by 0.78 and shifted by (1.6, 3.2), which leaves a dark
    // outline: its tip falls at (1.6, 3.2) instead of (0, 0).
    for (auto [x, y] : arrow) inner.push_back({x * 0.78f + 1.6f, y * 0.78f + 3.2f});
    img.Polygon(inner, Hex(0xf2c860));
    img.KeyToMagenta();
    out.Write("Visuals/cursor.bmp", EncodeBmp24(img));
}

void ErrorTexture(Output& out) {
    Image img(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) img.Set(x, y, ((x / 8) + (y / 8)) % 2 ? Hex(0x202020) : Hex(0xd04080));
    // Two 5 px diagonals cross at the centre over the checkerboard.
    img.Line(6, 6, 58, 58, 5, Hex(0xffe040));
    img.Line(58, 6, 6, 58, 5, Hex(0xffe040));
    out.Write("Visuals/error.bmp", EncodeBmp24(img));
}

// Particle textures are added onto the scene: black adds nothing.
void Particles(Output& out) {
    auto make = [](auto f) {
        Image img(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // dx and dy are measured at pixel centres and run from −31.5/32 to +31.5/32. This
                // keeps each texture symmetric about its centre, and r2 = 1 at the edge of the
                // inscribed circle.
                const float dx = (float(x) + 0.5f - 32) / 32, dy = (float(y) + 0.5f - 32) / 32;
                img.Set(x, y, f(dx, dy, x, y));
            }
        return img;
    };
    out.Write("Visuals/QZ_particle.bmp", EncodeBmp24(make([](float dx, float dy, int, int) {
        // A Gaussian times (1 − r2) reaches exactly 0 at r2 = 1 and beyond, so the corners add
        // nothing; near the centre k is close to 1.
        const float r2 = dx * dx + dy * dy, k = std::exp(-r2 * 5.0f) * (1 - std::min(r2, 1.0f));
        return Rgba{k, k * 0.92f, k * 0.8f, 1};
    })));
    // The fixed seed makes the smoke come out the same on every run.
    Rng rng(9);
    std::vector<float> puff(64 * 64);
    for (float& v : puff) v = rng.Unit();
    out.Write("Visuals/QZ_smoke.bmp", EncodeBmp24(make([&](float dx, float dy, int x, int y) {
        const float r2 = dx * dx + dy * dy;
        float n = 0;
        for (int j = -2; j <= 2; ++j)
            for (int i = -2; i <= 2; ++i) n += puff[size_t(((y + j + 64) % 64) * 64 + (x + i + 64) % 64)];
        n /= 25;
        // k = (1 − r2)² × (0.35 + 0.9n) × 0.6; at the centre, n = 0.5 gives 0.8 × 0.6 = 0.48.
        const float k = std::max(0.0f, 1 - r2) * std::max(0.0f, 1 - r2) * (0.35f + 0.9f * n) * 0.6f;
        return Rgba{k, k, k, 1};
    })));
    out.Write("Visuals/QZ_water.bmp", EncodeBmp24(make([](float dx, float dy, int, int) {
        const float r = std::sqrt(dx * dx + dy * dy);
        // The body is a soft Gaussian, and the rim is a ring peaking at r = 0.55 with width 0.1.
        const float body = std::exp(-r * r * 6) * 0.55f, rim = std::exp(-std::pow((r - 0.55f) / 0.1f, 2.0f)) * 0.5f;
        // A small, sharp highlight centred at (−0.2, −0.25), up and left of the middle.
        const float hl = std::exp(-((dx + 0.2f) * (dx + 0.2f) + (dy + 0.25f) * (dy + 0.25f)) * 60) * 0.8f;
        const float k = std::min(1.0f, body + rim + hl);
        return Rgba{k * 0.7f, k * 0.85f, k, 1};
    })));
    out.Write("Visuals/QZ_spark.bmp", EncodeBmp24(make([](float dx, float dy, int, int) {
        const float r2 = dx * dx + dy * dy;
        // The rays are bright wherever dx·dy is near 0, which means along both axes, and fade
        // linearly to 0 at r = 1.
        const float core = std::exp(-r2 * 30), rays = std::exp(-std::fabs(dx * dy) * 400) * std::max(0.0f, 1 - std::sqrt(r2));
        const float k = std::min(1.0f, core + 0.8f * rays);
        return Rgba{k, k * 0.9f, k * 0.6f, 1};
    })));
}

}  // namespace

void GenerateScreens(Output& out) {
    // A single Theme serves every screen; each call builds its own image and writes its own files.
    const Theme t;
    Splash(out, t);
    MainMenu(out, t);
    Lobby(out, t);
    ProfileMenu(out, t);
    Credits(out, t);
    ErrorScreen(out, t);
    BattleInit(out, t);
    BattleShutdown(out, t);
    WindowIcon(out, t);
    Cursor(out);
    ErrorTexture(out);
    Particles(out);
}

}  // namespace content
