/*
 * Reads the high-resolution counter: CTimer gives seconds since Start, and CTimeManager samples it
 * once per Update, so time and delta stay fixed until the next Update.
 */
#include "app/TimeManager.h"

#include "platform/os/Os.h"

const SourcePoint CTimeManager::kRegisteredAt = KRV_HERE;

CTimer::CTimer() {
    m_nReading = plat::QueryCounterFrequency();
    m_nFrequency = m_nReading;
}

void CTimer::Start() {
    m_nReading = plat::QueryCounter();
    m_nStart = m_nReading;
}

double CTimer::GetElapsed() {
    m_nReading = plat::QueryCounter();
    m_nNow = m_nReading;
    // A counter without a frequency (the layer not started) reads as no time.
    if (m_nFrequency <= 0) return 0.0;
    // A start of 1000, a now of 4000 and a frequency of 1000 give 3.0 seconds.
    return static_cast<double>(m_nNow - m_nStart) / static_cast<double>(m_nFrequency);
}

void CTimeManager::Reset() {
    m_dTime = 0.0;
    m_dDelta = 0.0;
    Start();
}

void CTimeManager::Update() {
    const double previous = m_dTime;
    m_dTime = GetElapsed();
    // The first Update after Reset measures from the Start call in Reset.
    m_dDelta = m_dTime - previous;
}
