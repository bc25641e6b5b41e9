/*
 * Turns a fight into bytes and back, and keeps those bytes as files. EncodeReplay writes the
 * fields in a fixed order and DecodeReplay reads them in the same order, so a field added to one
 * must be added to the other, under a new format number. SaveReplay encodes and then writes;
 * LoadReplayFile checks the size, reads and then decodes. PackCommands and UnpackCommands
 * translate between one side's commands and the 16 bits a frame holds for it.
 */
#include "framework/fight/Replay.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>

#include "framework/StateHash.h"
#include "text/Printable.h"

namespace framework {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic{'F', 'G', 'R', 'E', 'P', 'L', 'A', 'Y'};

// Low byte first, whatever the machine's own byte order: 0x0102 in two bytes becomes 02 01. Bits
// above the given width are dropped.
void Put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// One length byte, then the text, cut at kMaxText. That limit must stay below 256 for the length
// to fit its byte.
void PutText(std::vector<std::uint8_t>& out, const std::string& s) {
  const std::size_t n = std::min(s.size(), Replay::kMaxText);
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

std::uint32_t Checksum(const std::uint8_t* data, std::size_t size) {
  StateHash h;
  for (std::size_t i = 0; i < size; ++i) h.Byte(data[i]);
  return h.value;
}

// Reads fields in sequence without passing the end. pos_ never exceeds size_, so size_ - pos_
// cannot wrap around.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // When too few bytes are left, both v and the position stay as they were.
  bool Get(std::uint64_t& v, int bytes) {
    if (size_ - pos_ < static_cast<std::size_t>(bytes)) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= static_cast<std::uint64_t>(data_[pos_ + static_cast<std::size_t>(i)]) << (8 * i);
    pos_ += static_cast<std::size_t>(bytes);
    return true;
  }
  // A failure may come after the length byte was consumed, so the reader is not fit for a retry;
  // DecodeReplay gives up at once.
  bool Text(std::string& s) {
    std::uint64_t n = 0;
    if (!Get(n, 1) || n > Replay::kMaxText || size_ - pos_ < n) return false;
    s.assign(reinterpret_cast<const char*>(data_ + pos_), static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  std::size_t left() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

ReplayLoad Refuse(std::string why) { return {std::nullopt, std::move(why)}; }

// Must lie above Button4, so that UnpackCommands can tell it from a button, and at most 7, to fit
// the three bits of the attack field.
constexpr unsigned kSidestepAttack = 5;

}  // namespace

// Lists longer than their limits are cut, but most values are written as they are; it is
// DecodeReplay that judges them.
std::vector<std::uint8_t> EncodeReplay(const Replay& r) {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  Put(out, Replay::kFormat, 4);
  PutText(out, r.version);
  out.push_back(static_cast<std::uint8_t>(r.inputs));
  for (const ReplaySide& side : r.sides) {
    PutText(out, side.fighter);
    // A costume of -1 is written as FF FF FF FF, and the decoder's casts turn it back into -1.
    Put(out, static_cast<std::uint32_t>(side.costume), 4);
    out.push_back(static_cast<std::uint8_t>((side.weapon ? 1 : 0) | (side.computer ? 2 : 0)));
  }
  PutText(out, r.stage);
  out.push_back(static_cast<std::uint8_t>(r.roundsToWin));
  Put(out, static_cast<std::uint32_t>(r.roundSeconds), 2);
  Put(out, static_cast<std::uint32_t>(r.introFrames), 2);
  out.push_back(static_cast<std::uint8_t>(r.cpuLevel));
  out.push_back(static_cast<std::uint8_t>(r.rules));
  Put(out, r.seed, 4);
  Put(out, r.buttonsBefore[0], 2);
  Put(out, r.buttonsBefore[1], 2);
  Put(out, static_cast<std::uint64_t>(r.clockBefore), 8);
  // The count written is the one after cutting, so it agrees with the frames that follow.
  const std::size_t frames = std::min(r.frames.size(), Replay::kMaxFrames);
  Put(out, frames, 4);
  for (std::size_t i = 0; i < frames; ++i) {
    Put(out, r.frames[i][0], 2);
    Put(out, r.frames[i][1], 2);
  }
  Put(out, r.hashes.size(), 4);
  for (const auto& [frame, hash] : r.hashes) {
    Put(out, frame, 4);
    Put(out, hash, 4);
  }
  // The summary: its end (0 for none), the winner and both sides' rounds.
  const ReplaySummary summary = r.summary.value_or(ReplaySummary{});
  out.push_back(r.summary ? static_cast<std::uint8_t>(summary.end) : std::uint8_t{0});
  out.push_back(static_cast<std::uint8_t>(std::clamp(summary.winner, 0, 2)));
  for (const int won : summary.rounds) out.push_back(static_cast<std::uint8_t>(std::clamp(won, 0, Replay::kMaxRounds)));
  // Training: 0 for none; else 1, its settings and its recordings, each with its count first.
  out.push_back(r.training ? 1 : 0);
  if (r.training) {
    const ReplayTraining& t = *r.training;
    const std::size_t settings = std::min(t.settings.size(), ReplayTraining::kMaxSettings);
    out.push_back(static_cast<std::uint8_t>(settings));
    // The mask keeps each setting within 0 to 7, the range the decoder accepts.
    for (std::size_t i = 0; i < settings; ++i) out.push_back(static_cast<std::uint8_t>(t.settings[i] & 7u));
    const std::size_t recordings = std::min(t.recordings.size(), ReplayTraining::kMaxRecordings);
    out.push_back(static_cast<std::uint8_t>(recordings));
    // An empty recording still writes its count of 0, so that later recordings keep their slots.
    for (std::size_t i = 0; i < recordings; ++i) {
      const auto& frames = t.recordings[i];
      const std::size_t n = std::min(frames.size(), ReplayTraining::kMaxRecordingFrames);
      Put(out, n, 2);
      for (std::size_t f = 0; f < n; ++f) Put(out, frames[f], 2);
    }
  }
  // The checksum is computed before its own four bytes are appended, so it covers everything from
  // the magic word to the training.
  Put(out, Checksum(out.data(), out.size()), 4);
  return out;
}

ReplayLoad DecodeReplay(const std::vector<std::uint8_t>& bytes, std::string_view expectedVersion) {
  if (bytes.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
    return Refuse("not a replay file");
  // Room for the magic word, the format and the checksum, 16 bytes in all; without this test the
  // subtraction in the next line could wrap around.
  if (bytes.size() < kMagic.size() + 4 + 4) return Refuse("the replay is truncated");
  // The reader sees neither the magic word nor the checksum, so left() counts field bytes alone.
  Reader r(bytes.data() + kMagic.size(), bytes.size() - kMagic.size() - 4);
  std::uint64_t v = 0;
  Replay out;
  // The format and the version first, so that a file of another version is
  // named as such, not as corrupt.
  if (!r.Get(v, 4)) return Refuse("the replay is truncated");
  if (v == 1)
    return Refuse("the replay is in format 1, from before rounds, time and hit-stop; this game reads formats " +
                  std::to_string(Replay::kOldestFormat) + " to " + std::to_string(Replay::kFormat) +
                  " and would not play that fight as it was fought");
  if (v < Replay::kOldestFormat || v > Replay::kFormat)
    return Refuse("the replay is in format " + std::to_string(v) + "; this game reads formats " +
                  std::to_string(Replay::kOldestFormat) + " to " + std::to_string(Replay::kFormat));
  const std::uint64_t format = v;
  // Four bytes: the end, the winner and each side's rounds.
  const std::size_t summaryBytes = format >= 3 ? 4 : 0;
  const bool hasTraining = format >= 4;
  if (!r.Text(out.version)) return Refuse("the replay is truncated");
  if (out.version != expectedVersion)
    return Refuse("the replay was made by version " + text::Printable(out.version) + "; this is version " +
                  std::string(expectedVersion));
  std::uint32_t stored = 0;
  for (int i = 0; i < 4; ++i)
    stored |= static_cast<std::uint32_t>(bytes[bytes.size() - 4 + static_cast<std::size_t>(i)]) << (8 * i);
  // Worked out here but acted on only after the version test. Past that point broken() can only
  // mean bad values, since a wrong checksum has already returned.
  const bool intact = stored == Checksum(bytes.data(), bytes.size() - 4);
  auto broken = [&] {
    return Refuse(intact ? "the replay holds values no fight can have" : "the replay is truncated or corrupt");
  };
  // Fighters and stages are the game's own names: none holds a control character.
  const auto aName = [](const std::string& name) { return text::Printable(name) == name; };
  if (!intact) return broken();
  if (!r.Get(v, 1) || v > static_cast<std::uint64_t>(ReplayInputs::Buttons)) return broken();
  out.inputs = static_cast<ReplayInputs>(v);
  for (ReplaySide& side : out.sides) {
    if (!r.Text(side.fighter) || side.fighter.empty() || !aName(side.fighter) || !r.Get(v, 4)) return broken();
    side.costume = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    // The flag byte holds 1 for the weapon and 2 for the computer, so 3 is both and anything
    // higher is refused.
    if (side.costume < -1 || side.costume > 63 || !r.Get(v, 1) || v > 3) return broken();
    side.weapon = (v & 1) != 0;
    side.computer = (v & 2) != 0;
  }
  // Unlike a fighter's name, the stage's is not tested for being empty.
  if (!r.Text(out.stage) || !aName(out.stage) || !r.Get(v, 1) || v < 1 || v > 5) return broken();
  out.roundsToWin = static_cast<std::int32_t>(v);
  if (!r.Get(v, 2) || (v != 0 && v != 30 && v != 60 && v != 99)) return broken();
  out.roundSeconds = static_cast<std::int32_t>(v);
  if (!r.Get(v, 2) || v > 600) return broken();
  out.introFrames = static_cast<std::int32_t>(v);
  if (!r.Get(v, 1) || v > 2) return broken();
  out.cpuLevel = static_cast<std::int32_t>(v);
  // The rules the fight was played by; a file from before they were kept played by the rules before sidesteps.
  out.rules = FightRules::BeforeSidesteps;
  if (format >= 4) {
    if (!r.Get(v, 1) || v < static_cast<std::uint64_t>(FightRules::BeforeSidesteps) ||
        v > static_cast<std::uint64_t>(kCurrentRules))
      return broken();
    out.rules = static_cast<FightRules>(v);
  }
  if (!r.Get(v, 4)) return broken();
  out.seed = static_cast<std::uint32_t>(v);
  for (auto& b : out.buttonsBefore) {
    if (!r.Get(v, 2)) return broken();
    b = static_cast<std::uint16_t>(v);
  }
  if (!r.Get(v, 8)) return broken();
  out.clockBefore = static_cast<std::int64_t>(v);
  if (out.clockBefore < 0) return broken();
  // The count is held against the bytes left before anything is resized, so a false count cannot
  // ask for a huge vector. It also means that the reads in the loop below cannot fail, which is
  // why their results go unused.
  if (!r.Get(v, 4) || v > Replay::kMaxFrames || r.left() < v * 4) return broken();
  // The fight's clock runs on by one each frame, so it must have room for them all.
  if (out.clockBefore > std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(v)) return broken();
  out.frames.resize(static_cast<std::size_t>(v));
  for (auto& f : out.frames) {
    std::uint64_t a = 0, b = 0;
    r.Get(a, 2);
    r.Get(b, 2);
    f = {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b)};
  }
  // 130 frames allow at most 130 / 60 + 1 = 3 hashes. Formats 2 and 3 end here, so the remaining
  // length must match exactly: with two hashes, 16 bytes in format 2 and 20 in format 3. Format 4
  // needs at least 21, for the training flag, and its end is tested after the training.
  if (!r.Get(v, 4) || v > out.frames.size() / Replay::kHashEvery + 1 ||
      (hasTraining ? r.left() < v * 8 + summaryBytes + 1 : r.left() != v * 8 + summaryBytes))
    return broken();
  out.hashes.resize(static_cast<std::size_t>(v));
  std::uint32_t previous = 0;
  for (auto& [frame, hash] : out.hashes) {
    std::uint64_t f = 0, h = 0;
    r.Get(f, 4);
    r.Get(h, 4);
    // Frame numbers must rise strictly, start above 0 and stay within the fight: with 130 frames,
    // 60 then 120 passes, while 60 twice or 500 is refused.
    if (f <= previous || f > out.frames.size()) return broken();
    frame = previous = static_cast<std::uint32_t>(f);
    hash = static_cast<std::uint32_t>(h);
  }
  // The length test before the hashes has already counted these four bytes, so the reads cannot
  // fail.
  if (summaryBytes) {
    std::uint64_t end = 0, winner = 0, won1 = 0, won2 = 0;
    r.Get(end, 1);
    r.Get(winner, 1);
    r.Get(won1, 1);
    r.Get(won2, 1);
    const auto maxRounds = static_cast<std::uint64_t>(Replay::kMaxRounds);
    if (end > static_cast<std::uint64_t>(ReplayEnd::Left) || won1 > maxRounds || won2 > maxRounds) return broken();
    // A won fight names its winner; any other end names none.
    if ((end == static_cast<std::uint64_t>(ReplayEnd::Won)) != (winner == 1 || winner == 2) || winner > 2)
      return broken();
    // An end of 0 means that no summary was kept, and the optional stays empty.
    if (end != 0)
      out.summary = ReplaySummary{
          static_cast<ReplayEnd>(end), static_cast<int>(winner), {static_cast<int>(won1), static_cast<int>(won2)}};
  }
  if (hasTraining) {
    std::uint64_t flag = 0;
    if (!r.Get(flag, 1) || flag > 1) return broken();
    if (flag == 1) {
      ReplayTraining t;
      if (!r.Get(v, 1) || v > ReplayTraining::kMaxSettings) return broken();
      t.settings.resize(static_cast<std::size_t>(v));
      for (auto& setting : t.settings) {
        if (!r.Get(v, 1) || v > 7) return broken();
        setting = static_cast<std::uint8_t>(v);
      }
      if (!r.Get(v, 1) || v > ReplayTraining::kMaxRecordings) return broken();
      t.recordings.resize(static_cast<std::size_t>(v));
      for (auto& frames : t.recordings) {
        // Two bytes a frame here, as a recording holds one side's inputs; again tested before the
        // resize.
        if (!r.Get(v, 2) || v > ReplayTraining::kMaxRecordingFrames || r.left() < v * 2) return broken();
        frames.resize(static_cast<std::size_t>(v));
        for (auto& f : frames) {
          r.Get(v, 2);
          f = static_cast<std::uint16_t>(v);
        }
      }
      out.training = std::move(t);
    }
    // Bytes after the last recording are refused, even under a correct checksum.
    if (r.left() != 0) return broken();
  }
  return {std::move(out), {}};
}

ReplayLoad LoadReplayFile(const std::filesystem::path& file, std::string_view expectedVersion) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  const std::string name = text::Printable(file.string());
  // The first test catches a missing file, the second a folder or another thing that is not a
  // plain file.
  if (error || !std::filesystem::is_regular_file(file, error)) return Refuse("cannot read the replay " + name);
  // Larger than the longest replay can be: refused before it is read.
  constexpr std::size_t kTrainingBytes =
      3 + ReplayTraining::kMaxSettings + ReplayTraining::kMaxRecordings * (2 + 2 * ReplayTraining::kMaxRecordingFrames);
  // The limits add up to 4,181,691 bytes, most of it the four bytes for each of a million frames.
  // The 64 leaves room for the small fixed fields, and the sum must grow with any new field.
  if (size > 64 + Replay::kMaxFrames * 4 + (Replay::kMaxFrames / Replay::kHashEvery + 1) * 8 + 4 * Replay::kMaxText +
                 kTrainingBytes)
    return Refuse("the replay " + name + " is larger than any replay");
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Refuse("cannot read the replay " + name);
  return DecodeReplay(bytes, expectedVersion);
}

// From the lowest bit: walk above 0, walk below 0, block, next stance, three bits of attack, grab.
// Walking with 1, blocking and sidestepping gives 1 + 4 + 0x50 = 0x55.
std::uint16_t PackCommands(const FighterCommands& c) {
  std::uint16_t bits = 0;
  if (c.walk > 0) bits |= 1u;
  if (c.walk < 0) bits |= 2u;
  if (c.block) bits |= 4u;
  if (c.nextStance) bits |= 8u;
  if (c.grab) bits |= 0x80u;
  // A sidestep takes the attack's field, as the value after the four buttons: a player's keys give one or the other.
  const unsigned attack = c.sidestep ? kSidestepAttack : static_cast<unsigned>(c.attack);
  bits |= static_cast<std::uint16_t>((attack & 0x7u) << 4);
  return bits;
}

FighterCommands UnpackCommands(std::uint16_t bits) {
  FighterCommands c;
  // With both walk bits set neither line applies, and walk keeps its default.
  if ((bits & 1u) && !(bits & 2u)) c.walk = 1;
  if ((bits & 2u) && !(bits & 1u)) c.walk = -1;
  c.block = (bits & 4u) != 0;
  c.nextStance = (bits & 8u) != 0;
  c.grab = (bits & 0x80u) != 0;
  const unsigned attack = (bits >> 4) & 0x7u;
  // Field values 5 to 7 are no button and leave the attack at its default; 5 is then read as the
  // sidestep.
  if (attack <= static_cast<unsigned>(ButtonPress::Button4)) c.attack = static_cast<ButtonPress>(attack);
  c.sidestep = attack == kSidestepAttack;
  return c;
}

std::optional<std::filesystem::path> SaveReplay(const Replay& replay, const ReplaySettings& settings,
                                                std::string& error) {
  if (settings.folder.empty()) {
    error = "no folder for replays";
    return std::nullopt;
  }
  std::error_code ec;
  // A failure here is not reported on its own: the write below then fails and sets the error.
  std::filesystem::create_directories(settings.folder, ec);
  // Named by the time it was saved, so that the names sort oldest first.
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::filesystem::path path;
  // The number at the end keeps apart replays saved within the same millisecond.
  for (int n = 0; n < 100; ++n) {
    std::string stamp = std::to_string(now);
    // Padded to 16 digits, because the names are sorted as text: without the zeros a shorter
    // number could sort after a longer one. A time of 13 digits gets three zeros.
    stamp.insert(0, 16 - std::min<std::size_t>(stamp.size(), 16), '0');
    path = settings.folder / ("fight-" + stamp + "-" + std::to_string(n) + ".replay");
    if (!std::filesystem::exists(path, ec)) break;
  }
  const auto bytes = EncodeReplay(replay);
  // Written under another name and renamed when complete, so that a write broken off halfway
  // leaves no .replay file behind.
  const auto temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test, since buffered bytes may fail to reach the disk only now.
    out.close();
    if (!out) {
      error = "cannot write " + temporary;
      std::filesystem::remove(temporary, ec);
      return std::nullopt;
    }
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    error = "cannot write " + path.string() + ": " + ec.message();
    std::filesystem::remove(temporary, ec);
    return std::nullopt;
  }
  // The newest `kept` stay.
  std::vector<std::filesystem::path> saved;
  // Both the ending and the start of the name must match, so other files in the folder, and .part
  // files, are neither counted nor removed.
  for (const auto& entry : std::filesystem::directory_iterator(settings.folder, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".replay" &&
        entry.path().filename().string().starts_with("fight-"))
      saved.push_back(entry.path());
  std::sort(saved.begin(), saved.end());
  // A setting of 0 or less counts as 1.
  const auto kept = static_cast<std::size_t>(std::max(settings.kept, 1));
  // Written as i + kept, since saved.size() - kept would wrap around with fewer files than that.
  // Three files with kept at 2 remove just the first. A file that cannot be removed does not make
  // the save fail.
  for (std::size_t i = 0; i + kept < saved.size(); ++i) std::filesystem::remove(saved[i], ec);
  return path;
}

}  // namespace framework
