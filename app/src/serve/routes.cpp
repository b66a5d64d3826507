/*
 * Turns a request target into a Response: it decodes the path and query, serves built-in assets,
 * and sends /api/files/N/... paths to Handlers methods that read from the N-th ServedFile of the
 * Router. A handler locates a resource by id (and by namespace label on an archive), then writes a
 * JSON document, prints a command's document into memory, or returns bytes, either whole and
 * shared or as streamed pieces. Failures travel as a Failure holding an HTTP status inside
 * std::expected, and Router::answer turns them into an {"error": ...} document. Handlers hold a
 * file's lock while they read through its provider; PictureCache is shared by all files and has
 * its own mutex.
 */
#include "serve/routes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <charconv>
#include <expected>
#include <new>

#include "arguments.hpp"
#include "commands/conversion.hpp"
#include "commands/inspect_json.hpp"
#include "commands/landblock.hpp"
#include "commands/pictures.hpp"
#include "commands/weenie.hpp"
#include "commands/world_map.hpp"
#include "json_output.hpp"
#include "output.hpp"
#include "selection_args.hpp"
#include "serve/assets.hpp"
#include "tessary/common/png.hpp"
#include "tessary/dat/file_type.hpp"
#include "tessary/dat/records/landblock.hpp"
#include "tessary/dat/records/spell_table.hpp"
#include "tessary/dat/records/texture.hpp"
#include "tessary/dat/records/weenie.hpp"
#include "tessary/tools/record_json.hpp"
#include "tessary/tools/spell_export.hpp"
#include "tessary/tools/world_map.hpp"

namespace tessary::app::serve {

// A view of a text or shared-bytes body. A null Bytes pointer and a Streamed body both give an
// empty span, so a streamed answer must be sent from its pieces, not from here.
std::span<const uint8_t> Response::bytes() const {
  if (const auto* text = std::get_if<std::string>(&body))
    return {reinterpret_cast<const uint8_t*>(text->data()), text->size()};
  if (const auto* shared = std::get_if<Bytes>(&body); shared && *shared) return **shared;
  return {};
}

uint64_t Response::size() const {
  // A streamed body reports the length its pieces hold, so a length can be given before any piece
  // is read.
  if (const auto* streamed = std::get_if<Streamed>(&body)) return streamed->pieces->size();
  return bytes().size();
}

// Splicing the hit to the front marks it as most recently used; splice moves the node without
// invalidating iterators, so the iterator kept in by_key_ still points at it.
std::shared_ptr<const PictureCache::Entry> PictureCache::find(const std::string& key) {
  std::lock_guard guard(lock_);
  const auto it = by_key_.find(key);
  if (it == by_key_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->second;
}

void PictureCache::keep(const std::string& key, std::shared_ptr<const Entry> entry) {
  // `entry` must not be null. Its size is read before the lock, and an entry larger than the whole
  // budget is dropped rather than emptying the cache for nothing.
  const size_t size = entry->png->size();
  if (size > kBudget) return;
  std::lock_guard guard(lock_);
  // A key already present keeps its first entry: two requests that made the same picture at once
  // leave one copy.
  if (by_key_.contains(key)) return;
  // Evicts from the back, the least recently used, until the new entry fits. The loop ends because
  // `size` is at most kBudget, so an empty cache always has room.
  while (bytes_ + size > kBudget) {
    bytes_ -= entries_.back().second->png->size();
    by_key_.erase(entries_.back().first);
    entries_.pop_back();
  }
  entries_.emplace_front(key, std::move(entry));
  // by_key_ keeps an iterator into entries_; begin() is the node just emplaced at the front.
  by_key_.emplace(key, entries_.begin());
  bytes_ += size;
}

namespace {

// What a handler fails with: the HTTP status and the text that error_answer puts in the error
// document.
struct Failure {
  unsigned status;
  std::string message;
};
using Answer = std::expected<Response, Failure>;

Failure bad_request(std::string message) { return {400, std::move(message)}; }
Failure not_found(std::string message) { return {404, std::move(message)}; }
// 422: the request was well formed, but the resource or file could not be read or converted.
Failure unusable(const AppError& error) { return {422, error.one_line()}; }

// A compact document written by `write`; none when it holds text that is not UTF-8 (a path
// given on the command line, say), which is all a writer can fail on.
std::optional<std::string> document(const std::function<void(JsonWriter&)>& write) {
  std::string text;
  JsonWriter w([&text](std::string_view piece) { text.append(piece); },
               JsonWriter::Layout::Compact);
  write(w);
  if (!w.finish()) return std::nullopt;
  return text;
}

// A JSON answer with `text` as its body; the other Response fields keep their defaults.
Response json(std::string text, unsigned status = 200) {
  return Response{.status = status, .body = std::move(text)};
}

}  // namespace

// The message may quote request text, such as a path segment, that is not UTF-8, and then its
// document cannot be written. The fallback names only the status, which is ASCII, so the second
// document is present and is dereferenced without a check.
Response error_answer(unsigned status, std::string message) {
  auto error = [&](std::string_view text) {
    return document([&](JsonWriter& w) {
      w.begin_object();
      w.key("error");
      w.string(text);
      w.end_object();
    });
  };
  auto text = error(message);
  if (!text) text = error(fmt::format("the request failed with status {}", status));
  return json(std::move(*text), status);
}

namespace {

// The document `write` writes, as an answer.
Answer written(const std::function<void(JsonWriter&)>& write) {
  auto text = document(write);
  // A writer fails only on text that is not UTF-8, so this is the one failure turned into a 422
  // here.
  if (!text) return std::unexpected(Failure{422, "the answer holds text that is not UTF-8"});
  return json(std::move(*text));
}

}  // namespace

namespace {

// A document as a command prints it, made by `print` into memory.
Answer printed(const std::function<Status(Output&)>& print, unsigned status = 200) {
  std::string text;
  Status done;
  {
    Output out(text);
    done = print(out);
  }
  // A failing print discards whatever it wrote; only its error becomes the answer.
  if (!done) return std::unexpected(unusable(done.error()));
  return json(std::move(text), status);
}

// byte_ranges allows partial answers for these bodies. Bytes is shared, so a cached picture and
// the answers that send it use one buffer.
Response bytes_response(Bytes bytes, std::string_view type, std::string disposition = {}) {
  return Response{.content_type = type,
                  .disposition = std::move(disposition),
                  .byte_ranges = true,
                  .body = std::move(bytes)};
}

// A download named `name`. A name holds a namespace label, which may hold any character but NUL,
// quotes and line breaks among them: anything but letters, digits, '.', '_' and '-' becomes '_',
// so no label can end the header's quoted string or start another header.
std::string attachment(std::string_view name) {
  // For example, the name ns:"x" followed by a line break and .bin becomes ns__x__.bin. The cast
  // to unsigned char keeps isalnum defined for bytes at or above 0x80, which are replaced as well.
  std::string safe(name);
  for (char& c : safe)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
  return fmt::format("attachment; filename=\"{}\"", safe);
}

// %XX escapes decoded; with `plus_is_space`, as a query writes them, + is a blank. None for an
// escape that is not two hexadecimal digits.
std::optional<std::string> decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (c != '%') {
      out.push_back(c);
    } else {
      unsigned value = 0;
      // An escape needs '%' and two more characters, so a trailing "%4" or "%" fails here instead
      // of reading past the end.
      if (text.size() - i < 3) return std::nullopt;
      const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      // from_chars stops at the first byte that is not a hexadecimal digit, so the end check
      // rejects "%1G" as well as "%G1". "%2F" gives '/', and "%00" gives a NUL byte in the result.
      if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
      out.push_back(static_cast<char>(value));
      i += 2;
    }
  }
  return out;
}

using Query = std::map<std::string, std::string, std::less<>>;

// Pairs are split on '&' before decoding, so an escaped "%26" stays inside a value. Empty pairs,
// as in "a=1&&b=2", are skipped, and a key without '=' gets an empty value. A key given twice
// keeps its last value, so "type=1&type=2" gives "2".
std::expected<Query, Failure> parse_query(std::string_view text) {
  Query query;
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    auto key = decode(pair.substr(0, eq), true);
    auto value = decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    if (!key || !value) return std::unexpected(bad_request("The query holds a malformed % escape"));
    query.insert_or_assign(std::move(*key), std::move(*value));
  }
  return query;
}

// The transparent std::less<> comparator of Query lets the lookup take a string_view without
// building a string first. The value is returned as a copy.
std::optional<std::string> query_value(const Query& query, std::string_view key) {
  const auto it = query.find(key);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

// An id in a path: 8 hexadecimal digits, else any id the command line takes.
std::expected<uint32_t, Failure> path_id(std::string_view text) {
  uint32_t id = 0;
  // Exactly eight hexadecimal digits are read as hex first, so "12345678" is the id 0x12345678
  // even though it could also be read as decimal.
  if (text.size() == 8) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + 8, id, 16);
    if (ec == std::errc() && end == text.data() + 8) return id;
  }
  auto parsed = parse_id_auto(text);
  // The message quotes at most 64 characters of the segment, whatever its length.
  if (!parsed)
    return std::unexpected(bad_request(fmt::format("\"{}\" is not a resource id",
                                                   text.substr(0, 64))));
  return *parsed;
}

// An absent key gives the fallback, but a present one must be plain decimal digits with nothing
// after them: "offset=", "offset=-1" and a value too large for 64 bits all fail, as does
// limit=1001 when the most is 1000, with "limit must be a number from 0 to 1000".
std::expected<uint64_t, Failure> number_value(const Query& query, std::string_view key,
                                              uint64_t fallback, uint64_t most) {
  const auto text = query_value(query, key);
  if (!text) return fallback;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value > most)
    return std::unexpected(
        bad_request(fmt::format("{} must be a number from 0 to {}", key, most)));
  return value;
}

// Where a resource is and what it is: its type code, and its index entry on an archive.
struct Located {
  uint32_t id = 0;
  uint32_t type = 0;
  uint64_t size = 0;  // as the directory or index says: stored on a DAT file, expanded in an archive
  // Set only on an archive; a DAT resource is read again through the directory.
  std::optional<TsyEntry> entry;
  std::optional<std::string> ns;  // the label to fetch it by; none on a DAT file
};

// On a DAT file the id is looked up in the directory and its type is worked out from the dataset
// kind of the header. On an archive the entry is found by label and id. When the query names no
// namespace, the entry's own label fills `ns`, so that later reads address the same namespace as
// the entry that was found.
std::expected<Located, Failure> locate(const ServedFile& file, const Query& query, uint32_t id) {
  const Provider& provider = file.provider();
  if (const DatDatabase* db = provider.dat()) {
    const DatFileEntry* e = db->find(id);
    if (!e) return std::unexpected(not_found(fmt::format("File ID {:08X} not found.", id)));
    return Located{id, uint32_t(e->file_type_in_dat(dataset_kind(db->header()))), e->size, {}, {}};
  }
  auto ns = query_value(query, "namespace");
  auto entry = find_tsy_entry(*provider.tsy(), ns, id);
  if (!entry) return std::unexpected(not_found(AppError(entry.error()).one_line()));
  if (!ns)
    if (auto label = entry->namespace_id()) ns = std::string(label->as_str());
  return Located{id, entry->type_id, entry->size, *entry, std::move(ns)};
}

DatResult<std::vector<uint8_t>> read_resource(const ServedFile& file, const Located& at) {
  // Each request is a run of its own: what earlier ones read is no concern of it.
  file.provider().read_so_far().clear();
  return get_file_in_namespace(file.provider(), at.ns, at.id);
}

std::string picture_key(const ServedFile& file, const Located& at,
                        std::optional<uint32_t> palette) {
  return fmt::format("{}|{}|{:08X}|{}", static_cast<const void*>(&file), at.ns.value_or(""), at.id,
                     palette ? fmt::format("{:08X}", *palette) : "");
}

}  // namespace

// Made afresh for each request by Router::answer; it reads the router's files and its picture
// cache through `router`.
struct Handlers {
  const Router& router;

  Answer files() const {
    std::vector<std::function<void(JsonWriter&)>> metas;
    // Each file's metadata is gathered under that file's own lock. The document is written only
    // once all of them are in hand, so a failure in any file makes the whole answer a 422.
    for (const auto& file : router.files_) {
      std::lock_guard guard(file->lock());
      auto meta = meta_json(file->provider());
      if (!meta) return std::unexpected(unusable(meta.error()));
      metas.push_back(std::move(*meta));
    }
    return written([&](JsonWriter& w) {
      w.begin_object();
      w.key("files");
      w.begin_array();
      for (size_t i = 0; i < metas.size(); ++i) {
        w.begin_object();
        w.key("index");
        // `index` is the N that the /api/files/N/... paths take.
        w.value(i);
        w.key("name");
        w.string(router.files_[i]->name());
        w.key("meta");
        metas[i](w);
        w.end_object();
      }
      w.end_array();
      w.end_object();
    });
  }

  static Answer meta(const ServedFile& file) {
    std::lock_guard guard(file.lock());
    return printed([&](Output& out) { return print_meta_json(file.provider(), out); });
  }

  static Answer types(const ServedFile& file) {
    return written([&](JsonWriter& w) {
      w.begin_object();
      w.key("types");
      w.begin_array();
      for (const TypeCount& t : file.types()) {
        w.begin_object();
        w.key("type");
        w.value(t.type);
        w.key("type_label");
        w.string(code_label(t.type));
        w.key("count");
        w.value(t.count);
        w.end_object();
      }
      w.end_array();
      w.end_object();
    });
  }

  // `type` is a comma-separated list whose empty pieces are skipped, so "1,,2" names two types.
  // `range` and `prefix` both narrow the ids, and the filter ends as their intersection.
  static std::expected<RowFilter, Failure> row_filter(const ServedFile& file, const Query& query) {
    RowFilter filter;
    if (auto types = query_value(query, "type")) {
      for (std::string_view rest = *types; !rest.empty();) {
        const size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (piece.empty()) continue;
        auto type = parse_type_arg(piece);
        if (!type) return std::unexpected(bad_request(type.error()));
        filter.selection.types.push_back(*type);
      }
    }
    if (auto range = query_value(query, "range"); range && !range->empty()) {
      auto parsed = parse_range_arg(*range);
      if (!parsed) return std::unexpected(bad_request(parsed.error()));
      filter.selection.range = *parsed;
    }
    if (auto prefix = query_value(query, "prefix"); prefix && !prefix->empty()) {
      uint32_t value = 0;
      const auto [end, ec] = std::from_chars(prefix->data(), prefix->data() + prefix->size(),
                                             value, 16);
      if (prefix->size() > 8 || ec != std::errc() || end != prefix->data() + prefix->size())
        return std::unexpected(bad_request("prefix must be 1 to 8 hexadecimal digits"));
      // The digits fill the top of the 32-bit id: "06" gives shift 24, so ids 0x06000000 to
      // 0x06FFFFFF. For "F" the end is 0xF0000000 + 0x10000000 = 0x100000000, which would wrap in
      // 32 bits; computed in 64 bits, minus one, it is 0xFFFFFFFF.
      const unsigned shift = static_cast<unsigned>(4 * (8 - prefix->size()));
      const uint64_t first = uint64_t{value} << shift;
      const IdRange by_prefix{uint32_t(first), uint32_t(first + (uint64_t{1} << shift) - 1)};
      // Keeps a range given earlier, or starts from every id, then intersects it with the prefix;
      // a disjoint pair sets `none`.
      IdRange& range = filter.selection.range.emplace(
          filter.selection.range.value_or(IdRange{0, UINT32_MAX}));
      range.first = std::max(range.first, by_prefix.first);
      range.last = std::min(range.last, by_prefix.last);
      filter.none = range.first > range.last;
    }
    // Namespaces are looked at only on an archive, and the filter stores the label's index in
    // file.labels(). An unknown label gives the index labels.size() and sets `none`.
    if (auto ns = query_value(query, "namespace"); ns && file.provider().tsy()) {
      const auto& labels = file.labels();
      const auto known = std::ranges::find(labels, *ns);
      filter.ns = static_cast<uint32_t>(known - labels.begin());
      filter.none = filter.none || known == labels.end();
    }
    return filter;
  }

  // The page is clamped to the rows that match: with offset 250 and 230 matching rows, `first` and
  // `end` are both 230 and the entries are empty. Offset and limit are both bounded, so their sum
  // cannot overflow 64 bits.
  static Answer list(const ServedFile& file, const Query& query) {
    const RowFilter filter = TRY(row_filter(file, query));
    const uint64_t offset = TRY(number_value(query, "offset", 0, UINT32_MAX));
    const uint64_t limit = TRY(number_value(query, "limit", 100, 1000));
    std::shared_ptr<const std::vector<uint32_t>> selected;
    // With no filter, `selected` stays null and page positions are row indices; otherwise they
    // index the selected list.
    if (!filter.all()) selected = file.select(filter);
    const size_t total = selected ? selected->size() : file.rows().size();
    const size_t first = std::min<uint64_t>(offset, total);
    const size_t end = std::min<uint64_t>(first + limit, total);
    auto row_at = [&](size_t i) -> const ResourceRow& {
      return file.rows()[selected ? (*selected)[i] : i];
    };
    // The lock is taken only for the reads through the provider that follow, after the selection
    // is made.
    std::lock_guard guard(file.lock());
    const Provider& provider = file.provider();
    std::optional<AppError> failed;
    Answer page = written([&](JsonWriter& w) {
      w.begin_object();
      w.key("total");
      w.value(total);
      w.key("offset");
      w.value(offset);
      w.key("limit");
      w.value(limit);
      w.key("entries");
      w.begin_array();
      if (const DatDatabase* db = provider.dat()) {
        DatEntryJson rows(dataset_kind(db->header()));
        for (size_t i = first; i < end; ++i) rows.write(w, db->entries()[row_at(i).position]);
      } else {
        TsyEntryJson rows;
        // The first entry that cannot be read stops the loop. The half-written page is then
        // dropped and the answer becomes a 422.
        for (size_t i = first; i < end && !failed; ++i) {
          auto entry = provider.tsy()->read_entry_at(row_at(i).position);
          auto ns = entry ? entry->namespace_id() : std::unexpected(entry.error());
          if (ns)
            rows.write(w, *entry, *ns);
          else
            failed = AppError(ns.error());
        }
      }
      w.end_array();
      w.end_object();
    });
    if (failed) return std::unexpected(unusable(*failed));
    return page;
  }

  // A namespace lookup that fails answers 404 with its error. An id found in neither the archive
  // nor the DAT directory still gets the printed document, but with status 404.
  Answer info(const ServedFile& file, const Query& query, uint32_t id) const {
    std::lock_guard guard(file.lock());
    const Provider& provider = file.provider();
    auto ns = query_value(query, "namespace");
    auto entry = get_tsy_entry(provider, ns, id);
    if (!entry) return std::unexpected(not_found(AppError(entry.error()).one_line()));
    const bool found = entry->has_value() || (provider.dat() && provider.dat()->find(id));
    return printed([&](Output& out) { return print_info_json(provider, *entry, id, out); },
                   found ? 200 : 404);
  }

  // What the page previews a resource as. Only tables are read to tell (a template, a table of
  // them, or another table); no other kind needs its bytes for that.
  static std::string_view kind_of(const ServedFile& file, const Located& at) {
    switch (static_cast<DatFileType>(at.type)) {
      case DatFileType::Texture:
        return "texture";
      case DatFileType::Palette:
        return "palette";
      case DatFileType::Audio:
        return "sound";
      case DatFileType::LandblockTerrain:
        return "landblock";
      case DatFileType::LandblockInfo:
        return "landblock_info";
      case DatFileType::Table: {
        // The spell table is known by its id, with no read. Any other table is read and tried as
        // one weenie, then as a table of them, and a read that fails makes it "other".
        if (at.id == SpellTable::kFileId) return "spell_table";
        auto bytes = read_resource(file, at);
        if (bytes && Weenie::unpack(*bytes)) return "weenie";
        if (bytes && WeenieTable::unpack(*bytes)) return "weenie_table";
        return "other";
      }
      default:
        return "other";
    }
  }

  // Textures become PNG and audio becomes WAV; every other type is sent as stored.
  static ConvertedAs converted_as(uint32_t type) {
    switch (static_cast<DatFileType>(type)) {
      case DatFileType::Texture:
        return ConvertedAs::Png;
      case DatFileType::Audio:
        return ConvertedAs::Wav;
      default:
        return ConvertedAs::Raw;
    }
  }

  // The texture as a picture, from the cache or made now; the caller holds the file's lock.
  // The texture as a picture, from the cache or read and made now, and the palette it names;
  // the caller holds the file's lock.
  struct TexturePicture {
    std::shared_ptr<const PictureCache::Entry> picture;
    std::optional<uint32_t> own_palette;
  };
  // A cached picture serves the request without reading the texture. The palette the texture names
  // is kept in the cache entry, so a cache hit still reports it.
  AppResult<TexturePicture> picture(const ServedFile& file, const Located& at,
                                    std::optional<uint32_t> palette) const {
    const std::string key = picture_key(file, at, palette);
    if (auto kept = router.pictures_.find(key)) return TexturePicture{kept, kept->own_palette};
    const std::vector<uint8_t> texture = TRY(read_resource(file, at));
    Picture made = TRY(TexturePictures(file.provider(), at.ns).convert(at.id, texture, palette));
    std::optional<uint32_t> own_palette;
    // A texture whose header cannot be unpacked still gets its picture, but names no palette.
    if (auto header = Texture::unpack(at.id, texture)) own_palette = header->palette_id;
    auto entry = std::make_shared<const PictureCache::Entry>(PictureCache::Entry{
        made.width, made.height, std::string(made.format_name), own_palette,
        std::make_shared<const std::vector<uint8_t>>(std::move(made.png))});
    router.pictures_.keep(key, entry);
    return TexturePicture{entry, own_palette};
  }

  // An absent or empty palette gives none. Any other value must be an id in a form path_id takes,
  // or the request fails with 400.
  static std::expected<std::optional<uint32_t>, Failure> palette_choice(const Query& query) {
    auto text = query_value(query, "palette");
    if (!text || text->empty()) return std::nullopt;
    return TRY(path_id(*text));
  }

  // A texture that cannot be made into a picture does not fail the answer: its error goes into
  // preview_error and texture is null. A malformed palette parameter, however, fails the whole
  // request with 400.
  Answer resource(const ServedFile& file, const Query& query, uint32_t id) const {
    std::lock_guard guard(file.lock());
    const Provider& provider = file.provider();
    const Located at = TRY(locate(file, query, id));
    auto info = info_json(provider, at.entry, id);
    if (!info) return std::unexpected(unusable(info.error()));
    const std::string_view kind = kind_of(file, at);
    std::optional<std::string> preview_error;
    std::shared_ptr<const PictureCache::Entry> texture;
    if (kind == "texture") {
      const auto palette = TRY(palette_choice(query));
      if (auto made = picture(file, at, palette))
        texture = made->picture;
      else
        preview_error = made.error().one_line();
    }
    const ConvertedAs as = converted_as(at.type);
    return written([&](JsonWriter& w) {
      w.begin_object();
      w.key("info");
      (*info)(w);
      w.key("kind");
      w.string(kind);
      w.key("type");
      w.value(at.type);
      w.key("raw_name");
      w.string(default_export_name(provider, at.ns, id));
      w.key("converted_name");
      w.string(converted_file_name(id, at.type, as));
      w.key("converted_as");
      // The converted form as a word, matching the choice of converted_as.
      w.string(as == ConvertedAs::Png ? "png" : as == ConvertedAs::Wav ? "wav" : "raw");
      w.key("palette_type");
      w.value(static_cast<uint32_t>(DatFileType::Palette));
      w.key("texture");
      if (texture) {
        w.begin_object();
        w.key("width");
        w.value(texture->width);
        w.key("height");
        w.value(texture->height);
        w.key("format");
        w.string(texture->format);
        w.key("palette_id");
        if (texture->own_palette)
          w.value(*texture->own_palette);
        else
          w.null();
        w.end_object();
      } else {
        w.null();
      }
      w.key("preview_error");
      if (preview_error)
        w.string(*preview_error);
      else
        w.null();
      w.end_object();
    });
  }

  // The resource as stored, expanded: read whole when small, else as it leaves.
  static Answer resource_bytes(const ServedFile& file, const Located& at, std::string disposition) {
    constexpr std::string_view kType = "application/octet-stream";
    if (at.size > kStreamAbove) {
      const Provider& provider = file.provider();
      // An index entry means an archive. Otherwise the DAT entry is looked up again; locate has
      // just found it there.
      auto pieces = at.entry ? provider.tsy()->read_pieces(*at.entry)
                             : provider.dat()->read_pieces(*provider.dat()->find(at.id));
      if (!pieces) return std::unexpected(unusable(pieces.error()));
      return Response{.content_type = kType,
                      .disposition = std::move(disposition),
                      .byte_ranges = true,
                      .body = Streamed{std::move(*pieces), &file.lock()}};
    }
    auto bytes = read_resource(file, at);
    if (!bytes) return std::unexpected(unusable(bytes.error()));
    return bytes_response(std::make_shared<const std::vector<uint8_t>>(std::move(*bytes)), kType,
                          std::move(disposition));
  }

  Answer raw(const ServedFile& file, const Query& query, uint32_t id) const {
    std::lock_guard guard(file.lock());
    const Located at = TRY(locate(file, query, id));
    return resource_bytes(file, at, attachment(default_export_name(file.provider(), at.ns, id)));
  }

  Answer converted(const ServedFile& file, const Query& query, uint32_t id) const {
    std::lock_guard guard(file.lock());
    const Located at = TRY(locate(file, query, id));
    const ConvertedAs as = converted_as(at.type);
    const std::string name = converted_file_name(id, at.type, as);
    // Only download=1 makes the answer an attachment. Any other value, or none, leaves the
    // disposition empty.
    std::string disposition = query_value(query, "download") == "1" ? attachment(name) : "";
    if (as == ConvertedAs::Raw) return resource_bytes(file, at, std::move(disposition));
    if (as == ConvertedAs::Png) {
      const auto palette = TRY(palette_choice(query));
      auto made = picture(file, at, palette);
      if (!made) return std::unexpected(unusable(made.error()));
      return bytes_response(made->picture->png, "image/png", std::move(disposition));
    }
    // converted_as gives Wav only for audio, so the only case that reaches here is a sound.
    auto bytes = read_resource(file, at);
    if (!bytes) return std::unexpected(unusable(bytes.error()));
    auto wav = as_wav(id, *bytes);
    if (!wav) return std::unexpected(unusable(wav.error()));
    return bytes_response(std::make_shared<const std::vector<uint8_t>>(std::move(wav->bytes)),
                          "audio/wav", std::move(disposition));
  }

  Answer weenie(const ServedFile& file, const Query& query, uint32_t id) const {
    std::lock_guard guard(file.lock());
    const Located at = TRY(locate(file, query, id));
    // The printer reads through the provider itself rather than through read_resource, so the
    // reads of earlier requests are cleared here.
    file.provider().read_so_far().clear();
    return printed([&](Output& out) { return print_weenie_document(file.provider(), at.ns, id, out); });
  }

  Answer weenie_table(const ServedFile& file, const Query& query, uint32_t id) const {
    std::lock_guard guard(file.lock());
    const Located at = TRY(locate(file, query, id));
    auto bytes = read_resource(file, at);
    if (!bytes) return std::unexpected(unusable(bytes.error()));
    auto table = WeenieTable::unpack(*bytes);
    if (!table) return std::unexpected(unusable(table.error()));
    // By class id, so that every answer lists them alike.
    std::vector<const Weenie*> weenies;
    for (const auto& [class_id, weenie] : table->entries) weenies.push_back(&weenie);
    std::ranges::sort(weenies, {}, &Weenie::class_id);
    return written([&](JsonWriter& w) {
      w.begin_object();
      w.key("file_id");
      w.value(id);
      w.key("weenies");
      w.begin_array();
      for (const Weenie* weenie : weenies) {
        w.begin_object();
        write_weenie_members(w, *weenie);
        w.end_object();
      }
      w.end_array();
      w.end_object();
    });
  }

  // The terrain record of a landblock named by any of its record ids.
  static uint32_t terrain_of(uint32_t id) {
    const uint32_t low = id & 0xFFFF;
    return low == 0 || low == 0xFFFE ? landblock_terrain_id(id) : id;
  }

  Answer landblock(const ServedFile& file, const Query& query, uint32_t id) const {
    std::lock_guard guard(file.lock());
    const Located at = TRY(locate(file, query, terrain_of(id)));
    file.provider().read_so_far().clear();
    return printed(
        [&](Output& out) { return print_landblock_document(file.provider(), at.ns, at.id, out); });
  }

  // The height picture is encoded anew on every request; unlike textures, it is not kept in the
  // picture cache.
  Answer heights(const ServedFile& file, const Query& query, uint32_t id) const {
    std::lock_guard guard(file.lock());
    const Located at = TRY(locate(file, query, terrain_of(id)));
    file.provider().read_so_far().clear();
    auto terrain = read_terrain(file.provider(), at.ns, at.id);
    if (!terrain) return std::unexpected(unusable(terrain.error()));
    auto png = encode_png(landblock_heights(*terrain));
    if (!png) return std::unexpected(unusable(png.error()));
    return bytes_response(std::make_shared<const std::vector<uint8_t>>(std::move(*png)),
                          "image/png");
  }

  // The namespace defaults to kCellNamespace. The cache is checked before the file's lock is
  // taken, since PictureCache has its own mutex. Two requests that miss together both draw the
  // map, and keep retains the first one only.
  Answer world_map(const ServedFile& file, const Query& query) const {
    const std::optional<std::string> ns =
        query_value(query, "namespace").value_or(std::string(kCellNamespace));
    const std::string key = fmt::format("{}|world-map|{}", static_cast<const void*>(&file), *ns);
    if (auto kept = router.pictures_.find(key))
      return bytes_response(kept->png, "image/png");
    std::lock_guard guard(file.lock());
    const Provider& provider = file.provider();
    const std::vector<uint32_t> ids = terrain_ids(provider, *ns);
    if (ids.empty())
      return std::unexpected(not_found(fmt::format("{} holds no landblocks", file.name())));
    auto map = WorldMap::create();
    if (!map) return std::unexpected(unusable(map.error()));
    provider.read_so_far().clear();
    // A landblock whose terrain cannot be read is left out of the map rather than failing it. A
    // namespace is passed only on an archive.
    for (const uint32_t id : ids)
      if (auto terrain = read_terrain(provider, provider.tsy() ? ns : std::nullopt, id))
        map->draw(id, *terrain);
    auto png = encode_png(map->image());
    if (!png) return std::unexpected(unusable(png.error()));
    auto entry = std::make_shared<const PictureCache::Entry>(PictureCache::Entry{
        WorldMap::kSide, WorldMap::kSide, "", std::nullopt,
        std::make_shared<const std::vector<uint8_t>>(std::move(*png))});
    router.pictures_.keep(key, entry);
    return bytes_response(entry->png, "image/png");
  }

  // A missing spell table answers 404, and one that cannot be read or exported answers 422. The
  // export request keeps its defaults.
  static Answer spells(const ServedFile& file, const Query& query) {
    std::lock_guard guard(file.lock());
    const std::optional<std::string> ns = query_value(query, "namespace");
    file.provider().read_so_far().clear();
    auto resource = get_file_in_namespace(file.provider(), ns, SpellTable::kFileId);
    if (!resource) return std::unexpected(not_found(AppError(resource.error()).one_line()));
    Cursor cursor(*resource);
    auto table = SpellTable::read(cursor);
    if (!table) return std::unexpected(unusable(AppError(table.error())));
    const SpellExportFile selected = export_spell_table(*table, SpellExportRequest{});
    std::string text;
    auto written = write_spell_export(selected, [&text](std::string_view piece) {
      text.append(piece);
    });
    if (!written) return std::unexpected(unusable(AppError(written.error())));
    // The written export ends without a line break, so one is added here.
    text += '\n';
    return json(std::move(text));
  }

  // /api/files/N/...: `rest` are the segments after N.
  Answer file_route(const ServedFile& file, std::span<const std::string_view> rest,
                    const Query& query) const {
    if (rest.size() == 1) {
      if (rest[0] == "meta") return meta(file);
      if (rest[0] == "types") return types(file);
      if (rest[0] == "list") return list(file, query);
      if (rest[0] == "world-map.png") return world_map(file, query);
      if (rest[0] == "spells") return spells(file, query);
    }
    using Handler = Answer (Handlers::*)(const ServedFile&, const Query&, uint32_t) const;
    static constexpr std::pair<std::string_view, Handler> kById[] = {
        {"resource", &Handlers::resource},   {"info", &Handlers::info},
        {"raw", &Handlers::raw},             {"converted", &Handlers::converted},
        {"weenie", &Handlers::weenie},       {"weenie-table", &Handlers::weenie_table},
        {"landblock", &Handlers::landblock}};
    Handler handler = nullptr;
    if (rest.size() == 2) {
      const auto* known = std::ranges::find(kById, rest[0], &std::pair<std::string_view, Handler>::first);
      if (known != std::end(kById)) handler = known->second;
    } else if (rest.size() == 3 && rest[0] == "landblock" && rest[2] == "heights.png") {
      handler = &Handlers::heights;
    }
    if (!handler) return std::unexpected(not_found("No such page"));
    return (this->*handler)(file, query, TRY(path_id(rest[1])));
  }

  Answer route(std::string_view target) const {
    const size_t mark = target.find('?');
    // The path is decoded whole before it is split, so %2F becomes a separator. Only the query
    // treats '+' as a blank.
    const auto path = decode(target.substr(0, mark), false);
    if (!path) return std::unexpected(bad_request("The path holds a malformed % escape"));
    const Query query =
        TRY(parse_query(mark == std::string_view::npos ? "" : target.substr(mark + 1)));
    // Built-in assets are matched first, on the decoded path.
    if (const Asset* asset = find_asset(*path))
      return Response{.content_type = asset->content_type, .body = std::string(asset->text)};
    std::vector<std::string_view> segments;
    std::string_view rest = *path;
    if (!rest.starts_with("/api/")) return std::unexpected(not_found("No such page"));
    rest.remove_prefix(5);
    // Splitting keeps empty segments: "/api/files/" gives ["files", ""], which has fewer than
    // three segments and is not found.
    while (true) {
      const size_t slash = rest.find('/');
      segments.push_back(rest.substr(0, slash));
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if (segments.size() == 1 && segments[0] == "files") return files();
    if (segments.size() < 3 || segments[0] != "files")
      return std::unexpected(not_found("No such page"));
    size_t index = 0;
    const std::string_view n = segments[1];
    // N must be plain decimal digits and less than the number of files served, else 404.
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), index);
    if (ec != std::errc() || end != n.data() + n.size() || index >= router.files_.size())
      return std::unexpected(not_found("No such file"));
    return file_route(*router.files_[index], std::span(segments).subspan(2), query);
  }
};

// Running out of memory anywhere while answering gives a 503; every other failure arrives as a
// Failure and keeps its own status.
Response Router::answer(std::string_view target) const {
  try {
    Answer answer = Handlers{*this}.route(target);
    if (!answer) return error_answer(answer.error().status, std::move(answer.error().message));
    return std::move(*answer);
  } catch (const std::bad_alloc&) {
    return error_answer(503, "Cannot allocate memory");
  }
}

}  // namespace tessary::app::serve
