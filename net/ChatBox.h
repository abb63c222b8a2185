// The lobby's chat: the line being typed, the last nine lines shown, this
// station's chat-line object pushed every lobby frame (it carries the ready
// flag too) and the other station's new lines taken from its object.
#pragma once

#include "app/Singleton.h"

class CDirect3D;

class CChatBox : public TSingleton<CChatBox, false> {
public:
    static constexpr const char* kSourceFile = "ChatBox.cpp";
    static constexpr int kLineBytes = 64;  // as the chat line of the data model
    static constexpr int kHistoryLines = 9;

    // Input line " ", history empty; the last line received stays.
    void Reset();
    // A character typed into a full line (63 characters) is dropped.
    void AppendChar(char c);
    // Scrolls the history down and puts the input line at its top.
    void CommitInput();
    // The input line into this station's chat-line object, pushed.
    void Send();
    void ClearInput();
    void DrawHistory();
    // The other station changed (it left, or a new session): the next
    // station's first line shows even when it equals the last one received.
    void ForgetOpponent() { m_szLastReceived[0] = 0; }
    // Draws the input line, takes a new line of the other station, pushes
    // this station's chat-line object.
    void Update();

    const char* GetInput() const { return m_szInput; }
    const char* GetHistory(int line) const { return line >= 0 && line < kHistoryLines ? m_szHistory[line] : ""; }
    const char* GetLastReceived() const { return m_szLastReceived; }

private:
    friend class TSingleton<CChatBox, false>;
    CChatBox() = default;
    void Scroll(const char* newest);

    char m_szInput[kLineBytes] = {};
    char m_szLastReceived[kLineBytes] = {};
    char m_szHistory[kHistoryLines][kLineBytes] = {};
    CDirect3D* m_pRenderer = nullptr;
};
