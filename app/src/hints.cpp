/*
 * Gathers hint lines and works out three kinds of advice: an input whose bytes belong to the other
 * kind or that is too short, an archive whose namespace choice is missing or not held, and an id
 * argument whose decimal reading may not be the one meant. hint_misnamed_input reopens the file
 * itself when it is given no source. hint_lookup defers to hint_namespaces first and stops when
 * that hinted, then probes both readings of the id through contains. Hints only accumulate, and
 * text() prints them in the order added.
 */
#include "hints.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "provider.hpp"
#include "tessary/common/byte_source.hpp"
#include "tessary/common/cursor.hpp"
#include "tessary/common/text.hpp"
#include "tessary/dat/file_type.hpp"

namespace tessary::app {

namespace {

// True only when the source is at least a whole TSY header long and its first bytes equal the
// archive magic; a failed read counts as no match.
bool starts_like_tsy(const ByteSource& source) {
  std::array<uint8_t, kTsyMagic.size()> magic{};
  return source.size() >= TsyHeader::kSize && source.read_exact_at(magic, 0) &&
         magic == kTsyMagic;
}

// The DAT magic is not checked when a DAT file is opened, but a DAT header is recognised by it.
bool has_dat_header(const ByteSource& source) {
  std::array<uint8_t, sizeof(uint32_t)> bytes{};
  // A source that ends before the header's end has no DAT header, so nothing past it is read.
  if (source.size() < DatHeader::kOffset + DatHeader::kSize ||
      !source.read_exact_at(bytes, DatHeader::kOffset))
    return false;
  // The magic is the little-endian 32-bit word at the header's offset.
  return load_le<uint32_t>(bytes.data()) == kRetailDatMagic;
}

bool contains(const Provider& provider, const std::optional<std::string>& ns, uint32_t id) {
  // On an archive a failed lookup, including one with an invalid namespace label, counts as
  // absent; on a DAT file the namespace is not consulted.
  if (const TsyReader* reader = provider.tsy()) return find_tsy_entry(*reader, ns, id).has_value();
  return provider.dat()->find(id) != nullptr;
}

}  // namespace

std::string Hints::text() const {
  std::string out;
  for (const std::string& line : lines_)
    out += "hint: " + line + "\n";
  return out;
}

void hint_misnamed_input(const Path& path, InputKind kind, const ByteSource* source,
                         Hints& hints) {
  // Owns the source only when this function opened it; `source` points into it until return, and a
  // file that cannot be opened gives no hint.
  std::unique_ptr<ByteSource> reopened;
  if (!source) {
    auto file = File::open_read(path);
    if (!file) return;
    auto opened = ByteSource::from_file(std::move(*file), path);
    if (!opened) return;
    reopened = std::move(*opened);
    source = reopened.get();
  }
  // The other kind first: a small archive is shorter than a DAT header, and that is not the news.
  const bool dat = kind == InputKind::Dat;
  const uint64_t header_end = dat ? DatHeader::kOffset + DatHeader::kSize : TsyHeader::kSize;
  // The other kind's signature is tested before the length, so a short archive opened as a DAT
  // file is named as an archive rather than as too short.
  if (dat && starts_like_tsy(*source))
    hints.add("{} looks like a TSY archive; name it {}", debug_quoted(path),
              display(Path(path).replace_extension("tsy")));
  else if (!dat && has_dat_header(*source))
    hints.add("{} looks like a DAT file; name it {}", debug_quoted(path),
              display(Path(path).replace_extension("dat")));
  else if (source->size() < header_end)
    hints.add("{} is too short to be a {} ({} bytes)", debug_quoted(path),
              dat ? "DAT file" : "TSY archive", source->size());
}

bool hint_namespaces(const Provider& provider, const std::optional<std::string>& ns,
                     Hints& hints) {
  const TsyReader* reader = provider.tsy();
  if (!reader) return false;
  const auto& spans = reader->spans();
  const bool chosen_is_held =
      ns && std::ranges::any_of(spans, [&](const auto& s) { return s.ns.as_str() == *ns; });
  // With a namespace chosen, the hint is given only when no span holds it; without one, only when
  // there are two or more spans. For spans a and b with no choice, 2 > 1 gives the hint; choosing
  // a gives none.
  if (ns ? chosen_is_held : spans.size() <= 1) return false;
  std::string labels;
  for (const TsyNamespaceSpan& span : spans)
    labels += (labels.empty() ? "" : ", ") + std::string(span.ns.as_str());
  hints.add("this archive holds {}; choose one with --namespace", labels);
  return true;
}

void hint_lookup(const Provider& provider, const std::optional<std::string>& ns,
                 const std::string& id_text, Hints& hints, uint32_t (*looked_up)(uint32_t)) {
  if (hint_namespaces(provider, ns, hints)) return;
  // Empty when the trimmed text is not all decimal digits or has no decimal reading, so
  // hex-looking or 0x-prefixed text gets no id hint.
  const auto readings = decimal_and_hex_readings(id_text);
  if (!readings) return;
  auto present = [&](uint32_t id) { return contains(provider, ns, looked_up ? looked_up(id) : id); };
  const bool decimal_found = present(readings->decimal);
  // The hexadecimal reading is probed only when it exists and differs: "7" reads as 7 both ways,
  // so there is one lookup.
  const bool hex_found =
      readings->hex && *readings->hex != readings->decimal && present(*readings->hex);
  const std::string_view digits = readings->digits;
  // For "01000001" the decimal reading is 1000001, printed as 000F4241, and the text looks
  // hexadecimal even when neither reading names a resource.
  const bool looks_hex = digits.size() == 8 && digits.front() == '0';
  // The first case wins: a missing decimal id with a present or likely hexadecimal one gets the 0x
  // advice; only when both are present is the other resource mentioned.
  if (!decimal_found && (hex_found || looks_hex))
    hints.add("\"{}\" was read as the decimal id {:08X}; write 0x{} for the hexadecimal id",
              digits, readings->decimal, digits);
  else if (decimal_found && hex_found)
    hints.add("\"{}\" was read as the decimal id {:08X}; 0x{} is another resource", digits,
              readings->decimal, digits);
}

}  // namespace tessary::app
