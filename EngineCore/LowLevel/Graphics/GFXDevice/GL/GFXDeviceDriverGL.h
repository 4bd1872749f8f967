#pragma once

// The GL entry points of the GL back end. Every GL call of the engine goes through the
// one table glDriver, filled from the current implementation once a context is current
// (GFXDeviceDriverGL_InitCore, then GFXDeviceDriverGL_InitExtensions). An entry point
// the implementation lacks stays null; callers test an extension group's pointer
// before they use the group. Tests replace the pointers to record or script calls.
//
// The prototypes come from the system's GL headers only to give each pointer its type:
// the engine links no GL library and reaches GL only through these pointers.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

// The OpenGL 1.1 entry points the engine uses.
#define QUARRION_GL_CORE_ENTRY_POINTS(X)                                                                               \
    X(glAlphaFunc) X(glArrayElement) X(glBegin) X(glBindTexture) X(glBlendFunc) X(glClear) X(glClearColor)             \
    X(glClearDepth) X(glClearStencil) X(glColor4f) X(glColor4ub) X(glColorMask) X(glColorMaterial) X(glColorPointer)   \
    X(glCopyTexSubImage2D) X(glCopyTexImage2D) X(glCullFace) X(glDeleteTextures) X(glDepthFunc) X(glDepthMask)        \
    X(glDisable) X(glDisableClientState) X(glDrawArrays) X(glDrawBuffer) X(glDrawElements) X(glEnable)                \
    X(glEnableClientState) X(glEnd) X(glFinish) X(glFlush) X(glFogf) X(glFogfv) X(glGenTextures) X(glGetBooleanv)     \
    X(glGetError) X(glGetFloatv) X(glGetIntegerv) X(glGetTexLevelParameteriv) X(glGetTexLevelParameterfv)             \
    X(glGetString) X(glHint) X(glIsEnabled) X(glLightf) X(glLightfv) X(glLightModelfv) X(glLightModeli)               \
    X(glLineWidth) X(glLoadIdentity) X(glLoadMatrixf) X(glMaterialfv) X(glMateriali) X(glMultMatrixf)                 \
    X(glMatrixMode) X(glNormalPointer) X(glOrtho) X(glPixelStorei) X(glPointSize) X(glPolygonMode)                    \
    X(glPolygonOffset) X(glPopAttrib) X(glPopMatrix) X(glPushAttrib) X(glPushMatrix) X(glReadBuffer)                  \
    X(glReadPixels) X(glStencilMask) X(glShadeModel) X(glTexCoordPointer) X(glTexEnvf) X(glTexEnvfv) X(glTexEnvi)     \
    X(glTexEnviv) X(glTexGenfv) X(glTexGeni) X(glTexImage2D) X(glTexParameterfv) X(glTexParameteri)                   \
    X(glTexSubImage2D) X(glVertex3f) X(glVertexPointer) X(glViewport)

#define QUARRION_GL_MULTITEXTURE_ENTRY_POINTS(X) X(glActiveTextureARB) X(glClientActiveTextureARB)
#define QUARRION_GL_VERTEX_BUFFER_OBJECT_ENTRY_POINTS(X)                                                               \
    X(glBindBufferARB) X(glBufferDataARB) X(glBufferSubDataARB) X(glDeleteBuffersARB) X(glGenBuffersARB)              \
    X(glGetBufferSubDataARB) X(glIsBufferARB) X(glMapBufferARB) X(glUnmapBufferARB) X(glGetBufferParameterivARB)
#define QUARRION_GL_VERTEX_PROGRAM_ENTRY_POINTS(X)                                                                     \
    X(glBindProgramARB) X(glDeleteProgramsARB) X(glDisableVertexAttribArrayARB) X(glEnableVertexAttribArrayARB)      \
    X(glGenProgramsARB) X(glGetProgramivARB) X(glProgramLocalParameter4fvARB) X(glProgramStringARB)                   \
    X(glVertexAttribPointerARB)
#define QUARRION_GL_TEXTURE_COMPRESSION_ENTRY_POINTS(X) X(glCompressedTexImage2DARB)
#define QUARRION_GL_FRAMEBUFFER_OBJECT_ENTRY_POINTS(X)                                                                 \
    X(glBindFramebufferEXT) X(glBindRenderbufferEXT) X(glDeleteFramebuffersEXT) X(glDeleteRenderbuffersEXT)           \
    X(glCheckFramebufferStatusEXT) X(glFramebufferTexture2DEXT) X(glFramebufferRenderbufferEXT)                       \
    X(glGenFramebuffersEXT) X(glGenRenderbuffersEXT) X(glRenderbufferStorageEXT)
#define QUARRION_GL_DRAW_RANGE_ELEMENTS_ENTRY_POINTS(X) X(glDrawRangeElementsEXT)
#define QUARRION_GL_OCCLUSION_QUERY_ENTRY_POINTS(X)                                                                    \
    X(glGenQueriesARB) X(glDeleteQueriesARB) X(glIsQueryARB) X(glBeginQueryARB) X(glEndQueryARB) X(glGetQueryivARB)   \
    X(glGetQueryObjectivARB) X(glGetQueryObjectuivARB)
#define QUARRION_GL_GPU_PROGRAM_PARAMETERS_ENTRY_POINTS(X)                                                             \
    X(glProgramEnvParameters4fvEXT) X(glProgramLocalParameters4fvEXT)

#define QUARRION_GL_EXTENSION_ENTRY_POINTS(X)                                                                          \
    QUARRION_GL_MULTITEXTURE_ENTRY_POINTS(X)                                                                           \
    QUARRION_GL_VERTEX_BUFFER_OBJECT_ENTRY_POINTS(X)                                                                   \
    QUARRION_GL_VERTEX_PROGRAM_ENTRY_POINTS(X)                                                                         \
    QUARRION_GL_TEXTURE_COMPRESSION_ENTRY_POINTS(X)                                                                    \
    QUARRION_GL_FRAMEBUFFER_OBJECT_ENTRY_POINTS(X)                                                                     \
    QUARRION_GL_DRAW_RANGE_ELEMENTS_ENTRY_POINTS(X)                                                                    \
    QUARRION_GL_OCCLUSION_QUERY_ENTRY_POINTS(X)                                                                        \
    QUARRION_GL_GPU_PROGRAM_PARAMETERS_ENTRY_POINTS(X)

#define QUARRION_GL_ALL_ENTRY_POINTS(X) QUARRION_GL_CORE_ENTRY_POINTS(X) QUARRION_GL_EXTENSION_ENTRY_POINTS(X)

namespace Quarrion::EngineCore
{

// The table of GL entry points, one pointer per entry point, named as the entry point.
struct GLDriver
{
#define QUARRION_GL_DECLARE_ENTRY_POINT(name) decltype(&::name) name;
    QUARRION_GL_ALL_ENTRY_POINTS(QUARRION_GL_DECLARE_ENTRY_POINT)
#undef QUARRION_GL_DECLARE_ENTRY_POINT
};

extern GLDriver glDriver;

// Clears every pointer of glDriver and binds the core entry points. True.
bool GFXDeviceDriverGL_InitCore(bool);
// Clears the extension pointers and binds each group whose extension the current
// implementation lists. True, also when glGetString is not bound (nothing is bound).
bool GFXDeviceDriverGL_InitExtensions(bool);
// True when the implementation lists the extension; logged in the Debug category.
bool QueryGLExtension(const char* name);
// Always false: there is no WGL on this platform.
bool QueryWGLExtension(const char* name, void*);

} // namespace Quarrion::EngineCore
