#include "host/window_gl.h"

// The prototypes only give the pointers their types: every function is looked up at run time.
#define GL_GLEXT_PROTOTYPES
#include <SDL_opengl.h>

namespace host {

// The OpenGL entry points the picture needs, looked up through SDL so that the program links no
// OpenGL library of its own and starts where none is installed.
struct GlPicture::Gl {
// clang-format off
#define VELQUIST_GL_FUNCTIONS(X) \
    X(glViewport) X(glClearColor) X(glClear) X(glGenTextures) X(glDeleteTextures) \
    X(glBindTexture) X(glTexParameteri) X(glTexImage2D) X(glTexSubImage2D) X(glPixelStorei) \
    X(glDrawArrays) X(glGetError) X(glCreateShader) X(glShaderSource) X(glCompileShader) \
    X(glGetShaderiv) X(glGetShaderInfoLog) X(glDeleteShader) X(glCreateProgram) X(glAttachShader) \
    X(glBindAttribLocation) X(glLinkProgram) X(glGetProgramiv) X(glGetProgramInfoLog) X(glUseProgram) \
    X(glDeleteProgram) X(glGetUniformLocation) X(glUniform1i) X(glUniform2f) X(glGenBuffers) \
    X(glDeleteBuffers) X(glBindBuffer) X(glBufferData) X(glEnableVertexAttribArray) X(glVertexAttribPointer)
// clang-format on
#define VELQUIST_GL_MEMBER(name) decltype(&::name) name = nullptr;
    VELQUIST_GL_FUNCTIONS(VELQUIST_GL_MEMBER)
#undef VELQUIST_GL_MEMBER

    bool load() {
        bool all = true;
#define VELQUIST_GL_LOAD(name)                                                                                         \
    name = reinterpret_cast<decltype(name)>(SDL_GL_GetProcAddress(#name));                                             \
    all = all && name;
        VELQUIST_GL_FUNCTIONS(VELQUIST_GL_LOAD)
#undef VELQUIST_GL_LOAD
        return all;
    }
};

namespace {

constexpr GLuint kPositionAttribute = 0;

} // namespace

std::unique_ptr<GlPicture> GlPicture::create(SDL_Window* window, std::string& error) {
    std::unique_ptr<GlPicture> p(new GlPicture);
    p->window_ = window;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    p->context_ = SDL_GL_CreateContext(window);
    if (!p->context_) {
        error = SDL_GetError();
        return nullptr;
    }
    // Frames are shown when their sound is heard, not at the display's refresh: a swap that
    // waited for it would hold back the pacing.
    SDL_GL_SetSwapInterval(0);
    p->gl_ = std::make_unique<Gl>();
    if (!p->gl_->load()) {
        error = "the OpenGL driver lacks OpenGL 2.1's shaders";
        return nullptr;
    }
    if (!p->build(error)) return nullptr;
    return p;
}

GlPicture::~GlPicture() {
    if (gl_ && context_) {
        if (texture_) gl_->glDeleteTextures(1, &texture_);
        if (buffer_) gl_->glDeleteBuffers(1, &buffer_);
        if (program_) gl_->glDeleteProgram(program_);
    }
    if (context_) SDL_GL_DeleteContext(context_);
}

// One shader compiled, or 0 with the compiler's log in `error`.
unsigned GlPicture::compile(unsigned kind, const char* source, std::string& error) {
    Gl& gl = *gl_;
    GLuint shader = gl.glCreateShader(kind);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[1024] = {};
    gl.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = std::string("the picture's shader does not compile: ") + log;
    gl.glDeleteShader(shader);
    return 0;
}

// The program of the two shaders, in use, with the places of its uniforms.
bool GlPicture::link(std::string& error) {
    Gl& gl = *gl_;
    GLuint vertex = compile(GL_VERTEX_SHADER, kPictureVertexShader, error);
    GLuint fragment = vertex ? compile(GL_FRAGMENT_SHADER, kPictureFragmentShader, error) : 0;
    if (!fragment) {
        if (vertex) gl.glDeleteShader(vertex);
        return false;
    }
    program_ = gl.glCreateProgram();
    gl.glAttachShader(program_, vertex);
    gl.glAttachShader(program_, fragment);
    gl.glBindAttribLocation(program_, kPositionAttribute, "a_position");
    gl.glLinkProgram(program_);
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    GLint ok = 0;
    gl.glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl.glGetProgramInfoLog(program_, sizeof log, nullptr, log);
        error = std::string("the picture's shaders do not link: ") + log;
        return false;
    }
    gl.glUseProgram(program_);
    gl.glUniform1i(gl.glGetUniformLocation(program_, "u_frame"), 0);
    frameSizeAt_ = gl.glGetUniformLocation(program_, "u_frameSize");
    outputSizeAt_ = gl.glGetUniformLocation(program_, "u_outputSize");
    lookAt_ = gl.glGetUniformLocation(program_, "u_look");
    return true;
}

// The quad over the viewport, and the frame's texture, sampled at texel centres only.
void GlPicture::makeQuadAndTexture() {
    Gl& gl = *gl_;
    static const GLfloat kCorners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    gl.glGenBuffers(1, &buffer_);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    gl.glBufferData(GL_ARRAY_BUFFER, sizeof kCorners, kCorners, GL_STATIC_DRAW);
    gl.glEnableVertexAttribArray(kPositionAttribute);
    gl.glVertexAttribPointer(kPositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

    gl.glGenTextures(1, &texture_);
    gl.glBindTexture(GL_TEXTURE_2D, texture_);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glClearColor(0, 0, 0, 1);
}

bool GlPicture::build(std::string& error) {
    if (!link(error)) return false;
    makeQuadAndTexture();
    if (GLenum e = gl_->glGetError(); e != GL_NO_ERROR) {
        error = "OpenGL error " + std::to_string(e) + " while setting up the picture";
        return false;
    }
    return true;
}

void GlPicture::draw(const pc::Frame& f, Look look) {
    Gl& gl = *gl_;
    if (f.width != textureWidth_ || f.height != textureHeight_) {
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, f.width, f.height, 0, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
        textureWidth_ = f.width;
        textureHeight_ = f.height;
    } else {
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, f.width, f.height, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
    }
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    Rect r = fourByThreeIn(width, height);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    // OpenGL counts the viewport's rows from the bottom.
    gl.glViewport(r.x, height - r.y - r.height, r.width, r.height);
    gl.glUniform2f(frameSizeAt_, float(f.width), float(f.height));
    gl.glUniform2f(outputSizeAt_, float(r.width), float(r.height));
    gl.glUniform1i(lookAt_, int(look));
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    SDL_GL_SwapWindow(window_);
}

} // namespace host
