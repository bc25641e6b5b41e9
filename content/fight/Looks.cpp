/*
 * Builds the fighters' looks in code: colours by name, skin, portrait and weapon pictures filled
 * pixel by pixel, and meshes put together from simple shapes. The pictures are computed into RGBA
 * byte buffers that are moved into a new texture, and the noise behind the skin is deterministic,
 * so equal arguments give equal pixels. Body parts name their bone and sit relative to it, while
 * clothing is laid out in the fighter's space and then handed to BindToSkeleton, which picks the
 * bones from the rest pose in kRest. The palettes are the one thing kept between calls. FacingView
 * stands apart from the builders: on each update it copies the animator's mirrored state to the
 * view.
 */
#include "content/fight/Looks.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/GameObject.h"
#include "engine/Inspector.h"
#include "framework/fight/FighterAnimator.h"

namespace content {

namespace {

using render::MeshPart;
using render::Shape;

glm::vec4 Rgb(float r, float g, float b) { return {r, g, b, 1}; }

// A bone of -1 means that none is chosen yet: BindToSkeleton looks for such parts, while the
// weapon and tassel meshes keep the -1.
MeshPart Part(Shape shape, glm::vec3 size, glm::vec3 offset, int bone = -1, glm::vec3 rotation = {0, 0, 0},
              int slot = 0) {
  MeshPart p;
  p.shape = shape;
  p.size = size;
  p.offset = offset;
  p.bone = bone;
  p.rotationDegrees = rotation;
  p.slot = slot;
  return p;
}

// The same with a named bone, turned into its index by Index(). A plain int goes to the overload
// above and is used as it is, which ScarfMesh relies on.
MeshPart Part(Shape shape, glm::vec3 size, glm::vec3 offset, BodyBone bone, glm::vec3 rotation = {0, 0, 0},
              int slot = 0) {
  return Part(shape, size, offset, static_cast<int>(Index(bone)), rotation, slot);
}

// Small deterministic noise for the textures.
float Noise(int x, int y, int seed) {
  // The arithmetic is unsigned so that the large products wrap round instead of overflowing, which
  // would be undefined for signed ints. The low 16 bits divided by 65535 give a value from 0 to 1,
  // both included.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.f;
}

// Where the bones of kBodyBones rest, in the fighter's space, and the bone
// each one leads to (the end of the segment a part along it belongs to).
struct RestBone {
  glm::vec3 at;
  glm::vec3 end;
  // True for arms and legs, where BindToSkeleton drops a part's sideways offset and its rotation.
  bool limb;
};
// A row's position here becomes the part's bone index, so the rows must stay in the order of
// kBodyBones. The assertion below compares only the number of rows; two swapped rows would still
// compile and put clothing on the wrong bones.
constexpr RestBone kRest[] = {
    {{0, 1.0f, 0}, {0, 1.15f, 0}, false},           {{0, 1.15f, 0}, {0, 1.45f, 0}, false},
    {{0, 1.45f, 0}, {0, 1.6f, 0}, false},           {{0, 1.6f, 0}, {0, 1.72f, 0}, false},
    {{0, 1.72f, 0}, {0, 1.9f, 0}, false},           {{-0.2f, 1.5f, 0}, {-0.25f, 1.22f, 0}, true},
    {{-0.25f, 1.22f, 0}, {-0.25f, 0.97f, 0}, true}, {{-0.25f, 0.97f, 0}, {-0.25f, 0.9f, 0}, true},
    {{0.2f, 1.5f, 0}, {0.25f, 1.22f, 0}, true},     {{0.25f, 1.22f, 0}, {0.25f, 0.97f, 0}, true},
    {{0.25f, 0.97f, 0}, {0.25f, 0.9f, 0}, true},    {{-0.1f, 0.9f, 0}, {-0.1f, 0.5f, 0}, true},
    {{-0.1f, 0.5f, 0}, {-0.1f, 0.1f, 0}, true},     {{-0.1f, 0.1f, 0}, {-0.1f, 0.0f, 0}, true},
    {{0.1f, 0.9f, 0}, {0.1f, 0.5f, 0}, true},       {{0.1f, 0.5f, 0}, {0.1f, 0.1f, 0}, true},
    {{0.1f, 0.1f, 0}, {0.1f, 0.0f, 0}, true},
};
static_assert(std::size(kRest) == std::size(kBodyBones));

// The nearest point is found by projecting p onto the line and clamping t to the segment. The
// lower bound of 1e-6 keeps the division defined when a and b coincide; t is then 0 and the
// distance is the one to a.
float DistanceToSegment(glm::vec3 p, glm::vec3 a, glm::vec3 b) {
  const glm::vec3 ab = b - a;
  const float t = std::clamp(glm::dot(p - a, ab) / std::max(glm::dot(ab, ab), 1e-6f), 0.f, 1.f);
  return glm::distance(p, a + t * ab);
}

// Parts modelled in the fighter's space go onto the bone they lie along, so
// that they follow the pose. On a limb a part hangs straight below its bone,
// as the limb itself does, so that it stays on the limb when the body is
// drawn turned round.
void BindToSkeleton(std::vector<MeshPart>& parts) {
  // A jacket sleeve at (-0.225, 1.37, 0) lies about 0.002 from the segment of bone 5, which starts
  // at (-0.2, 1.5, 0). Its offset becomes (-0.025, -0.13, 0), and as that bone is a limb, x is set
  // to 0 and the sleeve's tilt of -10 degrees is dropped, which leaves (0, -0.13, 0).
  for (MeshPart& part : parts) {
    if (part.bone >= 0) continue;
    std::size_t best = 0;
    float bestDistance = 1e9f;
    // A later bone must be nearer by more than 1e-4 to win, so at a joint the earlier bone keeps
    // the part whatever the rounding. The trouser strip at (-0.1, 0.5, 0) touches both the end of
    // bone 11 and the start of bone 12, and goes to bone 11.
    for (std::size_t i = 0; i < std::size(kRest); ++i)
      if (const float d = DistanceToSegment(part.offset, kRest[i].at, kRest[i].end); d < bestDistance - 1e-4f) {
        best = i;
        bestDistance = d;
      }
    part.bone = static_cast<int>(best);
    // From here on the offset counts from the bone, not from the fighter's origin.
    part.offset -= kRest[best].at;
    if (kRest[best].limb) {
      part.offset.x = 0;
      part.rotationDegrees = {0, 0, 0};
    }
  }
}

}  // namespace

// The returned reference points into static data, so it stays valid after the call. Names must
// match exactly, including case and spaces.
const FighterPalette& PaletteOf(const std::string& fighterName) {
  // The colours are given by position, in the order of FighterPalette's fields. These all have the
  // same type, so reordering the fields would mix up the colours without a compile error.
  static const std::map<std::string, FighterPalette> palettes = {
      {"Vela",
       {Rgb(0.96f, 0.80f, 0.68f), Rgb(0.85f, 0.70f, 0.25f), Rgb(0.82f, 0.10f, 0.10f), Rgb(0.20f, 0.35f, 0.75f),
        Rgb(0.16f, 0.14f, 0.20f), Rgb(0.55f, 0.58f, 0.62f), Rgb(0.80f, 0.85f, 0.92f), Rgb(1.0f, 0.35f, 0.2f)}},
      {"Mirou",
       {Rgb(0.76f, 0.55f, 0.40f), Rgb(0.12f, 0.10f, 0.08f), Rgb(0.10f, 0.62f, 0.22f), Rgb(0.50f, 0.18f, 0.62f),
        Rgb(0.35f, 0.25f, 0.15f), Rgb(0.20f, 0.12f, 0.30f), Rgb(0.45f, 0.45f, 0.50f), Rgb(0.3f, 1.0f, 0.4f)}},
      {"Ombra Lin",
       {Rgb(0.55f, 0.38f, 0.26f), Rgb(0.92f, 0.92f, 0.95f), Rgb(0.08f, 0.52f, 0.62f), Rgb(0.10f, 0.12f, 0.38f),
        Rgb(0.12f, 0.12f, 0.14f), Rgb(0.30f, 0.30f, 0.34f), Rgb(0.25f, 0.15f, 0.35f), Rgb(0.6f, 0.3f, 1.0f)}},
      {"Brisa Kade",
       {Rgb(0.90f, 0.72f, 0.58f), Rgb(0.60f, 0.20f, 0.10f), Rgb(0.96f, 0.55f, 0.08f), Rgb(0.95f, 0.42f, 0.48f),
        Rgb(0.10f, 0.22f, 0.40f), Rgb(0.92f, 0.88f, 0.75f), Rgb(0.85f, 0.70f, 0.30f), Rgb(1.0f, 0.8f, 0.2f)}},
  };
  static const FighterPalette neutral{Rgb(0.8f, 0.7f, 0.6f), Rgb(0.2f, 0.2f, 0.2f), Rgb(0.5f, 0.5f, 0.5f),
                                      Rgb(0.4f, 0.4f, 0.4f), Rgb(0.3f, 0.3f, 0.3f), Rgb(0.3f, 0.3f, 0.3f),
                                      Rgb(0.7f, 0.7f, 0.7f), Rgb(1, 1, 1)};
  auto it = palettes.find(fighterName);
  return it == palettes.end() ? neutral : it->second;
}

render::TexturePtr SkinTexture(const std::string& name, glm::vec4 skin, int stage) {
  constexpr int kSize = 32;
  std::vector<std::uint8_t> pixels(kSize * kSize * 4);
  // Marks grow with the damage: bruises from 75, cuts from 50, most of the skin at 25.
  const float bruises = stage >= 100 ? 0.f : stage >= 75 ? 0.12f : stage >= 50 ? 0.25f : 0.45f;
  // The noise does not depend on the stage, only these thresholds do, so marks stay where they are
  // and new ones join them. A blotch with noise 0.2 is absent at 75 (0.12), appears at 50 (0.25)
  // and is still there at 25 (0.45).
  const float cuts = stage >= 75 ? 0.f : stage >= 50 ? 0.10f : 0.30f;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // A fine grain for each pixel, between 0.94 and 1.02 times the skin colour. The separate
      // seeds 1, 2 and 3 keep grain, bruises and cuts from following the same pattern.
      glm::vec3 c = glm::vec3(skin) * (0.94f + 0.08f * Noise(x, y, 1));
      // Integer division gives 4 by 4 pixels the same value, so bruises come in square blotches;
      // the cuts below are dashes 2 pixels wide and 1 high, mixed in afterwards so that they show
      // on top of bruises.
      const float blotch = Noise(x / 4, y / 4, 2);
      if (blotch < bruises) c = glm::mix(c, glm::vec3(0.42f, 0.22f, 0.45f), 0.6f);
      if (Noise(x / 2, y, 3) < cuts) c = glm::mix(c, glm::vec3(0.70f, 0.05f, 0.05f), 0.8f);
      std::uint8_t* p = &pixels[static_cast<std::size_t>((y * kSize + x) * 4)];
      // The clamp has to come before the cast: the grain can lift a bright channel to 1.02, and
      // 260 does not fit into a byte.
      for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(std::clamp(c[i], 0.f, 1.f) * 255.f);
      p[3] = 255;
    }
  return std::make_shared<render::Texture>(name, kSize, kSize, glm::vec4(1), std::move(pixels));
}

render::PicturePtr PortraitPicture(const std::string& name, const FighterPalette& palette, int width, int height) {
  // Width and height must not be negative, as the product is converted to an unsigned size.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const glm::vec2 head{0.5f * w, 0.42f * h}, headRadius{0.22f * w, 0.27f * h};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Sampling at pixel centres keeps the picture symmetrical. The layers below are painted from
      // back to front, each overwriting the one before.
      const glm::vec2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      const float t = p.y / h;
      glm::vec3 c = glm::mix(glm::vec3(palette.aura) * 0.35f, glm::vec3(0.05f), t);  // the ground
      // An ellipse centred just below the bottom edge. Its top is at 1.05 - 0.38 = 0.67 of the
      // height while the head reaches down to 0.42 + 0.27 = 0.69, so they overlap and leave no gap
      // at the neck.
      const glm::vec2 shoulders = (p - glm::vec2(0.5f * w, 1.05f * h)) / glm::vec2(0.45f * w, 0.38f * h);
      if (glm::dot(shoulders, shoulders) < 1) c = glm::vec3(palette.jacket) * (1.1f - 0.4f * t);
      // In units of the head's radii, so that f < 1 is inside the head and the features below
      // scale with the picture's size.
      const glm::vec2 face = (p - head) / headRadius;
      const float f = glm::dot(face, face);
      if (f < 1) {
        c = glm::vec3(palette.skin) * (1.0f - 0.15f * f);
        // Rows run down, so smaller y is higher up. The hair's edge is at -0.35 in the middle and
        // comes lower towards the sides, to about -0.24 at |x| = 0.9.
        if (face.y < -0.35f + 0.12f * std::abs(face.x)) c = glm::vec3(palette.hair);  // the hairline
        for (float side : {-0.38f, 0.38f}) {
          const glm::vec2 eye = (face - glm::vec2(side, 0.05f)) / 0.11f;
          if (glm::dot(eye, eye) < 1) c = glm::vec3(kEyeColor);
        }
        if (std::abs(face.x) < 0.25f && std::abs(face.y - 0.5f) < 0.04f) c *= 0.6f;  // the mouth
      }
      std::uint8_t* px = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
      for (int i = 0; i < 3; ++i) px[i] = static_cast<std::uint8_t>(std::clamp(c[i], 0.f, 1.f) * 255.f);
      px[3] = 255;
    }
  auto picture = std::make_shared<render::Picture>();
  picture->name = name;
  picture->texture = std::make_shared<render::Texture>(name, width, height, glm::vec4(1), std::move(pixels));
  picture->width = w;
  picture->height = h;
  return picture;
}

render::PicturePtr WeaponPicture(const std::string& name, glm::vec4 color, int size) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size * 4));
  const float s = static_cast<float>(size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Scaled to 0..1, so that the shapes below do not depend on the size. The bottom left corner
      // gives along = 0 and the top right along = 1; the factor 0.7071 (1/√2) makes across the
      // true distance from the diagonal.
      const glm::vec2 p = glm::vec2(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f) / s;
      // Along the diagonal from the hilt (bottom left, as rows run down) to the tip.
      const float along = (p.x + (1 - p.y)) * 0.5f, across = std::abs(p.x - (1 - p.y)) * 0.7071f;
      glm::vec4 c{0.06f, 0.07f, 0.10f, 0.85f};  // the badge's ground
      // The blade narrows towards the tip: its half width is 0.06 at along = 0.30 and about 0.027
      // at 0.92.
      if (along > 0.30f && along < 0.92f && across < 0.06f * (1.0f - (along - 0.30f) * 0.9f)) c = color;
      // Tested after the blade, so it covers the blade's first stretch from 0.30 to 0.31. The grip
      // ends at exactly 0.26, where the guard begins, so the two meet without a gap.
      if (along > 0.26f && along < 0.31f && across < 0.16f) c = glm::vec4(0.75f, 0.62f, 0.25f, 1);    // the guard
      if (along > 0.10f && along <= 0.26f && across < 0.035f) c = glm::vec4(0.35f, 0.20f, 0.10f, 1);  // the grip
      std::uint8_t* px = &pixels[static_cast<std::size_t>((y * size + x) * 4)];
      // Alpha is written too, unlike in the portrait, because the ground is partly transparent.
      for (int i = 0; i < 4; ++i) px[i] = static_cast<std::uint8_t>(std::clamp(c[i], 0.f, 1.f) * 255.f);
    }
  auto picture = std::make_shared<render::Picture>();
  picture->name = name;
  picture->texture = std::make_shared<render::Texture>(name, size, size, glm::vec4(1), std::move(pixels));
  picture->width = s;
  picture->height = s;
  return picture;
}

render::MaterialPtr ColoredMaterial(const std::string& name, glm::vec4 color) {
  auto m = render::MakeMaterial(name);
  m->SetColor("_Color", color);
  return m;
}

render::MeshPtr BodyMesh(const std::string& name) {
  using enum BodyBone;
  // Offsets are relative to the named bone, so these parts do not go through BindToSkeleton. The
  // limb offsets are half the bone's length in kRest: the upper arm drops from 1.5 to 1.22, hence
  // -0.14. The eyes use slot 1 and the hair slot 2, the rest slot 0. Changing a bone's rest
  // position means adapting both tables.
  std::vector<MeshPart> parts = {
      Part(Shape::Box, {0.36f, 0.20f, 0.24f}, {0, 0, 0}, Hips),
      Part(Shape::Box, {0.34f, 0.30f, 0.22f}, {0, 0.08f, 0}, Spine),
      Part(Shape::Box, {0.44f, 0.30f, 0.26f}, {0, 0, 0}, Chest),
      Part(Shape::Cylinder, {0.10f, 0.14f, 0.10f}, {0, 0.04f, 0}, Neck),
      Part(Shape::Sphere, {0.24f, 0.27f, 0.24f}, {0, 0.07f, 0}, Head),
      // Limbs hang straight below their bones, so that a body drawn turned round keeps them whole.
      Part(Shape::Capsule, {0.13f, 0.34f, 0.13f}, {0, -0.14f, 0}, LUpper),
      Part(Shape::Capsule, {0.11f, 0.30f, 0.11f}, {0, -0.125f, 0}, LFore),
      Part(Shape::Sphere, {0.12f, 0.12f, 0.12f}, {0, -0.03f, 0}, LHand),
      Part(Shape::Capsule, {0.13f, 0.34f, 0.13f}, {0, -0.14f, 0}, RUpper),
      Part(Shape::Capsule, {0.11f, 0.30f, 0.11f}, {0, -0.125f, 0}, RFore),
      Part(Shape::Sphere, {0.12f, 0.12f, 0.12f}, {0, -0.03f, 0}, RHand),
      Part(Shape::Capsule, {0.17f, 0.46f, 0.17f}, {0, -0.2f, 0}, LThigh),
      Part(Shape::Capsule, {0.14f, 0.44f, 0.14f}, {0, -0.2f, 0}, LCalf),
      Part(Shape::Box, {0.26f, 0.10f, 0.12f}, {0.06f, -0.05f, 0}, LFoot),
      Part(Shape::Capsule, {0.17f, 0.46f, 0.17f}, {0, -0.2f, 0}, RThigh),
      Part(Shape::Capsule, {0.14f, 0.44f, 0.14f}, {0, -0.2f, 0}, RCalf),
      Part(Shape::Box, {0.26f, 0.10f, 0.12f}, {0.06f, -0.05f, 0}, RFoot),
      // The eyes look towards the opponent (+x); the hair caps the head.
      Part(Shape::Sphere, {0.05f, 0.05f, 0.05f}, {0.105f, 0.09f, -0.055f}, Head, {0, 0, 0}, 1),
      Part(Shape::Sphere, {0.05f, 0.05f, 0.05f}, {0.105f, 0.09f, 0.055f}, Head, {0, 0, 0}, 1),
      Part(Shape::Sphere, {0.27f, 0.17f, 0.27f}, {-0.02f, 0.15f, 0}, Head, {0, 0, 0}, 2),
  };
  return std::make_shared<render::Mesh>(name, std::move(parts));
}

// An unknown piece name gives a mesh without parts, not null. Main compares the stage with >=, so
// values in between work as well, whereas the tatters of jacket and trousers need exactly 75, 50
// or 25 and are otherwise empty.
render::MeshPtr ClothingMesh(const std::string& piece, int stage, ClothingPart part) {
  std::vector<MeshPart> parts;
  auto add = [&](Shape s, glm::vec3 size, glm::vec3 at, glm::vec3 rot = {0, 0, 0}) {
    parts.push_back(Part(s, size, at, -1, rot));
  };
  // The pieces of each piece, in the fighter's space, and the stage from which each is gone.
  if (piece == "Jacket") {
    // The two forearm sleeves go one after the other: the one at +x is there only at 100, the one
    // at -x until 75. Both upper sleeves last until 50. The tatters further down hang where the
    // sleeve was just lost, so the two lists must be changed together.
    const bool lower = stage >= 100, upper = stage >= 50;
    if (part == ClothingPart::Main) {
      // Below 50 the box gets shorter from the hem while the collar line stays: 0.50 high around
      // 1.36 spans 1.11 to 1.61, and 0.36 around 1.43 spans 1.25 to 1.61.
      add(Shape::Box, {0.48f, stage >= 50 ? 0.50f : 0.36f, 0.30f}, {0, stage >= 50 ? 1.36f : 1.43f, 0});
      if (upper) {
        add(Shape::Capsule, {0.15f, 0.34f, 0.15f}, {-0.225f, 1.37f, 0}, {0, 0, -10});
        add(Shape::Capsule, {0.15f, 0.34f, 0.15f}, {0.225f, 1.37f, 0}, {0, 0, 10});
      }
      if (lower || stage >= 75) add(Shape::Capsule, {0.14f, 0.28f, 0.14f}, {-0.25f, 1.11f, 0});
      if (lower) add(Shape::Capsule, {0.14f, 0.28f, 0.14f}, {0.25f, 1.11f, 0});
    } else if (part == ClothingPart::Tatters) {
      // What this stage has just lost, hanging in strips while it fades.
      if (stage == 75) {
        add(Shape::Box, {0.05f, 0.20f, 0.14f}, {0.23f, 1.12f, 0}, {0, 0, 12});
        add(Shape::Box, {0.05f, 0.16f, 0.12f}, {0.27f, 1.08f, 0}, {0, 0, -8});
      } else if (stage == 50) {
        add(Shape::Box, {0.05f, 0.18f, 0.14f}, {-0.25f, 1.10f, 0}, {0, 0, -12});
        add(Shape::Box, {0.22f, 0.10f, 0.31f}, {0, 1.06f, 0});
      } else if (stage == 25) {
        add(Shape::Box, {0.06f, 0.22f, 0.15f}, {-0.23f, 1.36f, 0}, {0, 0, -15});
        add(Shape::Box, {0.06f, 0.22f, 0.15f}, {0.23f, 1.36f, 0}, {0, 0, 15});
      }
    } else {
      // The trim does not look at the stage, so the collar outlasts the sleeves.
      add(Shape::Box, {0.30f, 0.06f, 0.32f}, {0, 1.61f, 0});
    }
  } else if (piece == "Shirt") {
    if (part == ClothingPart::Main) {
      add(Shape::Box, {0.46f, stage >= 50 ? 0.46f : 0.34f, 0.28f}, {0, stage >= 50 ? 1.36f : 1.42f, 0});
      if (stage >= 75) {
        add(Shape::Capsule, {0.14f, 0.16f, 0.14f}, {-0.21f, 1.46f, 0});
        add(Shape::Capsule, {0.14f, 0.16f, 0.14f}, {0.21f, 1.46f, 0});
      }
    } else if (part == ClothingPart::Tatters && stage < 100) {
      // The same strip at the hem for each stage below 100, unlike the jacket's, which differ by
      // stage.
      add(Shape::Box, {0.20f, 0.08f, 0.29f}, {0, 1.12f, 0});
    } else if (part == ClothingPart::Trim) {
      add(Shape::Cylinder, {0.16f, 0.04f, 0.16f}, {0, 1.59f, 0});
    }
  } else if (piece == "Trousers") {
    if (part == ClothingPart::Main) {
      add(Shape::Box, {0.38f, 0.22f, 0.26f}, {0, 1.0f, 0});
      add(Shape::Capsule, {0.19f, 0.46f, 0.19f}, {-0.1f, 0.70f, 0});
      add(Shape::Capsule, {0.19f, 0.46f, 0.19f}, {0.1f, 0.70f, 0});
      // The lower legs go in turn: the one at -x is lost at 75, this one at 50. At 25 the main
      // part is the same as at 50, and only the tatters differ.
      if (stage >= 75) add(Shape::Capsule, {0.16f, 0.40f, 0.16f}, {0.1f, 0.30f, 0});
      if (stage >= 100) add(Shape::Capsule, {0.16f, 0.40f, 0.16f}, {-0.1f, 0.30f, 0});
    } else if (part == ClothingPart::Tatters) {
      if (stage == 75) add(Shape::Box, {0.06f, 0.2f, 0.16f}, {-0.1f, 0.38f, 0}, {0, 0, 10});
      if (stage == 50) add(Shape::Box, {0.06f, 0.2f, 0.16f}, {0.1f, 0.38f, 0}, {0, 0, -10});
      if (stage == 25) add(Shape::Box, {0.2f, 0.06f, 0.2f}, {-0.1f, 0.5f, 0});
    } else {
      add(Shape::Box, {0.40f, 0.05f, 0.28f}, {0, 1.1f, 0});  // the belt
    }
  }
  // Must come after the last add(), as parts added later would keep bone -1 and an offset in the
  // fighter's space.
  BindToSkeleton(parts);
  // The name holds piece and stage, such as "Jacket 75", but not the part, so main part, tatters
  // and trim of one stage share it.
  return std::make_shared<render::Mesh>(piece + " " + std::to_string(stage), std::move(parts));
}

render::MeshPtr WeaponMesh(const std::string& weaponName) {
  // Held at the grip; the weapon points along its +y.
  std::vector<MeshPart> parts = {Part(Shape::Cylinder, {0.04f, 0.20f, 0.04f}, {0, 0, 0})};
  // Names that match neither of these two get a guard and a straight blade, shorter for "Twin
  // Sabre".
  if (weaponName == "Shadow Staff") {
    // The shaft is centred 0.2 above the grip and so reaches from -0.5 to 0.9, where the ball
    // closes it.
    parts.push_back(Part(Shape::Cylinder, {0.045f, 1.40f, 0.045f}, {0, 0.2f, 0}));
    parts.push_back(Part(Shape::Sphere, {0.09f, 0.09f, 0.09f}, {0, 0.92f, 0}));
  } else if (weaponName == "Iron Fan") {
    parts.push_back(Part(Shape::Box, {0.40f, 0.34f, 0.015f}, {0, 0.28f, 0}));
  } else {
    parts.push_back(Part(Shape::Box, {0.14f, 0.03f, 0.05f}, {0, 0.11f, 0}));
    parts.push_back(Part(Shape::Box, {0.05f, weaponName == "Twin Sabre" ? 0.55f : 0.70f, 0.015f}, {0, 0.47f, 0}));
  }
  return std::make_shared<render::Mesh>(weaponName, std::move(parts));
}

render::MeshPtr TasselMesh() {
  // Lopsided on purpose: the bead hangs to one side, so a mirrored tassel shows.
  return std::make_shared<render::Mesh>(
      "Tassel", std::vector<MeshPart>{Part(Shape::Cylinder, {0.015f, 0.12f, 0.015f}, {0, -0.06f, 0}),
                                      Part(Shape::Sphere, {0.05f, 0.05f, 0.05f}, {0.04f, -0.12f, 0}),
                                      Part(Shape::Capsule, {0.03f, 0.10f, 0.03f}, {0.04f, -0.18f, 0})});
}

render::MeshPtr ScarfMesh(const std::string& name) {
  // The bones 0 and 1 are plain indices into the scarf's own bone list (Neck, Chest), not into
  // kBodyBones, where 0 and 1 are the hips and the spine. The renderer showing this mesh must list
  // its bones in that order.
  return std::make_shared<render::Mesh>(
      name, std::vector<MeshPart>{Part(Shape::Cylinder, {0.17f, 0.07f, 0.17f}, {0, 0.02f, 0}, 0),
                                  Part(Shape::Box, {0.07f, 0.30f, 0.03f}, {-0.16f, -0.02f, -0.12f}, 1, {0, 0, -20})});
}

void FacingView::Update() {
  // Looked up again on each update until found, so the order in which the components are added to
  // the object does not matter.
  if (!animator_) animator_ = gameObject().GetComponent<framework::FighterAnimator>();
  if (!mirror_) mirror_ = gameObject().GetComponent<render::ViewMirror>();
  // Copied each time, not only on a change, so the view also turns back when the animator stops
  // mirroring. While either component is not found, the flag is left as it is.
  if (animator_ && mirror_) mirror_->mirrored = animator_->IsMirrored();
}

// Reports false as long as Update has not found the mirror component.
void FacingView::Inspect(engine::Inspector& in) const { in("mirrored", mirror_ && mirror_->mirrored); }

}  // namespace content
