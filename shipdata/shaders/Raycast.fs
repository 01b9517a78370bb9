// The volume ray caster: one block of the octree per draw, over the screen grid.
//
// Modes (from the render's default defines): none = emission with opacity from intensity,
// SURFACE = the first voxel inside the threshold, shaded; CINEMATIC = the default mode with
// shading; SLICE = the maximum along a thin slab (slices and orthogonal patches). Options:
// EMISSION = emission and absorption with the Opacity slider; MAXPROJECTION = maximum
// intensity projection; COLORRGB = every channel through its own window, threshold, contrast
// and brightness, mixed by u_colorMatrix; CUT_PLANE = the cut planes; ROI = the region of
// interest box and the masks; GRAD = opacity (or, in projections, the level) weighted by the
// intensity gradient, so that edges stand out of even regions; DIFF = each voxel sharpened
// by its difference from its six neighbours' mean (one channel only).
//
// Colour (the slices' u_mapMode): by default a voxel takes its channel's colour (column 0 of
// u_colorMatrix: white for one channel unless the user chose another); COLORMAP = the palette
// at the voxel's level, its alpha scaling the level (the transfer function); ZMAP = the palette
// at the voxel's height in the volume (its z, bottom to top), darkened by its level. The slice
// pass has no options of these: u_mapMode 1 takes the palette, u_useZMap the palette by depth
// in the slab.
//
// Frames: the block frame is the volume's object space moved so that the block's centre is
// the origin; the block spans +-u_map. u_IWVP takes clip space to it. The block's texture
// covers the box; u_bbMin/u_bbMax place the box in the volume's unit cube.
//
// Compositing: each fragment reads its own pixel of the colour target (the nearer blocks drawn
// so far), by framebuffer fetch where the driver has it, else from the target bound on unit 3
// while it is drawn into, and puts this block's contribution under it, front to back;
// projections keep the maximum. Blocks are drawn nearest first: a ray stops as soon as the
// pixel is opaque, nearer blocks included. The target holds premultiplied colour, straight
// colour under EMISSION (its blit blends by source alpha). Rays that miss the block change
// nothing. Unit 4 holds, per pixel, the distance from the eye to the scene's nearest surface
// in the volume's object units (or the scene's depth buffer, see u_sceneDepth): the ray stops
// there. Unit 5 is the palette, its first row the
// top intensity (sampled at t = 1 - v). Unit 7 is the ray map (u_useRayMap).

#extension GL_ARB_shading_language_420pack : enable
#ifdef GL_EXT_shader_framebuffer_fetch
#extension GL_EXT_shader_framebuffer_fetch : enable
#endif

in vec2 v_ndc;
#ifdef GL_EXT_shader_framebuffer_fetch
inout vec4 o_color;
#else
out vec4 o_color;
#endif

uniform sampler3D u_voxels;
uniform sampler2D u_noise;
uniform sampler2D u_texture;
uniform sampler2D u_depth;
uniform sampler2D u_colormap;
uniform sampler3D u_mask;
// Foveated, the ray of each pixel of the distorted target comes from the ray map (the
// undistorted position the screen grid interpolates there) instead of v_ndc. Its unit is
// fixed, so that callers who never set it keep unit 0 for u_voxels alone.
#ifdef GL_ARB_shading_language_420pack
layout(binding = 7) uniform sampler2D u_rayMap;
#else
uniform sampler2D u_rayMap;
#endif
uniform int u_useRayMap;

// With u_sceneDepth 1, unit 4 holds the scene's depth buffer itself (u_depthSize pixels) and
// each fragment makes its distance as the renderer's conversion would: u_depthIWVP takes clip
// space to the volume's frame, u_depthEye is the eye there.
uniform int u_sceneDepth;
uniform mat4 u_depthIWVP;
uniform vec3 u_depthEye;
uniform vec2 u_depthSize;

uniform mat4 u_IWVP;
uniform mat4 u_cameraTransform;
uniform vec3 u_map;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform mat4 u_colorMatrix;
uniform float u_scale;
uniform vec2 u_noise_vec2;
uniform int u_useHeadClipping;
uniform vec3 u_headPosition;
uniform float u_headClippingRadius;

uniform float u_intensity;
uniform float u_contrast;
uniform vec2 u_threshold;
uniform vec2 u_select;

#ifdef COLORRGB
uniform vec4 u_channelContrasts;
uniform vec4 u_channelThresholdsLow;
uniform vec4 u_channelThresholdsHigh;
uniform vec4 u_channelWindowsLow;
uniform vec4 u_channelWindowsHigh;
#ifdef SLICE
uniform vec4 u_intensity_rgba;
#else
uniform vec3 u_intensity_rgb;
uniform float u_intensity_alpha;
#endif
#elif defined(SLICE)
uniform float u_useZMap;
uniform int u_mapMode;
#endif

#ifdef EMISSION
uniform float u_opacity;
#endif

#ifdef CUT_PLANE
uniform int u_planeSize;
uniform vec4 u_planeList[10];
#endif

#ifdef ROI
uniform mat4 u_roiITransform;
uniform float u_maskType;
uniform int u_fillCarved;
uniform uint u_selectedMaskID;
uniform float u_time;
#endif

const int kMaxSteps = 2048;
// Opacity of one voxel length at full intensity, and the density of the emission model per
// unit of the volume's extent.
const float kEmissionDensity = 50.0;
// Steps per length of the finest voxel edge (1 or 2), and the opacity at which a ray stops:
// what lies behind could change each channel by at most 1 - u_opaque of its range. The
// renderer's shipped sampling takes two steps and stops at 98 % (5 grey levels; rays through
// dim tissue end a quarter sooner than at 99.5 %).
uniform float u_stepsPerVoxel;
uniform float u_opaque;

// A sample: its colour (not premultiplied), its intensity after window and contrast, and
// whether it lies inside the thresholds (and the region of interest).
struct Sample {
  vec3 color;
  float level;
  bool inside;
};

// The palette's row nearest to the level, in its middle column: one texel read per sample (a
// linear filter reads four in a software rasteriser, the same two twice across a palette one
// texel wide) for at most half a row's difference.
vec4 PaletteEntry(float level) {
  ivec2 size = textureSize(u_colormap, 0);
  int row = clamp(int((1.0 - level) * float(size.y)), 0, size.y - 1);
  return texelFetch(u_colormap, ivec2(size.x / 2, row), 0);
}
vec3 Palette(float level) {
  return PaletteEntry(level).rgb;
}

// The colour map's colour at the sample's level; its alpha (the transfer function's opacity,
// 1 in the built-in maps) scales the level, so that what the map makes clear lets light through.
void ApplyColourMap(inout Sample s) {
  vec4 entry = PaletteEntry(s.level);
  s.color = entry.rgb * u_intensity;
  s.level *= entry.a;
}

// The reciprocals of the windows' widths, set once per fragment: the samples multiply.
#ifdef COLORRGB
vec4 g_channelWindowScale;
#else
// One channel: the window and the contrast as one line clamped to one range,
// level = clamp(v * g_level.x + g_level.y, g_level.z, g_level.w), and the colour of level 1.
vec4 g_level;
vec3 g_levelColor;
#endif
float g_windowScale;

void PrepareClassify() {
  g_windowScale = 1.0 / max(u_select.y - u_select.x, 1e-6);
#ifdef COLORRGB
  g_channelWindowScale = 1.0 / max(u_channelWindowsHigh - u_channelWindowsLow, vec4(1e-6));
#else
  // clamp((clamp(x, 0, 1) - 0.5) * c + 0.5, 0, 1) with x = (v - low) / width: the inner clamp
  // bounds the line to its values at x = 0 and x = 1, the outer one to 0 .. 1.
  float c = u_contrast;
  float atZero = 0.5 - 0.5 * c, atOne = 0.5 + 0.5 * c;
  g_level = vec4(g_windowScale * c, atZero - u_select.x * g_windowScale * c,
                 clamp(min(atZero, atOne), 0.0, 1.0), clamp(max(atZero, atOne), 0.0, 1.0));
  g_levelColor = u_colorMatrix[0].rgb * u_intensity;
#endif
}

// The highest level Classify (and the options after it) can give a sample: the top of the
// window's range after the contrast. The colour map's alpha, the edge weight and the thresholds
// only lower a level; a region's masks raise a dim one to 0.25.
float TopLevel() {
#ifdef COLORRGB
  float top = 1.0;
#else
  float top = g_level.w;
#endif
#ifdef ROI
  top = max(top, 0.25);
#endif
  return top;
}

// The sample's colour is g_levelColor times its level: one product fewer per sample where the
// loop composites (GRAD weights the level after Classify).
#if !defined(COLORRGB) && !defined(COLORMAP) && !defined(ZMAP) && !defined(ROI) && !defined(GRAD)
#define GREY_OF_LEVEL
#endif

Sample Classify(vec4 raw, vec2 threshold) {
  Sample s;
#ifdef COLORRGB
  vec4 inside = step(u_channelThresholdsLow, raw) * step(raw, u_channelThresholdsHigh);
  vec4 c = clamp((raw - u_channelWindowsLow) * g_channelWindowScale, 0.0, 1.0);
  c = clamp((c - 0.5) * u_channelContrasts * u_contrast + 0.5, 0.0, 1.0) * inside;
#ifdef SLICE
  vec4 brightness = u_intensity_rgba * u_intensity;
#else
  vec4 brightness = vec4(u_intensity_rgb, u_intensity_alpha) * u_intensity;
#endif
  s.color = (u_colorMatrix * (c * brightness)).rgb;
  float v = max(max(c.r, c.g), max(c.b, c.a));
  s.inside = v >= threshold.x && v <= threshold.y;
  s.level = clamp((v - u_select.x) * g_windowScale, 0.0, 1.0);
#ifdef COLORMAP
  ApplyColourMap(s);
#endif
#else
  float v = raw.r;
  s.inside = v >= threshold.x && v <= threshold.y;
  s.level = clamp(v * g_level.x + g_level.y, g_level.z, g_level.w);
#if defined(COLORMAP)
  ApplyColourMap(s);
#elif defined(SLICE)
  s.color = u_mapMode == 1 ? Palette(s.level) * u_intensity : g_levelColor * s.level;
#else
  s.color = g_levelColor * s.level;
#endif
#endif
  return s;
}

#ifdef ZMAP
// The palette by the voxel's height in the whole volume, dimmed by its level.
void ApplyDepthColour(vec3 texCoord, inout Sample s) {
  float height = mix(u_bbMin.z, u_bbMax.z, texCoord.z);
  s.color = Palette(height) * s.level * u_intensity;
}
#endif

#if defined(DIFF) || defined(GRAD) || defined(SURFACE) || defined(CINEMATIC)
// A neighbour's first channel; past the block's faces, the face's own voxels (the filtered
// textures repeat mirrored beyond them).
float Neighbour(vec3 texCoord) {
  return texture(u_voxels, clamp(texCoord, 0.0, 1.0)).r;
}
#endif

#ifdef DIFF
// The voxel pushed away from its neighbours' mean: fine structure stands out of a smooth
// background.
float LocalContrast(vec3 texCoord, float v) {
  vec3 d = 1.0 / max(vec3(textureSize(u_voxels, 0)), vec3(1.0));
  float mean = (Neighbour(texCoord + vec3(d.x, 0, 0)) + Neighbour(texCoord - vec3(d.x, 0, 0)) +
                Neighbour(texCoord + vec3(0, d.y, 0)) + Neighbour(texCoord - vec3(0, d.y, 0)) +
                Neighbour(texCoord + vec3(0, 0, d.z)) + Neighbour(texCoord - vec3(0, 0, d.z))) /
               6.0;
  return clamp(v + 4.0 * (v - mean), 0.0, 1.0);
}
#endif

#if defined(GRAD) || defined(SURFACE) || defined(CINEMATIC)
// Central differences of the first channel, in intensity per texel step on each axis.
vec3 Differences(vec3 texCoord) {
  vec3 d = 1.0 / max(vec3(textureSize(u_voxels, 0)), vec3(1.0));
  return vec3(Neighbour(texCoord + vec3(d.x, 0, 0)) - Neighbour(texCoord - vec3(d.x, 0, 0)),
              Neighbour(texCoord + vec3(0, d.y, 0)) - Neighbour(texCoord - vec3(0, d.y, 0)),
              Neighbour(texCoord + vec3(0, 0, d.z)) - Neighbour(texCoord - vec3(0, 0, d.z)));
}
#endif

#ifdef GRAD
// The gradient's length in intensity per voxel, as a weight: a step of a quarter of the range
// across one voxel counts fully.
float EdgeWeight(vec3 texCoord) {
  return clamp(length(Differences(texCoord)) * 0.5 * 4.0 * g_windowScale, 0.0, 1.0);
}
#endif

#ifdef ROI
vec3 MaskColor(uint id) {
  float hue = fract(float(id) * 0.61803399);
  vec3 k = clamp(abs(fract(hue + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
  return mix(vec3(1.0), k, 0.8);
}

// The region of interest limits the samples; masked voxels are tinted with their mask's
// colour (u_fillCarved 1), or only they are shown (2), or masks are hidden (0).
void ApplyRegion(vec3 texCoord, inout Sample s) {
  vec3 unitPosition = mix(u_bbMin, u_bbMax, texCoord);
  vec3 roi = (u_roiITransform * vec4(unitPosition, 1.0)).xyz;
  if (any(lessThan(roi, vec3(0.0))) || any(greaterThan(roi, vec3(1.0)))) {
    s.inside = false;
    return;
  }
  if (u_fillCarved == 0) return;
  vec3 maskCoord = u_maskType > 0.5 ? texCoord : unitPosition;
  ivec3 size = textureSize(u_mask, 0);
  ivec3 voxel = clamp(ivec3(maskCoord * vec3(size)), ivec3(0), size - 1);
  uint id = uint(texelFetch(u_mask, voxel, 0).r * 65535.0 + 0.5);
  bool masked = id != 0u && id != 65535u;
  if (!masked) {
    if (u_fillCarved == 2) s.inside = false;
    return;
  }
  float strength = id == u_selectedMaskID ? 0.5 + 0.5 * u_time : 0.5;
  s.color = mix(s.color, MaskColor(id) * max(s.level, 0.25), strength);
  s.level = max(s.level, 0.25);
}
#endif

vec3 TexCoord(vec3 p) {
  return (p + u_map) / (2.0 * u_map);
}

#if defined(SURFACE) || defined(CINEMATIC)
// Headlight shading from the intensity gradient.
vec3 Shade(vec3 color, vec3 texCoord, vec3 voxel, vec3 toEye) {
  vec3 gradient = Differences(texCoord) / voxel;
  float magnitude = length(gradient);
  if (magnitude < 1e-6) return color;
  vec3 normal = -gradient / magnitude;
  float diffuse = abs(dot(normal, toEye));
  float specular = pow(diffuse, 32.0) * 0.3;
  return color * (0.3 + 0.7 * diffuse) + vec3(specular);
}
#endif

// What the march along a ray starts from: the steps, the texture coordinate of the first
// sample and the move per step, the steps inside the head clipping sphere (between clipFrom
// and clipTo), the step's length in units of the volume's extent, the opacity at which the
// ray stops and the thresholds (read once here: a software rasteriser reads a uniform used in
// the loop again at every sample, the texture fetch being a call it cannot see through).
struct Ray {
  int steps;
  vec3 texFirst, texStep, dir, voxel;
  float clipFrom, clipTo, stepUnit, opaqueAt;
  vec2 threshold;
};

// The march's results, in globals. `halfSteps` is a constant at each call: a software
// rasteriser runs both sides of a branch in the loop, not a function compiled for one.
vec4 g_sum = vec4(0.0);  // premultiplied, front to back
// The plain composite of one channel: every sample's colour is g_levelColor times its level,
// so the loop sums the levels by weight and the colour is made once after it (fewer values
// to carry through each step).
#if defined(GREY_OF_LEVEL) && !defined(MAXPROJECTION) && !defined(SLICE)
#if !defined(SURFACE) && !defined(CINEMATIC)
#define SUM_OF_LEVELS
float g_levelSum = 0.0;
#endif
#endif
float g_best = -1.0;     // projections: the brightest level and its colour
vec3 g_bestColor = vec3(0.0);
#if defined(SLICE) && !defined(COLORRGB)
float g_bestDepth = 0.0;
#endif
bool g_hit = false;

void March(bool halfSteps, Ray r) {
  for (int i = 0; i < r.steps; ++i) {
    float at = float(i);
    vec3 texCoord = r.texFirst + at * r.texStep;
    // A sample inside the clipping sphere counts as one outside the thresholds: the loop
    // keeps one path.
    bool clipped = at > r.clipFrom && at < r.clipTo;
    vec4 raw = texture(u_voxels, texCoord);
#ifdef DIFF
    raw.r = LocalContrast(texCoord, raw.r);
#endif
    Sample s = Classify(raw, r.threshold);
#ifdef ZMAP
    ApplyDepthColour(texCoord, s);
#endif
#ifdef ROI
    ApplyRegion(texCoord, s);
#endif
    s.inside = s.inside && !clipped;
#ifdef GRAD
#if defined(MAXPROJECTION) || defined(SLICE)
    if (s.inside && s.level > g_best) s.level *= EdgeWeight(texCoord);
#elif !defined(SURFACE)
    if (s.inside && s.level > 0.0) s.level *= EdgeWeight(texCoord);
#endif
#endif

#if defined(MAXPROJECTION) && defined(GREY_OF_LEVEL) && !defined(SLICE)
    // The colour is g_levelColor times the level: the brightest level alone is carried, its
    // colour made once after the loop.
    if (s.inside && s.level > g_best) g_best = s.level;
#elif defined(MAXPROJECTION) || defined(SLICE)
    if (s.inside && s.level > g_best) {
      g_best = s.level;
      g_bestColor = s.color;
#if defined(SLICE) && !defined(COLORRGB)
      g_bestDepth = float(i) / float(r.steps);
#endif
    }
#elif defined(SURFACE)
    if (!s.inside || s.level <= 0.0) continue;
    vec3 color = Shade(s.color, texCoord, r.voxel, -r.dir);
    g_sum = vec4(color, 1.0);
    g_hit = true;
    break;
#else
#ifdef EMISSION
    float alpha = 1.0 - exp(-s.level * u_opacity * kEmissionDensity * r.stepUnit);
#else
    // The opacity of a whole step (half a voxel or one): the ray's steps are a little
    // shorter, which the end of the loop makes up for once.
    float voxelAlpha = min(s.level, 0.999);
    float alpha = halfSteps ? 1.0 - sqrt(1.0 - voxelAlpha) : voxelAlpha;
#endif
    // A sample outside the thresholds adds nothing; no branch skips it but the shaded one.
    alpha = s.inside ? alpha : 0.0;
    // This sample's share of the pixel.
    float weight = (1.0 - g_sum.a) * alpha;
#ifdef CINEMATIC
    if (alpha <= 0.0) continue;
    g_sum += vec4(Shade(s.color, texCoord, r.voxel, -r.dir) * weight, weight);
#elif defined(SUM_OF_LEVELS)
    g_levelSum += s.level * weight;
    g_sum.a += weight;
#else
    g_sum += vec4(s.color * weight, weight);
#endif
    if (g_sum.a > r.opaqueAt) break;
#endif
  }
}

#if defined(MAXPROJECTION) && defined(GREY_OF_LEVEL) && !defined(SLICE) && !defined(DIFF)
#define BRICK_SKIP
// The brightest sample of every brick of u_brickSize^3 voxels of the block (u_brickSize 0:
// none), on unit 8: the grey projection passes over a brick none of whose samples could raise
// the ray, one below the lower threshold or no brighter than the ray's brightest so far.
// Exact with nearest texels: the samples passed over all lie inside the brick.
uniform int u_brickSize;
#ifdef GL_ARB_shading_language_420pack
layout(binding = 8) uniform sampler3D u_bricks;
#else
uniform sampler3D u_bricks;
#endif

// A sample belongs to a brick when it lies this far inside its faces, in voxels: the
// sampler's rounding of the coordinate cannot take it to a neighbour's voxel. One nearer a
// face (or past the block's) is sampled on its own.
const float kBrickMargin = 1.0 / 256.0;

void MarchBricks(Ray r) {
  vec3 size = vec3(textureSize(u_voxels, 0));
  ivec3 lastBrick = textureSize(u_bricks, 0) - 1;
  float edge = float(u_brickSize);
  vec3 voxelStep = r.texStep * size;
  // The level rises with the sample unless the contrast is negative: then the brick's
  // brightest sample tells nothing of its brightest level.
  bool rising = g_level.x >= 0.0;
  int i = 0;
  while (i < r.steps) {
    vec3 voxel = (r.texFirst + float(i) * r.texStep) * size;
    ivec3 brick = clamp(ivec3(floor(voxel / edge)), ivec3(0), lastBrick);
    vec3 low = vec3(brick) * edge + kBrickMargin;
    vec3 high = min(vec3(brick + 1) * edge, size) - kBrickMargin;
    bool inBrick = all(greaterThanEqual(voxel, low)) && all(lessThanEqual(voxel, high));
    // The steps from this sample to the brick's far face on each axis (none where the ray
    // does not move along it).
    vec3 toFace = mix(low - voxel, high - voxel, greaterThan(voxelStep, vec3(0.0)));
    vec3 exits = mix(vec3(float(r.steps)), toFace / voxelStep, notEqual(voxelStep, vec3(0.0)));
    float exit = min(min(min(exits.x, exits.y), exits.z), float(r.steps));
    int count = inBrick ? min(int(exit) + 1, r.steps - i) : 1;
    float peak = texelFetch(u_bricks, brick, 0).r;
    float peakLevel = clamp(peak * g_level.x + g_level.y, g_level.z, g_level.w);
    bool pass = inBrick && (peak < r.threshold.x || (rising && peakLevel <= g_best));
    if (pass) {
      i += count;
      continue;
    }
    for (int k = 0; k < count; ++k, ++i) {
      float at = float(i);
      vec3 texCoord = r.texFirst + at * r.texStep;
      bool clipped = at > r.clipFrom && at < r.clipTo;
      Sample s = Classify(texture(u_voxels, texCoord), r.threshold);
      s.inside = s.inside && !clipped;
      if (s.inside && s.level > g_best) g_best = s.level;
    }
  }
}
#endif

#ifndef SLICE
// The distance from the eye to the scene's nearest surface at the pixel, in the volume's
// object units.
float SceneDistance(ivec2 pixel) {
  if (u_sceneDepth == 0) return texelFetch(u_depth, pixel, 0).r;
  vec2 screen = clamp(v_ndc * 0.5 + 0.5, 0.0, 1.0);
  ivec2 at = clamp(ivec2(screen * u_depthSize), ivec2(0), ivec2(u_depthSize) - 1);
  float depth = texelFetch(u_depth, at, 0).r;
  vec4 surface = u_depthIWVP * vec4(v_ndc, depth * 2.0 - 1.0, 1.0);
  return length(surface.xyz / surface.w - u_depthEye);
}
#endif

// The cast of the pixel's ray through the block over `under`, what the nearer blocks drew.
void Cast(ivec2 pixel, vec4 under) {
#if !defined(MAXPROJECTION) && !defined(SLICE)
  // The ray stops once the nearer blocks and this one together are opaque:
  // 1 - (1 - sum.a) * (1 - under.a) > u_opaque.
  float opaqueAt = 1.0 - (1.0 - u_opaque) / (1.0 - under.a);
#endif

  vec2 ndc = u_useRayMap != 0 ? texelFetch(u_rayMap, pixel, 0).xy : v_ndc;
  vec4 nearPoint = u_IWVP * vec4(ndc, -1.0, 1.0);
  vec4 farPoint = u_IWVP * vec4(ndc, 1.0, 1.0);
  vec3 origin = nearPoint.xyz / nearPoint.w;
  vec3 ray = farPoint.xyz / farPoint.w - origin;
  float rayLength = length(ray);
  if (!(rayLength > 0.0)) discard;
  vec3 dir = ray / rayLength;

  // The block box.
  vec3 safeDir = mix(vec3(1e-20), dir, greaterThan(abs(dir), vec3(1e-20)));
  vec3 t0 = (-u_map - origin) / safeDir;
  vec3 t1 = (u_map - origin) / safeDir;
  vec3 tLow = min(t0, t1), tHigh = max(t0, t1);
  float tNear = max(max(max(tLow.x, tLow.y), tLow.z), 0.0);
  float tFar = min(min(min(tHigh.x, tHigh.y), tHigh.z), rayLength);

#ifndef SLICE
  // The scene in front of the volume.
  vec3 eye = u_cameraTransform[3].xyz;
  float sceneDistance = SceneDistance(pixel);
  tFar = min(tFar, sceneDistance - dot(origin - eye, dir));
#endif

#ifdef CUT_PLANE
  // Keep n.x + w >= 0 for every plane in use; a zero slot never cuts.
  for (int i = 0; i < u_planeSize && i < 10; ++i) {
    vec4 plane = u_planeList[i];
    if (plane == vec4(0.0)) continue;
    float along = dot(plane.xyz, dir);
    float start = dot(plane.xyz, origin) + plane.w;
    if (abs(along) < 1e-12) {
      if (start < 0.0) discard;
    } else if (along > 0.0) {
      tNear = max(tNear, -start / along);
    } else {
      tFar = min(tFar, -start / along);
    }
  }
#endif

  if (!(tNear < tFar)) discard;

  vec3 voxel = 2.0 * u_map / max(vec3(textureSize(u_voxels, 0)), vec3(1.0));
  float voxelLength = min(voxel.x, min(voxel.y, voxel.z));
  bool halfSteps = u_stepsPerVoxel > 1.5;
  float stepsPerVoxel = halfSteps ? 2.0 : 1.0;
  int steps = int(min(ceil((tFar - tNear) * stepsPerVoxel / voxelLength), float(kMaxSteps)));
  steps = max(steps, 1);
  float stepLength = (tFar - tNear) / float(steps);
  float jitter = texture(u_noise, gl_FragCoord.xy / 64.0 + u_noise_vec2).r;

  // The step's length in voxels and in units of the volume's extent.
  float stepVoxels = stepLength / voxelLength;
  vec3 volumeExtent = 2.0 * u_map / max(u_bbMax - u_bbMin, vec3(1e-6));
  float stepUnit = length(dir * stepLength / volumeExtent);

  PrepareClassify();

  // The head clipping sphere, as the steps whose samples lie inside it (i + jitter between
  // clipFrom and clipTo): the loop compares its counter instead of measuring a distance.
  Ray march;
  march.clipFrom = -1.0;
  march.clipTo = -1.0;
  if (u_useHeadClipping != 0 && u_headClippingRadius > 0.0) {
    float radius = u_headClippingRadius / u_scale;
    vec3 fromHead = origin - u_headPosition;
    float along = dot(fromHead, dir);
    float reach = along * along - (dot(fromHead, fromHead) - radius * radius);
    if (reach > 0.0) {
      float halfChord = sqrt(reach);
      march.clipFrom = (-along - halfChord - tNear) / stepLength - jitter;
      march.clipTo = (-along + halfChord - tNear) / stepLength - jitter;
    }
  }

  // The texture coordinate moves by a fixed amount per step: no division in the loop.
  march.steps = steps;
  march.texStep = dir * stepLength / (2.0 * u_map);
  march.texFirst = TexCoord(origin + (tNear + jitter * stepLength) * dir);
  march.dir = dir;
  march.voxel = voxel;
  march.stepUnit = stepUnit;
  march.threshold = u_threshold;
#if !defined(MAXPROJECTION) && !defined(SLICE)
  march.opaqueAt = opaqueAt;
#else
  march.opaqueAt = 2.0;
#endif
  // The same choice for every pixel of the pass: the loop not taken runs one pass of its body
  // with no pixel active.
#ifdef BRICK_SKIP
  bool bricks = u_brickSize > 0;
#else
  bool bricks = false;
#endif
  if (bricks) {
#ifdef BRICK_SKIP
    MarchBricks(march);
#endif
  } else if (halfSteps) {
    March(true, march);
  } else {
    March(false, march);
  }
  vec4 sum = g_sum;
#ifdef SUM_OF_LEVELS
  sum.rgb = g_levelColor * g_levelSum;
#endif
  bool hit = g_hit;
#if defined(MAXPROJECTION) && defined(GREY_OF_LEVEL) && !defined(SLICE)
  float best = g_best;
  vec3 bestColor = g_levelColor * best;
#elif defined(MAXPROJECTION) || defined(SLICE)
  float best = g_best;
  vec3 bestColor = g_bestColor;
#endif
#if defined(SLICE) && !defined(COLORRGB)
  float bestDepth = g_bestDepth;
#endif

#if !defined(MAXPROJECTION) && !defined(SLICE) && !defined(SURFACE)
#ifndef EMISSION
  // The samples were composited as whole steps; the steps were `shortening` of that. The
  // transmittance of n steps is the product of theirs, so the ray's own is that of the whole
  // steps to the power `shortening`; the colour keeps its share of the opacity (exact for one
  // sample, or where the colour is the same along the ray).
  float shortening = stepVoxels * stepsPerVoxel;
  if (shortening < 1.0 && sum.a > 0.0) {
    float a = 1.0 - pow(1.0 - min(sum.a, 1.0), shortening);
    sum = vec4(sum.rgb * (a / sum.a), a);
  }
#endif
  // Some sample added to the pixel.
  hit = sum.a > 0.0;
#endif

#if defined(MAXPROJECTION) || defined(SLICE)
  if (best < 0.0) discard;
#if defined(SLICE) && !defined(COLORRGB)
  if (u_useZMap > 0.5) bestColor = Palette(bestDepth) * best * u_intensity;
#endif
  o_color = max(under, vec4(bestColor, best));
#else
  if (!hit) discard;
#ifdef EMISSION
  // The target holds straight colour: composite premultiplied, store divided.
  vec4 front = vec4(under.rgb * under.a, under.a);
  vec4 result = front + (1.0 - front.a) * sum;
  o_color = vec4(result.rgb / max(result.a, 1e-6), result.a);
#else
  o_color = under + (1.0 - under.a) * sum;
#endif
#endif
}

void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
#ifdef GL_EXT_shader_framebuffer_fetch
  vec4 under = o_color;
#else
  vec4 under = texelFetch(u_texture, pixel, 0);
#endif
#if !defined(MAXPROJECTION) && !defined(SLICE)
  // Nearer blocks already made this pixel opaque: nothing of this one would show. A software
  // rasteriser runs every statement for all pixels of its group, discarded ones included, but
  // skips a loop that none of them enters: the cast is such a loop, entered by the pixels
  // still to draw (most of a pass over blocks behind others skips it whole).
  if (under.a > u_opaque) discard;
  for (int skip = under.a > u_opaque ? 1 : 0; skip < 1; ++skip) Cast(pixel, under);
#elif defined(MAXPROJECTION) && defined(GREY_OF_LEVEL)
  // The nearer blocks already reached the top of the window here: a grey's colour grows with
  // its level, so the maximum with this block's would keep the pixel as it is. The cast is a
  // loop that such pixels do not enter (see above). Within one block the march does not stop
  // at the top: in a software rasteriser the break's mask costs every step of every pixel of
  // a group, more than the few rays that reach the top save (a moving frame took a fifth
  // longer with it).
  PrepareClassify();
  if (under.a >= TopLevel()) discard;
  for (int skip = under.a >= TopLevel() ? 1 : 0; skip < 1; ++skip) Cast(pixel, under);
#else
  Cast(pixel, under);
#endif
}
