// spell-export: the spell table as a JSON document, on standard output or in a file. Its
// arguments, with the list options only it has, are declared beside its handler, so one place
// reads the whole command.
#include <fmt/format.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>

#include "commands/destination.hpp"
#include "commands/spell_export.hpp"
#include "provider.hpp"
#include "tessary/common/number_text.hpp"
#include "tessary/common/pending_file.hpp"
#include "tessary/common/text.hpp"
#include "tessary/dat/records/spell_table.hpp"
#include "tessary/tools/spell_export.hpp"

namespace tessary::app {

namespace {

template <size_t N>
std::vector<std::string> names(const std::array<std::string_view, N>& list) {
  return {list.begin(), list.end()};
}

const std::vector<std::string> kSchools = names(kSpellSchoolNames);
const std::vector<std::string> kFields = names(kSpellExportFieldNames);
const std::vector<std::string> kPresets = names(kSpellPresetNames);

// Checks one value of a repeatable option; returns the usage error, or nothing when it is fine.
using PieceCheck = std::string (*)(const std::string& piece);

std::vector<std::string> split_at_commas(const std::vector<std::string>& occurrences) {
  std::vector<std::string> pieces;
  for (const std::string& o : occurrences)
    for (size_t start = 0;;) {
      const size_t comma = o.find(',', start);
      pieces.push_back(o.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  return pieces;
}

// A repeatable option: each occurrence takes one value, which may list several split at commas.
// The parser's own splitting would drop empty pieces ("war,,life"), so occurrences are kept whole
// and every piece, empty ones too, goes through `check`; `take` then receives the pieces in
// command-line order.
void add_list(CLI::App& sub, const std::string& name, const std::string& help,
              const std::string& value_name, PieceCheck check, const std::string& accepted,
              std::function<void(const std::string& piece)> take) {
  sub.add_option_function<std::vector<std::string>>(
         name,
         [take = std::move(take)](const std::vector<std::string>& occurrences) {
           for (const std::string& piece : split_at_commas(occurrences))
             take(piece);
         },
         help)
      ->type_name(value_name)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::Validator(
          [check](std::string& value) -> std::string {
            for (const std::string& piece : split_at_commas({value}))
              if (std::string error = check(piece); !error.empty()) return error;
            return {};
          },
          accepted));
}

// "{a,b,c}", as help and usage errors show a fixed set.
std::string set_text(const std::vector<std::string>& set) {
  std::string text = "{";
  for (const std::string& value : set)
    text += (text.size() > 1 ? "," : "") + value;
  return text + "}";
}

template <const std::vector<std::string>& Set>
std::string check_member(const std::string& piece) {
  if (std::find(Set.begin(), Set.end(), piece) != Set.end()) return {};
  return piece + " not in " + set_text(Set);
}

std::string check_category(const std::string& piece) {
  if (parse_u32(piece, 10)) return {};
  return "invalid value '" + piece + "': expected an integer from 0 to 4294967295";
}

// The parser only lets the fixed spellings through; a mismatch here is a declaration fault.
template <typename E, size_t N>
AppResult<std::vector<E>> from_names(const std::array<std::string_view, N>& names,
                                     const std::vector<std::string>& values) {
  std::vector<E> out;
  out.reserve(values.size());
  for (const std::string& v : values) {
    auto e = from_name<E>(names, v);
    if (!e) return std::unexpected(AppError(fmt::format("unknown value '{}'", v)));
    out.push_back(*e);
  }
  return out;
}

AppResult<SpellExportRequest> make_request(const SpellExportCommand& cmd) {
  SpellExportRequest r;
  r.fields = TRY(from_names<SpellExportField>(kSpellExportFieldNames, cmd.fields));
  r.schools = TRY(from_names<SpellSchool>(kSpellSchoolNames, cmd.schools));
  r.categories = cmd.categories;
  r.preset = TRY(from_names<SpellPreset>(kSpellPresetNames, {cmd.preset})).front();
  return r;
}

// Creates the missing directories above `output`, then replaces it with the whole document.
Status write_document(const Path& output, std::string_view document) {
  TRY(create_parent_directories(output));
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(document.data()), document.size());
  if (auto w = replace_file(output, {bytes}); !w)
    return std::unexpected(
        AppError(w.error()).context(fmt::format("could not write {}", display(output))));
  return {};
}

}  // namespace

void SpellExportCommand::declare(CLI::App& sub) {
  add_path(sub, path);
  add_namespace(sub, ns);
  auto into = [](std::vector<std::string>& list) {
    return [&list](const std::string& piece) { list.push_back(piece); };
  };
  add_list(sub, "--schools", "Spell schools to include in the export", "SCHOOLS",
           check_member<kSchools>, set_text(kSchools), into(schools));
  add_list(sub, "--categories", "Spell category IDs to include in the export", "CATEGORIES",
           check_category, "UINT32",
           [this](const std::string& piece) { categories.push_back(*parse_u32(piece, 10)); });
  add_list(sub, "--fields", "Spell fields to include in the export", "FIELDS",
           check_member<kFields>, set_text(kFields), into(fields));
  sub.add_option("--preset", preset, "Field preset to use when no explicit fields are provided")
      ->type_name("PRESET")
      ->default_str("base")
      ->check(CLI::IsMember(kPresets));
  add_output(sub, output, "Output JSON file, - or omitted for standard output");
}

Status SpellExportCommand::run(const SpellExportCommand& cmd, Output& out, Hints& hints) {
  const Provider provider = TRY(Provider::open(cmd.path, hints));
  Destination dest(cmd.output, out);
  if (cmd.output) TRY(dest.check(provider, *cmd.output, false));
  hint_namespaces(provider, cmd.ns, hints);
  const std::vector<uint8_t> resource =
      TRY(get_file_in_namespace(provider, cmd.ns, SpellTable::kFileId));
  Cursor cursor(resource);
  const SpellTable table = TRY(SpellTable::read(cursor));
  const SpellExportFile file = export_spell_table(table, TRY(make_request(cmd)));
  if (!cmd.output || dest.is_stdout()) {
    // Handed to the output piece by piece as it is written, so the document is never held whole.
    TRY(with_context(write_spell_export(file, [&out](std::string_view piece) { out.write(piece); }),
                     "could not serialize spell export"));
    out.write("\n");
  } else {
    std::string document =
        TRY(with_context(serialize_spell_export(file), "could not serialize spell export"));
    document += '\n';
    TRY(write_document(*cmd.output, document));
  }
  if (cmd.output)
    dest.lines().line("wrote {} spells with {} fields to {}", file.spells.size(),
                      file.fields.size(), display(*cmd.output));
  return {};
}

}  // namespace tessary::app
