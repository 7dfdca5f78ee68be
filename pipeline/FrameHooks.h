// The effect as its frame sees it: the points of the frame where the
// framework's extension hooks run. The frame knows the effect through this
// alone; the framework implements it and forwards to the effect's hooks.
#pragma once

namespace pipeline {

class FrameHooks {
public:
    // The field passes have run and the host's framebuffer and viewport are
    // bound again; the effect memory passes follow.
    virtual void FieldPassesDone() = 0;
    // Everything the main pass sends and binds is in place and `mainProgram`
    // is bound; the main draw follows.
    virtual void MainDrawBegins(unsigned mainProgram) = 0;
    // The main draw has run; the program and the textures are still bound.
    virtual void MainDrawEnds() = 0;

protected:
    ~FrameHooks() = default;
};

}  // namespace pipeline
