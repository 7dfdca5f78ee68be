// The framework every effect of the series derives from. An effect adds its
// own parameters and hands its GLSL text to SetupEffect; FXBase adds the
// framework parameters, owns the programs and runs the frame.
#pragma once

#include <string>

#include "plugin/FrameClock.h"
#include "sdk/FFGLQuickStart.h"

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    FFResult Init() override;
    FFResult Render(ProcessOpenGLStruct* frame) override;
    void Clean() override;

    // Extension hooks; the frame calls a hook only when a class overrides it.
    virtual void BeforeMainDraw() {}
    virtual void AfterMainDraw() {}
    virtual void AfterFieldPasses() {}
    virtual void BrandBeforeDraw(unsigned mainProgram) { (void)mainProgram; }
    virtual void BrandAfterDraw() {}

    int autoMaterialPreset() const { return autoMaterial; }
    bool motionRevealCompiled() const { return motionReveal; }
    bool motionPassEnabled() const { return motionEnabled; }
    bool genericInertiaRide() const { return genericInertia; }

protected:
    // The effect constructor's last step: framework parameters, display
    // names, feature flags and the main program text.
    void SetupEffect(const char* glsl, bool make3D, int autoMaterial, int defaultMask);

    int autoMaterial = 0;
    bool brandEnabled = false;
    bool motionEnabled = false;
    bool stateEnabled = false;
    bool preEnabled = false;
    bool motionReveal = false;
    bool genericInertia = false;

private:
    plugin::BarCounter barCounter_;
};
