// A plugin instance as the host sees it: the per-instance host inputs and the
// virtual operations the entry point turns host calls into.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "sdk/FFGLPluginManager.h"

class CFFGLPlugin : public CFFGLPluginManager {
public:
    CFFGLPlugin() = default;
    ~CFFGLPlugin() override = default;

    virtual FFResult InitGL(const FFGLViewportStruct* viewport);
    virtual FFResult DeInitGL();
    virtual const char* GetParameterDisplay(unsigned index);
    virtual FFResult SetFloatParameter(unsigned index, float value);
    virtual FFResult SetTextParameter(unsigned index, const char* value);
    virtual float GetFloatParameter(unsigned index);
    virtual const char* GetTextParameter(unsigned index);
    virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* frame);
    virtual FFResult SetTime(double seconds);
    virtual void SetBeatInfo(float bpm, float barPhase);
    virtual void SetHostInfo(const char* name, const char* version);
    virtual void SetSampleRate(unsigned rate);
    virtual FFUInt32 GetInputStatus(unsigned index);
    virtual const char* GetShortName();
    virtual FFResult Connect();
    virtual FFResult Disconnect();
    virtual FFResult Resize(const FFGLViewportStruct* viewport);

    // Host inputs. Time and beat may arrive on a host thread with no GL
    // context while a frame renders: each is stored whole, so a read gets the
    // old value or the new one, and bpm and bar phase always as one pair.
    const FFGLViewportStruct& viewport() const { return viewport_; }
    double hostTime() const { return hostTime_.load(std::memory_order_relaxed); }
    float bpm() const { return Beat().bpm; }
    float barPhase() const { return Beat().barPhase; }
    const std::string& hostName() const { return hostName_; }
    const std::string& hostVersion() const { return hostVersion_; }
    unsigned sampleRate() const { return sampleRate_; }

    bool connected() const { return connected_; }
    void setConnected(bool connected) { connected_ = connected; }

    // The key of the GL context the instance was made in (null before it
    // gets one): its GL names mean nothing in any other.
    void* glContext() const { return glContext_; }
    void setGLContext(void* context) { glContext_ = context; }

protected:
    void StoreViewport(const FFGLViewportStruct& viewport) { viewport_ = viewport; }
    void StoreSampleRate(unsigned rate) { sampleRate_ = rate; }

private:
    struct BeatInfo {
        float bpm = 120.0f;
        float barPhase = 0.0f;
    };
    // The pair travels as one 64-bit word: an atomic of a struct becomes a
    // library call under some compilers, an atomic integer never does.
    static uint64_t Pack(BeatInfo beat);
    static BeatInfo Unpack(uint64_t bits);
    BeatInfo Beat() const { return Unpack(beat_.load(std::memory_order_relaxed)); }

    FFGLViewportStruct viewport_{0, 0, 0, 0};
    std::atomic<double> hostTime_{0.0};
    std::atomic<uint64_t> beat_{Pack(BeatInfo{})};
    static_assert(std::atomic<double>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
                  "the render path takes no lock");
    std::string hostName_;
    std::string hostVersion_;
    unsigned sampleRate_ = 0;
    bool connected_ = false;
    void* glContext_ = nullptr;
};
