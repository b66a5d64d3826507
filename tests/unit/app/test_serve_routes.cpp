// What `serve` answers where a file's own text meets HTTP: names that are no UTF-8 and namespace
// labels that hold quotes and line breaks never reach an answer as they are.
#include <gtest/gtest.h>
#include <unistd.h>

#include "serve/catalog.hpp"
#include "serve/routes.hpp"
#include "tessary/testsupport/dat_writer.hpp"
#include "tessary/testsupport/tsy_builder.hpp"

namespace tessary::app::serve {
namespace {

class ServeRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "serve-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  Router router(const std::string& name, const std::vector<uint8_t>& bytes) {
    EXPECT_TRUE(write_file(dir_ / name, bytes));
    auto file = ServedFile::open(dir_ / name);
    EXPECT_TRUE(file) << file.error().report();
    std::vector<std::unique_ptr<ServedFile>> files;
    files.push_back(std::move(*file));
    return Router(std::move(files));
  }
  std::filesystem::path dir_;
};

TEST_F(ServeRoutes, ALabelCannotEndTheDownloadNameOrStartAHeader) {
  testsupport::TsyBuilder b;
  b.add("a\"b\r\nX-Evil: 1/c", 1, "bytes");
  const Router r = router("labels.tsy", b.build());
  const Response raw = r.answer("/api/files/0/raw/00000001");
  ASSERT_EQ(raw.status, 200u);
  EXPECT_EQ(raw.disposition, "attachment; filename=\"a_b__X-Evil__1_c_00000001.bin\"");
}

TEST_F(ServeRoutes, TextThatIsNotUtf8IsRefusedNotPassedOffAsADocument) {
  testsupport::DatWriter w;
  w.add_file(0x06000001, "texture");
  const Router r = router("\xff\xfe.dat", w.finish());
  const Response files = r.answer("/api/files");
  EXPECT_EQ(files.status, 422u);
  EXPECT_EQ(std::get<std::string>(files.body),
            R"({"error":"the answer holds text that is not UTF-8"})" "\n");
  // The other documents do not hold the name.
  EXPECT_EQ(r.answer("/api/files/0/meta").status, 200u);
}

}  // namespace
}  // namespace tessary::app::serve
