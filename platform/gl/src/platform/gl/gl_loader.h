// The OpenGL function loader. Nothing links libGL: the loader opens the system's GL library at run
// time and resolves entry points through its proc-address call (GLX, else EGL), so a program
// starts on a machine without OpenGL and only the filter that needs it goes without.
//
// `glGetString` below is a macro over the loaded table; include this header before GLFW's and
// define GLFW_INCLUDE_NONE, so the system's GL header (which declares the same name) stays out.
#pragma once

#ifndef __gl_h_
#define __gl_h_
#endif
#ifndef __GL_H__
#define __GL_H__
#endif

typedef unsigned int GLenum;
typedef unsigned char GLubyte;

#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
#define GL_SHADING_LANGUAGE_VERSION 0x8B8C

// Both need an OpenGL context current on the calling thread; 0 on success, else one of the
// negative results below. `gl3wInit` opens the system's library, `gl3wInitWithPath` the file at
// `path` (and nothing else when that fails).
int gl3wInit();
int gl3wInitWithPath(const char* path);

namespace platform {
namespace gl {

constexpr int kLoaded = 0;
constexpr int kNoCurrentContext = -1;
constexpr int kLibraryOpenFailed = -2;
constexpr int kEntryPointMissing = -3;

// The system's GL library, opened by name through the dynamic linker's search.
constexpr char kSystemLibrary[] = "libGL.so.1";

struct Functions {
  const GLubyte* (*GetString)(GLenum name) = nullptr;
};

// The table of the last successful load; entries are null before one. A copy, so a load on
// another thread never changes it under the caller.
Functions Loaded();
// An entry point of the library of the last successful load; null before one or when missing.
void* GetProcAddress(const char* name);

// True when a GLX or EGL context is current on the calling thread. Looks only at GL libraries
// the process has already loaded; never opens one.
bool HasCurrentContext();

// Opens the system's GL library and has its GLX set up the default screen of `x_display` (an
// Xlib Display*), which loads the display's GLX vendor library and its driver: the libraries the
// first context made there loads, here in a step that makes none (see the beauty filter's exit
// handling). What it loaded stays loaded for the process's life. False when there is no display,
// library or GLX.
bool LoadGlxFor(void* x_display);

// Makes Mesa render in software (llvmpipe) in contexts created from now on: sets
// LIBGL_ALWAYS_SOFTWARE=1, once per process (setenv is not thread-safe, so only this road does).
void UseSoftwareRenderer();

}  // namespace gl
}  // namespace platform

#define glGetString(name) (::platform::gl::Loaded().GetString(name))
