#pragma once
// Object templates ("weenies"): a class id, a type and typed properties, stored alone or as the
// entries of a weenie table resource. Property entries with unknown keys are dropped on decode.

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tessary/common/cursor.hpp"
#include "tessary/common/properties/storage.hpp"
#include "tessary/dat/error.hpp"

namespace tessary {

struct Weenie {
  // Class id, type, 4 unread bytes and seven empty property lists.
  static constexpr uint64_t kMinSize = 26;

  uint32_t class_id = 0;
  uint32_t weenie_type = 0;
  WorldObjectProperties properties;

  // One template at the start of a whole resource; trailing bytes are ignored.
  static DatResult<Weenie> unpack(std::span<const uint8_t> bytes);
  // One template at the cursor, which moves past it. String values are padded to 4 bytes relative
  // to the cursor's position 0, so the cursor must run over the whole resource.
  static Decoded<Weenie> unpack_from_reader(Cursor& c);
  // The same, for a decoder that reads a template as part of its record: a template cut short
  // leaves the cursor failed (see Cursor).
  static Weenie read(Cursor& c);

  // String property 1.
  std::optional<std::string_view> name() const;
  // Data id property 8.
  std::optional<uint32_t> icon_id() const;
};

struct WeenieTable {
  uint32_t table_id = 0;
  // Keyed by the table's own key, which is not checked against the weenie's class id.
  absl::flat_hash_map<uint32_t, Weenie> entries;

  // A later entry with a key already present replaces the earlier one.
  static DatResult<WeenieTable> unpack(std::span<const uint8_t> bytes);

  const Weenie* find(uint32_t class_id) const;
};

// A weenie table read to write out every template in key order without building each template's
// maps. A template whose lists hold known keys in ascending order, each once, with ASCII text, no
// empty string and no zero data or instance id has those lists, as stored, for properties:
// strings point into the table's bytes. Any other template is decoded as
// WeenieTable decodes it. Either way a template's properties are what WeenieTable's maps hold, in
// the same order (WeenieTableView.HoldsWhatTheTableHolds).
// Against decoding the tables, this saves 32% of the CPU time of `weenie-export` on the bench's
// 100,000 templates (133.7 to 90.6 ms, medians of 9 alternating runs on one core).
class WeenieTableView {
 public:
  template <typename Value>
  using List = std::span<const std::pair<uint32_t, Value>>;
  // The seven lists of a template, named as WorldObjectProperties names its maps.
  struct Properties {
    List<int32_t> ints;
    List<int64_t> int64s;
    List<bool> bools;
    List<double> floats;
    List<std::string_view> strings;
    List<uint32_t> data_ids;
    List<uint32_t> instance_ids;
  };
  // A template held as its lists, with Weenie's members.
  struct Lists {
    uint32_t class_id = 0;
    uint32_t weenie_type = 0;
    Properties properties;

    std::optional<std::string_view> name() const;
    std::optional<uint32_t> icon_id() const;
  };

  // Reads a table in place of the one held, keeping the memory for the next. Strings point into
  // `bytes`, which must outlive what is read from them. Fails where WeenieTable::unpack fails.
  DatResult<void> read(std::span<const uint8_t> bytes);

  // Calls visit(key, template) for every template, in ascending order of the table's keys (a key
  // stored twice gives its later template, as in WeenieTable), the template a `const Lists&` or,
  // where lists cannot stand for it, a `const Weenie&`.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (const Stored& s : entries_) {
      if (s.decoded >= 0)
        visit(s.key, decoded_[static_cast<size_t>(s.decoded)]);
      else
        visit(s.key, lists(s));
    }
  }

 private:
  friend struct WeenieViewTake;
  static constexpr size_t kKinds = 7;
  struct Stored {
    uint32_t key = 0;
    uint32_t class_id = 0;
    uint32_t weenie_type = 0;
    int32_t decoded = -1;                  // in decoded_, or -1 for a template held as lists
    std::array<uint32_t, kKinds> first{};  // in each kind's pool
    std::array<uint32_t, kKinds> count{};
  };
  Lists lists(const Stored& s) const;
  // Keeps the later of templates stored under one key, in key order.
  void order_by_key();

  std::vector<Stored> entries_;
  std::vector<Weenie> decoded_;
  std::vector<std::pair<uint32_t, int32_t>> ints_;
  std::vector<std::pair<uint32_t, int64_t>> int64s_;
  std::vector<std::pair<uint32_t, bool>> bools_;
  std::vector<std::pair<uint32_t, double>> floats_;
  std::vector<std::pair<uint32_t, std::string_view>> strings_;
  std::vector<std::pair<uint32_t, uint32_t>> data_ids_;
  std::vector<std::pair<uint32_t, uint32_t>> instance_ids_;
};

}  // namespace tessary
