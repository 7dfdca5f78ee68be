// Writes the vertex and fragment text of every program a frame uses, exactly
// as the driver receives them, for scripts/shader-costs.py. The effect runs
// in this process through the settings that compile every program (the
// defaults, the motion reveal with a person scope, a scaled output, each
// debris material); the texts are caught where they reach GL and matched to
// the framework's programs by their GL names.
#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchContext.h"
#include "DirectEffect.h"
#include "debris/DebrisStage.h"
#include "effects/quillorine/Ovik_Quillorine.h"
#include "host/media/DemoClip.h"
#include "host/core/GLContext.h"
#include "host/core/InputTexture.h"
#include "plugin/GLLoader.h"
#include "support/FXBaseInternals.h"

namespace {

// Makes the effect's parameters settable by name and its main shader readable from outside the
// class, so main can switch settings and look up that program like the others.
class Probe : public FXBaseInternals<Ovik_Quillorine> {
public:
    // A name that FindParam does not find changes nothing, so names here must match the effect's
    // parameters exactly.
    void Set(const char* name, float value) {
        if (ffglqs::Param* param = FindParam(name)) param->SetValue(value);
    }
    using ffglqs::Effect::shader;
};

// Shader texts by shader name, and the texts linked into each program.
std::map<GLuint, std::string> gShaderTexts;
// Shaders attached to each program since its last link; KeepLink uses up the entry.
std::map<GLuint, std::vector<GLuint>> gAttached;
struct Texts {
    std::string vertex, fragment;
};
// Filled at link time and keyed by the program's GL name, so a later link under the same name
// replaces the texts.
std::map<GLuint, Texts> gProgramTexts;

// The driver's own entry points, saved by Watch; the hooks below forward to them and must not run
// before they are set.
PFNGLSHADERSOURCEPROC gShaderSource;
PFNGLATTACHSHADERPROC gAttachShader;
PFNGLLINKPROGRAMPROC gLinkProgram;

// Joins the pieces as glShaderSource does: without lengths, or with a negative one, a piece runs
// to its terminating zero. Pieces "ab" and "cd" with lengths 1 and -1 give "acd".
void GLAPIENTRY KeepShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    std::string text;
    for (GLsizei i = 0; i < count; ++i)
        text += lengths && lengths[i] >= 0 ? std::string(strings[i], size_t(lengths[i])) : std::string(strings[i]);
    gShaderTexts[shader] = text;
    gShaderSource(shader, count, strings, lengths);
}

void GLAPIENTRY KeepAttach(GLuint program, GLuint shader) {
    gAttached[program].push_back(shader);
    gAttachShader(program, shader);
}

// The texts are gathered before linking, while the attached shaders still exist to be asked their
// type; a caller may delete them once the link is done.
void GLAPIENTRY KeepLink(GLuint program) {
    Texts texts;
    for (GLuint shader : gAttached[program]) {
        GLint type = 0;
        glGetShaderiv(shader, GL_SHADER_TYPE, &type);
        (type == GL_VERTEX_SHADER ? texts.vertex : texts.fragment) = gShaderTexts[shader];
    }
    gProgramTexts[program] = texts;
    // GL may hand out a deleted program's name again, and a leftover list would mix old shaders
    // into the new program.
    gAttached.erase(program);
    gLinkProgram(program);
}

// Needs GLEW's pointers already loaded, and must run once only: a second call would save the hooks
// as the originals, and each would then call itself without end.
void Watch() {
    gShaderSource = glShaderSource;
    gAttachShader = glAttachShader;
    gLinkProgram = glLinkProgram;
    __glewShaderSource = KeepShaderSource;
    __glewAttachShader = KeepAttach;
    __glewLinkProgram = KeepLink;
}

// False only for a ready program whose link was not caught. The name becomes the file name, with
// .vert and .frag added.
bool Write(const std::filesystem::path& folder, const std::string& name, const ffglex::ShaderProgram& program) {
    if (!program.IsReady()) return true;  // not used by these settings
    const auto found = gProgramTexts.find(program.GetGLID());
    if (found == gProgramTexts.end()) {
        std::fprintf(stderr, "no texts caught for %s\n", name.c_str());
        return false;
    }
    std::ofstream(folder / (name + ".vert")) << found->second.vertex;
    std::ofstream(folder / (name + ".frag")) << found->second.fragment;
    return true;
}

}  // namespace

// Exits with 2 for wrong usage, 1 when the context or the effect does not start or a text is
// missing, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: program_texts FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::unique_ptr<ffglhost::GLContext> context = vqbench::OpenBenchContext();
    if (!context) return 1;
    // After the context, which supplies the entry points, and before the effect is built, so that
    // none of its compiles slips past the hooks.
    Watch();
    const int width = 96, height = 54;
    const std::vector<uint8_t> pixels = ffglhost::RenderDemoFrame(width, height, 2.0);
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(pixels.data(), width, height);
    bool ok = true;
    {
        // The inner scope destroys the effect and its run before the input texture is released and
        // while the context is still open.
        Probe probe;
        vqtest::DirectRun run(probe, width, height);
        if (!run.ready()) return 1;
        // Time runs on across all the settings, a thirtieth of a second per frame, so no change of
        // setting makes it jump.
        double t = 2.0;
        auto frames = [&](int count) {
            for (int k = 0; k < count; ++k, t += 1.0 / 30.0) run.Frame(input.descriptor(), t);
        };
        frames(2);
        // Settings add up: the scope and motion mode set here stay on for the scaled and debris
        // frames below.
        probe.Set("Scope", 1.0f);
        probe.Set("Motion_Mode", 1.0f);
        frames(2);
        probe.Set("Render_Scale", 3.0f);  // 50%: the blit
        frames(2);
        probe.Set("Render_Scale", 1.0f);
        probe.Set("Debris", 1.0f);
        // A draw program is compiled only when a material of its shape first draws, hence a run
        // through the materials.
        for (int material = 1; material <= 10; ++material) {
            probe.Set("Material", float(material));
            frames(2);
        }
        // The pointers reach into probe, so the table must be used inside this scope, after the
        // frames that compile the programs.
        const std::pair<const char*, const ffglex::ShaderProgram*> programs[] = {
            {"main", &probe.shader},
            {"history", &probe.history.historyInputProgram},
            {"history-scaled", &probe.history.historyScaledProgram},
            {"reveal", &probe.history.revealProgram},
            {"mask", &probe.mask.maskProgram},
            {"blurs", &probe.mask.maskBlurProgram},
            {"smooth", &probe.mask.fieldHistoryProgram},
            {"motion", &probe.motion.motionProgram},
            {"physics-differences", &probe.physics.physDiffProgram},
            {"physics-step", &probe.physics.physProgram},
            {"physics-edge", &probe.physics.physEdgeProgram},
            {"inertia", &probe.physics.inertiaProgram},
            {"echo", &probe.echo.echoCopyProgram},
            {"blit", &probe.output.blitProgram},
            {"debris-sim", &probe.debris.simulationProgram},
            {"atlas", &probe.debris.atlasProgram},
            {"tiles", &probe.debris.tileProgram},
            {"draw-plain", &probe.debris.plainTileProgram},
        };
        // Write stands before ok in the condition, so one missing text does not keep the remaining
        // files from being written.
        for (const auto& [name, program] : programs) ok = Write(folder, name, *program) && ok;
        for (int shape = 0; shape < debris::kShapeCount; ++shape)
            ok = Write(folder, "draw-shape" + std::to_string(shape), probe.debris.drawPrograms[shape]) && ok;
    }
    input.Release();
    return ok ? 0 : 1;
}
