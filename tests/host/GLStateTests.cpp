/*
 * Tests the three tools that other GL tests lean on: contexts with separate names, snapshots that
 * put state changes into words, and a census of the objects that exist. The helpers create objects
 * and leave nothing bound, so a later comparison shows only the change under test. The snapshot
 * and census tests follow one pattern: capture, change something, capture again and compare the
 * text of the differences.
 */
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GLTestContext.h"
#include "host/core/GLContext.h"
#include "host/core/GLNameCensus.h"
#include "host/core/GLStateSnapshot.h"

using ffglhost::GLContext;
using ffglhost::GLNameCensus;
using ffglhost::GLObjectKind;
using ffglhost::GLStateSnapshot;

namespace {

// Binding once turns the reserved name into a real texture object, which glIsTexture and the
// census test rely on. The caller has to delete it.
GLuint MakeBoundTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Builds a program from a fragment shader alone; it serves as an object to bind and count and is
// never drawn with.
GLuint MakeProgram() {
    const char* source = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // Detached, so deleting the program later deletes everything.
    glDetachShader(program, shader);
    // Already detached, the shader goes away at once, so the program is the only object left over.
    glDeleteShader(shader);
    return program;
}

}  // namespace

TEST_F(GLTest, TwoContextsKeepTheirOwnNamesAndSwitch) {
    std::string error;
    std::unique_ptr<GLContext> second = GLContext::Create(&error);
    ASSERT_TRUE(second) << error;
    ASSERT_NE(second->nativeHandle(), context_->nativeHandle());

    ASSERT_TRUE(context_->IsCurrent());
    // Made in the fixture's context. The second context must not recognise the number, which shows
    // that the two do not share objects.
    const GLuint first = MakeBoundTexture();
    ASSERT_TRUE(glIsTexture(first));

    ASSERT_TRUE(second->MakeCurrent());
    EXPECT_TRUE(second->IsCurrent());
    EXPECT_FALSE(context_->IsCurrent());
    EXPECT_FALSE(glIsTexture(first)) << "the contexts share names";

    ASSERT_TRUE(context_->MakeCurrent());
    EXPECT_TRUE(glIsTexture(first));
    // Destroyed while the first context is current, which must stay that way.
    second.reset();
    EXPECT_TRUE(context_->IsCurrent()) << "destroying another context must not unbind this one";
    glDeleteTextures(1, &first);
}

TEST_F(GLTest, CaptureIsSilentAndLeavesStateAlone) {
    // With unit 5 active, a capture that switched units without switching back would be noticed.
    glActiveTexture(GL_TEXTURE5);
    const GLStateSnapshot first = GLStateSnapshot::Capture();
    const GLStateSnapshot second = GLStateSnapshot::Capture();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The second snapshot would show anything the first one had altered.
    EXPECT_EQ(first.Differences(second), std::vector<std::string>{});
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE5);
    EXPECT_GE(first.textureUnitCount(), 16);
}

namespace {

struct Objects {
    GLuint texture, program, sampler, framebuffer;
};

// Made without leaving anything bound.
Objects MakeObjects() {
    // The texture and the program come first, and the two zeros are placeholders for the names
    // generated below. The framebuffer name becomes an object only when a test binds it.
    Objects objects{MakeBoundTexture(), MakeProgram(), 0, 0};
    glGenSamplers(1, &objects.sampler);
    glGenFramebuffers(1, &objects.framebuffer);
    return objects;
}

// The expected lines are compared in full and in order, so a change that also touched something
// else fails the test.
struct StateChange {
    std::function<void()> change;
    std::vector<std::string> expected;
};

// The lambdas copy the object names, because the Objects passed in can be a temporary that is gone
// by the time a change runs. Each change starts from GL's defaults. The blend case, for instance,
// passes the default values for the other three factors, so only the source RGB factor is
// reported.
std::vector<StateChange> StateChanges(const Objects& o) {
    const auto name = [](GLuint n) { return std::to_string(n); };
    return {
        {[] { glActiveTexture(GL_TEXTURE1); }, {"active texture unit: GL_TEXTURE0 -> GL_TEXTURE1"}},
        {[o] {
             glActiveTexture(GL_TEXTURE3);
             glBindTexture(GL_TEXTURE_2D, o.texture);
             // Back to unit 0, so that only the new binding on unit 3 is reported and not a change
             // of the active unit.
             glActiveTexture(GL_TEXTURE0);
         },
         {"unit 3 GL_TEXTURE_2D: 0 -> " + name(o.texture)}},
        {[o] { glBindSampler(7, o.sampler); }, {"unit 7 sampler: 0 -> " + name(o.sampler)}},
        {[o] { glUseProgram(o.program); }, {"program: 0 -> " + name(o.program)}},
        {[] { glViewport(1, 2, 30, 40); }, {"viewport: 0,0,0,0 -> 1,2,30,40"}},
        {[] { glEnable(GL_BLEND); }, {"blend: disabled -> enabled"}},
        {[] { glBlendFuncSeparate(GL_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO); }, {"blend src rgb: GL_ONE -> GL_SRC_ALPHA"}},
        {[] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE); },
         {"colour write mask: true,true,true,true -> true,false,true,true"}},
        // The read buffer belongs to the bound framebuffer, so it changes too.
        {[o] { glBindFramebuffer(GL_READ_FRAMEBUFFER, o.framebuffer); },
         {"read framebuffer: 0 -> " + name(o.framebuffer), "read buffer: GL_NONE -> GL_COLOR_ATTACHMENT0"}},
        {[] { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }, {"unpack alignment: 4 -> 1"}},
    };
}

}  // namespace

TEST_F(GLTest, SnapshotNamesWhatChanged) {
    // Only the number of cases is needed here. No change is run, so zeros will do as names and no
    // GL objects are made.
    const size_t count = StateChanges(Objects{}).size();
    for (size_t i = 0; i < count; ++i) {
        // A fresh context for each case, so every change starts from defaults.
        std::unique_ptr<GLContext> fresh = GLContext::Create();
        ASSERT_TRUE(fresh && fresh->MakeCurrent());
        // The objects are made before the first snapshot, so making them cannot appear among the
        // differences. They are not deleted one by one but go with the fresh context at the end of
        // the round.
        const StateChange c = StateChanges(MakeObjects())[i];
        SCOPED_TRACE(c.expected.front());
        const GLStateSnapshot before = GLStateSnapshot::Capture();
        c.change();
        EXPECT_EQ(before.Differences(GLStateSnapshot::Capture()), c.expected);
        // A change that raised a GL error would have had no effect, so the error state is checked
        // too.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Compares three captures: before the objects exist, while they do, and after they are deleted.
TEST_F(GLTest, CensusSeesObjectsComeAndGo) {
    const GLNameCensus before = GLNameCensus::Capture();
    const GLuint texture = MakeBoundTexture();
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    // As with textures, the first bind is what creates the buffer object behind the name.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const GLuint program = MakeProgram();

    const GLNameCensus during = GLNameCensus::Capture();
    EXPECT_TRUE(during.Contains(GLObjectKind::Texture, texture));
    // The list comes grouped by kind: texture, buffer, program. No shader is expected, since
    // MakeProgram has already deleted its own.
    EXPECT_EQ(before.Added(during),
              (std::vector<std::string>{"texture " + std::to_string(texture), "buffer " + std::to_string(buffer),
                                        "program " + std::to_string(program)}));

    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &buffer);
    glDeleteProgram(program);
    const GLNameCensus after = GLNameCensus::Capture();
    EXPECT_FALSE(after.Contains(GLObjectKind::Texture, texture));
    // Measured against the first capture, nothing may remain. The next check, against the middle
    // one, must find exactly the three objects gone.
    EXPECT_EQ(before.Added(after), std::vector<std::string>{});
    EXPECT_EQ(during.Removed(after).size(), 3u);
}
