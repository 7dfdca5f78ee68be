#include "support/ProgramCapture.h"

#include <GL/glew.h>

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "gl/DirectEffect.h"
#include "effects/quillorine/Ovik_Quillorine.h"
#include "framework/ParamNames.h"
#include "host/core/GLContext.h"
#include "host/core/InputTexture.h"
#include "host/media/DemoClip.h"
#include "plugin/GLLoader.h"
#include "support/FXBaseInternals.h"

namespace vqtest {
namespace {

namespace names = framework::names;

class Probe : public FXBaseInternals<Ovik_Quillorine> {
public:
    void Set(const char* name, float value) {
        if (ffglqs::Param* param = FindParam(name)) param->SetValue(value);
    }
    using ffglqs::Effect::shader;
};

struct CaughtTexts {
    std::string vertex, fragment;
};

// What reached GL while the hooks were in: shader texts by shader, the
// shaders attached to each program, and each linked program's texts.
struct Caught {
    std::map<GLuint, std::string> shaders;
    std::map<GLuint, std::vector<GLuint>> attached;
    std::map<GLuint, CaughtTexts> linked;
};
Caught* gCaught = nullptr;

PFNGLSHADERSOURCEPROC gShaderSource;
PFNGLATTACHSHADERPROC gAttachShader;
PFNGLLINKPROGRAMPROC gLinkProgram;

void GLAPIENTRY KeepShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    std::string text;
    for (GLsizei i = 0; i < count; ++i)
        text += lengths && lengths[i] >= 0 ? std::string(strings[i], size_t(lengths[i])) : std::string(strings[i]);
    gCaught->shaders[shader] = text;
    gShaderSource(shader, count, strings, lengths);
}

void GLAPIENTRY KeepAttach(GLuint program, GLuint shader) {
    gCaught->attached[program].push_back(shader);
    gAttachShader(program, shader);
}

void GLAPIENTRY KeepLink(GLuint program) {
    CaughtTexts texts;
    for (GLuint shader : gCaught->attached[program]) {
        GLint type = 0;
        glGetShaderiv(shader, GL_SHADER_TYPE, &type);
        (type == GL_VERTEX_SHADER ? texts.vertex : texts.fragment) = gCaught->shaders[shader];
    }
    gCaught->linked[program] = texts;
    gCaught->attached.erase(program);
    gLinkProgram(program);
}

// GLEW's pointers for the three calls, ours while it lives.
class Hooks {
public:
    explicit Hooks(Caught& caught) {
        gCaught = &caught;
        gShaderSource = glShaderSource;
        gAttachShader = glAttachShader;
        gLinkProgram = glLinkProgram;
        __glewShaderSource = KeepShaderSource;
        __glewAttachShader = KeepAttach;
        __glewLinkProgram = KeepLink;
    }
    ~Hooks() {
        __glewShaderSource = gShaderSource;
        __glewAttachShader = gAttachShader;
        __glewLinkProgram = gLinkProgram;
        gCaught = nullptr;
    }
    Hooks(const Hooks&) = delete;
    Hooks& operator=(const Hooks&) = delete;
};

// Records, by name, the texts of every program ready now, checked against
// what reached GL; a program already recorded keeps its first texts.
class Recorder {
public:
    Recorder(Probe& probe, const Caught& caught, ProgramCapture& capture)
        : probe_(probe), caught_(caught), capture_(capture) {}

    void Look() {
        Record("effect main", probe_.shader, nullptr);
        for (const pipeline::StagePrograms* list : probe_.frame.ProgramLists())
            for (const pipeline::ListedProgram& listed : list->programs())
                Record(listed.name, *listed.program, &listed);
        // Every program linked so far must be one of those just looked at.
        for (const auto& [id, texts] : caught_.linked)
            if (!accounted_.count(id))
                Problem("a program no stage lists was linked: its fragment text starts \"" +
                        texts.fragment.substr(0, 80) + "\"");
    }

    // Listed programs no setting made.
    void Finish() {
        for (const pipeline::StagePrograms* list : probe_.frame.ProgramLists())
            for (const pipeline::ListedProgram& listed : list->programs()) {
                if (recorded_.count(listed.name)) continue;
                if (listed.Enabled())
                    Problem("no setting of the capture makes \"" + listed.name + "\"");
                else
                    capture_.unused.push_back(listed.name);
            }
    }

private:
    void Record(const std::string& name, const ffglex::ShaderProgram& program, const pipeline::ListedProgram* listed) {
        if (!program.IsReady()) return;
        accounted_.insert(program.GetGLID());
        if (recorded_.count(name)) return;
        const auto found = caught_.linked.find(program.GetGLID());
        if (found == caught_.linked.end()) {
            Problem("\"" + name + "\" is ready, but its texts never reached GL");
            return;
        }
        const CaughtTexts& texts = found->second;
        if (listed && (texts.vertex != listed->vertex || texts.fragment != listed->fragment))
            Problem("\"" + name + "\" reached GL with other texts than its stage lists");
        recorded_.insert(name);
        capture_.programs.push_back({name, texts.vertex, texts.fragment});
    }

    void Problem(const std::string& what) {
        if (problemsSaid_.insert(what).second) capture_.problems.push_back(what);
    }

    Probe& probe_;
    const Caught& caught_;
    ProgramCapture& capture_;
    std::set<GLuint> accounted_;
    std::set<std::string> recorded_, problemsSaid_;
};

// Every value of every parameter, one at a time, from two starting points:
// the defaults, and a person scope with the motion reveal and debris on
// (what the history, the reveal and each material's shape need beside the
// value); an option parameter takes each of its options, a ranged one its
// ends. Nothing here says which setting makes which program: the lists and
// the parameters do, so a program or a parameter added is tried without an
// edit, and one no setting makes is reported.
void RunEverySetting(Probe& probe, vqtest::DirectRun& run, const FFGLTextureStruct& input, Recorder& recorder,
                     const Plant& plant) {
    double t = 2.0;
    auto frames = [&] {
        for (int k = 0; k < 2; ++k, t += 1.0 / 30.0) run.Frame(input, t);
        if (plant) plant(probe.frame);
        recorder.Look();
    };
    const std::pair<const char*, float> everythingOn[] = {
        {names::kScope, 1.0f}, {names::kMotionMode, 1.0f}, {names::kMotion, 1.0f}, {names::kDebris, 1.0f}};
    for (bool withEverything : {false, true}) {
        for (const auto& param : probe.GetParams()) param->SetValue(param->GetDefault());
        if (withEverything)
            for (const auto& [name, value] : everythingOn) probe.Set(name, value);
        frames();
        for (const auto& param : probe.GetParams()) {
            if (param->IsTextual()) continue;
            const float before = param->GetValue();
            std::vector<float> values;
            for (size_t e = 0; e < param->GetNumElements(); ++e) values.push_back(float(e));
            if (values.empty()) values = {param->GetRangeMin(), param->GetRangeMax()};
            for (float value : values) {
                param->SetValue(value);
                frames();
            }
            param->SetValue(before);
        }
    }
}

}  // namespace

ProgramCapture CaptureProgramTexts(const Plant& plant) {
    ProgramCapture capture;
    std::string error;
    std::unique_ptr<ffglhost::GLContext> context = ffglhost::GLContext::Create(&error);
    if (!context || !context->MakeCurrent() || !plugin::EnsureGLEntryPointsLoaded()) {
        capture.problems.push_back("no GL context: " + error);
        return capture;
    }
    {
        const int width = 96, height = 54;
        const std::vector<uint8_t> pixels = ffglhost::RenderDemoFrame(width, height, 2.0);
        ffglhost::InputTexture input = ffglhost::InputTexture::Create(pixels.data(), width, height);
        Caught caught;
        const Hooks hooks(caught);
        {
            Probe probe;
            vqtest::DirectRun run(probe, width, height);
            if (run.ready()) {
                Recorder recorder(probe, caught, capture);
                RunEverySetting(probe, run, input.descriptor(), recorder, plant);
                recorder.Finish();
            } else {
                capture.problems.push_back("the effect did not start (InitGL failed)");
            }
        }
        input.Release();
    }
    ffglhost::GLContext::ClearCurrent();
    return capture;
}

std::string FileNameOf(const std::string& name) {
    std::string file;
    bool gap = false;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !file.empty()) file += '-';
            file += char(std::tolower(static_cast<unsigned char>(c)));
            gap = false;
        } else {
            gap = true;
        }
    }
    return file;
}

}  // namespace vqtest
