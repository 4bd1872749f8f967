#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramGenerator.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramText.h"

// The six special vertex programs: grass wind (0), the horizontal and vertical 7-tap
// blur coordinates (1, 2), the ocean (3), particles and trails (4) and 2D drawing and
// the plain post effects (5). Every one transforms the position by the
// model-view-projection matrix. Callers fill the local parameters by number.
namespace Quarrion::EngineCore
{

namespace
{
// Wind bend: each component of the position is wrapped into [-pi, pi) after the wind
// phase is added; sine (s) and cosine (c) come from the series coefficients the caller
// passes; the blade moves by ((c.x s.z) u + (s.x c.z)(1 - u)) v times the wind strength
// along x, y and z, (u, v) being the blade's texture coordinates.
constexpr const char* kGrass = R"(!!ARBvp1.0
ATTRIB aPosition = vertex.position;
ATTRIB aColor = vertex.color;
ATTRIB aTexCoord0 = vertex.texcoord[0];
PARAM uVPModelViewProj[4] = { state.matrix.mvp };
PARAM vWind = program.local[0];
PARAM vSin = program.local[1];
PARAM vCos = program.local[2];
PARAM uVPConstant0 = { 3.141592, 0.5, 6.283184, 0.159154 };
TEMP rAngle, rAngle2, rSin, rCos, rTmp, rPos, rBend;
ADD rAngle, aPosition, vWind.x;
MAD rAngle, rAngle, uVPConstant0.w, uVPConstant0.y;
FRC rAngle, rAngle;
MAD rAngle, rAngle, uVPConstant0.z, -uVPConstant0.x;
MUL rAngle2, rAngle, rAngle;
MAD rTmp, rAngle2, vSin.w, vSin.z;
MAD rTmp, rTmp, rAngle2, vSin.y;
MUL rTmp, rTmp, rAngle2;
MAD rSin, rTmp, rAngle, rAngle;
MAD rTmp, rAngle2, vCos.w, vCos.z;
MAD rTmp, rTmp, rAngle2, vCos.y;
MAD rTmp, rTmp, rAngle2, vCos.x;
MAD rCos, rTmp, rAngle2, vSin.x;
MUL rBend.x, rCos.x, rSin.z;
MUL rBend.y, rSin.x, rCos.z;
ADD rBend.z, vSin.x, -aTexCoord0.x;
MUL rBend.y, rBend.y, rBend.z;
MAD rBend.x, rBend.x, aTexCoord0.x, rBend.y;
MUL rBend.x, rBend.x, aTexCoord0.y;
MUL rBend.x, rBend.x, vWind.y;
MOV rPos, aPosition;
ADD rPos.xyz, rPos, rBend.x;
DP4 rTmp.x, uVPModelViewProj[0], rPos;
DP4 rTmp.y, uVPModelViewProj[1], rPos;
DP4 rTmp.z, uVPModelViewProj[2], rPos;
DP4 rTmp.w, uVPModelViewProj[3], rPos;
MOV result.position, rTmp;
MOV result.fogcoord.x, rTmp.w;
MOV result.color, aColor;
MOV result.texcoord[0], aTexCoord0;
END)";

#define QUARRION_BLUR_VERTEX_PROGRAM(O0, O1, O2)                                                                      \
    "!!ARBvp1.0\n"                                                                                                     \
    "ATTRIB aPosition = vertex.position;\n"                                                                            \
    "ATTRIB aTexCoord0 = vertex.texcoord[0];\n"                                                                        \
    "PARAM uVPModelViewProj[4] = { state.matrix.mvp };\n"                                                              \
    "PARAM uVPCustom0 = program.local[0];\n"                                                                           \
    "PARAM uVPCustom1 = program.local[1];\n"                                                                           \
    "TEMP rBase;\n"                                                                                                    \
    "DP4 result.position.x, uVPModelViewProj[0], aPosition;\n"                                                         \
    "DP4 result.position.y, uVPModelViewProj[1], aPosition;\n"                                                         \
    "DP4 result.position.z, uVPModelViewProj[2], aPosition;\n"                                                         \
    "DP4 result.position.w, uVPModelViewProj[3], aPosition;\n"                                                         \
    "MUL rBase, aTexCoord0, uVPCustom1;\n"                                                                             \
    "SUB result.texcoord[0], rBase, uVPCustom0." O2 ";\n"                                                              \
    "SUB result.texcoord[1], rBase, uVPCustom0." O1 ";\n"                                                              \
    "SUB result.texcoord[2], rBase, uVPCustom0." O0 ";\n"                                                              \
    "MOV result.texcoord[3], rBase;\n"                                                                                 \
    "ADD result.texcoord[4], rBase, uVPCustom0." O0 ";\n"                                                              \
    "ADD result.texcoord[5], rBase, uVPCustom0." O1 ";\n"                                                              \
    "ADD result.texcoord[6], rBase, uVPCustom0." O2 ";\n"                                                              \
    "END"

// Seven taps along u (1) or v (2): the base coordinates scaled by local 1, moved by the
// three offsets of local 0 (x nearest, z farthest) to either side.
constexpr const char* kBlurU = QUARRION_BLUR_VERTEX_PROGRAM("xwww", "ywww", "zwww");
constexpr const char* kBlurV = QUARRION_BLUR_VERTEX_PROGRAM("wxww", "wyww", "wzww");
#undef QUARRION_BLUR_VERTEX_PROGRAM

// Ocean: reflection and refraction coordinates from the texture-generation rows in
// locals 0-3 and 4-7, the object normal, the moved position, the normal-map and foam
// coordinates, and a foam colour growing with the height above the water plane.
constexpr const char* kOceanVertexProgram = R"(!!ARBvp1.0
ATTRIB aPosition = vertex.position;
ATTRIB aNormal = vertex.normal;
PARAM uVPModelViewProj[4] = { state.matrix.mvp };
PARAM uVPReflection[4] = { program.local[0..3] };
PARAM uVPRefraction[4] = { program.local[4..7] };
PARAM uVPCustom0 = program.local[8];
PARAM uVPCustom1 = program.local[9];
PARAM uVPConstant0 = { 0.0, 1.0, 0.0, 0.5 };
PARAM uVPConstant1 = { 2.0, 0.0, 0.0, 0.0 };
TEMP rTmp, rPos;
DP4 rTmp.x, uVPModelViewProj[0], aPosition;
DP4 rTmp.y, uVPModelViewProj[1], aPosition;
DP4 rTmp.z, uVPModelViewProj[2], aPosition;
DP4 rTmp.w, uVPModelViewProj[3], aPosition;
MOV result.position, rTmp;
MOV result.fogcoord.x, rTmp.w;
DP4 result.texcoord[0].x, uVPReflection[0], aPosition;
DP4 result.texcoord[0].y, uVPReflection[1], aPosition;
DP4 result.texcoord[0].z, uVPReflection[2], aPosition;
DP4 result.texcoord[0].w, uVPReflection[3], aPosition;
MOV result.texcoord[1], aNormal;
ADD rPos, aPosition, uVPCustom0;
MOV result.texcoord[2], rPos;
DP4 result.texcoord[3].x, uVPRefraction[0], aPosition;
DP4 result.texcoord[3].y, uVPRefraction[1], aPosition;
DP4 result.texcoord[3].z, uVPRefraction[2], aPosition;
DP4 result.texcoord[3].w, uVPRefraction[3], aPosition;
MUL result.texcoord[4], rPos.xzyw, uVPCustom1.x;
MUL result.texcoord[5], rPos.xzyw, uVPCustom1.y;
ADD rTmp.x, aPosition.y, -uVPConstant0.x;
MAX rTmp.x, rTmp.x, uVPConstant0.x;
MUL rTmp.x, rTmp.x, uVPCustom0.w;
POW result.color, rTmp.x, uVPConstant1.x;
END)";

constexpr const char* kParticles = R"(!!ARBvp1.0
ATTRIB aPosition = vertex.position;
ATTRIB aColor = vertex.color;
ATTRIB aTexCoord0 = vertex.texcoord[0];
PARAM uVPModelViewProj[4] = { state.matrix.mvp };
DP4 result.position.x, uVPModelViewProj[0], aPosition;
DP4 result.position.y, uVPModelViewProj[1], aPosition;
DP4 result.position.z, uVPModelViewProj[2], aPosition;
DP4 result.position.w, uVPModelViewProj[3], aPosition;
MOV result.texcoord[0], aTexCoord0;
MOV result.color, aColor;
END)";

// 2D drawing: coordinates scaled by local 1 and moved by local 0; the 2D colour comes
// in as the material emission.
constexpr const char* k2D = R"(!!ARBvp1.0
ATTRIB aPosition = vertex.position;
ATTRIB aTexCoord0 = vertex.texcoord[0];
PARAM uVPModelViewProj[4] = { state.matrix.mvp };
PARAM uVPCustom0 = program.local[0];
PARAM uVPCustom1 = program.local[1];
PARAM uVPEmissive = state.material.emission;
DP4 result.position.x, uVPModelViewProj[0], aPosition;
DP4 result.position.y, uVPModelViewProj[1], aPosition;
DP4 result.position.z, uVPModelViewProj[2], aPosition;
DP4 result.position.w, uVPModelViewProj[3], aPosition;
MAD result.texcoord[0], aTexCoord0, uVPCustom1, uVPCustom0;
MOV result.color, uVPEmissive;
END)";

constexpr const char* kSpecialVertexPrograms[] = {kGrass, kBlurU, kBlurV, kOceanVertexProgram, kParticles, k2D};
} // namespace

const char* GFXProgramGenerator::SpecialARBVP(uint32_t id)
{
    if (id < sizeof(kSpecialVertexPrograms) / sizeof(kSpecialVertexPrograms[0]))
        return kSpecialVertexPrograms[id];
    return "";
}

} // namespace Quarrion::EngineCore
