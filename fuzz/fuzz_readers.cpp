// libFuzzer target: the readers of database files in-process on a buffer.
// The first byte chooses the reader, the rest is its input:
//   0-3  records in the format lines, FASTA, FASTQ or told by the bytes:
//        the text and the count of records agree with each other and with
//        the input;
//   4    gzip: the bytes inflated and their size estimated as they are
//        must never crash, and the
//        bytes deflated into one to three members must come back whole,
//        while every cut before the last member's end must fail;
//   5    a list file: a sound list holds no bad name and no file twice;
//   6    both strands: every string followed by its reverse complement,
//        against the plain definition.
#include <isa-l/igzip_lib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "index/both_strands.h"
#include "index/gzip_input.h"
#include "index/record_formats.h"
#include "index/sample_list.h"
#include "index/text.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "fuzz_readers: %s\n", what);
  abort();
}

void fuzz_records(record_format format, const uint8_t* data, size_t size) {
  std::vector<unsigned char> buf(data, data + size);
  std::vector<record_name> names;
  const parsed_records p = parse_records(format, buf.data(), (int64_t)size, &names);
  if (!p.error.empty()) {
    check(!p.where.empty(), "a fault without its place");
    return;
  }
  check(p.bytes >= 0 && p.bytes <= (int64_t)size, "more text than input");
  int64_t separators = 0;
  for (int64_t k = 0; k < p.bytes; k++) {
    check(buf[k] != 0, "a byte 0 in the text");
    separators += buf[k] == SEPARATOR;
  }
  check(p.records == separators + (p.last_open ? 1 : 0), "records and separators disagree");
  check(!p.last_open || buf[p.bytes - 1] != SEPARATOR, "an open last string that is closed");
  const record_format used = format == FORMAT_AUTO ? detect_format(data, (int64_t)size) : format;
  if (used == FORMAT_LINES) {
    check(p.bytes == (int64_t)size && names.empty(), "lines changed in length or named");
  } else {
    check((int64_t)names.size() == p.records && !p.last_open, "a record without its name");
    check(p.bytes == 0 || buf[p.bytes - 1] == SEPARATOR, "a record without its separator");
  }
}

struct vector_area {
  std::vector<unsigned char> bytes;
  output_area area;
  vector_area() {
    area.grow = [this](output_area* a, int64_t want) {
      bytes.resize((size_t)want);
      a->at = bytes.data();
      a->capacity = want;
    };
  }
};

std::string deflated(const uint8_t* data, size_t size) {
  std::string out(size + size / 2 + 1024, '\0');
  isal_zstream z;
  isal_deflate_init(&z);
  z.gzip_flag = IGZIP_GZIP;
  z.end_of_stream = 1;
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = (uint32_t)size;
  z.next_out = (uint8_t*)&out[0];
  z.avail_out = (uint32_t)out.size();
  check(isal_deflate(&z) == COMP_OK && z.avail_in == 0 && z.internal_state.state == ZSTATE_END, "deflate failed");
  out.resize(z.total_out);
  return out;
}

gzip_status inflate(const std::string& gz, vector_area* out, int64_t limit) {
  return gunzip((const unsigned char*)gz.data(), (int64_t)gz.size(), limit, &out->area);
}

void fuzz_gzip(const uint8_t* data, size_t size) {
  vector_area raw;
  inflate(std::string((const char*)data, size), &raw, 1 << 20);
  const int64_t estimate = gzip_size_estimate(data, (int64_t)size);
  check(estimate >= (int64_t)size && estimate <= MAX_DEFLATE_RATIO * (int64_t)size, "an estimate out of bounds");
  // Members at two places chosen by the first bytes.
  const size_t cut1 = size > 0 ? data[0] % (size + 1) : 0;
  const size_t cut2 = size > 1 ? cut1 + data[1] % (size - cut1 + 1) : cut1;
  const std::string gz = deflated(data, cut1) + deflated(data + cut1, cut2 - cut1) + deflated(data + cut2, size - cut2);
  vector_area whole;
  check(inflate(gz, &whole, (int64_t)size) == GZIP_OK, "a sound file not inflated");
  check(whole.area.used == (int64_t)size && memcmp(whole.bytes.data(), data, size) == 0, "inflated wrong");
  if (size > 0) {
    vector_area small;
    check(inflate(gz, &small, (int64_t)size - 1) == GZIP_TOO_LARGE, "over the limit not told");
  }
  const std::string last = deflated(data + cut2, size - cut2);
  const size_t cut = gz.size() - 1 - (size > 2 ? data[2] % (last.size() - 1) : 0);  // a part of it stays
  vector_area truncated;
  check(inflate(gz.substr(0, cut), &truncated, (int64_t)size) != GZIP_OK, "a cut file inflated");
}

void fuzz_list(const uint8_t* data, size_t size) {
  sample_list list;
  const std::string fault = parse_sample_list(std::string((const char*)data, size), "d/l.txt", 4, &list);
  if (!fault.empty()) return;
  check(!list.samples.empty() && list.samples.size() <= 4, "sample count out of bounds");
  std::set<std::string> names, paths;
  for (const list_sample& s : list.samples) {
    check(!s.name.empty() && s.name.find_first_of(":| \t\n") == std::string::npos, "a bad name passed");
    check(names.insert(s.name).second, "a name twice");
    check(!s.files.empty(), "a sample without files");
    for (const list_file& f : s.files) check(paths.insert(f.path).second, "a file twice");
  }
}

void fuzz_strands(const uint8_t* data, size_t size) {
  const auto table = complement_table("N-");
  std::string text;
  for (size_t k = 0; k < size; k++) text += "ACGTNacgtn-\1"[data[k] % 12];
  text += '\1';
  std::string want;
  for (size_t start = 0, end; (end = text.find('\1', start)) != std::string::npos; start = end + 1) {
    const std::string s = text.substr(start, end - start);
    std::string rc(s.rbegin(), s.rend());
    for (char& c : rc) c = (char)table[(unsigned char)c];
    want += s + '\1' + rc + '\1';
  }
  const size_t len = text.size();
  text.resize(2 * len);
  check(first_without_complement((const unsigned char*)text.data(), (int64_t)len, table) == -1, "no complement");
  add_reverse_complements((unsigned char*)&text[0], (int64_t)len, table);
  check(text == want, "both strands wrong");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* in = data + 1;
  const size_t len = size - 1;
  const record_format formats[] = {FORMAT_LINES, FORMAT_FASTA, FORMAT_FASTQ, FORMAT_AUTO};
  switch (data[0] % 7) {
    case 4:
      fuzz_gzip(in, len);
      break;
    case 5:
      fuzz_list(in, len);
      break;
    case 6:
      fuzz_strands(in, len);
      break;
    default:
      fuzz_records(formats[data[0] % 7], in, len);
  }
  return 0;
}
