// The process-wide program cache and render-target pool, driven directly on
// real GL contexts.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "GLTestSupport.h"
#include "host/core/GLNameCensus.h"
#include "pipeline/TargetPool.h"
#include "sdk/ProgramCache.h"
#include "sdk/RenderTarget.h"
#include "sdk/ShaderProgram.h"
#include "sdk/TwoTargetFramebuffer.h"

namespace {

using ffglex::ShaderProgram;
using ffglex::ProgramCache;

// The cache shares programs by text, so tests that compile these same strings in one context meet
// in the same entry. A program left unreleased by one test would skew the user counts another
// expects.
const char* const kVertex =
    "#version 410 core\n"
    "layout( location = 0 ) in vec4 vPosition;\n"
    "void main() { gl_Position = vPosition; }\n";
// The output depends on level so that the uniform stays active; a driver may drop an unused one,
// and glGetUniformLocation would then return -1 in the uniform test.
const char* const kFragment =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "uniform float level;\n"
    "void main() { fragColor = vec4( level ); }\n";
// Paired with the same vertex text this still makes a separate entry, because a difference in
// either text is enough.
const char* const kOtherFragment =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4( 0.5 ); }\n";

// Counts the ShaderProgram objects that hold this program's cache entry. SharedEntry() gives an
// untyped pointer, hence the cast; it is null after a failed first build, so the tests ask only
// about programs that hold an entry.
int Users(const ShaderProgram& program) {
    return ProgramCache::Instance().UsersOf(
        static_cast<const ProgramCache::Entry*>(program.SharedEntry()));
}

class SharedResources : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }
    // Some tests switch to the second context, and a failed ASSERT returns before they switch
    // back. Doing it here keeps that from leaking into whatever runs next.
    void TearDown() override { vqtest::SharedContext(); }
};

TEST_F(SharedResources, IdenticalTextsInOneContextShareOneProgram) {
    // The cache outlives a single test and may already hold entries, so counts are compared with
    // this starting value and not with zero.
    const size_t entriesBefore = ProgramCache::Instance().EntryCount();
    ShaderProgram first, second;
    // Names label messages only: sharing goes by the texts.
    ASSERT_TRUE(first.Compile(kVertex, kFragment, "shared probe"));
    ASSERT_TRUE(second.Compile(kVertex, kFragment, "another name"));
    EXPECT_EQ(first.GetGLID(), second.GetGLID());
    EXPECT_EQ(first.SharedEntry(), second.SharedEntry());
    EXPECT_EQ(Users(first), 2);
    EXPECT_EQ(ProgramCache::Instance().EntryCount(), entriesBefore + 1);

    // The name is copied because Release() resets GetGLID() to 0, while the test still has to ask
    // GL about the program afterwards.
    const GLuint program = first.GetGLID();
    // The first release only takes the users from 2 to 1, so the GL program must survive for the
    // other object.
    first.Release();
    EXPECT_EQ(first.GetGLID(), 0u);
    EXPECT_TRUE(glIsProgram(program));
    EXPECT_EQ(Users(second), 1);

    // The last user leaves: the program is deleted and its entry goes with it, bringing the count
    // back to where it started.
    second.Release();
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(ProgramCache::Instance().EntryCount(), entriesBefore);
}

TEST_F(SharedResources, RecompilingTheSameTexts) {
    // Shared: the object drops its use and takes it straight back.
    ShaderProgram owner, other;
    ASSERT_TRUE(owner.Compile(kVertex, kFragment, "shared probe"));
    ASSERT_TRUE(other.Compile(kVertex, kFragment, "shared probe"));
    // While the other object holds its use, the entry can't die during the recompile: users go 2,
    // 1, 2 and the address stays the same.
    const void* entry = owner.SharedEntry();
    ASSERT_TRUE(owner.Compile(kVertex, kFragment, "shared probe"));
    EXPECT_EQ(owner.SharedEntry(), entry);
    EXPECT_EQ(Users(owner), 2);
    other.Release();

    // Alone: the program is deleted and built again.
    const size_t entries = ProgramCache::Instance().EntryCount();
    // With no other user the entry is removed and a new one added, so the count ends level. The GL
    // name isn't compared with the old one, since a driver may hand out a freed name again.
    ASSERT_TRUE(owner.Compile(kVertex, kFragment, "shared probe"));
    EXPECT_EQ(Users(owner), 1);
    EXPECT_TRUE(glIsProgram(owner.GetGLID()));
    EXPECT_EQ(ProgramCache::Instance().EntryCount(), entries);
    owner.Release();
}

TEST_F(SharedResources, EmptyTextsFailWithoutTouchingTheProgram) {
    ShaderProgram program;
    ASSERT_TRUE(program.Compile(kVertex, kFragment, "shared probe"));
    const GLuint name = program.GetGLID();
    // One empty text is enough to refuse the call, and the refusal must come before the object
    // gives up its present program. Otherwise a bad call would cost the caller a working shader.
    EXPECT_FALSE(program.Compile(kVertex, "", "shared probe"));
    EXPECT_FALSE(program.Compile("", kFragment, "shared probe"));
    EXPECT_EQ(program.GetGLID(), name);
    EXPECT_EQ(Users(program), 1);
    EXPECT_TRUE(glIsProgram(name));
    program.Release();
    EXPECT_FALSE(glIsProgram(name));
}

// A line naming the program comes before the driver's: a frame compiles
// many, from joined texts.
TEST_F(SharedResources, BrokenTextFailsAndLeavesNothingBehind) {
    struct Case {
        const char* what;
        const char* fragment;
        const char* driverLineStart;
    };
    const Case cases[] = {
        {"does not compile", "#version 410 core\nvoid main() { undefined_call(); }\n",
         "Fragment Shader error: "},
        {"does not link: a function declared, never defined",
         "#version 410 core\nout vec4 fragColor;\nfloat nowhere();\nvoid main() { fragColor = vec4( nowhere() ); }\n",
         ""},
    };
    for (const Case& c : cases) {
        const size_t entries = ProgramCache::Instance().EntryCount();
        ShaderProgram program;
        ::testing::internal::CaptureStdout();
        // The build message goes to stdout, so the capture encloses just this call; the checks
        // come after it ends, which keeps their own output out of the log.
        const bool compiled = program.Compile(kVertex, c.fragment, "broken probe");
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(compiled) << c.what;
        const std::string named = "Shader program \"broken probe\" failed to build:\n";
        // Searching backwards from position 0 can match only at 0, so this is a "starts with"
        // test: the line naming the program must come first.
        EXPECT_EQ(log.rfind(named + c.driverLineStart, 0), 0u) << c.what << ", logged: " << log;
        // The extra 1 allows for a lone trailing character such as a newline: more than that must
        // follow the expected start, so an empty driver log fails.
        EXPECT_GT(log.size(), named.size() + std::strlen(c.driverLineStart) + 1) << c.what << ": the driver's log";
        EXPECT_EQ(program.GetGLID(), 0u) << c.what;
        EXPECT_EQ(program.SharedEntry(), nullptr) << c.what;
        // A failed build must not be cached, or a later object with the same texts would share a
        // broken program.
        EXPECT_EQ(ProgramCache::Instance().EntryCount(), entries) << c.what;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
    }
}

// Started together, so a driver may build them side by side; each finishes
// with its own result, and only a failed one says so.
TEST_F(SharedResources, ABatchStartedTogetherFinishesWithEachProgramsOwnResult) {
    const size_t entries = ProgramCache::Instance().EntryCount();
    ShaderProgram first, broken, second;
    ASSERT_TRUE(first.Start(kVertex, kFragment, "first probe"));
    // Start succeeds even for a text that can't compile, because it only begins the build; the
    // error comes out in Finish.
    ASSERT_TRUE(broken.Start(kVertex, "#version 410 core\nvoid main() { undefined_call(); }\n", "broken probe"));
    ASSERT_TRUE(second.Start(kVertex, kOtherFragment, "second probe"));
    EXPECT_FALSE(first.IsReady()) << "nothing is known before Finish";

    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(first.Finish());
    EXPECT_FALSE(broken.Finish());
    EXPECT_TRUE(second.Finish());
    const std::string log = ::testing::internal::GetCapturedStdout();
    // The log has to begin with the broken program's message, which also shows that finishing the
    // first one printed nothing before it.
    EXPECT_EQ(log.rfind("Shader program \"broken probe\" failed to build:\nFragment Shader error: ", 0), 0u) << log;
    EXPECT_TRUE(first.IsReady());
    EXPECT_TRUE(second.IsReady());
    EXPECT_EQ(broken.GetGLID(), 0u);
    // Three were started but only two stay: the failed one gave its entry back in Finish.
    EXPECT_EQ(ProgramCache::Instance().EntryCount(), entries + 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A text already built is shared at Start: ready at once.
    ShaderProgram again;
    ASSERT_TRUE(again.Start(kVertex, kFragment, "first probe"));
    EXPECT_TRUE(again.IsReady());
    EXPECT_TRUE(again.Finish());
    EXPECT_EQ(again.GetGLID(), first.GetGLID());

    // Released before Finish, a started program leaves nothing behind.
    ShaderProgram dropped;
    // This text is used nowhere else in the test, so Start can't find a finished program to share
    // and the release really hits a pending build.
    ASSERT_TRUE(dropped.Start(kVertex, "#version 410 core\nout vec4 c;\nvoid main() { c = vec4( 0.25 ); }\n",
                              "dropped probe"));
    const GLuint droppedName = dropped.GetGLID();
    dropped.Release();
    EXPECT_FALSE(glIsProgram(droppedName));
    // Release cancelled the pending build, so there is nothing left to finish and the call must
    // report failure.
    EXPECT_FALSE(dropped.Finish());

    // Three objects but two entries: the first and the last share one, which goes only when both
    // have let go.
    for (ShaderProgram* program : {&first, &second, &again}) program->Release();
    EXPECT_EQ(ProgramCache::Instance().EntryCount(), entries);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SharedResources, ContextsGetTheirOwnPrograms) {
    ShaderProgram here, there;
    ASSERT_TRUE(here.Compile(kVertex, kOtherFragment, "shared probe"));
    ASSERT_TRUE(vqtest::SecondContext().MakeCurrent());
    ASSERT_TRUE(there.Compile(kVertex, kOtherFragment, "shared probe"));
    // Entries are compared and not GL names, because contexts that share no objects number them
    // separately and could both give the same name.
    EXPECT_NE(here.SharedEntry(), there.SharedEntry());
    EXPECT_EQ(Users(there), 1);
    // GL deletes in the current context, so each program is released while its own context is
    // current: this one before switching back, the other after.
    there.Release();
    vqtest::SharedContext();
    EXPECT_EQ(Users(here), 1);
    EXPECT_TRUE(glIsProgram(here.GetGLID()));
    here.Release();
}

TEST_F(SharedResources, PoolSharesOneTargetPerContextAndSize) {
    using namespace pipeline;
    const size_t before = PooledTargetCount();
    PoolHandle a = nullptr, b = nullptr;
    // The handle is passed by reference and filled in. The second call finds the 64 x 32 entry and
    // raises its count to 2 instead of making another target.
    ASSERT_TRUE(AcquirePooledTarget(a, 64, 32));
    ASSERT_TRUE(AcquirePooledTarget(b, 64, 32));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->referenceCount, 2);
    EXPECT_EQ(PooledTargetCount(), before + 1);

    // Asking again for what a handle holds changes nothing.
    PoolHandle held = a;
    // The handle already counts as one holder. Counting it again would give 3, and the two
    // releases below would then leave the target alive.
    ASSERT_TRUE(AcquirePooledTarget(a, 64, 32));
    EXPECT_EQ(a, held);
    EXPECT_EQ(a->referenceCount, 2);

    const GLuint framebuffer = a->target.framebuffer();
    const GLuint texture = PooledTexture(a);
    EXPECT_TRUE(glIsFramebuffer(framebuffer));
    // Releasing also nulls the caller's handle, and a null handle reads as texture 0. The names
    // were saved above because they can't be reached through it any more.
    ReleasePooledTarget(a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(PooledTexture(a), 0u);
    EXPECT_EQ(b->referenceCount, 1);
    EXPECT_TRUE(glIsTexture(texture));

    // A new size is a new entry; the old one goes with its last holder.
    ASSERT_TRUE(AcquirePooledTarget(b, 48, 32));
    // The old entry lost its only holder as the new one was added, so the total stays at one above
    // the start.
    EXPECT_EQ(PooledTargetCount(), before + 1);
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(b->width, 48);
    ReleasePooledTarget(b);
    EXPECT_EQ(PooledTargetCount(), before);
}

TEST_F(SharedResources, PoolKeepsContextsApart) {
    using namespace pipeline;
    PoolHandle here = nullptr, there = nullptr;
    // Both contexts ask for the same size, so only the context can keep the two entries apart.
    ASSERT_TRUE(AcquirePooledTarget(here, 32, 32));
    ASSERT_TRUE(vqtest::SecondContext().MakeCurrent());
    ASSERT_TRUE(AcquirePooledTarget(there, 32, 32));
    EXPECT_NE(here, there);
    EXPECT_EQ(there->referenceCount, 1);
    ReleasePooledTarget(there);
    vqtest::SharedContext();
    EXPECT_EQ(here->referenceCount, 1);
    ReleasePooledTarget(here);
}

TEST_F(SharedResources, RenderTargetCreateKeepsBindingsAndRefusesTwice) {
    GLuint hostFramebuffer = 0;
    glGenFramebuffers(1, &hostFramebuffer);
    // A framebuffer other than 0 is bound first, so that a Create which simply reset the binding
    // to 0 would be caught.
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);

    ffglex::RenderTarget target;
    ASSERT_TRUE(target.Create(16, 8, GL_RGBA16F));
    EXPECT_TRUE(target.Exists());
    const GLuint framebuffer = target.framebuffer();
    // A target that exists must be released before it can be created anew; the refused call leaves
    // its framebuffer and size as they were.
    EXPECT_FALSE(target.Create(4, 4, GL_RGBA8));
    EXPECT_EQ(target.framebuffer(), framebuffer);
    EXPECT_EQ(target.width(), 16);

    GLint draw = 0, read = 0, texture = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    // Read after both the successful and the refused Create, so neither may disturb the draw or
    // read binding.
    EXPECT_EQ(GLuint(draw), hostFramebuffer);
    EXPECT_EQ(GLuint(read), hostFramebuffer);
    EXPECT_EQ(texture, 0);

    target.Release();
    target.Release();  // safe twice
    EXPECT_FALSE(target.Exists());
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &hostFramebuffer);
}

// Moving an object onto one that holds GL names gives those names back: the
// census finds nothing left over once the survivor is released.
TEST_F(SharedResources, MoveAssignmentReleasesWhatItReplaces) {
    using ffglhost::GLNameCensus;
    // The inner block ends before the second capture, so the destructors have run too by the time
    // the names are compared.
    const GLNameCensus before = GLNameCensus::Capture();
    {
        ffglex::RenderTarget kept, replaced;
        ASSERT_TRUE(kept.Create(8, 8, GL_RGBA8));
        ASSERT_TRUE(replaced.Create(4, 4, GL_RGBA16F));
        const GLuint replacedTexture = replaced.texture();
        // The 4 x 4 target's names must be deleted before the 8 x 8 ones are taken over, since
        // nothing would hold them afterwards. The source is left empty.
        replaced = std::move(kept);
        EXPECT_FALSE(glIsTexture(replacedTexture));
        EXPECT_EQ(replaced.width(), 8);
        EXPECT_FALSE(kept.Exists());

        ffglex::RenderTarget a, b;
        ASSERT_TRUE(a.Create(4, 4, GL_RGBA16F));
        ASSERT_TRUE(b.Create(4, 4, GL_RGBA16F));
        ffglex::TwoTargetFramebuffer both, other;
        ASSERT_TRUE(both.Create(a, b));
        ASSERT_TRUE(other.Create(b, a));
        // No direct check follows: if the framebuffer replaced here were not deleted, the census
        // at the end would find its name.
        other = std::move(both);

        ShaderProgram survivor, moved;
        ASSERT_TRUE(survivor.Compile(kVertex, kOtherFragment, "replaced"));
        ASSERT_TRUE(moved.Compile(kVertex, kFragment, "kept"));
        const GLuint replacedProgram = survivor.GetGLID();
        // The two programs have different texts, so the replaced one has no other user and must be
        // deleted, not just lose a use.
        survivor = std::move(moved);
        EXPECT_FALSE(glIsProgram(replacedProgram));
        EXPECT_FALSE(moved.IsReady());

        // Only the surviving objects are released; the ones moved from have nothing left to give
        // back.
        replaced.Release();
        a.Release();
        b.Release();
        other.Release();
        survivor.Release();
    }
    EXPECT_TRUE(before.Added(GLNameCensus::Capture()).empty());
}

// A value set on one program reaches that program whichever is bound, and
// never the bound one.
TEST_F(SharedResources, UniformsLandInTheirOwnProgram) {
    // The different text keeps the cache from merging the two programs, while the uniform keeps
    // its name, so a value sent to the wrong program could land there.
    const char* const kOwnFragment =
        "#version 410 core\n"
        "out vec4 fragColor;\n"
        "uniform float level;\n"
        "void main() { fragColor = vec4( level * 0.5 ); }\n";
    ShaderProgram mine, bound;
    ASSERT_TRUE(mine.Compile(kVertex, kFragment, "set"));
    ASSERT_TRUE(bound.Compile(kVertex, kOwnFragment, "bound"));
    // The wrong program is bound on purpose: plain glUniform calls write to whichever program is
    // bound.
    glUseProgram(bound.GetGLID());
    mine.Set("level", 0.25f);
    glUseProgram(0);
    float value = -1.0f;
    glGetUniformfv(mine.GetGLID(), glGetUniformLocation(mine.GetGLID(), "level"), &value);
    EXPECT_EQ(value, 0.25f);
    // Linking sets uniforms to 0, so a 0 here means that the value never reached this program.
    glGetUniformfv(bound.GetGLID(), glGetUniformLocation(bound.GetGLID(), "level"), &value);
    EXPECT_EQ(value, 0.0f);
    mine.Release();
    bound.Release();
}

}  // namespace
