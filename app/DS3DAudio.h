// The DirectMusic holder: owns the loader and the performance through which
// every sound effect plays, and lends both to the 3D sound bank.
#pragma once

#include "app/Singleton.h"
#include "platform/audio/Audio.h"

class CDS3DAudio : public TSingleton<CDS3DAudio> {
public:
    static constexpr const char* kSourceFile = "DS3DAudio.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;

    virtual ~CDS3DAudio();

    void Init();
    // Stops and releases everything; a second call does nothing.
    void Shutdown();

    plat::audio::Performance* GetPerformance() const { return m_pPerformance; }
    plat::audio::Loader* GetLoader() const { return m_pLoader; }

private:
    friend class TSingleton<CDS3DAudio>;
    CDS3DAudio() = default;

    plat::audio::Performance* m_pPerformance = nullptr;
    plat::audio::Loader* m_pLoader = nullptr;
    bool m_bComponentsStarted = false;
};
