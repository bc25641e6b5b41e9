/*
 * Turns a scene's state into text and compares such text with what is expected. Component values
 * come by one route: CollectFields runs each component's Inspect against a Collector, and
 * Properties, ReadProperty and DumpObject pick from the collected list. Nothing is cached, so a
 * read shows the state at the time of the call. SameValue works on text alone and needs no scene.
 */
#include "apps/fightgame/Automation.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "engine/Inspector.h"

namespace fightgame {

namespace {

engine::GameObject* FindAnywhere(const engine::Transform& t, std::string_view name) {
  if (t.gameObject().name() == name) return &t.gameObject();
  for (engine::Transform* c : t.children())
    if (auto* found = FindAnywhere(*c, name)) return found;
  return nullptr;
}

class Collector final : public engine::Inspector {
 public:
  // The component being inspected. Text receives only the field's name, so CollectFields must set
  // this before each Inspect call.
  std::string type;
  std::vector<std::pair<std::string, Property>> fields;  // (type, property)
  void Text(std::string_view field, std::string value) override {
    fields.push_back({type, Property{std::string(field), std::move(value)}});
  }
};

Collector CollectFields(const engine::GameObject& object) {
  Collector c;
  for (const auto& comp : object.components()) {
    c.type = comp->TypeName();
    comp->Inspect(c);
  }
  return c;
}

// Splits at whitespace and gives up at the first token that is not a number to its last character:
// "1 2.5" gives two values, "1 2px" an empty list with allNumbers false. Empty text gives an empty
// list with allNumbers true.
std::vector<double> Numbers(std::string_view text, bool& allNumbers) {
  std::vector<double> out;
  allNumbers = true;
  std::istringstream in{std::string(text)};
  std::string token;
  while (in >> token) {
    double v = 0;
    auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || p != token.data() + token.size()) {
      allNumbers = false;
      return {};
    }
    out.push_back(v);
  }
  return out;
}

void DumpObject(const engine::GameObject& o, int depth, std::ostringstream& out) {
  out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << o.name() << (o.activeSelf() ? "" : " (inactive)");
  Collector c = CollectFields(o);
  static constexpr std::string_view kUiFields[] = {"text", "color", "interactable", "picture", "isOn", "visible"};
  // The outer loop runs over the fields, so values appear in component order, not in the order of
  // kUiFields.
  for (const auto& [type, prop] : c.fields)
    for (auto f : kUiFields)
      if (prop.name == f) out << "  " << prop.name << "=" << prop.value;
  out << "\n";
  for (const engine::Transform* child : o.transform().children()) DumpObject(child->gameObject(), depth + 1, out);
}

}  // namespace

engine::GameObject* FindObject(const engine::Scene& scene, std::string_view path) {
  if (path.starts_with("//")) {
    path.remove_prefix(2);
    auto slash = path.find('/');
    // For "//Canvas/Panel/Title" this is Canvas, and Panel/Title is looked up below it. Without a
    // slash it is the whole rest.
    std::string_view first = path.substr(0, slash);
    for (engine::GameObject* r : scene.roots())
      if (auto* found = FindAnywhere(r->transform(), first)) {
        if (slash == std::string_view::npos) return found;
        // Only the first object of that name is tried: if the rest of the path is not below it,
        // the result is null even when a later namesake has it.
        engine::Transform* t = found->transform().Find(path.substr(slash + 1));
        return t ? &t->gameObject() : nullptr;
      }
    return nullptr;
  }
  if (path.starts_with("/")) path.remove_prefix(1);
  return scene.FindByPath(path);
}

std::vector<Property> Properties(const engine::GameObject& object) {
  std::vector<Property> out;
  out.push_back({"active", engine::ToText(object.activeSelf())});
  out.push_back({"position", engine::FormatVec(object.transform().position())});
  out.push_back({"scale", engine::FormatVec(object.transform().localScale())});
  Collector c = CollectFields(object);
  for (const auto& [type, prop] : c.fields) {
    int same = 0;
    // The count includes the field itself, so 1 means the name is unique. If two components both
    // have a color, each is listed with its type in front.
    for (const auto& [t2, p2] : c.fields) same += p2.name == prop.name;
    out.push_back({same > 1 ? type + "." + prop.name : prop.name, prop.value});
  }
  return out;
}

std::optional<std::string> ReadProperty(const engine::GameObject& object, std::string_view name) {
  if (name == "active") return engine::ToText(object.activeSelf());
  if (name == "activeInHierarchy") return engine::ToText(object.activeInHierarchy());
  if (name == "position") return engine::FormatVec(object.transform().position());
  if (name == "localPosition") return engine::FormatVec(object.transform().localPosition());
  if (name == "scale") return engine::FormatVec(object.transform().localScale());
  if (name == "name") return object.name();
  if (name == "layer") return std::to_string(object.layer);
  // An empty type matches any component, and the first one with the field wins. The names above
  // are compared whole and come first, so a component's own position field is reached only as
  // Type.position.
  std::string_view type, field = name;
  if (auto dot = name.find('.'); dot != std::string_view::npos) {
    type = name.substr(0, dot);
    field = name.substr(dot + 1);
  }
  Collector c = CollectFields(object);
  for (const auto& [t, prop] : c.fields)
    if (prop.name == field && (type.empty() || t == type)) return prop.value;
  return std::nullopt;
}

std::string DumpScene(const engine::Engine& engine) {
  std::ostringstream out;
  const engine::Scene* scene = engine.activeScene();
  if (!scene) return "(no scene)\n";
  out << "scene " << scene->name() << "\n";
  for (const engine::GameObject* r : scene->roots()) DumpObject(*r, 1, out);
  for (const auto& label : engine.guiLabels()) out << "gui: " << label.text << "\n";
  return out.str();
}

bool SameValue(std::string_view actual, std::string_view expected) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
  };
  actual = trim(actual);
  expected = trim(expected);
  if (actual == expected) return true;
  bool a = false, e = false;
  auto av = Numbers(actual, a), ev = Numbers(expected, e);
  if (!a || !e || av.size() != ev.size() || av.empty()) return false;
  for (std::size_t i = 0; i < av.size(); ++i) {
    // The tolerance is for a float's last digits; whole numbers (frame
    // counts, hits, scores) must match exactly, however large they are.
    if (std::trunc(av[i]) == av[i] && std::trunc(ev[i]) == ev[i]) {
      // 200000 and 200001 differ here, though the tolerance below would allow a gap of 20.
      if (av[i] != ev[i]) return false;
    } else if (std::abs(av[i] - ev[i]) > 1e-4 * std::max(1.0, std::abs(ev[i]))) {
      // The tolerance is relative above 1 and absolute below: an expected 200.5 allows about 0.02,
      // an expected 0.5 allows 0.0001.
      return false;
    }
  }
  return true;
}

}  // namespace fightgame
