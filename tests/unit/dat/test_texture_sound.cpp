// The texture and sound layouts extract relies on: where a texture's format code and JPEG image
// lie, and the WAV file a sound becomes.
#include <gtest/gtest.h>

#include <vector>

#include "tessary/dat/records/sound.hpp"
#include "tessary/dat/records/texture.hpp"
#include "tessary/testsupport/record_builders.hpp"

namespace tessary {
namespace {

using testsupport::counting;

using Bytes = std::vector<uint8_t>;

// The format code occupies bytes 16 to 19 and the JPEG image begins at 24. texture_format needs at
// least 20 bytes, and jpeg_image needs at least 24 and returns everything after them, an empty
// image at exactly 24.
TEST(Texture, FormatAndJpegImageNeedTheirBytes) {
  const struct {
    size_t size;
    bool has_format;
    bool has_image;
  } cases[] = {{0, false, false}, {19, false, false}, {20, true, false},
               {23, true, false}, {24, true, true},   {40, true, true}};
  for (const auto& c : cases) {
    Bytes t = counting(c.size);
    // The JPEG code 500 is written only when there is room; shorter buffers keep their counting
    // bytes.
    if (c.size >= 20) store_le<uint32_t>(t.data() + 16, TextureHeader::kJpegFormat);
    const auto format = texture_format(t);
    ASSERT_EQ(format.has_value(), c.has_format) << c.size;
    if (format) {
      EXPECT_EQ(*format, 500u);
    }
    const auto image = jpeg_image(t);
    ASSERT_EQ(image.has_value(), c.has_image) << c.size;
    if (image) {
      EXPECT_EQ(Bytes(image->begin(), image->end()), Bytes(t.begin() + 24, t.end()));
    }
  }
}

// The WAV is the RIFF header, a 16-byte format block copied from sound bytes 12 to 27, and a data
// chunk of bytes 30 onward, n - 30 long. For n = 30 that is 44 bytes, n + 14, with a RIFF size of
// n + 6.
TEST(Sound, BecomesAWavFileOfItsFormatBlockAndSamples) {
  for (size_t n : {size_t{30}, size_t{40}}) {
    const Bytes sound = counting(n);
    const auto header = encode_record(wav_header(sound));
    Bytes wav(header.begin(), header.end());
    const auto samples = wav_samples(sound);
    wav.insert(wav.end(), samples.begin(), samples.end());
    Bytes expected = {'R', 'I', 'F', 'F'};
    for (uint8_t b : {uint8_t(n + 6), uint8_t(0), uint8_t(0), uint8_t(0)})
      expected.push_back(b);
    // The explicit length 12 keeps the embedded zero bytes of the little-endian 16 inside the
    // view.
    for (char ch : std::string_view("WAVEfmt \x10\0\0\0", 12))
      expected.push_back(static_cast<uint8_t>(ch));
    expected.insert(expected.end(), sound.begin() + 12, sound.begin() + 28);
    for (char ch : std::string_view("data"))
      expected.push_back(static_cast<uint8_t>(ch));
    for (uint8_t b : {uint8_t(n - 30), uint8_t(0), uint8_t(0), uint8_t(0)})
      expected.push_back(b);
    expected.insert(expected.end(), sound.begin() + 30, sound.end());
    EXPECT_EQ(wav, expected) << n;
    EXPECT_EQ(wav.size(), n + 14);
  }
}

}  // namespace
}  // namespace tessary
