// The plugin on a driver that runs out of memory: every allocation and
// compile call the plugin makes from instantiation through its first frames
// is failed in turn, one per fresh instance. Whatever fails, each plugin call
// answers FF_FAIL or draws the right picture, leaves no GL error and the
// host's state as found, deinstantiation leaves no GL object behind, and the
// next instance draws the clean picture again.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "faults/GLFaultInjector.h"
#include "host/core/CheckedHost.h"
#include "host/core/GLNameCensus.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"
#include "host/core/ParameterTable.h"
#include "stress/StressSupport.h"

namespace {

using ffglhost::CheckedHost;
using ffglhost::HostFramebuffer;
using ffglhost::InputTexture;
using vqfaults::WhileArmed;
using vqfaults::GLFunction;

constexpr int kWidth = 64, kHeight = 36, kFrames = 3;
// The same code on the same input draws the same picture; the slack is for
// float rounding only, far below any pass going missing.
constexpr float kTolerance = 1.0f / 255.0f;

// Every optional pass on: the person mask, the motion reveal, sparks debris
// and the reduced-scale targets with their blit.
const char* const kSettings[] = {"Scope=Person",    "Motion_Mode=Motion", "Motion=1",
                                 "Material=Sparks", "Debris=1",           "Render_Scale=50%"};

// Some passes can be left out of a frame and it is still a right one: a
// program only some settings need is compiled on its first frame and a
// failed compile is latched, so that pass is left out from then on; a target
// of the history and reveal, the effect memory, the reduced scale or the
// debris that cannot be made leaves its own pass out of that frame and is
// asked for again on the next. The picture is then a valid one without that
// pass, not the reference. The field targets, the screen quad and the
// samplers have no such way out: their failure is FF_FAIL.
bool MayLeaveAPassOut(GLFunction function) {
    switch (function) {
        case GLFunction::CreateProgram:
        case GLFunction::CreateShader:
        case GLFunction::CompileShader:
        case GLFunction::LinkProgram:
        case GLFunction::TexImage2D:
        case GLFunction::GenTextures:
        case GLFunction::GenFramebuffers:
        case GLFunction::CheckFramebufferStatus: return true;
        default: return false;
    }
}

// A lit figure that walks right by a few texels a frame over a transparent
// ground, with colour in every direction, so the mask, motion and debris
// passes all have work on every frame.
std::vector<uint8_t> Picture(int frame) {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0);
    const int left = 12 + frame * 4, right = left + kWidth / 2;
    for (int y = 2; y < kHeight - 2; ++y)
        for (int x = left; x < right; ++x) {
            uint8_t* p = &pixels[(size_t(y) * kWidth + size_t(x)) * 4];
            p[0] = uint8_t(40 + (x - left) * 6);
            p[1] = uint8_t(30 + y * 6);
            p[2] = uint8_t(200 - (x + y) % 64);
            p[3] = 255;
        }
    return pixels;
}

bool Blank(const std::vector<float>& pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [](float v) { return std::fabs(v) < 0.5f / 255.0f; });
}

// Empty when every channel is within the tolerance of the reference; else
// the largest difference and where.
std::string PictureDifference(const std::vector<float>& got, const std::vector<float>& want) {
    if (got.size() != want.size()) return "a picture of another size";
    size_t worst = 0;
    float largest = 0.0f;
    for (size_t i = 0; i < got.size(); ++i) {
        const float difference = std::isfinite(got[i]) ? std::fabs(got[i] - want[i]) : INFINITY;
        if (difference > largest) largest = difference, worst = i;
    }
    if (largest <= kTolerance) return {};
    const size_t pixel = worst / 4;
    char text[200];
    std::snprintf(text, sizeof text, "differs from the clean picture by %.3f at (%zu, %zu): (%.3f %.3f %.3f %.3f), "
                  "clean (%.3f %.3f %.3f %.3f)", largest, pixel % kWidth, pixel / kWidth, got[pixel * 4],
                  got[pixel * 4 + 1], got[pixel * 4 + 2], got[pixel * 4 + 3], want[pixel * 4], want[pixel * 4 + 1],
                  want[pixel * 4 + 2], want[pixel * 4 + 3]);
    return text;
}

using Pictures = std::vector<std::vector<float>>;

// "1-29" for a run of call sites, else "1, 15, 29".
std::string CallSiteList(const std::vector<int>& sites) {
    if (sites.empty()) return "none";
    if (sites.size() > 3 && sites.back() - sites.front() + 1 == int(sites.size()))
        return std::to_string(sites.front()) + "-" + std::to_string(sites.back());
    std::string list;
    for (int site : sites) list += (list.empty() ? "" : ", ") + std::to_string(site);
    return list;
}

// A crash ends the process before any failure is printed, so the case in
// hand is kept ready to be written from a signal handler, which then hands
// the signal on to whoever handled it before (a sanitizer's report, or the
// default action: the faulting instruction runs again, abort raises again).
char gCaseInHand[160];
struct sigaction gPreviousAction[NSIG];

void SayWhichCaseCrashed(int signal) {
    if (gCaseInHand[0]) {
        const char prefix[] = "\nfault sweep: crashed while ";
        (void)!write(STDERR_FILENO, prefix, sizeof prefix - 1);
        (void)!write(STDERR_FILENO, gCaseInHand, strlen(gCaseInHand));
        (void)!write(STDERR_FILENO, "\n", 1);
    }
    sigaction(signal, &gPreviousAction[signal], nullptr);
}

class CaseInHand {
public:
    explicit CaseInHand(const std::string& what) {
        static const bool installed = [] {
            for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
                struct sigaction action {};
                action.sa_handler = SayWhichCaseCrashed;
                sigemptyset(&action.sa_mask);
                sigaction(signal, &action, &gPreviousAction[signal]);
            }
            return true;
        }();
        (void)installed;
        std::snprintf(gCaseInHand, sizeof gCaseInHand, "%s", what.c_str());
    }
    ~CaseInHand() { gCaseInHand[0] = 0; }
    CaseInHand(const CaseInHand&) = delete;
    CaseInHand& operator=(const CaseInHand&) = delete;
};

// What one instance did from instantiation to deinstantiation.
struct InstanceRun {
    std::vector<std::string> problems;
    bool instantiated = false;
    std::vector<bool> failedFrames;  // answered FF_FAIL, by frame
    Pictures frames;                 // empty for a frame not drawn
    std::string injectedDuring;      // the plugin call in which the planned failure came

    bool answeredFail() const {
        return !instantiated || std::find(failedFrames.begin(), failedFrames.end(), true) != failedFrames.end();
    }
};

class FaultSweep : public ::testing::TestWithParam<GLFunction> {
protected:
    static void SetUpTestSuite() {
        // Read as the plugin loads, which happens below. The pass timing's
        // queries are the plugin's only ones: with it on, their allocation
        // is swept too, and the picture is the same.
        setenv("FX_PASS_TIMES", "1", 1);
        vqtest::SharedContext();
        parameters_ = ffglhost::ReadParameters(vqtest::Plugin());
        for (int frame = 0; frame < kFrames; ++frame) {
            const std::vector<uint8_t> pixels = Picture(frame);
            inputs_.push_back(InputTexture::Create(pixels.data(), kWidth, kHeight));
        }
    }
    static void TearDownTestSuite() {
        inputs_.clear();
        parameters_.clear();
        counts_.reset();
        clean_.clear();
    }

    // The counting run: armed, failing nothing. Its calls are the call
    // sites. Once per process.
    const vqfaults::CallCounts& CallSites() {
        if (!counts_) {
            vqfaults::PlanNothing();
            const Pictures& pictures = CleanPictures(std::vector<bool>(kFrames, false));
            counts_ = vqfaults::Counts();
            EXPECT_EQ(pictures.size(), size_t(kFrames));
            // Both levels of the interposition must be in the path: the
            // symbol the plugin binds and the entry points its loader asks for.
            EXPECT_GT((*counts_)[GLFunction::TexImage2D], 0) << "glTexImage2D does not pass the injector";
            EXPECT_GT((*counts_)[GLFunction::CreateProgram], 0) << "glCreateProgram does not pass the injector";
        }
        return *counts_;
    }

    // What a clean instance draws when the host leaves out the frames
    // `skipped` (their time is still set). A frame that answers FF_FAIL is
    // to leave no trace, so these are the right pictures for an instance
    // whose frames failed there.
    const Pictures& CleanPictures(const std::vector<bool>& skipped) {
        auto found = clean_.find(skipped);
        if (found != clean_.end()) return found->second;
        const InstanceRun run = Drive(skipped);
        std::string what = "the clean run";
        for (size_t frame = 0; frame < skipped.size(); ++frame)
            if (skipped[frame]) what += " without frame " + std::to_string(frame + 1);
        for (const std::string& problem : run.problems) ADD_FAILURE() << what << ": " << problem;
        if (run.answeredFail()) ADD_FAILURE() << what << " answered FF_FAIL";
        return clean_[skipped] = run.frames;
    }

    // One instance through instantiation, the settings, the frames and
    // deinstantiation, armed around each plugin call. Every frame that
    // answers FF_SUCCESS is valid and not blank; one that answers FF_FAIL
    // draws nothing.
    InstanceRun Drive(const std::vector<bool>& skipped) {
        const ffglhost::PluginLibrary& plugin = vqtest::Plugin();
        InstanceRun run;
        const ffglhost::GLNameCensus before = ffglhost::GLNameCensus::Capture();
        CheckedHost host(plugin);
        HostFramebuffer output = HostFramebuffer::Create(kWidth, kHeight, nullptr, ffglhost::ColourFormat::Rgba32F);
        // After each plugin call: what the checked host saw, and whether the
        // planned failure came in it.
        auto after = [&](const std::string& call) {
            for (const std::string& violation : host.violations()) run.problems.push_back(call + ": " + violation);
            host.clearViolations();
            // The calls the checked host does not make are checked here.
            for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
                char text[48];
                std::snprintf(text, sizeof text, ": GL error 0x%04x", error);
                run.problems.push_back(call + text);
            }
            if (vqfaults::Injected() && run.injectedDuring.empty()) run.injectedDuring = call;
        };

        output.Bind();
        const FFInstanceID instance = WhileArmed([&] { return host.Instantiate({0, 0, kWidth, kHeight}); });
        HostFramebuffer::Unbind();
        after("instantiation");
        run.instantiated = instance != nullptr;

        for (const char* text : kSettings) {
            if (!instance) break;
            std::string error;
            const std::optional<ffglhost::ResolvedSetting> setting = ffglhost::ResolveSetting(parameters_, text, &error);
            if (!setting) {
                run.problems.push_back(std::string(text) + ": " + error);
                continue;
            }
            const uint32_t answer = WhileArmed(
                [&] { return plugin.SetParameter(instance, setting->parameter->index, setting->track.At(0.0)); });
            after(text);
            if (answer != ffgl::kSuccess) run.problems.push_back(std::string(text) + " was refused");
        }

        for (int frame = 0; instance && frame < kFrames; ++frame) {
            const std::string call = "frame " + std::to_string(frame + 1);
            const uint32_t timeAnswer = WhileArmed([&] { return plugin.SetTime(instance, 1.0 + frame / 30.0); });
            after(call + " time");
            if (timeAnswer != ffgl::kSuccess) run.problems.push_back(call + ": the time was refused");
            run.failedFrames.push_back(false);
            run.frames.emplace_back();
            if (skipped[size_t(frame)]) continue;
            output.Bind();
            output.Clear(0.0f, 0.0f, 0.0f, 0.0f);
            const uint32_t result = WhileArmed(
                [&] { return host.Process(instance, {inputs_[size_t(frame)].descriptor()}, output.fbo()); });
            const std::vector<float> pixels = output.ReadPixelsFloat();
            HostFramebuffer::Unbind();
            after(call);
            if (result == ffgl::kFail) {
                run.failedFrames.back() = true;
                if (!Blank(pixels)) run.problems.push_back(call + ": answered FF_FAIL but drew");
            } else if (result != ffgl::kSuccess) {
                run.problems.push_back(call + ": answered " + std::to_string(result));
            } else {
                const std::string invalid = vqstress::InvalidPremultiplied(pixels);
                if (!invalid.empty()) run.problems.push_back(call + ": answered FF_SUCCESS with " + invalid);
                if (Blank(pixels))
                    run.problems.push_back(call + ": answered FF_SUCCESS with a blank picture");
                else
                    run.frames.back() = pixels;
            }
        }

        if (instance) {
            output.Bind();
            const uint32_t answer = WhileArmed([&] { return host.Deinstantiate(instance); });
            HostFramebuffer::Unbind();
            after("deinstantiation");
            if (answer != ffgl::kSuccess) run.problems.push_back("deinstantiation answered " + std::to_string(answer));
        }
        output.Release();

        const ffglhost::GLNameCensus census = ffglhost::GLNameCensus::Capture();
        for (const std::string& name : before.Added(census)) run.problems.push_back("left behind: " + name);
        for (const std::string& name : before.Removed(census)) run.problems.push_back("deleted: " + name);
        return run;
    }

    // Each drawn frame against the clean picture of the same frames.
    void ComparePictures(const InstanceRun& run, std::vector<std::string>* problems) {
        if (!run.instantiated) return;
        const Pictures& clean = CleanPictures(run.failedFrames);
        for (size_t frame = 0; frame < run.frames.size() && frame < clean.size(); ++frame) {
            if (run.frames[frame].empty() || clean[frame].empty()) continue;
            const std::string difference = PictureDifference(run.frames[frame], clean[frame]);
            if (!difference.empty())
                problems->push_back("frame " + std::to_string(frame + 1) + ": answered FF_SUCCESS but " + difference);
        }
    }

    // Fails the given call sites of the function one by one and prints what
    // it covered.
    void Sweep(const std::vector<int>& callSites) {
        const GLFunction function = GetParam();
        const char* name = vqfaults::GLFunctionName(function);
        const int calls = CallSites()[function];
        ASSERT_FALSE(HasFailure()) << "no sweep without a clean counting run";
        const std::vector<bool> allFrames(kFrames, false);

        int answeredFail = 0, succeeded = 0, wrong = 0;
        for (int nth : callSites) {
            const std::string which =
                std::string(name) + " call " + std::to_string(nth) + " of " + std::to_string(calls);
            const CaseInHand inHand(which + " was failed");
            vqfaults::Plan(function, nth);
            const InstanceRun run = Drive(allFrames);
            const int made = vqfaults::Counts()[function];
            vqfaults::PlanNothing();
            std::vector<std::string> problems = run.problems;
            if (run.injectedDuring.empty())
                problems.insert(problems.begin(), "the call never came: the plugin made " + std::to_string(made) +
                                                      ", unlike the counting run");
            if (!MayLeaveAPassOut(function)) ComparePictures(run, &problems);
            // Nothing injected: the next instance draws the clean pictures.
            const InstanceRun next = Drive(allFrames);
            for (const std::string& problem : next.problems) problems.push_back("the next instance: " + problem);
            if (next.answeredFail()) problems.push_back("the next instance answered FF_FAIL");
            std::vector<std::string> nextDifferences;
            ComparePictures(next, &nextDifferences);
            for (const std::string& problem : nextDifferences) problems.push_back("the next instance: " + problem);

            (run.answeredFail() ? answeredFail : succeeded) += 1;
            if (problems.empty()) continue;
            ++wrong;
            std::string answers = run.instantiated ? "" : "instantiation FF_FAIL";
            for (size_t frame = 0; frame < run.failedFrames.size(); ++frame)
                answers += (frame ? ", " : "") + std::string(run.failedFrames[frame] ? "FF_FAIL" : "FF_SUCCESS");
            std::string text = which + " failed (in " + (run.injectedDuring.empty() ? "no call" : run.injectedDuring) +
                               "); frames answered " + answers + ":";
            for (const std::string& problem : problems) text += "\n    " + problem;
            ADD_FAILURE() << text;
        }
        std::printf("[faults] %s: %d calls, %zu cases (call sites %s): %d answered FF_FAIL, %d FF_SUCCESS "
                    "throughout; %d wrong\n",
                    name, calls, callSites.size(), CallSiteList(callSites).c_str(), answeredFail, succeeded, wrong);
        std::fflush(stdout);
    }

    static std::vector<ffglhost::Parameter> parameters_;
    static std::vector<InputTexture> inputs_;
    static std::optional<vqfaults::CallCounts> counts_;
    static std::map<std::vector<bool>, Pictures> clean_;
};

std::vector<ffglhost::Parameter> FaultSweep::parameters_;
std::vector<InputTexture> FaultSweep::inputs_;
std::optional<vqfaults::CallCounts> FaultSweep::counts_;
std::map<std::vector<bool>, Pictures> FaultSweep::clean_;

// The first, the middle and the last call site: the everyday suite.
TEST_P(FaultSweep, FirstMiddleAndLastCalls) {
    const int calls = CallSites()[GetParam()];
    std::set<int> sites;
    if (calls > 0) sites = {1, (calls + 1) / 2, calls};
    Sweep(std::vector<int>(sites.begin(), sites.end()));
}

// Every call site: the stress suite.
TEST_P(FaultSweep, EveryCall) {
    std::vector<int> sites;
    for (int nth = 1; nth <= CallSites()[GetParam()]; ++nth) sites.push_back(nth);
    Sweep(sites);
}

INSTANTIATE_TEST_SUITE_P(, FaultSweep, ::testing::ValuesIn(vqfaults::AllGLFunctions()),
                         [](const ::testing::TestParamInfo<GLFunction>& info) {
                             return std::string(vqfaults::GLFunctionName(info.param));
                         });

}  // namespace
