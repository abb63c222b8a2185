// The stopwatch on the high-resolution counter, and the frame clock built on
// it: time since Reset and the last frame's duration, fixed for a whole frame.
#pragma once

#include <cstdint>

#include "app/Singleton.h"

class CTimer {
public:
    CTimer();
    void Start();
    // Seconds since Start.
    double GetElapsed();

protected:
    int64_t m_nReading = 0;
    int64_t m_nFrequency = 0;
    int64_t m_nStart = 0;
    int64_t m_nNow = 0;
};

class CTimeManager : public CTimer, public TSingleton<CTimeManager> {
public:
    static constexpr const char* kSourceFile = "TimeManager.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;

    void Reset();
    void Update();
    double GetTime() const { return m_dTime; }
    double GetDelta() const { return m_dDelta; }

private:
    friend class TSingleton<CTimeManager>;
    CTimeManager() = default;
    double m_dTime = 0.0;
    double m_dDelta = 0.0;
};
