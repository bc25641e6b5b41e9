/*
 * Turns raw form text into decoded key and value pairs and checks UTF-8. ParseForm cuts the text
 * at '&' and '=' while it is still encoded and passes both halves to PercentDecode, so an escaped
 * separator stays part of its value. FindField then searches the resulting list. The UTF-8
 * functions stand apart: decoding can produce arbitrary bytes, and nothing here runs IsValidUtf8
 * on them.
 */
#include "gamesite/Form.h"

namespace gamesite {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both digits must lie inside the text: "%4" has i = 0 and size 2, so 2 >= 2 refuses it,
      // while "%41" passes.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexValue(text[i + 1]);
      int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<FormFields> ParseForm(std::string_view text) {
  FormFields fields;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    // Must follow the cut of `piece`; without a further '&' the rest becomes empty, which ends the
    // loop.
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first '=' separates, so "a=b=c" gives key "a" and value "b=c".
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto key = PercentDecode(piece.substr(0, eq));
    auto value = PercentDecode(piece.substr(eq + 1));
    if (!key || !value) return std::nullopt;
    fields.emplace_back(std::move(*key), std::move(*value));
  }
  return fields;
}

// With repeated keys the first value wins; the loop still runs to the end so that a later repeat
// can set the flag.
std::optional<std::string> FindField(const FormFields& fields, std::string_view key, bool* duplicate) {
  std::optional<std::string> found;
  if (duplicate) *duplicate = false;
  for (const auto& [k, v] : fields) {
    if (k != key) continue;
    if (found && duplicate) *duplicate = true;
    if (!found) found = v;
  }
  return found;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Checked before the inner loop, which reads up to text[i + extra].
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    // Continuation bytes (10xxxxxx) are not counted, which leaves one byte per character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace gamesite
