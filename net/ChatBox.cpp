/*
 * Keeps the lobby chat's input line and nine-line history as fixed 64-byte buffers and moves lines
 * between them and the NetMessage objects. Typed characters fill the input line, CommitInput
 * scrolls it into the history and Send copies it into this station's master object. Each frame
 * Update draws the input line, then takes a changed line from each duplica or calls Update on each
 * master.
 */
#include "net/ChatBox.h"

#include <cstring>

#include "net/NetClasses.h"
#include "render/Direct3D.h"

namespace {

constexpr D3DCOLOR kBlack = 0xFF000000;

// At most the first 63 characters, always terminated.
void CopyLine(char (&to)[CChatBox::kLineBytes], const char* from) {
    std::memset(to, 0, sizeof to);
    // The memset has already zeroed all 64 bytes and at most 63 are copied, so the last byte stays
    // the terminator even when from is longer.
    std::memcpy(to, from, strnlen(from, sizeof to - 1));
}

}  // namespace

void CChatBox::Reset() {
    m_pRenderer = CDirect3D::Get();
    CopyLine(m_szInput, " ");
    std::memset(m_szHistory, 0, sizeof m_szHistory);
}

void CChatBox::AppendChar(char c) {
    const size_t n = std::strlen(m_szInput);
    if (n >= sizeof m_szInput - 1) return;
    m_szInput[n] = c;
    m_szInput[n + 1] = 0;
}

void CChatBox::Scroll(const char* newest) {
    std::memmove(m_szHistory[1], m_szHistory[0], sizeof m_szHistory[0] * (kHistoryLines - 1));
    CopyLine(m_szHistory[0], newest);
}

void CChatBox::CommitInput() { Scroll(m_szInput); }

void CChatBox::Send() {
    for (netkit::Selection<NetMessage> it; !it.EndReached(); ++it) {
        NetMessage* own = *it;
        if (!own->IsADuplicationMaster()) continue;
        CopyLine(own->dsText.strChat, m_szInput);
        own->Update();
        return;
    }
}

void CChatBox::ClearInput() { std::memset(m_szInput, 0, sizeof m_szInput); }

void CChatBox::DrawHistory() {
    m_pRenderer = CDirect3D::Get();
    if (!m_pRenderer) return;
    for (int i = 0; i < kHistoryLines; ++i) m_pRenderer->DrawText(m_szHistory[i], 540, 375 - 35 * i, kBlack, true);
}

void CChatBox::Update() {
    if (m_pRenderer) m_pRenderer->DrawText(m_szInput, 540, 465, kBlack, true);
    for (netkit::Selection<NetMessage> it; !it.EndReached(); ++it) {
        NetMessage* message = *it;
        if (message->IsADuplica()) {
            // Only the first 63 characters count, however the 64 bytes arrived.
            char line[kLineBytes];
            CopyLine(line, message->dsText.strChat);
            // A duplica keeps its last line, so comparing with the last one taken adds each line
            // to the history only once.
            if (std::strcmp(line, m_szLastReceived) != 0) {
                Scroll(line);
                CopyLine(m_szLastReceived, line);
            }
            message->Refresh();
        } else {
            message->Update();
        }
    }
}
