#include "tessary/tools/weenie_export.hpp"

#include <type_traits>
#include <utility>

#include "tessary/tools/record_json.hpp"

namespace tessary {

namespace {

// A line break and the indentation of `level` open containers, as the pretty layout has them.
std::string line(size_t level) {
  std::string text(1 + 2 * level, ' ');
  text.front() = '\n';
  return text;
}

constexpr std::array<std::string_view, 7> kListNames = {"int",    "int64",   "bool",       "float",
                                                        "string", "data_id", "instance_id"};

// The most the text of a list's member takes beyond its piece: a 32-bit key, its quotation mark,
// colon and blank, and a value that is not a string.
constexpr size_t kMemberRoom = 10 + 3 + JsonWriter::kNumberRoom;

}  // namespace

WeenieText::WeenieText(size_t depth)
    : depth_(depth),
      weenie_type_("," + line(depth + 1) + "\"weenie_type\": "),
      name_("," + line(depth + 1) + "\"name\": "),
      icon_id_("," + line(depth + 1) + "\"icon_id\": "),
      first_member_(line(depth + 3) + "\""),
      member_("," + line(depth + 3) + "\""),
      list_close_(line(depth + 2) + "}"),
      close_(line(depth + 1) + "}" + line(depth) + "}") {
  for (size_t i = 0; i < kListNames.size(); ++i)
    opens_[i] = RowPiece(fmt::format("{}{}\"{}\": {{",
                                     i == 0 ? "," + line(depth + 1) + "\"properties\": {" : ",",
                                     line(depth + 2), kListNames[i]));
  fixed_room_ = weenie_type_.size() + name_.size() + icon_id_.size() + close_.size() +
                3 * 10;  // class_id, weenie_type, icon_id
  for (const RowPiece& open : opens_)
    fixed_room_ += open.size() + list_close_.size();
}

void WeenieText::start_table(uint32_t table_id, const std::optional<std::string>& ns) {
  head_.reset();
  std::string label = "null";
  if (ns) {
    auto quoted = JsonString::make(*ns);
    if (!quoted) return;
    label = quoted->quoted();
  }
  head_ = RowPiece(fmt::format("{{{0}\"table\": {1},{0}\"namespace\": {2},{0}\"class_id\": ",
                               line(depth_ + 1), table_id, label));
}

std::optional<size_t> WeenieText::room(const WeenieTableView::Lists& weenie) const {
  if (!head_) return std::nullopt;
  const auto& p = weenie.properties;
  size_t room = head_->size() + fixed_room_ + 4;  // the name or null, beyond its text
  const size_t members = p.ints.size() + p.int64s.size() + p.bools.size() + p.floats.size() +
                         p.strings.size() + p.data_ids.size() + p.instance_ids.size();
  room += members * (member_.size() + kMemberRoom);
  for (const auto& [key, text] : p.strings) {
    if (!JsonWriter::copies_as_is(text)) return std::nullopt;
    room += text.size() * 2;  // as a value, and as the name when it is string 1
  }
  return room;
}

void WeenieText::write(RowText& out, const WeenieTableView::Lists& weenie) const {
  RowText text = out;
  text.text(*head_).decimal(weenie.class_id).text(weenie_type_).decimal(weenie.weenie_type);
  text.text(name_);
  if (const auto name = weenie.name())
    text.text("\"").text(*name).text("\"");
  else
    text.text("null");
  text.text(icon_id_);
  if (const auto icon = weenie.icon_id())
    text.decimal(*icon);
  else
    text.text("null");
  const auto& p = weenie.properties;
  text = write_list(text, 0, p.ints);
  text = write_list(text, 1, p.int64s);
  text = write_list(text, 2, p.bools);
  text = write_list(text, 3, p.floats);
  text = write_list(text, 4, p.strings);
  text = write_list(text, 5, p.data_ids);
  text = write_list(text, 6, p.instance_ids);
  out = text.text(close_);
}

// Takes and gives back the text by value: through a reference, every byte stored could change the
// position (a char may alias anything), which then went to memory and back at every piece.
template <typename Value>
RowText WeenieText::write_list(RowText text, size_t kind, WeenieTableView::List<Value> list) const {
  text.text(opens_[kind]);
  if (list.empty()) return text.text("}");
  const RowPiece* before = &first_member_;
  for (const auto& [key, value] : list) {
    text.text(*before).decimal(key).text("\": ");
    before = &member_;
    if constexpr (std::is_same_v<Value, bool>)
      text.text(value ? std::string_view("true") : std::string_view("false"));
    else if constexpr (std::is_same_v<Value, double>)
      text.written(JsonWriter::number_text(text.position(), value));
    else if constexpr (std::is_same_v<Value, std::string_view>)
      text.text("\"").text(value).text("\"");
    else if constexpr (std::is_signed_v<Value>)
      text.decimal_signed(value);
    else
      text.decimal(value);
  }
  return text.text(list_close_);
}

namespace {

// Opens the document and gives the pieces for templates at the depth they are written at.
WeenieText open_document(JsonWriter& w) {
  w.begin_object();
  w.key("weenies");
  w.begin_array();
  return WeenieText(w.depth());
}

}  // namespace

WeenieExportWriter::WeenieExportWriter(JsonWriter::Sink sink)
    : w_(std::move(sink)), text_(open_document(w_)) {}

void WeenieExportWriter::add_table(uint32_t table_id, const std::optional<std::string>& ns,
                                   const WeenieTableView& table) {
  text_.start_table(table_id, ns);
  table.for_each([&](uint32_t, const auto& weenie) {
    ++weenies_;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(weenie)>, WeenieTableView::Lists>) {
      if (const std::optional<size_t> most = text_.room(weenie); most && w_.takes_element(*most))
        return w_.element_text(*most, [&](RowText& text) { text_.write(text, weenie); });
    }
    w_.begin_object();
    write_table_weenie_members(w_, table_id, ns, weenie);
    w_.end_object();
  });
  ++tables_;
}

std::expected<void, std::string> WeenieExportWriter::finish() {
  w_.end_array();
  w_.key("tables");
  w_.value(tables_);
  w_.key("skipped");
  w_.value(skipped_);
  w_.end_object();
  return w_.finish();
}

}  // namespace tessary
