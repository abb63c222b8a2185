/*
 * Draws the battle overlay from images held as byte-sized handles. LoadImages loads the shared
 * overlay images and, for each fighter, a 13-image figure set chosen by that fighter's character
 * type. When both fighters are the same character, it copies the local set instead of loading it
 * again, and it records which character each set belongs to. RenderPlayer draws the local figure
 * in the bottom right with its fatigue bar, and RenderOpponent draws the other figure in the
 * bottom left; each draws only while the recorded character still matches the fighter's current
 * type. FreeImages releases a shared set only once.
 */
#include "frontend/Hud.h"

#include <cmath>
#include <string>

#include "platform/os/Os.h"
#include "render/Bitmap.h"
#include "render/CameraManager.h"
#include "world/Player.h"

const SourcePoint CHud::kRegisteredAt = KRV_HERE;

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kMargin = 10;
constexpr int kFigureAlpha = 175;
constexpr int kBannerX = 376;
constexpr int kBannerY = 334;

// The files of a set after the character's name, in the order they load.
struct SetFile {
    const char* suffix;
    int slot;
};
// A slot is its colour base plus its part: .Blue.Head.tga goes to 1 + 5 = 6 and
// .Yellow.LeftLeg.tga to 7 + 3 = 10, so the thirteen entries fill slots 0..12 once each.
const SetFile kSetFiles[CHud::kFigureImages] = {
    {".Red.tga", CHud::kRed},
    {".Blue.torso.tga", CHud::kBlue + CHud::kTorso},
    {".Blue.RightArm.tga", CHud::kBlue + CHud::kRightArm},
    {".Blue.Head.tga", CHud::kBlue + CHud::kHead},
    {".Blue.LeftArm.tga", CHud::kBlue + CHud::kLeftArm},
    {".Blue.RightLeg.tga", CHud::kBlue + CHud::kRightLeg},
    {".Blue.LeftLeg.tga", CHud::kBlue + CHud::kLeftLeg},
    {".Yellow.torso.tga", CHud::kYellow + CHud::kTorso},
    {".Yellow.RightArm.tga", CHud::kYellow + CHud::kRightArm},
    {".Yellow.Head.tga", CHud::kYellow + CHud::kHead},
    {".Yellow.LeftArm.tga", CHud::kYellow + CHud::kLeftArm},
    {".Yellow.RightLeg.tga", CHud::kYellow + CHud::kRightLeg},
    {".Yellow.LeftLeg.tga", CHud::kYellow + CHud::kLeftLeg},
};

struct Offset {
    int x, y;
};
// Where each part sits in the figure, in drawing order, for each character.
struct PartPlace {
    int part;
    Offset yellow[2], blue[2];  // [0] Sarn, [1] Kelv
};
const PartPlace kPlaces[] = {
    {CHud::kTorso, {{51, 43}, {43, 36}}, {{51, 43}, {43, 35}}},
    {CHud::kRightArm, {{0, 46}, {0, 51}}, {{0, 46}, {0, 51}}},
    {CHud::kLeftArm, {{90, 45}, {98, 50}}, {{90, 45}, {98, 50}}},
    {CHud::kHead, {{59, 5}, {60, 0}}, {{59, 5}, {61, 0}}},
    {CHud::kRightLeg, {{49, 109}, {37, 128}}, {{49, 109}, {37, 128}}},
    {CHud::kLeftLeg, {{72, 110}, {73, 128}}, {{75, 110}, {73, 128}}},
};

// Any part value other than the five named here, kHead included, reads the head's health.
float PartHealth(const CPlayer* f, int part) {
    switch (part) {
        case CHud::kTorso: return f->GetBody();
        case CHud::kLeftArm: return f->GetLArm();
        case CHud::kRightArm: return f->GetRArm();
        case CHud::kLeftLeg: return f->GetLLeg();
        case CHud::kRightLeg: return f->GetRLeg();
        default: return f->GetHead();
    }
}

bool HasSet(int character) { return character == 1 || character == 2; }

int8_t LoadHandle(CBitmapMgr* images, const std::string& path) {
    // Handles are kept in a byte: one above 127 turns negative and names no image.
    return static_cast<int8_t>(images->Load(path.c_str()));
}

void Draw(CBitmapMgr* images, int8_t handle, int x, int y, int alpha, const RECT* source = nullptr) {
    images->Draw(handle, x, y, alpha, source);
}

}  // namespace

bool CHud::LoadFigure(int character, int8_t* figure) {
    CBitmapMgr* images = CBitmapMgr::Get();
    // Returns before writing into figure, so the handles it held before stay as they were.
    if (!images || !HasSet(character)) return false;
    const std::string base = character == 2 ? "Visuals\\Kelv" : "Visuals\\Sarn";
    for (const SetFile& f : kSetFiles) figure[f.slot] = LoadHandle(images, base + f.suffix);
    return true;
}

void CHud::LoadImages() {
    m_bShowGrid = m_bShowControls = false;
    CBitmapMgr* images = CBitmapMgr::Get();
    if (!images) return;
    m_nCombatGrid = LoadHandle(images, "Visuals\\combatgrid.tga");
    m_nControls = LoadHandle(images, "Visuals\\QZ_Controls.bmp");
    m_nWin = LoadHandle(images, "Visuals\\YouWin.tga");
    m_nLose = LoadHandle(images, "Visuals\\YouLose.tga");
    m_nOutlineBottom = LoadHandle(images, "Visuals\\Outline.Bottom.tga");
    m_nOutlineTop = LoadHandle(images, "Visuals\\Outline.Top.tga");
    m_nColorBar = LoadHandle(images, "Visuals\\ColorBar.tga");
    // A missing player counts as character 0, which has no set, so its figure stays unloaded and
    // its recorded character stays 0.
    const int local = g_pPlayer1 ? g_pPlayer1->GetType() : 0;
    const int other = g_pPlayer2 ? g_pPlayer2->GetType() : 0;
    m_nLocalCharacter = LoadFigure(local, m_Local) ? local : 0;
    // With the same character on both sides, the handles are copied rather than loaded again.
    // FreeImages then finds equal red slots and releases the set only once.
    if (g_pPlayer1 && g_pPlayer2 && local == other) {
        for (int i = 0; i < kFigureImages; ++i) m_Opponent[i] = m_Local[i];
        m_nOpponentCharacter = m_nLocalCharacter;
    } else {
        m_nOpponentCharacter = LoadFigure(other, m_Opponent) ? other : 0;
    }
}

void CHud::FreeImages() {
    CBitmapMgr* images = CBitmapMgr::Get();
    if (!images) return;
    images->ReleaseImage(m_nCombatGrid);
    images->ReleaseImage(m_nWin);
    images->ReleaseImage(m_nLose);
    for (int8_t h : m_Local) images->ReleaseImage(h);
    images->ReleaseImage(m_nOutlineBottom);
    images->ReleaseImage(m_nOutlineTop);
    // Shared with the local figure when both fighters are one character.
    if (m_Opponent[kRed] != m_Local[kRed])
        for (int8_t h : m_Opponent) images->ReleaseImage(h);
}

void CHud::DrawFigure(const CPlayer* fighter, const int8_t* figure, int x0, int y0) {
    CBitmapMgr* images = CBitmapMgr::Get();
    const int character = fighter->GetType();
    if (!HasSet(character)) return;
    Draw(images, figure[kRed], x0, y0, kFigureAlpha);
    // Picks the column of each PartPlace offset pair: 1 for Kelv, 0 for Sarn.
    const int c = character == 2 ? 1 : 0;
    for (const PartPlace& p : kPlaces) {
        float health = PartHealth(fighter, p.part);
        // Health is clamped to 0..100 before it is truncated, so the alphas below stay within
        // 0..250.
        health = health < 0.0f ? 0.0f : (health > 100.0f ? 100.0f : health);
        const int hp = static_cast<int>(health);
        const int8_t yellow = figure[kYellow + p.part], blue = figure[kBlue + p.part];
        // Above 50, the yellow part is opaque and the blue part fades in over it: 75 gives blue
        // alpha 125 and 100 gives 250. At 50 or below only yellow shows, with alpha hp * 5, so 20
        // gives 100 and 0 hides the part.
        if (hp > 50) {
            Draw(images, yellow, x0 + p.yellow[c].x, y0 + p.yellow[c].y, 255);
            Draw(images, blue, x0 + p.blue[c].x, y0 + p.blue[c].y, (hp - 50) * 5);
        } else {
            Draw(images, yellow, x0 + p.yellow[c].x, y0 + p.yellow[c].y, hp * 5);
        }
    }
}

void CHud::RenderPlayer() {
    CBitmapMgr* images = CBitmapMgr::Get();
    CPlayer* me = g_pPlayer1;
    if (!images || !me) return;
    // A figure loaded for another character than the fighter's is not drawn.
    const bool figure = m_nLocalCharacter != 0 && m_nLocalCharacter == me->GetType();
    int w = 0, h = 0;
    if (figure) images->GetSize(m_Local[kRed], &w, &h);
    // Without a figure, w and h stay 0, and the bar still anchors to the corner: x0 = 1024 - 0 -
    // 10 = 1014.
    const int x0 = kScreenWidth - w - kMargin, y0 = kScreenHeight - h - kMargin;
    if (figure) DrawFigure(me, m_Local, x0, y0);

    int bw = 0, bh = 0;
    images->GetSize(m_nColorBar, &bw, &bh);
    const int barX = x0 - bw, barY = kScreenHeight - bh - kMargin;
    // Clamped before the bar's rows are made integers of them.
    const auto unit = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
    const float maxFatigue = unit(me->GetMaxFatigue());
    // Developer key: L held costs head health, once per call.
    if (plat::GetAsyncKeyState(plat::kVkL) != 0) me->DamageHead(1.0f);
    const float fatigue = unit(me->GetFatigue());
    // The bar image is cut from row t1 down and drawn that many rows lower, so its bottom stays
    // put while its top drops as fatigue falls. Fatigue 1 gives t1 = 60 and fatigue 0 gives 260.
    const int t1 = static_cast<int>((1.0f - fatigue) * 200.0f + 60.0f);
    const RECT bar{0, t1, bw, bh};
    Draw(images, m_nColorBar, barX, barY + t1, kFigureAlpha, &bar);
    // The outline follows the maximum fatigue in the same way, 8 rows lower for the same value (68
    // against 60), and its top cap is drawn 10 rows above it.
    const int t2 = static_cast<int>((1.0f - maxFatigue) * 200.0f + 68.0f);
    const RECT outline{0, t2, bw, bh};
    Draw(images, m_nOutlineBottom, barX, barY + t2, 255, &outline);
    Draw(images, m_nOutlineTop, barX, barY + t2 - 10, 255);

    const CCameraManager* cameras = CCameraManager::Get();
    if (m_bShowGrid && cameras && cameras->GetMode() == 2) Draw(images, m_nCombatGrid, 0, 0, 128);
    if (m_bShowControls) Draw(images, m_nControls, 0, 0, 128);
    // When both fighters are dead, the local fighter's death wins and the lose banner shows.
    const bool meDead = me->GetState() == FS_DEAD;
    if (meDead || (g_pPlayer2 && g_pPlayer2->GetState() == FS_DEAD))
        Draw(images, meDead ? m_nLose : m_nWin, kBannerX, kBannerY, 128);
}

void CHud::RenderOpponent() {
    CBitmapMgr* images = CBitmapMgr::Get();
    const CPlayer* other = g_pPlayer2;
    if (!images || !other) return;
    if (m_nOpponentCharacter == 0 || m_nOpponentCharacter != other->GetType()) return;
    int w = 0, h = 0;
    images->GetSize(m_Opponent[kRed], &w, &h);
    DrawFigure(other, m_Opponent, kMargin, kScreenHeight - h - kMargin);
}
