/*
 * Checks three layers of the property code: which numbers each key type accepts, how
 * WorldObjectProperties stores raw and typed updates, and whether PropertyMap behaves like an
 * ordered map. The key tests count known numbers by round-tripping them through from_repr and
 * repr. The storage tests push updates through the apply_raw_* functions and apply, then inspect
 * the seven per-type maps to see which keys were kept, replaced or removed. The map test feeds
 * PropertyMap and std::map the same seeded random updates and compares them after each step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tessary/common/properties/storage.hpp"

namespace tessary {
namespace {

// One key type's expected number set: the test probes its boundaries, scans 0 to 9999, and checks
// the total against both the scan and kCount.
struct KeySet {
  const char* name;
  std::function<bool(uint32_t)> known;
  std::vector<uint32_t> valid;    // every range boundary
  std::vector<uint32_t> invalid;  // the numbers just outside them
  // Count of known numbers in 0..9999; for Int it is 390 + 1 + 1 + 3 + 8 = 403, from the runs
  // 1..390, 8007, 8030, 8041..8043 and 9008..9015 that the valid and invalid lists mark out.
  size_t size_below_10000;
  size_t count;  // the key type's kCount
};

template <typename Key>
std::function<bool(uint32_t)> known() {
  // A number counts as known only when from_repr yields a key whose repr gives the same number
  // back, so a from_repr that maps an unknown number onto some other key still counts as unknown.
  return [](uint32_t n) {
    auto k = Key::from_repr(n);
    return k.has_value() && k->repr() == n;
  };
}

TEST(PropertyKeys, ExactNumberSets) {
  const KeySet sets[] = {
      {"Int",
       known<PropertyInt>(),
       {1, 390, 8007, 8030, 8041, 8043, 9008, 9015},
       {0, 391, 8006, 8008, 8029, 8031, 8040, 8044, 9007, 9016},
       403,
       PropertyInt::kCount},
      {"Int64", known<PropertyInt64>(), {1, 8}, {0, 9}, 8, PropertyInt64::kCount},
      {"Bool",
       known<PropertyBool>(),
       {0, 130, 9001, 9010},
       {131, 9000, 9011},
       141,
       PropertyBool::kCount},
      {"Float",
       known<PropertyFloat>(),
       {0, 171, 8004, 8010, 8018},
       {172, 8003, 8005, 8009, 8019},
       182,
       PropertyFloat::kCount},
      {"String",
       known<PropertyString>(),
       {1, 52, 8006, 8031, 8032, 9001, 9007},
       {0, 53, 8005, 8007, 8030, 8033, 9000, 9008},
       62,
       PropertyString::kCount},
      {"DataId",
       known<PropertyDataId>(),
       {1, 61, 8001, 8003, 8005, 8009, 8019, 8030, 8044},
       {0, 62, 8000, 8004, 8006, 8008, 8010, 8018, 8031, 8043, 8045},
       79,
       PropertyDataId::kCount},
      {"InstanceId",
       known<PropertyInstanceId>(),
       {1, 45, 8000, 8008},
       {0, 46, 7999, 8001, 8007, 8009},
       47,
       PropertyInstanceId::kCount},
  };
  for (const KeySet& s : sets) {
    for (uint32_t n : s.valid)
      EXPECT_TRUE(s.known(n)) << s.name << " " << n;
    for (uint32_t n : s.invalid)
      EXPECT_FALSE(s.known(n)) << s.name << " " << n;
    // The largest uint32_t is checked separately because the scan below stops at 9999.
    EXPECT_FALSE(s.known(0xFFFFFFFF)) << s.name;
    size_t count = 0;
    for (uint32_t n = 0; n < 10000; ++n)
      count += s.known(n);
    EXPECT_EQ(count, s.size_below_10000) << s.name;
    EXPECT_EQ(s.count, s.size_below_10000) << s.name;  // every set lies below 10000
  }
}

TEST(PropertyStorage, RawUpdatesStoreOnlyKnownKeys) {
  WorldObjectProperties p;
  // Of 390, 391, 8008, 8030 and 0, only 390 and 8030 are known Int numbers, so two entries remain,
  // each holding its own key number as its value.
  for (uint32_t key : {390u, 391u, 8008u, 8030u, 0u})
    apply_raw_int(p, key, static_cast<int32_t>(key));
  for (uint32_t key : {0u, 131u})
    apply_raw_bool(p, key, true);
  // 8019 is one past the Float run ending at 8018, so only 8018 is stored.
  for (uint32_t key : {8019u, 8018u})
    apply_raw_float(p, key, 1.5);
  // 9, 53, 62 and 46 each lie one past the end of their type's first run, so all four maps stay
  // empty.
  apply_raw_int64(p, 9, 1);
  apply_raw_string(p, 53, "dropped");
  apply_raw_did(p, 62, 1);
  apply_raw_iid(p, 46, 1);

  ASSERT_EQ(p.ints.size(), 2u);
  EXPECT_EQ(p.ints.at(*PropertyInt::from_repr(390)), 390);
  EXPECT_EQ(p.ints.at(*PropertyInt::from_repr(8030)), 8030);
  ASSERT_EQ(p.bools.size(), 1u);
  EXPECT_TRUE(p.bools.contains(*PropertyBool::from_repr(0)));
  ASSERT_EQ(p.floats.size(), 1u);
  EXPECT_TRUE(p.floats.contains(*PropertyFloat::from_repr(8018)));
  EXPECT_TRUE(p.int64s.empty());
  EXPECT_TRUE(p.strings.empty());
  EXPECT_TRUE(p.data_ids.empty());
  EXPECT_TRUE(p.instance_ids.empty());
}

TEST(PropertyStorage, LaterValueReplacesAndEmptyValuesRemove) {
  WorldObjectProperties p;
  apply_raw_int(p, 5, 1);
  // A second update to the same key replaces its value rather than adding an entry.
  apply_raw_int(p, 5, 2);
  ASSERT_EQ(p.ints.size(), 1u);
  EXPECT_EQ(p.ints.begin()->second, 2);

  apply_raw_string(p, 1, "Apple");
  // An empty string removes the key instead of storing an empty value.
  apply_raw_string(p, 1, "");
  EXPECT_TRUE(p.strings.empty());

  apply_raw_did(p, 8, 0);  // nothing to remove: no change
  EXPECT_TRUE(p.data_ids.empty());
  apply_raw_did(p, 8, 0x06001234);
  apply_raw_did(p, 9, 7);
  // DataId 0 removes key 8 and leaves key 9 alone.
  apply_raw_did(p, 8, 0);
  ASSERT_EQ(p.data_ids.size(), 1u);
  EXPECT_EQ(p.data_ids.begin()->first.repr(), 9u);

  apply_raw_iid(p, 3, 0x50000001);
  apply_raw_iid(p, 3, 0);
  EXPECT_TRUE(p.instance_ids.empty());
}

TEST(PropertyStorage, MapsIterateInAscendingKeyOrder) {
  WorldObjectProperties p;
  for (uint32_t key : {9015u, 300u, 5u, 8007u, 6u})
    apply_raw_int(p, key, 0);
  std::vector<uint32_t> order;
  for (const auto& [key, value] : p.ints)
    order.push_back(key.repr());
  // Iteration follows key numbers, not the order of insertion.
  EXPECT_EQ(order, (std::vector<uint32_t>{5, 6, 300, 8007, 9015}));
}

TEST(PropertyStorage, ApplyFollowsTheSameRulesForEveryVariant) {
  namespace u = property_update;
  WorldObjectProperties p;
  const auto name = *PropertyString::from_repr(1);
  const auto icon = *PropertyDataId::from_repr(8);
  apply(p, u::Int{*PropertyInt::from_repr(1), 10});
  apply(p, u::Int64{*PropertyInt64::from_repr(1), 1LL << 40});
  apply(p, u::Bool{*PropertyBool::from_repr(0), true});
  apply(p, u::Float{*PropertyFloat::from_repr(0), 0.25});
  apply(p, u::String{name, "Apple"});
  apply(p, u::DataId{icon, 0x06001234});
  apply(p, u::InstanceId{*PropertyInstanceId::from_repr(1), 0x50000001});
  // Seven updates, one per type, should give exactly one entry in each of the seven maps.
  EXPECT_EQ(p.ints.size() + p.int64s.size() + p.bools.size() + p.floats.size() + p.strings.size() +
                p.data_ids.size() + p.instance_ids.size(),
            7u);

  apply(p, u::RawString{1, ""});  // a raw update with a known key behaves as the known one
  apply(p, u::RawDataId{8, 0});
  // 391 is unknown, so ints keeps its single entry; the known numbers 2, 9010, 8004 and 8008 each
  // add a second entry to their maps.
  apply(p, u::RawInt{391, 5});
  apply(p, u::RawInt64{2, 3});
  // A false Bool is stored like any other value, so bools grows to two, unlike an empty string or
  // a zero DataId.
  apply(p, u::RawBool{9010, false});
  apply(p, u::RawFloat{8004, 2.0});
  apply(p, u::RawInstanceId{8008, 9});
  EXPECT_FALSE(p.strings.contains(name));
  EXPECT_FALSE(p.data_ids.contains(icon));
  EXPECT_EQ(p.ints.size(), 1u);
  EXPECT_EQ(p.int64s.size(), 2u);
  EXPECT_EQ(p.bools.size(), 2u);
  EXPECT_EQ(p.floats.size(), 2u);
  EXPECT_EQ(p.instance_ids.size(), 2u);

  // Typed empty values on keys that are already absent leave the maps empty.
  apply(p, u::String{name, ""});
  apply(p, u::DataId{icon, 0});
  EXPECT_TRUE(p.strings.empty());
  EXPECT_TRUE(p.data_ids.empty());
}

// Runs of ascending keys (the append path) broken by keys anywhere (the insert path), erases of
// present and absent keys, and a reserve on the way: after every step, the same pairs in the same
// order as an ordered map given the same updates, and the same answers to lookups.
TEST(PropertyMap, UpdatesMatchAnOrderedMap) {
  // The fixed seed makes every round repeatable, so a failure reported by round and step can be
  // reproduced.
  std::mt19937 rng(18);
  for (int round = 0; round < 200; ++round) {
    PropertyMap<PropertyInt, int32_t> map;
    std::map<PropertyInt, int32_t> reference;
    uint32_t next = 1 + rng() % 50;
    for (int step = 0; step < 120; ++step) {
      const uint32_t choice = rng() % 10;
      // Choices 0 to 5 take the ascending counter, 6 to 8 write a random number in 1..390, and 9
      // erases that random number.
      uint32_t number = choice < 6 ? next : 1 + rng() % 390;
      if (choice < 6) next += 1 + rng() % 3;
      // Past 390 the first Int run ends, so key and counter restart together: with next at 389 the
      // key is 389, next becomes up to 392, and the next ascending step resets. Keys stay within
      // 1..390, an unbroken run of known Int numbers, so the dereference below has a value.
      if (number > 390) number = next = 1 + rng() % 390;
      const PropertyInt key = *PropertyInt::from_repr(number);
      if (choice == 9) {
        map.erase(key);
        reference.erase(key);
      } else {
        const auto value = static_cast<int32_t>(rng());
        map.insert_or_assign(key, value);
        reference.insert_or_assign(key, value);
      }
      // A reserve of 0 to 499 after entries exist must leave both contents and order unchanged.
      if (step == 10) map.reserve(rng() % 500);
      // Pairs are compared in iteration order, so both the contents and their ascending order must
      // match std::map.
      ASSERT_TRUE(std::ranges::equal(map, reference, [](const auto& a, const auto& b) {
        return a.first == b.first && a.second == b.second;
      })) << "round " << round << " step " << step;
      // The probe may hit present or absent keys; for absent ones find must return end().
      const PropertyInt probe = *PropertyInt::from_repr(1 + rng() % 390);
      ASSERT_EQ(map.contains(probe), reference.contains(probe));
      if (map.contains(probe)) {
        ASSERT_EQ(map.at(probe), reference.at(probe));
        ASSERT_EQ(map.find(probe)->second, reference.at(probe));
      } else {
        ASSERT_EQ(map.find(probe), map.end());
      }
    }
  }
}

}  // namespace
}  // namespace tessary
