/*
 * Runs the host's GL objects against a real context and compares what GL holds afterwards, byte
 * for byte, with what was put in. The GLTest fixture makes a context current before the test body
 * and drops it afterwards, so objects are released inside the body while their names still mean
 * something. Where a call must not disturb its caller, the test first sets unusual GL state and
 * compares it after the call. The readback tests follow one path: draw into a target, queue a
 * read, then take the picture and its time.
 */
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GLTestContext.h"
#include "host/core/GLStateSnapshot.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"
#include "host/core/OwnedGLName.h"
#include "host/core/PixelReadback.h"
#include "host/core/PluginLibrary.h"
#include "host/core/PluginSession.h"

using ffglhost::GLStateSnapshot;

namespace {

// Returns tightly packed RGBA rows. It unbinds the active unit's 2D texture and sets the pack
// alignment to GL's default of 4 instead of restoring either, so call it only after state
// comparisons are done.
std::vector<uint8_t> ReadTexture(GLuint texture, int width, int height) {
    std::vector<uint8_t> texels(static_cast<size_t>(width) * height * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

// The width is the row length of the buffer, not of the picture inside it: with a width of 8,
// texel (2,1) starts at byte (1 * 8 + 2) * 4 = 40.
std::vector<uint8_t> Texel(const std::vector<uint8_t>& texels, int width, int x, int y) {
    const auto at = texels.begin() + (static_cast<size_t>(y) * width + x) * 4;
    return {at, at + 4};
}

void DeleteTexture(unsigned name) {
    glDeleteTextures(1, &name);
}

}  // namespace

TEST_F(GLTest, InputTextureHoldsContentInsideGarbage) {
    // The caller's own bindings must survive the upload.
    GLuint callers = 0;
    glGenTextures(1, &callers);
    // Unit 2 with a texture bound is not the default state, so an upload that leaves unit 0 active
    // or nothing bound shows up as a difference.
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, callers);
    const GLStateSnapshot before = GLStateSnapshot::Capture();

    // The 3 x 2 content is smaller than the 8 x 4 storage in both directions, which leaves garbage
    // both beside and beyond its rows.
    const int w = 3, h = 2, hw = 8, hh = 4;
    std::vector<uint8_t> content(w * h * 4);
    // The bytes run from 0 to 23 without repeating, so a swapped row or shifted texel cannot
    // compare equal.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i);
    const ffglhost::Rgba8 garbage{10, 20, 30, 40};
    ffglhost::InputTexture texture = ffglhost::InputTexture::Create(content.data(), w, h, hw, hh, garbage);

    EXPECT_EQ(before.Differences(GLStateSnapshot::Capture()), std::vector<std::string>{});
    const FFGLTextureStruct d = texture.descriptor();
    EXPECT_EQ(d.Width, 3u);
    EXPECT_EQ(d.Height, 2u);
    EXPECT_EQ(d.HardwareWidth, 8u);
    EXPECT_EQ(d.HardwareHeight, 4u);
    ASSERT_NE(d.Handle, 0u);

    // ReadTexture unbinds on the active unit; switching to unit 0 keeps the caller's binding on
    // unit 2 out of it.
    glActiveTexture(GL_TEXTURE0);
    const std::vector<uint8_t> texels = ReadTexture(d.Handle, hw, hh);
    for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < hw; ++x) {
            SCOPED_TRACE("texel " + std::to_string(x) + "," + std::to_string(y));
            if (x < w && y < h) {
                // The two buffers have different row lengths: texel (1,1) is at byte (1 * 3 + 1) *
                // 4 = 16 of the content, but at byte (1 * 8 + 1) * 4 = 36 of the texture.
                const auto at = content.begin() + (y * w + x) * 4;
                EXPECT_EQ(Texel(texels, hw, x, y), std::vector<uint8_t>(at, at + 4));
            } else {
                EXPECT_EQ(Texel(texels, hw, x, y), (std::vector<uint8_t>{10, 20, 30, 40}));
            }
        }
    }

    texture.Release();
    // The descriptor was copied before Release, so it still has the number to ask GL about.
    EXPECT_FALSE(glIsTexture(d.Handle));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLTest, HostFramebufferReadsBackWhatWasCleared) {
    std::string error;
    ffglhost::HostFramebuffer target = ffglhost::HostFramebuffer::Create(3, 2, &error);
    ASSERT_TRUE(target.valid()) << error;

    // A row of 3 pixels takes 12 bytes, which an alignment of 8 would pad to 16. ReadPixels has to
    // return 24 packed bytes regardless, and leave the caller's state as it was.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glClearColor(0.9f, 0.9f, 0.9f, 0.9f);
    const GLStateSnapshot before = GLStateSnapshot::Capture();
    target.Clear(0.2f, 0.4f, 0.6f, 0.8f);
    const std::vector<uint8_t> pixels = target.ReadPixels();
    EXPECT_EQ(before.Differences(GLStateSnapshot::Capture()), std::vector<std::string>{});

    ASSERT_EQ(pixels.size(), 3u * 2u * 4u);
    // The clear values fall on whole bytes, 0.2 * 255 = 51 up to 0.8 * 255 = 204, so no rounding
    // tolerance is needed.
    for (size_t i = 0; i < pixels.size(); i += 4)
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + i, pixels.begin() + i + 4),
                  (std::vector<uint8_t>{51, 102, 153, 204}));

    target.Bind();
    GLint bound = 0, viewport[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(static_cast<unsigned>(bound), target.fbo());
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 3, 2}));

    ffglhost::HostFramebuffer::Unbind();
    // Both names are saved before Release, to ask GL about them afterwards.
    const unsigned fbo = target.fbo(), colour = target.colourTexture();
    target.Release();
    EXPECT_FALSE(glIsFramebuffer(fbo));
    EXPECT_FALSE(glIsTexture(colour));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLTest, OwnedNameIsNotDeletedThroughAnotherContext) {
    GLuint name = 0;
    glGenTextures(1, &name);
    // Generating only reserves a number; the first bind creates the texture object. The same holds
    // for the textures made in the other context below.
    glBindTexture(GL_TEXTURE_2D, name);
    glBindTexture(GL_TEXTURE_2D, 0);
    ffglhost::OwnedGLName owned(name, DeleteTexture);

    std::unique_ptr<ffglhost::GLContext> other = ffglhost::GLContext::Create();
    ASSERT_TRUE(other && other->MakeCurrent());
    // Give the other context an object under the same number.
    GLuint stranger = 0;
    // Generates names until the number matches: if name is 1, one round is enough. This relies on
    // names being handed out in rising order, and the assertion below stops the test if the number
    // was skipped.
    while (stranger < name) {
        glGenTextures(1, &stranger);
        glBindTexture(GL_TEXTURE_2D, stranger);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_EQ(stranger, name);

    // Release has to refuse while another context is current. Deleting by number here would
    // destroy the stranger, which the next line checks is still there.
    EXPECT_FALSE(owned.Release());
    EXPECT_TRUE(glIsTexture(stranger));
}

// A clear made ahead for the next frame comes after the read of this one
// already queued, and the next frame still starts transparent: here the
// pass-through effect draws nothing, as it fails without an input.
TEST_F(GLTest, AClearAheadKeepsTheReadFrameAndStartsTheNextOneEmpty) {
    std::string error;
    std::unique_ptr<ffglhost::PluginLibrary> plugin = ffglhost::PluginLibrary::Load(PASS_THROUGH_PLUGIN_PATH, &error);
    ASSERT_TRUE(plugin) << error;
    ffglhost::SessionSetup setup;
    setup.width = 3;
    setup.height = 2;
    ffglhost::PluginSession session(*plugin, setup);
    ASSERT_TRUE(session.ok()) << session.error();
    // Six pixels for the 3 x 2 session. As the input has the viewport's size, the pass-through
    // plugin copies with GL_NEAREST, and the output can be compared exactly.
    const std::vector<uint8_t> red = {200, 0, 0, 255, 200, 0, 0, 255, 200, 0, 0, 255,
                                      200, 0, 0, 255, 200, 0, 0, 255, 200, 0, 0, 255};
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(red.data(), 3, 2);
    ffglhost::PixelReadback readback;
    // Both rounds share the session and readback and expect the same results, so the early clear
    // must change nothing that a caller can see.
    for (bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "cleared ahead" : "cleared by the frame");
        ASSERT_EQ(session.Frame({input.descriptor()}), ffgl::kSuccess);
        ASSERT_TRUE(readback.Queue(session.target(), 0.0));
        if (ahead)
            session.ClearForNextFrame();
        std::vector<uint8_t> picture;
        double time = 0.0;
        ASSERT_EQ(readback.Take(picture, &time, true), ffglhost::PixelReadback::Taken::Frame);
        EXPECT_EQ(picture, red);
        // With no input the plugin returns before it draws, so the zero bytes read next can only
        // come from the clear, not from a repainted picture.
        EXPECT_EQ(session.Frame({}), ffgl::kFail);
        EXPECT_EQ(session.ReadPixels(), std::vector<uint8_t>(red.size(), 0));
    }
    EXPECT_TRUE(session.violations().empty());
    readback.Release();
    input.Release();
}

// Asked, the copy also says whether every alpha is 255, and copies the same
// bytes either way: one translucent pixel anywhere makes the picture not
// opaque.
TEST_F(GLTest, PixelReadbackSaysWhetherThePictureIsOpaque) {
    ffglhost::HostFramebuffer target = ffglhost::HostFramebuffer::Create(5, 3);
    ASSERT_TRUE(target.valid());
    // The translucent pixel is put at the first position (0,0) and at the last (4,2) of 15 pixels,
    // so a scan that starts late or drops its tail is caught.
    const struct {
        float alpha;
        int x, y;  // where one pixel gets alpha 254/255 (-1: none)
        bool opaque;
    } cases[] = {{1.0f, -1, -1, true}, {0.0f, -1, -1, false}, {1.0f, 0, 0, false}, {1.0f, 4, 2, false}};
    ffglhost::PixelReadback readback;
    for (const auto& c : cases) {
        target.Clear(0.25f, 0.5f, 0.75f, c.alpha);
        if (c.x >= 0) {
            target.Bind();
            glEnable(GL_SCISSOR_TEST);
            // The scissor box limits glClear to one pixel; the viewport would not. It is switched
            // off again so that it cannot cut down later clears.
            glScissor(c.x, c.y, 1, 1);
            // 254 is the closest 8-bit alpha to opaque, so the check cannot pass with a loose
            // threshold.
            glClearColor(0.25f, 0.5f, 0.75f, 254.0f / 255.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
            ffglhost::HostFramebuffer::Unbind();
        }
        const std::vector<uint8_t> expected = target.ReadPixels();
        ASSERT_TRUE(readback.Queue(target, 0.0));
        std::vector<uint8_t> picture;
        double time = 0.0;
        // Starts as the wrong answer, so a Take that leaves it unwritten fails.
        bool opaque = !c.opaque;
        ASSERT_EQ(readback.Take(picture, &time, true, &opaque), ffglhost::PixelReadback::Taken::Frame);
        EXPECT_EQ(opaque, c.opaque) << "alpha " << c.alpha << ", pixel " << c.x << ", " << c.y;
        EXPECT_EQ(picture, expected);
    }
    readback.Release();
}

// Frames come back in order, each once a newer one is under way, and the
// caller's pack buffer stays bound.
TEST_F(GLTest, PixelReadbackGivesFramesBackAFrameBehind) {
    ffglhost::HostFramebuffer target = ffglhost::HostFramebuffer::Create(4, 2);
    ASSERT_TRUE(target.valid());
    GLuint callers = 0;
    glGenBuffers(1, &callers);
    // While a pack buffer is bound, GL writes reads into it instead of client memory, so the
    // readback must use its own buffer and then put this one back.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, callers);

    ffglhost::PixelReadback readback;
    std::vector<uint8_t> picture;
    double time = -1.0;
    const uint8_t reds[] = {10, 20, 30};
    for (int frame = 0; frame < 3; ++frame) {
        target.Clear(reds[frame] / 255.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_TRUE(readback.Queue(target, frame * 0.5));
        const auto taken = readback.Take(picture, &time);
        // Nothing older than the first frame exists, so there is no picture to look at yet.
        if (frame == 0) {
            EXPECT_EQ(taken, ffglhost::PixelReadback::Taken::None);
            continue;
        }
        ASSERT_EQ(taken, ffglhost::PixelReadback::Taken::Frame);
        // The time belongs to the picture, not to the newest queued frame: in round 2 the time is
        // 0.5 and the red is 20.
        EXPECT_EQ(time, (frame - 1) * 0.5);
        ASSERT_EQ(picture.size(), 4u * 2 * 4);
        EXPECT_EQ(picture[0], reds[frame - 1]);
        EXPECT_EQ(picture[picture.size() - 4], reds[frame - 1]);
    }
    // Frame 2 is still held. A plain Take keeps it back because no newer frame was queued, passing
    // true hands it over, and after that even true finds nothing.
    EXPECT_EQ(readback.Take(picture, &time), ffglhost::PixelReadback::Taken::None);
    EXPECT_EQ(readback.Take(picture, &time, true), ffglhost::PixelReadback::Taken::Frame);
    EXPECT_EQ(picture[0], reds[2]);
    EXPECT_EQ(readback.Take(picture, &time, true), ffglhost::PixelReadback::Taken::None);

    GLint bound = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), callers);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &callers);
    // Both releases come before the error check, so a mistake in the clean-up is caught too.
    readback.Release();
    target.Release();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
