/*
 * Supplies an instance's default behaviour and keeps what the host tells it. Setup, connection and
 * teardown succeed by default, while parameter calls and drawing refuse or give empty answers
 * until a subclass overrides them. Time and beat go into atomics that the header's accessors read
 * back; viewport, host strings and sample rate are plain members.
 */
#include "sdk/FFGLPlugin.h"

#include <cmath>
#include <cstring>

FFResult CFFGLPlugin::InitGL(const FFGLViewportStruct* viewport) {
    if (!viewport) return ffgl::kFail;
    viewport_ = *viewport;
    return ffgl::kSuccess;
}

FFResult CFFGLPlugin::DeInitGL() { return ffgl::kSuccess; }

const char* CFFGLPlugin::GetParameterDisplay(unsigned) { return nullptr; }

FFResult CFFGLPlugin::SetFloatParameter(unsigned, float) { return ffgl::kFail; }

FFResult CFFGLPlugin::SetTextParameter(unsigned, const char*) { return ffgl::kFail; }

float CFFGLPlugin::GetFloatParameter(unsigned) { return 0.0f; }

const char* CFFGLPlugin::GetTextParameter(unsigned) { return nullptr; }

FFResult CFFGLPlugin::ProcessOpenGL(ProcessOpenGLStruct*) { return ffgl::kFail; }

FFResult CFFGLPlugin::SetTime(double seconds) {
    // Every frame interval and echo age is a difference of host times; one
    // NaN or infinity would poison them for good.
    if (!std::isfinite(seconds)) return ffgl::kFail;
    // Relaxed order is enough because the time stands alone: no other data is published with it.
    hostTime_.store(seconds, std::memory_order_relaxed);
    return ffgl::kSuccess;
}

void CFFGLPlugin::SetBeatInfo(float bpm, float barPhase) {
    beat_.store(Pack(BeatInfo{bpm, barPhase}), std::memory_order_relaxed);
}

void CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
    // Null becomes an empty string, since assigning a null pointer to a std::string is undefined.
    hostName_ = name ? name : "";
    hostVersion_ = version ? version : "";
}

void CFFGLPlugin::SetSampleRate(unsigned rate) { sampleRate_ = rate; }

// Judged by the declared maximum alone: with a maximum of 1, index 0 gives 1 and index 1 gives
// kFail.
FFUInt32 CFFGLPlugin::GetInputStatus(unsigned index) { return index < GetMaxInputs() ? 1u : ffgl::kFail; }

const char* CFFGLPlugin::GetShortName() { return nullptr; }

FFResult CFFGLPlugin::Connect() { return ffgl::kSuccess; }

FFResult CFFGLPlugin::Disconnect() { return ffgl::kSuccess; }

FFResult CFFGLPlugin::Resize(const FFGLViewportStruct* viewport) {
    if (!viewport) return ffgl::kFail;
    viewport_ = *viewport;
    return ffgl::kSuccess;
}

// bpm in the low half, bar phase in the high half, each as its float's bits.
uint64_t CFFGLPlugin::Pack(BeatInfo beat) {
    // memcpy reads the bits without breaking aliasing rules: 120 and 0.5 become 0x42F00000 and
    // 0x3F000000, packed as 0x3F00000042F00000.
    uint32_t bpm = 0, barPhase = 0;
    std::memcpy(&bpm, &beat.bpm, sizeof bpm);
    std::memcpy(&barPhase, &beat.barPhase, sizeof barPhase);
    return uint64_t(bpm) | uint64_t(barPhase) << 32;
}

CFFGLPlugin::BeatInfo CFFGLPlugin::Unpack(uint64_t bits) {
    const uint32_t bpm = uint32_t(bits), barPhase = uint32_t(bits >> 32);
    BeatInfo beat;
    std::memcpy(&beat.bpm, &bpm, sizeof bpm);
    std::memcpy(&beat.barPhase, &barPhase, sizeof barPhase);
    return beat;
}
