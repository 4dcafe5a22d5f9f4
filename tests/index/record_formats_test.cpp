// The records of a buffer: each format's strings and names, the carriage
// return rule, and the faults with where they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/record_formats.h"

// The text a parse leaves, SEPARATOR shown as '|'.
static std::string shown_text(const std::string& buf, const parsed_records& p) {
  // The parse rewrites the buffer in place, so bytes past p.bytes are leftovers of the input and
  // have to be cut off. For ">q\nAC\n" the text is the three bytes "AC" and a SEPARATOR, in a
  // buffer of six.
  std::string t = buf.substr(0, (size_t)p.bytes);
  for (char& c : t)
    if (c == '\1') c = '|';
  return t;
}

// The buffer comes by pointer because the parse overwrites it and shown_text reads the result from
// the same string afterwards. Without a names vector the parse gets null and reports no names.
static parsed_records parse(record_format f, std::string* buf, std::vector<record_name>* names = nullptr) {
  return parse_records(f, (unsigned char*)&(*buf)[0], (int64_t)buf->size(), names);
}

// A '>' as first byte is enough for FASTA, even with nothing after it. An '@' is not enough for
// FASTQ: the third line must also start with '+', so "@r\nAC\n", which ends before a third line,
// falls back to plain lines. A '>' on a later line changes nothing.
TEST(RecordFormats, DetectsTheFormatFromTheFirstBytes) {
  const struct {
    const char* input;
    record_format want;
  } cases[] = {
      {">a\nAC\n", FORMAT_FASTA},
      {">", FORMAT_FASTA},
      {"@r\nAC\n+\nII\n", FORMAT_FASTQ},
      {"@r\r\nAC\r\n+r\r\nII\r\n", FORMAT_FASTQ},
      {"@r\nAC\nII\n", FORMAT_LINES},  // no '+' on the third line
      {"@r\nAC\n", FORMAT_LINES},
      {"@only one line", FORMAT_LINES},
      {"ACGT\n>b\n", FORMAT_LINES},
      {"", FORMAT_LINES},
  };
  for (const auto& c : cases) {
    const std::string in = c.input;
    EXPECT_EQ(detect_format((const unsigned char*)in.data(), (int64_t)in.size()), c.want) << c.input;
  }
}

// For FASTA and FASTQ the number of names equals records. Plain lines have no headers, so their
// names stay empty while records still counts them.
struct text_case {
  const char* label;
  record_format format;
  std::string input;
  const char* text;  // SEPARATOR as '|'
  int64_t records;
  std::vector<std::string> names;
};

// A name ends at the first space or tab of its header, so ">s1 a genome" gives "s1". A record
// without sequence still gets its SEPARATOR, which keeps strings and names in step: ">a\n>b\nC\n"
// becomes "|C|". Plain lines keep a carriage return, while FASTA and FASTQ drop one that stands
// right before the newline.
TEST(RecordFormats, TurnsRecordsIntoStrings) {
  const text_case cases[] = {
      {"lines as ever", FORMAT_LINES, "ab\ncd\n", "ab|cd|", 2, {}},
      {"lines keep carriage returns", FORMAT_LINES, "a\r\nb", "a\r|b", 2, {}},
      {"lines: empty lines", FORMAT_LINES, "\n\n", "||", 2, {}},
      {"fasta joins sequence lines", FORMAT_FASTA, ">s1 a genome\nACG\nTT\n>s2\nGG\n", "ACGTT|GG|", 2, {"s1", "s2"}},
      {"fasta drops CR before LF", FORMAT_FASTA, ">s1\r\nAC\r\nGT\r\n>s2\r\nT\r\n", "ACGT|T|", 2, {"s1", "s2"}},
      {"fasta without final newline", FORMAT_FASTA, ">x\nAC\nG", "ACG|", 1, {"x"}},
      {"fasta keeps a CR inside a line", FORMAT_FASTA, ">x\nA\rC\n", "A\rC|", 1, {"x"}},
      {"fasta record without sequence", FORMAT_FASTA, ">a\n>b\nC\n", "|C|", 2, {"a", "b"}},
      {"fasta blank lines", FORMAT_FASTA, "\n>a\tx\n\nAC\n\n", "AC|", 1, {"a"}},
      {"fasta header alone", FORMAT_FASTA, ">", "|", 1, {""}},
      {"fasta of nothing", FORMAT_FASTA, "\n\n", "", 0, {}},
      {"fastq", FORMAT_FASTQ, "@r1 x\nACGT\n+\nIIII\n@r2\nGG\n+r2\n!!\n", "ACGT|GG|", 2, {"r1", "r2"}},
      {"fastq with CR", FORMAT_FASTQ, "@r1\r\nAC\r\n+\r\nII\r\n", "AC|", 1, {"r1"}},
      {"fastq without final newline", FORMAT_FASTQ, "@r\nA\n+\nI", "A|", 1, {"r"}},
      {"fastq empty sequence, blank lines between", FORMAT_FASTQ, "@a\n\n+\n\n\n\n@b\nC\n+\nI\n", "|C|", 2, {"a", "b"}},
      {"detected fasta", FORMAT_AUTO, ">q\nAC\n", "AC|", 1, {"q"}},
      {"detected fastq", FORMAT_AUTO, "@q\nAC\n+\nII\n", "AC|", 1, {"q"}},
      {"forced lines on a fasta", FORMAT_LINES, ">q\nAC\n", ">q|AC|", 2, {}},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.label);
    // A copy, since the parse writes into its buffer and the cases are const.
    std::string buf = c.input;
    std::vector<record_name> names;
    const parsed_records p = parse(c.format, &buf, &names);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(shown_text(buf, p), c.text);
    EXPECT_EQ(p.records, c.records);
    std::vector<std::string> got;
    for (const record_name& r : names) got.push_back(r.name);
    EXPECT_EQ(got, c.names);
  }
}

// Open means that the last string has no SEPARATOR yet: "ab\ncd" becomes "ab|cd", with "cd"
// unfinished. A FASTA record is closed by the parse itself, so ">x\nA" gives "A|" and is not open.
TEST(RecordFormats, OnlyALastPlainLineWithoutNewlineIsOpen) {
  std::string open = "ab\ncd", closed = "ab\n", fasta = ">x\nA";
  EXPECT_TRUE(parse(FORMAT_LINES, &open).last_open);
  EXPECT_FALSE(parse(FORMAT_LINES, &closed).last_open);
  EXPECT_FALSE(parse(FORMAT_FASTA, &fasta).last_open);
}

// Lines count from 1 and blank lines count too. In the FASTA text the header of b follows one
// header, two sequence lines and a blank, hence 5; in the FASTQ text it follows four record lines
// and a blank, hence 6.
TEST(RecordFormats, NamesCarryTheLinesOfTheirHeaders) {
  std::string fasta = ">a\nAC\nGT\n\n>b\nC\n";
  std::string fastq = "@a\nA\n+\nI\n\n@b\nC\n+\nI\n";
  std::vector<record_name> names;
  parse(FORMAT_FASTA, &fasta, &names);
  // ASSERT rather than EXPECT, because indexing a shorter vector below would be undefined.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1].line, 5);
  // Emptied so that the size checked next counts the names of the FASTQ text alone.
  names.clear();
  parse(FORMAT_FASTQ, &fastq, &names);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].line, 1);
  EXPECT_EQ(names[1].line, 6);
}

// The input is a std::string because one case holds a byte 0, and a plain C string would end
// there; that case passes its length, 7, explicitly.
struct fault_case {
  const char* label;
  record_format format;
  std::string input;
  const char* error;
  const char* where;
};

TEST(RecordFormats, ReportsMalformedRecordsWithTheirPlace) {
  const fault_case cases[] = {
      {"byte 1 in a line", FORMAT_LINES, "ab\nc\x01", "database holds a byte 0 or 1", "at offset 4"},
      {"byte 0 in a fasta sequence", FORMAT_FASTA, std::string(">a\nA\0C\n", 7), "database holds a byte 0 or 1",
       "at offset 4"},
      {"fasta sequence before a header", FORMAT_FASTA, "\nAC\n>a\nC\n", "FASTA sequence before the first header line",
       "line 2"},
      {"fastq without '@'", FORMAT_FASTQ, "@a\nA\n+\nI\nb\nC\n+\nI\n", "malformed FASTQ record (no '@' at its start)",
       "line 5"},
      {"fastq ends after its header", FORMAT_FASTQ, "@a\n", "malformed FASTQ record (no sequence line)", "line 2"},
      {"fastq without '+'", FORMAT_FASTQ, "@a\nAC\nII\n", "malformed FASTQ record (no '+' line after the sequence)",
       "line 3"},
      {"fastq without quality", FORMAT_FASTQ, "@a\nA\n+\nI\n@b\nAC\n+\n",
       "malformed FASTQ record (no quality line)", "line 8"},
      {"fastq quality too short", FORMAT_FASTQ, "@a\nACG\n+\nII\n",
       "malformed FASTQ record (quality and sequence differ in length)", "line 4"},
      {"fastq wrapped sequence", FORMAT_FASTQ, "@a\nAC\nGT\n+\nIIII\n",
       "malformed FASTQ record (no '+' line after the sequence)", "line 3"},
      {"byte 1 in a fastq sequence", FORMAT_FASTQ, "@a\nA\x01\n+\nII\n", "database holds a byte 0 or 1", "at offset 4"},
  };
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string buf = c.input;
    const parsed_records p = parse(c.format, &buf);
    EXPECT_EQ(p.error, c.error);
    EXPECT_EQ(p.where, c.where);
  }
}
