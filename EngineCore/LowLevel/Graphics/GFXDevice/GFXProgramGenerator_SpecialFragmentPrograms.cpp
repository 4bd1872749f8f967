/*
 * Holds complete ARB fragment programs as string constants and hands one out by its number. Macros
 * build the texts by joining string literals, so programs that differ only in texture target,
 * swizzle or number of taps share one body. The table pairs each text with the device features it
 * requires, and its order defines the ids. A lookup checks the id first, then the features, and
 * returns a pointer to the constant text; nothing is built or allocated at run time.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramGenerator.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramText.h"

// The forty-six special fragment programs of the post effects, 2D drawing, particles,
// shadows and the ocean. Callers fill locals 0 to 3 (uFPCustom0 to uFPCustom3) and bind
// the textures by unit. An even id and the next odd one are the same text sampling a
// 2D and a rectangle texture; texts sampling two textures come in four variants (both
// 2D, first rectangle, second rectangle, both), whose rectangle coordinates are scaled
// by the texture sizes in a local. The texts are constants.
namespace Quarrion::EngineCore
{

namespace
{
// Has to open the text, because a program must begin with its version tag and its options must
// come before the first statement. The compiler joins neighbouring literals, so the arguments of
// the macros below must be string literals too; a variable would not compile. Each statement
// carries its own line break, apart from the final END. The hint allows the driver to trade
// precision for speed.
#define QUARRION_FP_HEADER "!!ARBfp1.0\nOPTION ARB_precision_hint_fastest;\n"
// The option makes GL blend the fog colour into the result after the program has run, with the
// exponential fog formula, so the texts contain no fog instructions of their own. The shadow and
// ocean programs use it; the other texts write their colour unfogged.
#define QUARRION_FP_FOGGED_HEADER QUARRION_FP_HEADER "OPTION ARB_fog_exp;\n"

// rgb = dot(t0, weights); a = weights.w.
#define QUARRION_FP_LUMINANCE(T)                                                                                       \
    QUARRION_FP_HEADER                                                                                                 \
    "PARAM uFPCustom0 = program.local[0];\n"                                                                           \
    "TEMP rColor;\n"                                                                                                   \
    "TEX rColor, fragment.texcoord[0], texture[0], " T ";\n"                                                           \
    "DP3 result.color.rgb, rColor, uFPCustom0;\n"                                                                      \
    "MOV result.color.a, uFPCustom0.w;\n"                                                                              \
    "END"

// rgb = luminance × tint; a = tint.w.
#define QUARRION_FP_MONOCHROME(T)                                                                                      \
    QUARRION_FP_HEADER                                                                                                 \
    "PARAM uFPCustom0 = program.local[0];\n"                                                                           \
    "PARAM uFPConstant0 = { 0.299, 0.587, 0.114, 0.0 };\n"                                                             \
    "TEMP rColor;\n"                                                                                                   \
    "TEX rColor, fragment.texcoord[0], texture[0], " T ";\n"                                                           \
    "DP3 rColor.x, rColor, uFPConstant0;\n"                                                                            \
    "MUL result.color.rgb, rColor.x, uFPCustom0;\n"                                                                    \
    "MOV result.color.a, uFPCustom0.w;\n"                                                                              \
    "END"

// rgb = saturate((t0 - pivot) × gain + t0); a = 1.
#define QUARRION_FP_CONTRAST(T)                                                                                        \
    QUARRION_FP_HEADER                                                                                                 \
    "PARAM uFPCustom0 = program.local[0];\n"                                                                           \
    "PARAM uFPCustom1 = program.local[1];\n"                                                                           \
    "TEMP rColor, rTmp;\n"                                                                                             \
    "TEX rColor, fragment.texcoord[0], texture[0], " T ";\n"                                                           \
    "SUB rTmp, rColor, uFPCustom0;\n"                                                                                  \
    "MAD_SAT result.color.rgb, rTmp, uFPCustom1, rColor;\n"                                                            \
    "MOV result.color.a, 1.0;\n"                                                                                       \
    "END"

// Seven taps at coordinates 0 to 6, weighted w z y x y z w; a = local 1's w.
#define QUARRION_FP_BLUR_TAP(T, N, W)                                                                                  \
    "TEX rTap, fragment.texcoord[" N "], texture[0], " T ";\n"                                                         \
    "MAD rSum, rTap, uFPCustom0." W ", rSum;\n"
// The first tap uses MUL, which starts the sum without clearing rSum, and the six others add to it
// with MAD. Tap 3 is the centre and the weights mirror around it, so brightness is kept when x + 2
// × (y + z + w) is 1: 0.4, 0.15, 0.1 and 0.05 give 0.4 + 0.6. The spacing and direction of the
// blur come entirely from the seven interpolated coordinates, so one text serves a horizontal and
// a vertical pass alike.
#define QUARRION_FP_BLUR(T)                                                                                            \
    QUARRION_FP_HEADER                                                                                                 \
    "PARAM uFPCustom0 = program.local[0];\n"                                                                           \
    "PARAM uFPCustom1 = program.local[1];\n"                                                                           \
    "TEMP rSum, rTap;\n"                                                                                               \
    "TEX rTap, fragment.texcoord[0], texture[0], " T ";\n"                                                             \
    "MUL rSum, rTap, uFPCustom0.w;\n" QUARRION_FP_BLUR_TAP(T, "1", "z") QUARRION_FP_BLUR_TAP(T, "2", "y")              \
        QUARRION_FP_BLUR_TAP(T, "3", "x") QUARRION_FP_BLUR_TAP(T, "4", "y") QUARRION_FP_BLUR_TAP(T, "5", "z")          \
            QUARRION_FP_BLUR_TAP(T, "6", "w") "MOV result.color.rgb, rSum;\n"                                          \
                                              "MOV result.color.a, uFPCustom1.w;\n"                                    \
                                              "END"

// Three samples summed with weights; a step of their grey against a threshold.
#define QUARRION_FP_THRESHOLD(T, OFFSET0, OFFSET2)                                                                     \
    QUARRION_FP_HEADER                                                                                                 \
    "PARAM coefs = program.local[0];\n"                                                                                \
    "PARAM offsets = program.local[1];\n"                                                                              \
    "PARAM color = program.local[2];\n"                                                                                \
    "TEMP rColor0, rColor1, rColor2, rUV, rSum;\n"                                                                     \
    "ADD rUV, fragment.texcoord[0], offsets." OFFSET0 ";\n"                                                            \
    "TEX rColor0, rUV, texture[0], " T ";\n"                                                                           \
    "TEX rColor1, fragment.texcoord[0], texture[1], " T ";\n"                                                          \
    "ADD rUV, fragment.texcoord[0], offsets." OFFSET2 ";\n"                                                            \
    "TEX rColor2, rUV, texture[2], " T ";\n"                                                                           \
    "MUL rSum, rColor0, coefs.x;\n"                                                                                    \
    "MAD rSum, rColor1, coefs.y, rSum;\n"                                                                              \
    "MAD rSum, rColor2, coefs.x, rSum;\n"                                                                              \
    "DP3 rSum.x, rSum, color.xxxx;\n"                                                                                  \
    "SGE rSum.x, rSum.x, color.y;\n"                                                                                   \
    "SUB result.color.rgb, color.z, rSum.x;\n"                                                                         \
    "MUL result.color.a, rSum.x, coefs.w;\n"                                                                           \
    "END"

// rgb = t0; a = local 0's w.
#define QUARRION_FP_BYPASS(T)                                                                                          \
    QUARRION_FP_HEADER                                                                                                 \
    "PARAM uFPCustom0 = program.local[0];\n"                                                                           \
    "TEMP rColor;\n"                                                                                                   \
    "TEX rColor, fragment.texcoord[0], texture[0], " T ";\n"                                                           \
    "MOV result.color.rgb, rColor;\n"                                                                                  \
    "MOV result.color.a, uFPCustom0.w;\n"                                                                              \
    "END"

// v = lerp(grey, t0, mix); rgb = v where v >= threshold, else 0.
#define QUARRION_FP_HIPASS(T)                                                                                          \
    QUARRION_FP_HEADER                                                                                                 \
    "PARAM uFPCustom0 = program.local[0];\n"                                                                           \
    "PARAM uFPCustom1 = program.local[1];\n"                                                                           \
    "TEMP rColor, rTmp;\n"                                                                                             \
    "TEX rColor, fragment.texcoord[0], texture[0], " T ";\n"                                                           \
    "DP3 rTmp.x, rColor, uFPCustom1;\n"                                                                                \
    "LRP rColor, uFPCustom1.w, rColor, rTmp.x;\n"                                                                      \
    "SGE rTmp, rColor, uFPCustom0.x;\n"                                                                                \
    "MUL result.color.rgb, rColor, rTmp;\n"                                                                            \
    "MOV result.color.a, uFPCustom0.w;\n"                                                                              \
    "END"

// The coordinates of the first and second texture of a four-variant text: as they
// come for a 2D texture, scaled by the sizes in a local for a rectangle.
#define QUARRION_FP_UV_2D "MOV rUV, fragment.texcoord[0];\n"
// Rectangle textures are addressed in texels, not from 0 to 1. The local holds the width and
// height of the first texture in xy and those of the second in zw. With (1024, 768, 512, 384), the
// coordinate (0.5, 0.5) becomes (512, 384) here. LOCAL is the name of a declared parameter, given
// as a string.
#define QUARRION_FP_UV_FIRST_RECT(LOCAL) "MUL rUV, fragment.texcoord[0], " LOCAL ".xyzw;\n"
// The swizzle brings the second texture's size into xy, the components a RECT lookup reads: with
// the same local, (0.5, 0.5) becomes (256, 192). Both lookups of a text share rUV, so each
// coordinate line must stand directly before its own TEX. The saturation texts keep the sizes in
// local 1; the depth blend texts use local 2, because their fade already takes locals 0, 1 and 3.
#define QUARRION_FP_UV_SECOND_RECT(LOCAL) "MUL rUV, fragment.texcoord[0], " LOCAL ".zwxy;\n"

// rgb = weights × t0 + t1; a = weights.w.
#define QUARRION_FP_SATURATION(T0, UV0, T1, UV1)                                                                       \
    QUARRION_FP_HEADER                                                                                                 \
    "PARAM uFPCustom0 = program.local[0];\n"                                                                           \
    "PARAM uFPCustom1 = program.local[1];\n"                                                                           \
    "TEMP rUV, rColor0, rColor1;\n" UV0 "TEX rColor0, rUV, texture[0], " T0 ";\n" UV1                                  \
    "TEX rColor1, rUV, texture[1], " T1 ";\n"                                                                          \
    "MAD result.color.rgb, uFPCustom0, rColor0, rColor1;\n"                                                            \
    "MOV result.color.a, uFPCustom0.w;\n"                                                                              \
    "END"

// rgb = t0; the alpha fades with the eye depth rebuilt from the depth texture t1 (a
// zero denominator, from a near distance of 0, gives depth 0 rather than NaN).
#define QUARRION_FP_DEPTH_BLEND(T0, UV0, T1, UV1)                                                                      \
    QUARRION_FP_HEADER                                                                                                 \
    "PARAM uFPCustom0 = program.local[0];\n"                                                                           \
    "PARAM uFPCustom1 = program.local[1];\n"                                                                           \
    "PARAM uFPCustom2 = program.local[2];\n"                                                                           \
    "PARAM uFPCustom3 = program.local[3];\n"                                                                           \
    "TEMP rUV, rColor, rDepth, rZ;\n" UV0 "TEX rColor, rUV, texture[0], " T0 ";\n" UV1                                 \
    "TEX rDepth, rUV, texture[1], " T1 ";\n"                                                                           \
    "MOV result.color.rgb, rColor;\n"                                                                                  \
    "MAD rZ.x, rDepth.x, uFPCustom3.y, uFPCustom3.x;\n"                                                                \
    "ABS rZ.w, rZ.x;\n"                                                                                                \
    "RCP rZ.x, rZ.x;\n"                                                                                                \
    "CMP rZ.x, -rZ.w, rZ.x, 0.0;\n"                                                                                    \
    "MUL rZ.x, rZ.x, uFPCustom3.z;\n"                                                                                  \
    "ADD_SAT rZ.y, rZ.x, -uFPCustom1.y;\n"                                                                             \
    "MUL rZ.y, rZ.y, uFPCustom1.x;\n"                                                                                  \
    "MUL_SAT rZ.z, rZ.x, uFPCustom0.x;\n"                                                                              \
    "ADD rZ.z, uFPCustom1.z, -rZ.z;\n"                                                                                 \
    "ADD_SAT rZ.w, rZ.z, rZ.y;\n"                                                                                      \
    "MUL result.color.a, rZ.w, uFPCustom0.w;\n"                                                                        \
    "END"

// A text that is never completed: it does not compile, so its id stays failed.
constexpr const char* kHeaderOnly = "!!ARBfp1.0\n";

// Velocity blur: the fragment's position is rebuilt from the depth, taken to the world
// and into the previous frame's view; eight colour samples step along the difference.
#define QUARRION_FP_VELOCITY_TAP(W)                                                                                    \
    "ADD rUV, rUV, rVelocity;\n"                                                                                       \
    "TEX rTap, rUV, texture[0], RECT;\n"                                                                               \
    "MAD rSum, rTap, " W ", rSum;\n"
// Reads ten locals: the colour and depth texture sizes in 0, factors in 1, the rows of the
// previous frame's matrix in 2 to 5 and of the inverse matrix in 6 to 9. With local 1's w = 2 and
// z = 1, a coordinate of 0.75 becomes position 0.5. The depth goes in as sampled, so the inverse
// matrix has to expect that range. Both transforms divide by w before their result is used. The
// velocity is scaled to texels, and the eight weights from 0.285 down to 0.022 add up to 1, so a
// still image keeps its brightness.
constexpr const char* kVelocityBlur = QUARRION_FP_HEADER
    "PARAM uFPCustom0 = program.local[0];\n"
    "PARAM uFPCustom1 = program.local[1];\n"
    "PARAM uFPPrevious[4] = { program.local[2..5] };\n"
    "PARAM uFPInverse[4] = { program.local[6..9] };\n"
    "TEMP rUV, rDepth, rPos, rWorld, rPrev, rVelocity, rSum, rTap;\n"
    "MUL rUV, fragment.texcoord[0], uFPCustom0.zwxy;\n"
    "TEX rDepth, rUV, texture[1], RECT;\n"
    "MAD rPos, fragment.texcoord[0], uFPCustom1.w, -uFPCustom1.z;\n"
    "MOV rPos.z, rDepth.x;\n"
    "MOV rPos.w, uFPCustom1.z;\n"
    "DP4 rWorld.x, uFPInverse[0], rPos;\n"
    "DP4 rWorld.y, uFPInverse[1], rPos;\n"
    "DP4 rWorld.z, uFPInverse[2], rPos;\n"
    "DP4 rWorld.w, uFPInverse[3], rPos;\n"
    "RCP rTap.w, rWorld.w;\n"
    "MUL rWorld, rWorld, rTap.w;\n"
    "DP4 rPrev.x, uFPPrevious[0], rWorld;\n"
    "DP4 rPrev.y, uFPPrevious[1], rWorld;\n"
    "DP4 rPrev.z, uFPPrevious[2], rWorld;\n"
    "DP4 rPrev.w, uFPPrevious[3], rWorld;\n"
    "RCP rTap.w, rPrev.w;\n"
    "MUL rPrev, rPrev, rTap.w;\n"
    "SUB rVelocity, rPos, rPrev;\n"
    "MUL rVelocity, rVelocity, uFPCustom1.x;\n"
    "MUL rVelocity, rVelocity, uFPCustom0;\n"
    "MUL rUV, fragment.texcoord[0], uFPCustom0;\n"
    "TEX rTap, rUV, texture[0], RECT;\n"
    "MUL rSum, rTap, 0.285;\n" QUARRION_FP_VELOCITY_TAP("0.213") QUARRION_FP_VELOCITY_TAP("0.160")
        QUARRION_FP_VELOCITY_TAP("0.120") QUARRION_FP_VELOCITY_TAP("0.089") QUARRION_FP_VELOCITY_TAP("0.067")
            QUARRION_FP_VELOCITY_TAP("0.044") QUARRION_FP_VELOCITY_TAP("0.022")
    "MOV result.color.rgb, rSum;\n"
    "MOV result.color.a, 1.0;\n"
    "END";

// Distortion: the coordinates move by a sine and cosine pattern that fades towards the
// edges; the rectangle twin then scales them by the texture size in local 2.
#define QUARRION_FP_DISTORTION(T, PARAMS, SCALE)                                                                       \
    QUARRION_FP_HEADER                                                                                                 \
    "PARAM uFPCustom0 = program.local[0];\n"                                                                           \
    "PARAM uFPCustom1 = program.local[1];\n" PARAMS "TEMP rQ, rD, rFade, rUV;\n"                                      \
    "MAD rQ, fragment.texcoord[0], uFPCustom0, uFPCustom0.z;\n"                                                        \
    "COS rD.x, rQ.x;\n"                                                                                                \
    "SIN rD.z, rQ.y;\n"                                                                                                \
    "ADD rD.x, rD.x, rD.z;\n"                                                                                          \
    "SIN rD.y, rQ.x;\n"                                                                                                \
    "COS rD.w, rQ.y;\n"                                                                                                \
    "ADD rD.y, rD.y, rD.w;\n"                                                                                          \
    "MAD rFade, fragment.texcoord[0], uFPCustom1.x, uFPCustom1.y;\n"                                                   \
    "ABS_SAT rFade, rFade;\n"                                                                                          \
    "ADD rFade, uFPCustom1.z, -rFade;\n"                                                                               \
    "MUL rD, rD, rFade;\n"                                                                                             \
    "MAD rUV, rD, uFPCustom0.w, fragment.texcoord[0];\n" SCALE "TEX result.color, rUV, texture[0], " T ";\n"          \
    "END"

// Shadows: each cascade's depth map (unit and coordinate i, z = receiver depth) says
// whether the fragment is shadowed; the cascade is chosen by the eye depth against the
// far distances in local 1; the shadow fades out from local 2's start by its scale.
#define QUARRION_FP_SHADOW_HEAD                                                                                        \
    QUARRION_FP_FOGGED_HEADER                                                                                          \
    "PARAM uFPCustom0 = program.local[0];\n"                                                                           \
    "PARAM uFPCustom1 = program.local[1];\n"                                                                           \
    "PARAM uFPCustom2 = program.local[2];\n"                                                                           \
    "PARAM uFPCustom3 = program.local[3];\n"                                                                           \
    "PARAM uFPConstant0 = { 1.0, 0.5, 0.25, 0.125 };\n"                                                                \
    "PARAM uFPTap0 = { 1.0, 1.0, 0.0, 0.0 };\n"                                                                        \
    "PARAM uFPTap1 = { -1.0, 1.0, 0.0, 0.0 };\n"                                                                       \
    "PARAM uFPTap2 = { 1.0, -1.0, 0.0, 0.0 };\n"                                                                       \
    "PARAM uFPTap3 = { -1.0, -1.0, 0.0, 0.0 };\n"                                                                      \
    "PARAM uFPTap4 = { 2.0, 0.0, 0.0, 0.0 };\n"                                                                        \
    "PARAM uFPTap5 = { -2.0, 0.0, 0.0, 0.0 };\n"                                                                       \
    "PARAM uFPTap6 = { 0.0, 2.0, 0.0, 0.0 };\n"                                                                        \
    "PARAM uFPTap7 = { 0.0, -2.0, 0.0, 0.0 };\n"                                                                       \
    "ATTRIB vEyePos = fragment.texcoord[7];\n"                                                                         \
    "TEMP rMap, rShadowed, rIn, rLow, rHigh, rDepth, rTmp, rUV;\n"                                                     \
    "MOV rShadowed, 0.0;\n"                                                                                            \
    "MOV rIn, 0.0;\n"                                                                                                  \
    "MOV rDepth, -vEyePos.z;\n"                                                                                        \
    "SLT rHigh, rDepth, uFPCustom1;\n"                                                                                 \
    "SGE rLow, rDepth, uFPCustom1;\n"                                                                                  \
    "MOV rIn.x, rHigh.x;\n"
// N names both the texture unit and the coordinate set of a cascade, C the component of rShadowed
// that keeps its answer, so cascade 0 goes with x and cascade 3 with w. The flag is 1 where the
// map holds a nearer depth than the receiver: 0.40 against 0.55 is shadowed, equal depths are not.
// TEX does not divide by w, so the coordinates must arrive already projected. Every cascade of a
// text is sampled; the choice between them comes later through rIn.
#define QUARRION_FP_SHADOW_SAMPLE(N, C)                                                                                \
    "TEX rMap, fragment.texcoord[" N "], texture[" N "], 2D;\n"                                                        \
    "SLT rShadowed." C ", rMap.x, fragment.texcoord[" N "].z;\n"
// Each tap is compared with the receiver depth on its own and only the results are added up.
// Averaging the depths first would invent a surface between two real ones. Local 3's x is the
// distance between taps in texture coordinates, for example 1/1024 for one texel of a 1024 map.
// The sum relies on the head having set rShadowed to 0. The receiver depth is taken from the
// unshifted coordinate, the same for all taps.
#define QUARRION_FP_SHADOW_TAP(N, C, TAP)                                                                              \
    "MAD rUV, uFPTap" TAP ", uFPCustom3.x, fragment.texcoord[" N "];\n"                                                \
    "TEX rMap, rUV, texture[" N "], 2D;\n"                                                                             \
    "SLT rTmp.x, rMap.x, fragment.texcoord[" N "].z;\n"                                                                \
    "ADD rShadowed." C ", rShadowed." C ", rTmp.x;\n"
// The four diagonal neighbours, at (±1, ±1) times the spacing. The sum runs from 0 to 4, so the
// filter has to be given the weight component z, which is 0.25.
#define QUARRION_FP_SHADOW_TAPS4(N, C)                                                                                 \
    QUARRION_FP_SHADOW_TAP(N, C, "0")                                                                                  \
    QUARRION_FP_SHADOW_TAP(N, C, "1") QUARRION_FP_SHADOW_TAP(N, C, "2") QUARRION_FP_SHADOW_TAP(N, C, "3")
// Adds four taps at twice the spacing along the axes, which widens the soft edge. The sum now runs
// from 0 to 8 and goes with the weight component w, which is 0.125.
#define QUARRION_FP_SHADOW_TAPS8(N, C)                                                                                 \
    QUARRION_FP_SHADOW_TAPS4(N, C)                                                                                     \
    QUARRION_FP_SHADOW_TAP(N, C, "4") QUARRION_FP_SHADOW_TAP(N, C, "5") QUARRION_FP_SHADOW_TAP(N, C, "6")              \
        QUARRION_FP_SHADOW_TAP(N, C, "7")
// Fade f = 1 - saturate((depth - start) × scale), scaled by rTmp.x when asked; colour =
// lerp(1, shadow colour, f).
#define QUARRION_FP_SHADOW_TAIL(SCALE)                                                                                 \
    "ADD rTmp.y, rDepth.x, -uFPCustom2.x;\n"                                                                           \
    "MUL_SAT rTmp.y, rTmp.y, uFPCustom2.y;\n"                                                                          \
    "ADD rTmp.y, uFPConstant0.x, -rTmp.y;\n" SCALE "LRP result.color, rTmp.y, uFPCustom0, uFPConstant0.x;\n"        \
    "END"
// rIn has at most one component set to 1, so the dot product picks the flag of the cascade the
// fragment lies in. Subtracting 0.5 turns 1 into 0.5 and 0 into -0.5, and KIL discards the
// fragment for a negative value. Lit fragments are thus dropped without writing anything. The same
// happens to a fragment that lies in no cascade, as its dot product is 0. It must run before the
// tail, which reuses rTmp.
#define QUARRION_FP_SHADOW_KILL                                                                                        \
    "DP4 rTmp.x, rShadowed, rIn;\n"                                                                                    \
    "SUB rTmp.x, rTmp.x, uFPConstant0.y;\n"                                                                            \
    "KIL rTmp.xxxx;\n"

// The second cascade takes everything from the first far distance on, with no far limit of its
// own; only the fade in the tail ends the shadow. With a start of 80 and a scale of 0.05 in local
// 2, a depth of 90 gives f = 0.5, a colour halfway between the shadow colour and 1; from depth 100
// on the colour is 1.
constexpr const char* kShadow2 = QUARRION_FP_SHADOW_HEAD
    "MOV rIn.y, rLow.x;\n" QUARRION_FP_SHADOW_SAMPLE("0", "x") QUARRION_FP_SHADOW_SAMPLE("1", "y")
        QUARRION_FP_SHADOW_KILL QUARRION_FP_SHADOW_TAIL("");
// A later cascade is chosen where the depth is below its own far distance and not below the
// previous one, and the product of the two flags acts as a logical and. The swizzle xxyz shifts
// rLow by one place for this. With far distances 10, 30 and 90 and depth 25, rHigh is (0, 1, 1)
// and rLow (1, 0, 0), so rIn.y is 1 and rIn.z is 0. The distances must ascend, otherwise the
// ranges overlap. The x component was already set in the head.
constexpr const char* kShadow3 = QUARRION_FP_SHADOW_HEAD
    "MUL rIn.yz, rHigh, rLow.xxyz;\n" QUARRION_FP_SHADOW_SAMPLE("0", "x") QUARRION_FP_SHADOW_SAMPLE("1", "y")
        QUARRION_FP_SHADOW_SAMPLE("2", "z") QUARRION_FP_SHADOW_KILL QUARRION_FP_SHADOW_TAIL("");
// The same selection with w added, which pairs the fourth far distance with the third. A depth at
// or beyond the fourth distance selects no cascade and the fragment is discarded.
constexpr const char* kShadow4 = QUARRION_FP_SHADOW_HEAD
    "MUL rIn.yzw, rHigh, rLow.xxyz;\n" QUARRION_FP_SHADOW_SAMPLE("0", "x") QUARRION_FP_SHADOW_SAMPLE("1", "y")
        QUARRION_FP_SHADOW_SAMPLE("2", "z") QUARRION_FP_SHADOW_SAMPLE("3", "w") QUARRION_FP_SHADOW_KILL
            QUARRION_FP_SHADOW_TAIL("");
// Filtered: the shadowed fraction of each cascade is the mean of its taps; no bias.
#define QUARRION_FP_SHADOW_FILTERED(TAPS, WEIGHT)                                                                      \
    QUARRION_FP_SHADOW_HEAD                                                                                            \
    "MUL rIn.yzw, rHigh, rLow.xxyz;\n" TAPS("0", "x") TAPS("1", "y") TAPS("2", "z") TAPS("3", "w")                   \
    "MUL rShadowed, rShadowed, uFPConstant0." WEIGHT ";\n"                                                             \
    "DP4 rTmp.x, rShadowed, rIn;\n"                                                                                    \
    "KIL rTmp.xxxx;\n" QUARRION_FP_SHADOW_TAIL("MUL rTmp.y, rTmp.y, rTmp.x;\n")
// Three of four taps in shadow give 0.75, which scales the fade factor, so edges come out as steps
// of a quarter of the shadow colour. The four cascades take sixteen lookups, which is why the
// table marks this text as big.
constexpr const char* kShadow4Taps4 = QUARRION_FP_SHADOW_FILTERED(QUARRION_FP_SHADOW_TAPS4, "z");
// Weight and tap macro have to be changed together: eight taps with the weight for four would give
// fractions up to 2 and push the blend past the shadow colour. Here six of eight taps in shadow
// give 0.75.
constexpr const char* kShadow4Taps8 = QUARRION_FP_SHADOW_FILTERED(QUARRION_FP_SHADOW_TAPS8, "w");

// Ambient occlusion from sixteen depth samples around the fragment (rectangle depth
// texture 0, sizes in local 0): the share of samples nearer than the centre by more
// than local 1's y darkens the colour by local 1's z; local 1's x is the radius.
#define QUARRION_FP_AO_TAP(J, SWIZZLE)                                                                                 \
    "MAD rUV, uFPTaps[" J "]." SWIZZLE ", uFPCustom1.x, rCentre;\n"                                                    \
    "TEX rTap, rUV, texture[0], RECT;\n"                                                                               \
    "SLT rTmp.x, rTap.x, rDepth.y;\n"                                                                                  \
    "ADD rDepth.z, rDepth.z, rTmp.x;\n"
// One table entry packs two offsets, the first in xy and the opposite one in zw. A lookup reads
// only the xy of its coordinate, so the swizzles xyxy and zwzw bring either pair there. One call
// makes two taps, and eight calls make sixteen.
#define QUARRION_FP_AO_TAPS(J) QUARRION_FP_AO_TAP(J, "xyxy") QUARRION_FP_AO_TAP(J, "zwzw")
// Entries 0 to 3 are the eight neighbours at distance 1, and entries 4 to 7 the same directions at
// distance 2. The order matters: the occlusion text uses all entries, while the outline text stops
// after the first four and so depends on the inner ring coming first. Since the table is an array
// in the program, its size and the indices given to the tap macros have to stay in step.
#define QUARRION_FP_TAP_TABLE                                                                                          \
    "PARAM uFPTaps[8] = { { 1.0, 0.0, -1.0, 0.0 }, { 0.0, 1.0, 0.0, -1.0 }, { 1.0, 1.0, -1.0, -1.0 },\n"               \
    "                     { 1.0, -1.0, -1.0, 1.0 }, { 2.0, 0.0, -2.0, 0.0 }, { 0.0, 2.0, 0.0, -2.0 },\n"               \
    "                     { 2.0, 2.0, -2.0, -2.0 }, { 2.0, -2.0, -2.0, 2.0 } };\n"
// The depth bias is subtracted from the centre once, before the taps, so that small differences on
// an even surface do not count as occlusion. rDepth.z is the counter and must be cleared first.
// Multiplying by 0.0625 turns the count into a share: with 8 of 16 samples nearer and a strength
// of 0.6, the colour is 1 - 0.5 × 0.6 = 0.7, in alpha as well as in rgb. The radius is in texels,
// because the centre has already been scaled by the texture size.
constexpr const char* kAmbientOcclusion = QUARRION_FP_HEADER
    "PARAM uFPCustom0 = program.local[0];\n"
    "PARAM uFPCustom1 = program.local[1];\n" QUARRION_FP_TAP_TABLE
    "PARAM uFPConstant0 = { 1.0, 0.0625, 0.0, 0.0 };\n"
    "TEMP rCentre, rUV, rTap, rDepth, rTmp;\n"
    "MUL rCentre, fragment.texcoord[0], uFPCustom0;\n"
    "TEX rTap, rCentre, texture[0], RECT;\n"
    "ADD rDepth.y, rTap.x, -uFPCustom1.y;\n"
    "MOV rDepth.z, 0.0;\n" QUARRION_FP_AO_TAPS("0") QUARRION_FP_AO_TAPS("1") QUARRION_FP_AO_TAPS("2")
        QUARRION_FP_AO_TAPS("3") QUARRION_FP_AO_TAPS("4") QUARRION_FP_AO_TAPS("5") QUARRION_FP_AO_TAPS("6")
            QUARRION_FP_AO_TAPS("7")
    "MUL rDepth.z, rDepth.z, uFPConstant0.y;\n"
    "MAD_SAT result.color, -rDepth.z, uFPCustom1.z, uFPConstant0.x;\n"
    "END";

// Outline from eight depth samples around the fragment (rectangle depth texture 0,
// sizes in local 0): where their mean departs from the centre by more than local 1's y
// the colour is local 2, else transparent black; local 1's x is the spacing.
#define QUARRION_FP_OUTLINE_TAP(J, SWIZZLE)                                                                            \
    "MAD rUV, uFPTaps[" J "]." SWIZZLE ", uFPCustom1.x, rCentre;\n"                                                    \
    "TEX rTap, rUV, texture[0], RECT;\n"                                                                               \
    "ADD rDepth.z, rDepth.z, rTap.x;\n"
// Splits the table entries like the occlusion taps but adds up the depths themselves instead of
// comparison results. Four calls make eight taps, which matches the factor 0.125 in the text
// below.
#define QUARRION_FP_OUTLINE_TAPS(J) QUARRION_FP_OUTLINE_TAP(J, "xyxy") QUARRION_FP_OUTLINE_TAP(J, "zwzw")
// The offsets come in opposite pairs, so on a plain slope the differences cancel and the mean
// equals the centre; only edges and creases stand out. Seven samples of 0.50 and one of 0.90 have
// the mean 0.55, which differs from a centre of 0.50 by 0.05 and draws the outline for a threshold
// of 0.01. ABS marks both sides of an edge, the nearer and the farther. The comparison is strict,
// so a difference equal to the threshold draws nothing.
constexpr const char* kOutline = QUARRION_FP_HEADER
    "PARAM uFPCustom0 = program.local[0];\n"
    "PARAM uFPCustom1 = program.local[1];\n"
    "PARAM uFPCustom2 = program.local[2];\n" QUARRION_FP_TAP_TABLE
    "PARAM uFPConstant0 = { 0.125, 0.0, 0.0, 0.0 };\n"
    "TEMP rCentre, rUV, rTap, rDepth;\n"
    "MUL rCentre, fragment.texcoord[0], uFPCustom0;\n"
    "TEX rTap, rCentre, texture[0], RECT;\n"
    "MOV rDepth.y, rTap.x;\n"
    "MOV rDepth.z, 0.0;\n" QUARRION_FP_OUTLINE_TAPS("0") QUARRION_FP_OUTLINE_TAPS("1") QUARRION_FP_OUTLINE_TAPS("2")
        QUARRION_FP_OUTLINE_TAPS("3")
    "MAD rDepth.z, rDepth.z, uFPConstant0.x, -rDepth.y;\n"
    "ABS rDepth.z, rDepth.z;\n"
    "SLT rDepth.z, uFPCustom1.y, rDepth.z;\n"
    "MUL result.color, uFPCustom2, rDepth.z;\n"
    "END";

// Ocean: the normal from the normal map and the surface normal, faded to flat with the
// eye distance; a reflection weighted by distance, a refraction, both moved by the
// normal; fresnel between them; foam over it by the vertex alpha.
constexpr const char* kOceanFragmentProgram = QUARRION_FP_FOGGED_HEADER
    "PARAM uFPCustom0 = program.local[0];\n"
    "PARAM uFPCustom1 = program.local[1];\n"
    "PARAM uFPCustom2 = program.local[2];\n"
    "PARAM uFPCustom3 = program.local[3];\n"
    "PARAM uFPConstant0 = { 2.0, 1.0, 0.0003, 0.25 };\n"
    "PARAM uFPUp = { 0.0, 1.0, 0.0, 0.0 };\n"
    "ATTRIB vColor = fragment.color.primary;\n"
    "TEMP r0, rNormal, rView, rTmp, rUV, rReflection, rRefraction, rFoam;\n"
    "TEX rNormal, fragment.texcoord[4], texture[2], 2D;\n"
    "MAD rNormal, rNormal.xzyw, uFPConstant0.x, -uFPConstant0.y;\n"
    "ADD rNormal, rNormal, fragment.texcoord[1];\n"
    "DP3 rNormal.w, rNormal, rNormal;\n"
    "RSQ rNormal.w, rNormal.w;\n"
    "MUL rNormal.xyz, rNormal, rNormal.w;\n"
    "SUB rView, uFPCustom0, fragment.texcoord[2];\n"
    "DP3 rView.w, rView, rView;\n"
    "RSQ rTmp.w, rView.w;\n"
    "MUL rView.xyz, rView, rTmp.w;\n"
    "RCP r0.w, rTmp.w;\n"
    "MUL_SAT rTmp.x, r0.w, uFPConstant0.z;\n"
    "ADD rTmp.x, uFPConstant0.y, -rTmp.x;\n"
    "MAX rTmp.x, rTmp.x, uFPConstant0.w;\n"
    "LRP rNormal.xyz, rTmp.x, rNormal, uFPUp;\n"
    "DP3 rNormal.w, rNormal, rNormal;\n"
    "RSQ rNormal.w, rNormal.w;\n"
    "MUL rNormal.xyz, rNormal, rNormal.w;\n"
    "RCP rTmp.y, uFPCustom2.z;\n"
    "MUL_SAT rTmp.y, r0.w, rTmp.y;\n"
    "ADD_SAT rTmp.y, rTmp.y, uFPCustom1.w;\n"
    "RCP rUV.w, fragment.texcoord[0].w;\n"
    "MUL rUV, fragment.texcoord[0], rUV.w;\n"
    "MAD rUV.xy, rNormal.xzzw, uFPCustom3.x, rUV;\n"
    "TEX rReflection, rUV, texture[0], 2D;\n"
    "LRP rReflection, rTmp.y, rReflection, uFPCustom1;\n"
    "RCP rUV.w, fragment.texcoord[3].w;\n"
    "MUL rUV, fragment.texcoord[3], rUV.w;\n"
    "MAD rUV.xy, rNormal.xzzw, uFPCustom3.y, rUV;\n"
    "TEX rRefraction, rUV, texture[1], 2D;\n"
    "DP3 rTmp.z, rNormal, rView;\n"
    "ABS rTmp.z, rTmp.z;\n"
    "ADD rTmp.z, uFPConstant0.y, -rTmp.z;\n"
    "POW rTmp.z, rTmp.z, uFPCustom2.x;\n"
    "ADD_SAT rTmp.z, rTmp.z, uFPCustom2.y;\n"
    "LRP rReflection, rTmp.z, rReflection, rRefraction;\n"
    "TEX rFoam, fragment.texcoord[5], texture[3], 2D;\n"
    "MUL rTmp.w, vColor.w, rFoam.w;\n"
    "LRP result.color, rTmp.w, rFoam, rReflection;\n"
    "END";

// Textured 2D shapes, text, particles and trails: saturate(t0 × (2, 2, 2, 1) × colour).
#define QUARRION_FP_TEXTURED_2D(T)                                                                                     \
    QUARRION_FP_HEADER                                                                                                 \
    "PARAM uFPConstant0 = { 2.0, 2.0, 2.0, 1.0 };\n"                                                                   \
    "TEMP rColor;\n"                                                                                                   \
    "TEX rColor, fragment.texcoord[0], texture[0], " T ";\n"                                                           \
    "MUL rColor, rColor, uFPConstant0;\n"                                                                              \
    "MUL_SAT result.color, rColor, fragment.color.primary;\n"                                                          \
    "END"

// Samples no texture, so it needs neither a bound unit nor texture coordinates.
constexpr const char* kVertexColor = QUARRION_FP_HEADER "MOV result.color, fragment.color.primary;\n"
                                                        "END";
// Doubles rgb and leaves alpha as it is, the same scale the textured 2D text applies. A vertex
// colour of 0.5 comes out as 1, and 0.75 would be 1.5 and is cut to 1 by the saturation.
constexpr const char* kVertexColor2X = QUARRION_FP_HEADER "PARAM uFPConstant0 = { 2.0, 2.0, 2.0, 1.0 };\n"
                                                          "MUL_SAT result.color, fragment.color.primary, uFPConstant0;\n"
                                                          "END";

// Bit flags, to be joined with | when a text has more than one requirement. The values must stay
// separate bits, as the lookup tests them one by one with &.
enum Needs : uint8_t
{
    // Such a text is handed out on any device, without a look at the caps.
    kNeedsNothing = 0,
    // Belongs to texts that sample with the RECT target, which a device without rectangle textures
    // would refuse to compile.
    kNeedsRectangle = 1,
    // Marks the long texts: the filtered shadows, velocity blur, occlusion and outline, which
    // repeat a lookup and its arithmetic many times over.
    kNeedsBig = 2,
};

// One row of the table. The id is not stored, since the position of the row serves as the id.
struct SpecialFragmentProgram
{
    // Points to a string literal, which lives as long as the program, so nobody has to free it. It
    // is set in every row, which leaves null free to mean an unsupported program.
    const char* sText;
    // A combination of Needs bits. Joining two enumerators yields an int, but as a constant that
    // fits into eight bits it is accepted in the braces of the table.
    uint8_t iNeeds;
};

// The row number is the id callers pass, so a row inserted or moved in the middle renumbers the
// ones after it. Ids 6 to 9 hold the blur pair twice, which lets two passes have ids of their own
// with the same text. The threshold ids 10 and 11 shift their outer samples along s by the x and z
// of the offsets, while 12 and 13 shift them along t. For two textures the rows run: both 2D,
// first rectangle, second rectangle, both rectangle.
const SpecialFragmentProgram kSpecialFragmentPrograms[] = {
    {QUARRION_FP_LUMINANCE("2D"), kNeedsNothing},
    {QUARRION_FP_LUMINANCE("RECT"), kNeedsRectangle},
    {QUARRION_FP_MONOCHROME("2D"), kNeedsNothing},
    {QUARRION_FP_MONOCHROME("RECT"), kNeedsRectangle},
    {QUARRION_FP_CONTRAST("2D"), kNeedsNothing},
    {QUARRION_FP_CONTRAST("RECT"), kNeedsRectangle},
    {QUARRION_FP_BLUR("2D"), kNeedsNothing},
    {QUARRION_FP_BLUR("RECT"), kNeedsRectangle},
    {QUARRION_FP_BLUR("2D"), kNeedsNothing},
    {QUARRION_FP_BLUR("RECT"), kNeedsRectangle},
    {QUARRION_FP_THRESHOLD("2D", "xyyy", "zyyy"), kNeedsNothing},
    {QUARRION_FP_THRESHOLD("RECT", "xyyy", "zyyy"), kNeedsRectangle},
    {QUARRION_FP_THRESHOLD("2D", "wxww", "wzww"), kNeedsNothing},
    {QUARRION_FP_THRESHOLD("RECT", "wxww", "wzww"), kNeedsRectangle},
    {QUARRION_FP_BYPASS("2D"), kNeedsNothing},
    {QUARRION_FP_BYPASS("RECT"), kNeedsRectangle},
    {QUARRION_FP_HIPASS("2D"), kNeedsNothing},
    {QUARRION_FP_HIPASS("RECT"), kNeedsRectangle},
    {QUARRION_FP_SATURATION("2D", QUARRION_FP_UV_2D, "2D", QUARRION_FP_UV_2D), kNeedsNothing},
    {QUARRION_FP_SATURATION("RECT", QUARRION_FP_UV_FIRST_RECT("uFPCustom1"), "2D", QUARRION_FP_UV_2D),
     kNeedsRectangle},
    {QUARRION_FP_SATURATION("2D", QUARRION_FP_UV_2D, "RECT", QUARRION_FP_UV_SECOND_RECT("uFPCustom1")),
     kNeedsRectangle},
    {QUARRION_FP_SATURATION("RECT", QUARRION_FP_UV_FIRST_RECT("uFPCustom1"), "RECT",
                            QUARRION_FP_UV_SECOND_RECT("uFPCustom1")),
     kNeedsRectangle},
    {QUARRION_FP_DEPTH_BLEND("2D", QUARRION_FP_UV_2D, "2D", QUARRION_FP_UV_2D), kNeedsNothing},
    {QUARRION_FP_DEPTH_BLEND("RECT", QUARRION_FP_UV_FIRST_RECT("uFPCustom2"), "2D", QUARRION_FP_UV_2D),
     kNeedsRectangle},
    {QUARRION_FP_DEPTH_BLEND("2D", QUARRION_FP_UV_2D, "RECT", QUARRION_FP_UV_SECOND_RECT("uFPCustom2")),
     kNeedsRectangle},
    {QUARRION_FP_DEPTH_BLEND("RECT", QUARRION_FP_UV_FIRST_RECT("uFPCustom2"), "RECT",
                             QUARRION_FP_UV_SECOND_RECT("uFPCustom2")),
     kNeedsRectangle},
    {kHeaderOnly, kNeedsNothing},
    {kHeaderOnly, kNeedsRectangle},
    {kHeaderOnly, kNeedsRectangle},
    {kVelocityBlur, kNeedsBig | kNeedsRectangle},
    {QUARRION_FP_DISTORTION("2D", "", ""), kNeedsNothing},
    {QUARRION_FP_DISTORTION("RECT", "PARAM uFPCustom2 = program.local[2];\n", "MUL rUV, rUV, uFPCustom2;\n"),
     kNeedsRectangle},
    {kShadow2, kNeedsNothing},
    {kShadow3, kNeedsNothing},
    {kShadow4, kNeedsNothing},
    {kShadow4Taps4, kNeedsBig},
    {kShadow4Taps8, kNeedsBig},
    {kHeaderOnly, kNeedsBig},
    {kAmbientOcclusion, kNeedsBig | kNeedsRectangle},
    {kHeaderOnly, kNeedsBig},
    {kOutline, kNeedsBig | kNeedsRectangle},
    {kOceanFragmentProgram, kNeedsNothing},
    {QUARRION_FP_TEXTURED_2D("2D"), kNeedsNothing},
    {QUARRION_FP_TEXTURED_2D("RECT"), kNeedsRectangle},
    {kVertexColor, kNeedsNothing},
    {kVertexColor2X, kNeedsNothing},
};
// Catches a row that was added or dropped by mistake. It compares only the count, so two swapped
// rows still compile and would exchange their ids.
static_assert(sizeof(kSpecialFragmentPrograms) / sizeof(kSpecialFragmentPrograms[0]) == 46);
} // namespace

// There are three kinds of answer. A text is returned when the id exists and the device meets its
// needs, an empty string when the id lies outside the table, and null when the device lacks a
// feature. Callers have to tell the last two apart. The pointer refers to constant data and stays
// valid, and since nothing is modified, repeated calls with the same arguments give the same
// pointer.
const char* GFXProgramGenerator::SpecialARBFP(const GFXDevice::Caps& caps, uint32_t id)
{
    // Must come before the table is indexed. The id is unsigned, so this one comparison covers
    // every value outside the range; 45 is the last valid id.
    if (id >= sizeof(kSpecialFragmentPrograms) / sizeof(kSpecialFragmentPrograms[0]))
        return "";
    const SpecialFragmentProgram& program = kSpecialFragmentPrograms[id];
    // A text that needs both features fails here first if rectangles are missing, with the same
    // null as the check for size below.
    if ((program.iNeeds & kNeedsRectangle) && !caps.bTextureRectangle)
        return nullptr;
    // All three conditions must hold. The two instruction limits are inclusive, so exactly 128
    // arithmetic and 16 texture instructions pass, while the version has to be greater than 13.
    const bool big = caps.iMaxFragmentProgramALUInstructions >= 128 &&
                     caps.iMaxFragmentProgramTexInstructions >= 16 && caps.iGLVersion > 13;
    // Refuses the long texts up front, so the caller learns from null that the effect is
    // unavailable without having to try a compile.
    if ((program.iNeeds & kNeedsBig) && !big)
        return nullptr;
    // Reached for each id whose needs are met, including those whose text is only the header line;
    // the caller learns of these when compiling them.
    return program.sText;
}

} // namespace Quarrion::EngineCore
