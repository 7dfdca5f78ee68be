// A plugin instance as the host sees it: the per-instance host inputs and the
// virtual operations the entry point turns host calls into.
#pragma once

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

    // Host inputs.
    const FFGLViewportStruct& viewport() const { return viewport_; }
    double hostTime() const { return hostTime_; }
    float bpm() const { return bpm_; }
    float barPhase() const { return barPhase_; }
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
    FFGLViewportStruct viewport_{0, 0, 0, 0};
    double hostTime_ = 0.0;
    float bpm_ = 120.0f;
    float barPhase_ = 0.0f;
    std::string hostName_;
    std::string hostVersion_;
    unsigned sampleRate_ = 0;
    bool connected_ = false;
    void* glContext_ = nullptr;
};
