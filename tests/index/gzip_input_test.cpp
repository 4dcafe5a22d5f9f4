// gzip input: single and multi-member files inflated whole into a growing
// area, and every damaged or oversized file told apart from a sound one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "index/gzip_input.h"
#include "test_support.h"

// What gzip makes of content.
static std::string gzipped(const std::string& content) {
  // Each call overwrites plain and plain.gz, so the result is returned as a string and several
  // members can be joined by adding strings.
  write_file("plain", content);
  EXPECT_EQ(run_shell("gzip -c -6 plain > plain.gz").status, 0);
  return read_file("plain.gz");
}

// A growable area over a vector, starting with `start` bytes.
struct vector_area {
  std::vector<unsigned char> bytes;
  output_area area;
  int grows = 0;
  // The area points into the vector and the callback captures this, so a copied vector_area would
  // still refer to the one it was copied from. The tests pass it by pointer.
  explicit vector_area(int64_t start) : bytes((size_t)start) {
    area.at = bytes.data();
    area.capacity = start;
    area.grow = [this](output_area* a, int64_t want) {
      EXPECT_GT(want, a->capacity);
      bytes.resize((size_t)want);
      // resize may move the storage, so the pointer has to be set anew together with the capacity.
      a->at = bytes.data();
      a->capacity = want;
      grows++;
    };
  }
  // The vector can be longer than the output; only the first area.used bytes were written.
  std::string text() const { return std::string(bytes.begin(), bytes.begin() + area.used); }
};

static gzip_status inflate(const std::string& gz, vector_area* out, int64_t limit = INT64_MAX / 2) {
  return gunzip((const unsigned char*)gz.data(), (int64_t)gz.size(), limit, &out->area);
}

static std::string random_dna(size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(bytes, 'A');
  for (char& c : s) c = "ACGT\n"[rng() % 5];
  return s;
}

class GzipInput : public TempDirTest {};

TEST_F(GzipInput, InflatesSingleAndMultiMemberFilesWhole) {
  const std::string a = random_dna(3000000, 1), b = ">b\nACGT\n", empty;
  const struct {
    const char* label;
    std::string gz;
    std::string want;
    // Starting sizes from 0 to the exact length cover both an area that never has to grow and one
    // without a first byte of room.
    int64_t start;  // first size of the area
  } cases[] = {
      {"one member, exact room", gzipped(a), a, (int64_t)a.size()},
      {"one member, growing from nothing", gzipped(a), a, 0},
      {"three members", gzipped(b) + gzipped(a) + gzipped(b), b + a + b, 16},
      {"an empty member among them", gzipped(b) + gzipped(empty) + gzipped(b), b + b, 1},
      {"empty content", gzipped(empty), empty, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    vector_area out(c.start);
    ASSERT_EQ(inflate(c.gz, &out), GZIP_OK);
    EXPECT_EQ(out.text(), c.want);
  }
}

TEST_F(GzipInput, AppendsAfterWhatTheAreaHolds) {
  vector_area out(4);
  // Four bytes fit the storage the vector already has, so area.at stays valid. With 2 bytes used,
  // "abc" needs 5 in all, so the area must grow and carry "xy" over.
  out.bytes.assign({'x', 'y', 0, 0});
  out.area.used = 2;
  ASSERT_EQ(inflate(gzipped("abc"), &out), GZIP_OK);
  EXPECT_EQ(out.text(), "xyabc");
}

TEST_F(GzipInput, TellsDamagedFilesApart) {
  const std::string gz = gzipped(random_dna(200000, 2));
  std::string flipped = gz;
  flipped[gz.size() / 2] ^= 0x55;
  std::string bad_crc = gz;
  // The last 8 bytes of a member are its checksum and then its length, 4 bytes each. The sixth
  // byte from the end belongs to the checksum, so data and length stay intact.
  bad_crc[gz.size() - 6] ^= 1;
  const struct {
    const char* label;
    std::string input;
    gzip_status want;
  } cases[] = {
      {"cut in the middle", gz.substr(0, gz.size() / 2), GZIP_TRUNCATED},
      {"trailer missing", gz.substr(0, gz.size() - 8), GZIP_TRUNCATED},
      {"one byte of trailer missing", gz.substr(0, gz.size() - 1), GZIP_TRUNCATED},
      {"magic bytes only", gz.substr(0, 2), GZIP_TRUNCATED},
      {"header only", gz.substr(0, 10), GZIP_TRUNCATED},
      {"second member cut", gz + gz.substr(0, 100), GZIP_TRUNCATED},
      {"a flipped byte", flipped, GZIP_CORRUPT},
      {"wrong checksum", bad_crc, GZIP_CORRUPT},
      {"garbage after the member", gz + "garbage", GZIP_CORRUPT},
      {"zeros after the member", gz + std::string(20, 0), GZIP_CORRUPT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    vector_area out(0);
    EXPECT_EQ(inflate(c.input, &out), c.want);
  }
}

TEST_F(GzipInput, StopsBeyondTheLimit) {
  const std::string content = random_dna(100000, 3);
  const std::string gz = gzipped(content);
  // over_with_room already has space for the whole output, so the limit must hold even when no
  // growth is needed.
  vector_area at_limit(0), over(0), over_with_room(200000);
  EXPECT_EQ(inflate(gz, &at_limit, (int64_t)content.size()), GZIP_OK);
  EXPECT_EQ(at_limit.text(), content);
  EXPECT_EQ(inflate(gz, &over, (int64_t)content.size() - 1), GZIP_TOO_LARGE);
  // The limit here is 99999, so the capacity may reach 100000 at most.
  EXPECT_LE(over.area.capacity, (int64_t)content.size()) << "no room grown beyond the limit and one byte";
  EXPECT_EQ(inflate(gz, &over_with_room, (int64_t)content.size() - 1), GZIP_TOO_LARGE);
}

// content as one BGZF block: gzip's member with the extra field "BC" that
// gives the block's length less 1.
static std::string bgzf_block(const std::string& content) {
  const std::string gz = gzipped(content);
  std::string block = gz.substr(0, 10);
  // The flag is added with |= because gzip has already set the one for the stored file name. The
  // extra field goes right after the 10 fixed header bytes, ahead of that name, as the format
  // orders them.
  block[3] |= 4;  // FEXTRA
  // The 8 added bytes are a 2-byte field length and the 6 bytes it counts: "BC", the subfield's
  // length 2 and the 2-byte block length.
  const size_t bytes = gz.size() + 8;
  block += std::string("\x06\x00" "BC\x02\x00", 6);
  block += (char)((bytes - 1) & 0xff);
  // Two bytes hold the length less 1, so a block can take at most 65536 compressed bytes; larger
  // content would be given a wrong length.
  block += (char)((bytes - 1) >> 8);
  return block + gz.substr(10);
}

TEST_F(GzipInput, EstimatesTheInflatedSizeFromHeadersAndTrailers) {
  const std::string a = random_dna(30000, 4), b = random_dna(20000, 5);
  const std::string bgzf = bgzf_block(a) + bgzf_block(b) + bgzf_block("");
  std::string bad_length = bgzf;
  // Offset 16 follows 10 header bytes, 2 of field length and 4 of subfield head.
  bad_length[16] ^= 1;  // the first block's length
  // The last trailer says 1 byte, less than the file itself, so the estimate rises to the file's
  // size.
  const std::string small_last = gzipped(a) + gzipped("x");
  const struct {
    const char* label;
    std::string gz;
    // The sum over the blocks, 30000 + 20000 + 0, or -1 as soon as the file is not BGZF from start
    // to end.
    int64_t bgzf;
    // Without a full chain of blocks the last 4 bytes of the file decide, kept between the file's
    // size and 1032 times it. In the last case a 24-byte file claims 2147483647 bytes and gets 24
    // * 1032 = 24768.
    int64_t estimate;
  } cases[] = {
      {"bgzf, exact", bgzf, 50000, 50000},
      {"one member, exact", gzipped(a), -1, 30000},
      {"two plain members: the last one's size", gzipped(a) + gzipped(b), -1, 20000},
      {"at least the file's own size", small_last, -1, (int64_t)small_last.size()},
      {"bgzf block of a wrong length: its last member", bad_length, -1, (int64_t)bad_length.size()},
      {"bgzf then a plain member", bgzf_block(a) + gzipped(b), -1, 20000},
      {"a trailer promising more than deflate gives", gzipped("").substr(0, 20) + "\xff\xff\xff\x7f", -1, 24 * 1032},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const unsigned char* in = (const unsigned char*)c.gz.data();
    EXPECT_EQ(bgzf_inflated_size(in, (int64_t)c.gz.size()), c.bgzf);
    EXPECT_EQ(gzip_size_estimate(in, (int64_t)c.gz.size()), c.estimate);
  }
  vector_area out(0);
  ASSERT_EQ(inflate(bgzf, &out), GZIP_OK) << "a BGZF file is a multi-member gzip file";
  EXPECT_EQ(out.text(), a + b);
}

TEST_F(GzipInput, ReadsTheMagicBytesAndTheTrailer) {
  const std::string gz = gzipped(std::string(70000, 'A'));
  // Both magic bytes are needed: one byte is too short to tell, and a right second byte after '>'
  // does not count.
  EXPECT_TRUE(is_gzip((const unsigned char*)gz.data(), 2));
  EXPECT_FALSE(is_gzip((const unsigned char*)gz.data(), 1));
  EXPECT_FALSE(is_gzip((const unsigned char*)">\x8b", 2));
  EXPECT_EQ(gzip_trailer_size((const unsigned char*)gz.data(), (int64_t)gz.size()), 70000);
  // Three bytes can't hold the 4-byte length, which gives 0 and no read before the start.
  EXPECT_EQ(gzip_trailer_size((const unsigned char*)gz.data(), 3), 0);
}
