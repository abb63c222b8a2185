/*
 * Gives the replicated classes their start values: the chat line's greeting with ready off, and
 * full health on both fighters' body parts.
 */
#include "net/NetClasses.h"

#include <cstring>

NetMessage::NetMessage() {
    std::memset(dsText.strChat, 0, sizeof dsText.strChat);
    std::strcpy(dsText.strChat, "Hullo There...");
    dsText.bReady = false;
}

NetHealth::NetHealth() {
    for (Health* h : {&dsHost, &dsClient}) {
        h->fHead = 100.0f;
        h->fBody = 100.0f;
        h->fLArm = 100.0f;
        h->fRArm = 100.0f;
        h->fLLeg = 100.0f;
        h->fRLeg = 100.0f;
    }
}
