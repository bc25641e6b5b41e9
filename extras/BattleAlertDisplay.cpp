/*
 * Turns two alert texts into two rows of images. SetSpriteValues blanks both rows, looks up the
 * selected language's pictures once per call, then fills each row from its own text. FillRow tries
 * the text as a whole number first and as a roster name second; other text leaves the row blank.
 * Blanking has to come first, because FillRow does not reset the images it has no character for.
 */
#include "extras/BattleAlertDisplay.h"

#include <charconv>

#include "engine/Scene.h"
#include "framework/FightFramework.h"

namespace extras {

namespace {
constexpr glm::vec4 kWhite{1, 1, 1, 1};
constexpr glm::vec4 kClear{0, 0, 0, 0};

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

render::PicturePtr NamePlate(const std::string& value, const framework::LanguageOptions& pictures) {
  if (value == "Vela") return pictures.velaImage;
  if (value == "Mirou") return pictures.mirouImage;
  if (value == "Ombra Lin") return pictures.ombraLinImage;
  if (value == "Brisa Kade") return pictures.brisaKadeImage;
  return nullptr;
}

// Separate from NamePlate so that a roster name whose picture is null still turns its image white.
// Both lists must hold the same names.
bool IsRosterName(const std::string& value) {
  return value == "Vela" || value == "Mirou" || value == "Ombra Lin" || value == "Brisa Kade";
}
}  // namespace

std::optional<std::int32_t> BattleAlertDisplay::ParseInt32(std::string_view value) {
  while (!value.empty() && IsWhite(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsWhite(value.back())) value.remove_suffix(1);
  bool negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  // Blank text and a lone sign both end here, with no digits left.
  if (value.empty()) return std::nullopt;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  // Parsed as a magnitude first so that -2147483648 fits.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), magnitude);
  // Digits that overflow 64 bits make from_chars report an error, so they are refused here and
  // never reach the range check.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
  const auto signedValue = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(signedValue);
}

void BattleAlertDisplay::ClearRow(Row& row) {
  for (auto& ref : row) {
    ui::Image* image = ref.get();
    if (!image) continue;
    image->picture = nullptr;
    image->color = kClear;
    image->size = {0, 0};
  }
}

void BattleAlertDisplay::FillRow(Row& row, const std::string& value, const framework::LanguageOptions* pictures) {
  if (ParseInt32(value)) {
    // Every character of the value as given, white space and sign included,
    // takes one image; what does not fit in the row is dropped.
    for (std::size_t i = 0; i < value.size() && i < row.size(); ++i) {
      ui::Image* image = row[i].get();
      // A missing image still uses up its character, so the later digits keep their places.
      if (!image) continue;
      const char c = value[i];
      if (c >= '0' && c <= '9') {
        image->picture = pictures ? pictures->digits[static_cast<std::size_t>(c - '0')] : nullptr;
        image->color = kWhite;
      } else {
        image->color = kClear;
      }
    }
  } else if (IsRosterName(value) && !row.empty()) {
    if (ui::Image* image = row.front().get()) {
      image->picture = pictures ? NamePlate(value, *pictures) : nullptr;
      image->color = kWhite;
    }
  }
  // A white image without a picture keeps the zero size ClearRow gave it.
  for (auto& ref : row) {
    ui::Image* image = ref.get();
    if (image && image->picture) image->size = {image->picture->width, image->picture->height};
  }
}

void BattleAlertDisplay::SetSpriteValues(Row& leftRow, const std::string& leftValue, Row& rightRow,
                                         const std::string& rightValue, int /*player*/) {
  ClearRow(leftRow);
  ClearRow(rightRow);
  const framework::LanguageOptions* pictures = nullptr;
  if (const auto* fw = framework::FightFramework::Find(scene())) {
    const auto& config = fw->config;
    // An index outside the list leaves pictures null, and numbers and names then show as white
    // images without a picture.
    if (config.selectedLanguage >= 0 && static_cast<std::size_t>(config.selectedLanguage) < config.languages.size())
      pictures = &config.selectedLanguageOptions();
  }
  FillRow(leftRow, leftValue, pictures);
  FillRow(rightRow, rightValue, pictures);
}

}  // namespace extras
