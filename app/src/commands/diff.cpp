// diff: both inputs' resources, keyed by (namespace, id) and ordered so, walked side by side.
// Only the keys, types, known sizes and each comparison's outcome are held; contents are read one
// resource of each side at a time, and not at all where both expanded sizes are known without
// reading and differ.
#include "commands/diff.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "provider.hpp"
#include "tessary/common/json.hpp"
#include "tessary/common/text.hpp"
#include "tessary/dat/file_type.hpp"

namespace tessary::app {

namespace {

// One resource of one side. `at` is its place in the DAT file's entries or the archive's index.
struct Item {
  ResourceNamespace ns;
  uint32_t id = 0;
  uint32_t type = 0;
  std::optional<uint32_t> size;  // the expanded size, when known without reading
  uint32_t at = 0;
};

// One input: its resources in (namespace, id) order, and how to read one.
class Side {
 public:
  static AppResult<Side> open(const Path& path, const std::optional<std::string>& ns,
                              const ResourceSelection& selection, Hints& hints) {
    Side side(TRY(Provider::open(path, hints)));
    if (side.provider_.tsy())
      TRY(side.index_archive(selection));
    else
      TRY(side.index_dat(path, ns, selection));
    std::ranges::stable_sort(side.items_, {}, [](const Item& i) { return std::pair(i.ns, i.id); });
    return side;
  }

  bool archive() const { return provider_.tsy() != nullptr; }
  const std::vector<Item>& items() const { return items_; }

  // The expanded bytes `export` writes.
  DatResult<std::vector<uint8_t>> read(const Item& item) {
    if (const TsyReader* reader = provider_.tsy())
      return reader->read_entry_data(entries_[item.at], &provider_.read_so_far());
    const DatFileEntry& entry = *dat_entry(item);
    const std::span<const uint8_t> stored = TRY(read_stored(entry));
    return without_exhaustion([&]() -> DatResult<std::vector<uint8_t>> {
      return DatDatabase::expand(entry, {stored.begin(), stored.end()});
    });
  }
  // Where the resource's stored bytes start in the file.
  uint64_t place(const Item& item) const {
    if (provider_.tsy()) return entries_[item.at].offset;
    return provider_.dat()->entries()[item.at].offset;
  }
  // A DAT file's directory entry of the resource; none in an archive.
  const DatFileEntry* dat_entry(const Item& item) const {
    return provider_.dat() ? &provider_.dat()->entries()[item.at] : nullptr;
  }
  // A DAT file's resource as stored, held until the side's next read: each side keeps one reader,
  // its window and its buffer for all its resources.
  DatResult<std::span<const uint8_t>> read_stored(const DatFileEntry& entry) {
    return stored_reader().stored(entry, &provider_.read_so_far());
  }
  DatResult<StoredView> view_stored(const DatFileEntry& entry) {
    return stored_reader().view(entry, &provider_.read_so_far());
  }

 private:
  explicit Side(Provider provider) : provider_(std::move(provider)) {}

  Status index_archive(const ResourceSelection& selection) {
    for (TsyIndexWalker walker(*provider_.tsy()); !walker.done();) {
      for (const TsyEntry& e : TRY(walker.next_chunk())) {
        if (!selection.matches(e.file_id, e.type_id)) continue;
        items_.push_back({TRY(e.namespace_id()), e.file_id, e.type_id, e.size,
                          static_cast<uint32_t>(entries_.size())});
        entries_.push_back(e);
      }
    }
    return {};
  }

  // A DAT file's namespace comes from its dataset kind; --namespace names that of any other.
  Status index_dat(const Path& path, const std::optional<std::string>& ns,
                   const ResourceSelection& selection) {
    const DatDatabase& db = *provider_.dat();
    const DatasetKind kind = dataset_kind(db.header());
    const std::optional<std::string_view> retail = retail_namespace_label(kind);
    if (!retail && !ns)
      return std::unexpected(AppError(
          fmt::format("{} is a DAT file of no known dataset; name its namespace with --namespace",
                      debug_quoted(path))));
    const ResourceNamespace label = TRY(ResourceNamespace::create(retail ? *retail : *ns));
    const std::span<const DatFileEntry> entries = db.entries();
    for (uint32_t at = 0; at < entries.size(); ++at) {
      const DatFileEntry& e = entries[at];
      const auto type = static_cast<uint32_t>(e.file_type_in_dat(kind));
      if (!selection.matches(e.id, type)) continue;
      items_.push_back(
          {label, e.id, type, e.compressed() ? std::nullopt : std::optional<uint32_t>(e.size), at});
    }
    return {};
  }

  DatStoredReader& stored_reader() {
    // Made once the side has its place: it holds on to the file.
    if (!stored_reader_) stored_reader_ = std::make_unique<DatStoredReader>(*provider_.dat());
    return *stored_reader_;
  }

  Provider provider_;
  std::vector<Item> items_;
  std::vector<TsyEntry> entries_;  // an archive's selected index entries
  std::unique_ptr<DatStoredReader> stored_reader_;
};

// A difference: a resource added (only `b`), removed (only `a`) or changed (both).
struct Difference {
  const Item* a = nullptr;
  const Item* b = nullptr;
  uint64_t size_a = 0;
  uint64_t size_b = 0;
};

struct Totals {
  uint64_t added = 0;
  uint64_t removed = 0;
  uint64_t changed = 0;
  uint64_t unchanged = 0;
};

class Printer {
 public:
  Printer(Output& out, bool archive_style) : out_(out), archive_style_(archive_style) {}

  void line(const Difference& d) {
    const Item& item = d.b ? *d.b : *d.a;
    const std::string id = archive_style_
                               ? out_.shown(fmt::format("{}:{:08X}", item.ns.as_str(), item.id))
                               : fmt::format("{:08X}", item.id);
    if (!d.a) return out_.line("+ {} {} {}", id, type_label(d.b->type), d.size_b);
    if (!d.b) return out_.line("- {} {} {}", id, type_label(d.a->type), d.size_a);
    const std::string type = d.a->type == d.b->type
                                 ? type_label(d.a->type)
                                 : type_label(d.a->type) + " -> " + type_label(d.b->type);
    out_.line("~ {} {} {} -> {}", id, type, d.size_a, d.size_b);
  }

  void totals(const Totals& t) {
    out_.line("{} added, {} removed, {} changed, {} unchanged", t.added, t.removed, t.changed,
              t.unchanged);
  }

 private:
  // As `list` labels types: with the code where an archive takes part.
  std::string type_label(uint32_t code) {
    return std::string(labels_.get(code, [this](uint32_t c) {
      return archive_style_ ? format_type_label(c)
                            : std::string(label(static_cast<DatFileType>(c)));
    }));
  }

  Output& out_;
  bool archive_style_;
  TextCache<uint32_t> labels_;
};

// {"added": [...], "removed": [...], "changed": [...], "unchanged": u}
Status print_json(const std::vector<Difference>& differences, const Totals& totals, Output& out) {
  JsonWriter w([&out](std::string_view piece) { out.write(piece); });
  auto resource = [&w](const Item& item, uint64_t size) {
    w.begin_object();
    w.key("namespace");
    w.string(item.ns.as_str());
    w.key("id");
    w.value(item.id);
    w.key("type");
    w.value(item.type);
    w.key("size");
    w.value(size);
    w.end_object();
  };
  w.begin_object();
  w.key("added");
  w.begin_array();
  for (const Difference& d : differences)
    if (!d.a) resource(*d.b, d.size_b);
  w.end_array();
  w.key("removed");
  w.begin_array();
  for (const Difference& d : differences)
    if (!d.b) resource(*d.a, d.size_a);
  w.end_array();
  w.key("changed");
  w.begin_array();
  for (const Difference& d : differences) {
    if (!d.a || !d.b) continue;
    w.begin_object();
    w.key("namespace");
    w.string(d.a->ns.as_str());
    w.key("id");
    w.value(d.a->id);
    w.key("type_a");
    w.value(d.a->type);
    w.key("type_b");
    w.value(d.b->type);
    w.key("size_a");
    w.value(d.size_a);
    w.key("size_b");
    w.value(d.size_b);
    w.end_object();
  }
  w.end_array();
  w.key("unchanged");
  w.value(totals.unchanged);
  w.end_object();
  if (auto done = w.finish(); !done) return std::unexpected(AppError(done.error()));
  out.write("\n");
  return {};
}

// Walks both sides in key order, handing on each difference and counting. What has to be read
// is read first, in the order it lies in the first file (the second file's where only it has the
// resource), and the outcomes are handed on in key order after: a file whose resources of each
// type lie among those of other types is read once, not once per type.
class Comparison {
 public:
  Comparison(Side& a, Side& b) : a_(a), b_(b) {}

  template <typename OnDifference>
  AppResult<Totals> run(OnDifference&& on_difference) {
    std::vector<Outcome> outcomes = TRY(read_in_file_order());
    Totals t;
    size_t next_outcome = 0;
    auto outcome = [&](const Item* a, const Item* b) {
      return needs_reading(a, b) ? outcomes[next_outcome++] : known_outcome(a, b);
    };
    walk_in_key_order([&](const Item* a, const Item* b) {
      const Outcome o = outcome(a, b);
      if (!b) {
        ++t.removed;
      } else if (!a) {
        ++t.added;
      } else if (!o.changed) {
        ++t.unchanged;
        return;
      } else {
        ++t.changed;
      }
      on_difference(Difference{a, b, o.size_a, o.size_b});
    });
    return t;
  }

 private:
  // What one step of the walk found: whether the resource changed (when both sides have it) and
  // the expanded sizes of the sides that have it.
  struct Outcome {
    bool changed = false;
    uint64_t size_a = 0;
    uint64_t size_b = 0;
  };

  // Hands `step` each key in order: the item of each side that has it, the other null.
  template <typename Step>
  void walk_in_key_order(Step&& step) const {
    const auto& as = a_.items();
    const auto& bs = b_.items();
    size_t i = 0;
    size_t j = 0;
    while (i < as.size() || j < bs.size()) {
      const bool take_a = j == bs.size() || (i < as.size() && std::pair(as[i].ns, as[i].id) <
                                                                  std::pair(bs[j].ns, bs[j].id));
      const bool take_b = i == as.size() || (j < bs.size() && std::pair(bs[j].ns, bs[j].id) <
                                                                  std::pair(as[i].ns, as[i].id));
      if (take_a) {
        step(&as[i++], nullptr);
      } else if (take_b) {
        step(nullptr, &bs[j++]);
      } else {
        step(&as[i++], &bs[j++]);
      }
    }
  }

  // Whether a step's outcome needs bytes: a size not known without reading, or both sizes known
  // and equal.
  static bool needs_reading(const Item* a, const Item* b) {
    if (a && b) return !(a->size && b->size && *a->size != *b->size);
    return !(a ? a : b)->size;
  }
  static Outcome known_outcome(const Item* a, const Item* b) {
    return {a && b, a ? a->size.value_or(0) : 0, b ? b->size.value_or(0) : 0};
  }

  // The outcomes of the steps that need bytes, in key order, found in file order.
  AppResult<std::vector<Outcome>> read_in_file_order() {
    struct Read {
      const Item* a;
      const Item* b;
      uint64_t place;  // where the bytes lie: in A, or in B for a resource only B has
      uint32_t index;  // the step's place among those that need bytes, in key order
    };
    std::vector<Read> reads;
    walk_in_key_order([&](const Item* a, const Item* b) {
      if (!needs_reading(a, b)) return;
      const uint64_t place = a ? a_.place(*a) : b_.place(*b);
      reads.push_back({a, b, place, static_cast<uint32_t>(reads.size())});
    });
    std::ranges::sort(reads, {}, [](const Read& r) { return std::pair(r.place, r.index); });
    std::vector<Outcome> outcomes(reads.size());
    for (const Read& r : reads) {
      Outcome& o = outcomes[r.index];
      if (r.a && r.b) {
        const std::optional<Difference> d = TRY(compare(*r.a, *r.b));
        if (d) o = {true, d->size_a, d->size_b};
      } else if (r.a) {
        o.size_a = TRY(size_of(a_, *r.a));
      } else {
        o.size_b = TRY(size_of(b_, *r.b));
      }
    }
    return outcomes;
  }

  static AppResult<uint64_t> size_of(Side& side, const Item& item) {
    if (item.size) return *item.size;
    return TRY(side.read(item)).size();
  }

  // Nothing when the resource is the same on both sides.
  AppResult<std::optional<Difference>> compare(const Item& a, const Item& b) {
    if (a.size && b.size && *a.size != *b.size) return Difference{&a, &b, *a.size, *b.size};
    std::vector<uint8_t> bytes_a;
    std::vector<uint8_t> bytes_b;
    if (const DatFileEntry* da = a_.dat_entry(a), *db = b_.dat_entry(b); da && db) {
      // Two DAT resources are compared as stored first: stored alike, they expand alike, and
      // most of a patched file is unchanged. Against expanding both, this saves 58% of `diff`
      // of the bench portal DAT against its changed copy (1.13 s to 0.47 s of CPU).
      const StoredView stored_a = TRY(a_.view_stored(*da));
      const StoredView stored_b = TRY(b_.view_stored(*db));
      if (da->compressed() == db->compressed() && a.type == b.type &&
          same_bytes(stored_a, stored_b))
        return std::nullopt;
      bytes_a = DatDatabase::expand(*da, stored_a.bytes());
      bytes_b = DatDatabase::expand(*db, stored_b.bytes());
    } else {
      bytes_a = TRY(a_.read(a));
      bytes_b = TRY(b_.read(b));
    }
    if (a.type == b.type && bytes_a == bytes_b) return std::nullopt;
    return Difference{&a, &b, bytes_a.size(), bytes_b.size()};
  }

  Side& a_;
  Side& b_;
};

}  // namespace

void DiffCommand::declare(CLI::App& sub) {
  sub.add_option("A", a, "The older DAT file or archive")->required();
  sub.add_option("B", b, "The newer DAT file or archive")->required();
  sub.add_option("--namespace", ns, "Namespace of a DAT file of no known dataset")
      ->type_name("NAMESPACE");
  add_selection(sub, select);
  sub.add_flag("--exit-code", exit_code,
               "Exit with status 3 when there are differences (1 stays failure, 2 usage error)");
  sub.add_flag("--json", json, "Write the differences as one JSON document");
}

Status DiffCommand::run(const DiffCommand& cmd, Output& out, Hints& hints) {
  const ResourceSelection selection = cmd.select.selection();
  Side a = TRY(Side::open(cmd.a, cmd.ns, selection, hints));
  Side b = TRY(Side::open(cmd.b, cmd.ns, selection, hints));
  Comparison comparison(a, b);
  Totals totals;
  if (cmd.json) {
    std::vector<Difference> differences;
    totals = TRY(comparison.run([&](const Difference& d) { differences.push_back(d); }));
    TRY(print_json(differences, totals, out));
  } else {
    Printer printer(out, a.archive() || b.archive());
    totals = TRY(comparison.run([&](const Difference& d) { printer.line(d); }));
    printer.totals(totals);
  }
  const bool differ = totals.added + totals.removed + totals.changed > 0;
  if (cmd.exit_code && differ) return std::unexpected(AppError::quiet_status(3));
  return {};
}

}  // namespace tessary::app
