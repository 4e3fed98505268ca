#include "platform/registry/hive_reader.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
namespace {

// nlohmann's SAX events, turned into a document. Values go into the innermost open container;
// an object's member names are indexed while it is open, so a repeated name is found at once.
class HiveBuilder {
 public:
  using Json = HiveJson;

  explicit HiveBuilder(Json* root) : root_(root) {}

  bool null() { return Put(Json(nullptr)); }
  bool boolean(bool value) { return Put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return Put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return Put(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return Put(Json(value)); }
  bool string(Json::string_t& value) { return Put(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return Put(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  bool key(Json::string_t& name) {
    OpenContainer& object = open_.back();
    // Appended to as the vector it is: ordered_map's own insert would look the name up again.
    Members& members = object.node->get_ref<Json::object_t&>();
    const size_t known = object.Find(members, name);
    if (known < members.size()) {
      object.member = &members[known].second;
      *object.member = Json();
      return true;
    }
    if (members.size() == members.capacity()) Grow(&members);
    members.emplace_back(std::move(name), Json());
    object.Indexed(members);
    object.member = &members.back().second;
    return true;
  }

 private:
  using Members = Json::object_t::Container;

  // Makes room for more members, moving their values. The vector's own growth copies each
  // member whole (a member's name is const, so moving one may throw), and so copied every
  // subtree again at each level of a deeply nested hive. Only the innermost open object grows:
  // no open container lies within its members.
  static void Grow(Members* members) {
    Members grown;
    grown.reserve(std::max<size_t>(4, 2 * members->capacity()));
    for (auto& member : *members) grown.emplace_back(member.first, std::move(member.second));
    members->swap(grown);
  }

  // Objects of a few members are searched in place; larger ones get a hash index of their
  // names, so a repeated name is found without a walk over the others.
  static constexpr size_t kIndexFrom = 16;

  struct OpenContainer {
    Json* node;
    Json* member = nullptr;  // an object's member whose value comes next
    std::unordered_map<std::string, size_t> names;

    // The place of `name` among `members`, or members.size().
    size_t Find(const Members& members, const std::string& name) const {
      if (members.size() < kIndexFrom) {
        for (size_t i = 0; i < members.size(); ++i) {
          if (members[i].first == name) return i;
        }
        return members.size();
      }
      auto known = names.find(name);
      return known == names.end() ? members.size() : known->second;
    }

    // Indexes the member just appended (all of them once the object grows large).
    void Indexed(const Members& members) {
      if (members.size() < kIndexFrom) return;
      if (names.empty()) {
        names.reserve(2 * kIndexFrom);
        for (size_t i = 0; i < members.size(); ++i) names.emplace(members[i].first, i);
      } else {
        names.emplace(members.back().first, members.size() - 1);
      }
    }
  };

  // Places a value where the document expects the next one; the place, or null when there is
  // none (a second value after the root).
  Json* Place(Json value) {
    if (open_.empty()) {
      if (root_done_) return nullptr;
      root_done_ = true;
      *root_ = std::move(value);
      return root_;
    }
    OpenContainer& parent = open_.back();
    if (parent.node->is_array()) {
      parent.node->push_back(std::move(value));
      return &parent.node->back();
    }
    *parent.member = std::move(value);
    return parent.member;
  }

  bool Put(Json value) { return Place(std::move(value)) != nullptr; }

  // Pointers into open containers stay valid: only the innermost one grows.
  bool Open(Json container) {
    if (open_.size() >= static_cast<size_t>(kMaxHiveNesting)) return false;
    Json* node = Place(std::move(container));
    if (!node) return false;
    open_.push_back(OpenContainer{node, nullptr, {}});
    return true;
  }

  bool Close() {
    open_.pop_back();
    return true;
  }

  Json* root_;
  bool root_done_ = false;
  std::vector<OpenContainer> open_;
};

}  // namespace

bool ReadHiveText(const std::string& text, HiveJson* document) {
  HiveBuilder builder(document);
  return HiveJson::sax_parse(text, &builder);
}

}  // namespace platform
